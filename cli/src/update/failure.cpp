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

}  // namespace jorvanteli::cli::update
