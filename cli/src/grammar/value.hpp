#pragma once
// Values of command-line arguments and the readers that make them from the
// raw bytes of one argument.
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <variant>

namespace jorvanteli::cli::grammar {

using Value = std::variant<std::string, std::filesystem::path, std::int64_t, std::uint64_t,
                           double, bool>;

// Why a reader refused a value; the usage error names the argument and the
// refused text before it.
struct Refusal {
  std::string message;
};

using ReadResult = std::variant<Value, Refusal>;

// A value reader. Plain function pointers keep the command table free of
// allocations and static constructors.
using Reader = ReadResult (*)(std::string_view raw);

// Texts must be valid UTF-8 and are kept exactly as typed.
ReadResult read_text(std::string_view raw);
// Paths are taken as the operating system gives them.
ReadResult read_path(std::string_view raw);
// Whole numbers in decimal: an optional "+", "-" only for signed types, no
// blanks, leading zeros allowed (never octal), within the type's range.
ReadResult read_u8(std::string_view raw);
ReadResult read_u32(std::string_view raw);
ReadResult read_u64(std::string_view raw);
ReadResult read_i32(std::string_view raw);
ReadResult read_i64(std::string_view raw);
// Exactly "true" or "false".
ReadResult read_bool(std::string_view raw);

}  // namespace jorvanteli::cli::grammar
