#pragma once
// The autoclicker's argument record and its rate reader, shared by the
// command line and the MCP tool.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace jorvanteli::cli {

enum class AutoclickerAction { On, Off, Status };

struct AutoclickerArgs {
  std::string phone;
  AutoclickerAction action = AutoclickerAction::On;
  std::optional<std::uint32_t> rate;
  std::optional<double> x;
  std::optional<double> y;
  bool operator==(const AutoclickerArgs&) const = default;
};

// The rate as a number, or the message "rate must be one of 1, 5, 10, 20".
// Blanks around the text are ignored, "+" and leading zeros are accepted.
std::variant<std::uint32_t, std::string> parse_autoclicker_rate(std::string_view text);

}  // namespace jorvanteli::cli
