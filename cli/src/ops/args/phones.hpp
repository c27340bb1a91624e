#pragma once
// Argument records of the phone operations, shared by the command line and
// the MCP tools. Texts are passed exactly as typed; the operations trim and
// resolve them, and apply their own defaults to absent fields.
#include <cstdint>
#include <optional>
#include <string>

namespace jorvanteli::cli {

struct PhoneArgs {
  std::string phone;
  bool operator==(const PhoneArgs&) const = default;
};

// cancel and recreate: without confirm the operation answers
// confirmation_required and changes nothing.
struct ConfirmedPhoneArgs {
  std::string phone;
  bool confirm = false;
  bool operator==(const ConfirmedPhoneArgs&) const = default;
};

struct CreateArgs {
  std::optional<std::uint8_t> tier;
  std::string region;
  std::optional<std::string> name;
  std::optional<std::string> plan;
  std::optional<std::string> voucher;
  bool operator==(const CreateArgs&) const = default;
};

// phone rename; macros have their own MacroRenameArgs.
struct RenameArgs {
  std::string phone;
  std::string name;
  bool operator==(const RenameArgs&) const = default;
};

struct MoveArgs {
  std::string phone;
  std::optional<std::string> region;
  std::optional<std::string> from_snapshot;
  bool operator==(const MoveArgs&) const = default;
};

}  // namespace jorvanteli::cli
