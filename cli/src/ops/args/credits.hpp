#pragma once
// Argument records of the credit and account operations.
#include <cstdint>
#include <optional>
#include <string>

namespace jorvanteli::cli {

struct HistoryArgs {
  std::optional<std::uint32_t> limit;
  std::optional<std::string> before;
  bool operator==(const HistoryArgs&) const = default;
};

struct BuyArgs {
  std::string package;
  bool operator==(const BuyArgs&) const = default;
};

struct RedeemArgs {
  std::string code;
  bool operator==(const RedeemArgs&) const = default;
};

// account sign-out: which sign-in session to end.
struct RevokeArgs {
  std::string session;
  bool operator==(const RevokeArgs&) const = default;
};

}  // namespace jorvanteli::cli
