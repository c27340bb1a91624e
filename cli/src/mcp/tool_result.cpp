/*
 * Builds and serializes tool results. `to_json` builds the MCP result as a `json::Value`.
 * `append_json` writes the same object directly as compact text, with its keys in ascending order
 * to match. A result holding pre-written `text` bypasses both and reuses that text. Base64 for
 * images is produced in chunks by OpenSSL's `EVP_EncodeBlock`.
 */
#include "mcp/tool_result.hpp"

#include <openssl/evp.h>

#include "jorvanteli/json/writer.hpp"

namespace jorvanteli::cli::mcp {

ToolResult tool_result(json::Value value, bool is_error) { return ToolResult{std::move(value), is_error, std::nullopt}; }

ToolResult command_tool_result(CommandOutput output) {
  return ToolResult{std::move(output.json), false, std::move(output.png)};
}

ToolResult command_tool_result(const AppError& error) { return tool_result(error_json(error), true); }

json::Value to_json(const ToolResult& result) {
  // Pre-written text is parsed back so that both output paths give the same value.
  if (result.text) return json::parse(*result.text);
  json::Array content;
  content.push_back(json::Value::object({{"text", json::to_pretty(result.value)}, {"type", "text"}}));
  if (result.png)
    content.push_back(json::Value::object({{"data", base64(*result.png)}, {"mimeType", "image/png"}, {"type", "image"}}));
  json::Object out;
  out.emplace("content", std::move(content));
  out.emplace("isError", result.is_error);
  out.emplace("structuredContent", result.value);
  return json::Value(std::move(out));
}

void append_json(std::string& out, const ToolResult& result) {
  if (result.text) {
    out += *result.text;
    return;
  }
  // Keys in ascending order, as to_json's object writes them.
  const std::string pretty = json::to_pretty(result.value);
  // The reserve is an estimate: pretty text doubled to allow for escaping, base64 at four
  // characters per three bytes, plus slack for the fixed parts.
  out.reserve(out.size() + pretty.size() * 2 + (result.png ? result.png->size() / 3 * 4 + 64 : 0) + 128);
  out += R"({"content":[{"text":)";
  json::write_string(out, pretty);
  out += R"(,"type":"text"})";
  if (result.png) {
    out += R"(,{"data":")";
    append_base64(out, *result.png);
    out += R"(","mimeType":"image/png","type":"image"})";
  }
  out += result.is_error ? R"(],"isError":true,"structuredContent":)" : R"(],"isError":false,"structuredContent":)";
  json::write_value(out, result.value);
  out += '}';
}

void append_base64(std::string& out, std::string_view bytes) {
  // EVP_EncodeBlock takes an int count: encode in whole groups of three bytes.
  constexpr std::size_t kChunk = 3 * (1 << 20);
  const std::size_t start = out.size();
  // The buffer is sized for padded output plus one byte, because `EVP_EncodeBlock` writes a
  // terminating NUL. For example, 4 bytes reserve (4+2)/3*4 = 8 characters plus 1.
  out.resize(start + (bytes.size() + 2) / 3 * 4 + 1);
  std::size_t written = 0;
  // The chunk size is a multiple of three, so only the final chunk can produce padding, and each
  // call's count fits in an `int`.
  for (std::size_t at = 0; at < bytes.size(); at += kChunk) {
    const std::size_t n = std::min(kChunk, bytes.size() - at);
    written += static_cast<std::size_t>(
        EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data() + start + written),
                        reinterpret_cast<const unsigned char*>(bytes.data() + at), static_cast<int>(n)));
  }
  // Drops the NUL and any unused space. `written` counts only the characters produced.
  out.resize(start + written);
}

std::string base64(std::string_view bytes) {
  std::string out;
  append_base64(out, bytes);
  return out;
}

}  // namespace jorvanteli::cli::mcp
