// Feeds arbitrary lines to the MCP server's line handler, as the loop hands
// them over (UTF-8, without the line end), with the program's own tools and
// a profile that has no session. Any exception, any sanitizer report, and
// any answer that is not one JSON-RPC response is a finding.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "jorvanteli/json/utf8.hpp"
#include "jorvanteli/json/value.hpp"
#include "mcp/protocol.hpp"
#include "runtime.hpp"
#include "session.hpp"

namespace cli = jorvanteli::cli;
namespace json = jorvanteli::json;

namespace {

struct Server {
  Server() {
    const auto dir = std::filesystem::temp_directory_path() / ("jv-mcp-fuzz-" + std::to_string(::getpid()));
    ::setenv("JORVANTELI_CONFIG_DIR", dir.c_str(), 1);
    ::setenv("JORVANTELI_TOKEN_STORE", "file", 1);
    ::setenv("JORVANTELI_NO_UPDATE_CHECK", "1", 1);
    // Nothing listens there: a sign-in fails at once.
    server = std::make_unique<cli::mcp::McpServer>(
        cli::session_context(runtime.workers(), "default", std::string("http://127.0.0.1:1")), [](std::string) {});
  }
  cli::Runtime runtime{2};
  std::unique_ptr<cli::mcp::McpServer> server;
};

void check_answer(const std::string& answer) {
  const json::Value message = json::parse(answer);  // throws, and so ends the run, when it is no JSON
  const bool one_of = (message.find("result") != nullptr) != (message.find("error") != nullptr);
  if (!message.is_object() || !one_of || !message.find("id") || message.find("jsonrpc") == nullptr ||
      *message.find("jsonrpc") != json::Value("2.0") || answer.find('\n') != std::string::npos)
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static Server s;
  const std::string_view line(reinterpret_cast<const char*>(data), size);
  // The loop ends on a line that is not UTF-8 and splits at line feeds.
  if (!json::is_valid_utf8(line) || line.find('\n') != std::string_view::npos) return 0;
  const std::optional<std::string> answer = s.runtime.block_on(cli::mcp::handle_line(*s.server, line));
  if (answer) check_answer(*answer);
  return 0;
}
