#include "mcp/tool_result.hpp"

#include <openssl/evp.h>

#include "jorvanteli/json/writer.hpp"

namespace jorvanteli::cli::mcp {

json::Value tool_result(json::Value value, bool is_error) {
  json::Object text_item;
  text_item.emplace("text", json::to_pretty(value));
  text_item.emplace("type", "text");
  json::Array content;
  content.emplace_back(std::move(text_item));
  json::Object result;
  result.emplace("content", std::move(content));
  result.emplace("isError", is_error);
  result.emplace("structuredContent", std::move(value));
  return json::Value(std::move(result));
}

json::Value command_tool_result(const CommandOutput& output) {
  json::Value result = tool_result(output.json, false);
  if (output.png) {
    json::Object image;
    image.emplace("data", base64(*output.png));
    image.emplace("mimeType", "image/png");
    image.emplace("type", "image");
    result.find("content")->push_back(json::Value(std::move(image)));
  }
  return result;
}

json::Value command_tool_result(const AppError& error) { return tool_result(error_json(error), true); }

std::string base64(std::string_view bytes) {
  // EVP_EncodeBlock takes an int count: encode in whole groups of three bytes.
  constexpr std::size_t kChunk = 3 * (1 << 20);
  std::string out;
  out.resize((bytes.size() + 2) / 3 * 4 + 1);
  std::size_t written = 0;
  for (std::size_t at = 0; at < bytes.size(); at += kChunk) {
    const std::size_t n = std::min(kChunk, bytes.size() - at);
    written += static_cast<std::size_t>(EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data() + written),
                                                        reinterpret_cast<const unsigned char*>(bytes.data() + at),
                                                        static_cast<int>(n)));
  }
  out.resize(written);
  return out;
}

}  // namespace jorvanteli::cli::mcp
