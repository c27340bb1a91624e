#include "jorvanteli/json/error.hpp"

namespace jorvanteli::json {

DecodeError::DecodeError(std::string message, std::size_t line, std::size_t column)
    : message_(std::move(message)), line_(line), column_(column) {
  if (line_ == 0) {
    display_ = message_;
  } else {
    display_ = message_ + " at line " + std::to_string(line_) + " column " + std::to_string(column_);
  }
}

}  // namespace jorvanteli::json
