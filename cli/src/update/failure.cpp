/*
 * Turns self-update failures into thrown AppError values: coded ones keep their message, and I/O
 * ones pair a context with the system error's text.
 */
#include "update/failure.hpp"

namespace jorvanteli::cli::update {

void fail(std::string_view code, std::string message) { throw AppError::coded(code, std::move(message)); }

void fail_io(std::string context, const std::error_code& error) {
  throw AppError::io(std::move(context), error_text(error));
}

std::string error_text(const std::error_code& error) { return error.message(); }

}  // namespace jorvanteli::cli::update
