#include "update/failure.hpp"

#include <fmt/format.h>

namespace jorvanteli::cli::update {

void fail(std::string_view code, std::string message) {
  throw Failure(std::string(code), std::move(message));
}

void fail_io(std::string context, const std::error_code& error) {
  throw Failure("io_error", fmt::format("{}: {}", context, error_text(error)));
}

std::string error_text(const std::error_code& error) { return error.message(); }

std::string debug_quoted(std::string_view text) {
  std::string out = "\"";
  for (char c : text) {
    auto u = static_cast<unsigned char>(c);
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case '\0': out += "\\0"; break;
      default:
        if (u < 0x20 || u == 0x7F)
          out += fmt::format("\\u{{{:x}}}", u);
        else
          out += c;
    }
  }
  out += '"';
  return out;
}

}  // namespace jorvanteli::cli::update
