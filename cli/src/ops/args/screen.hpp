#pragma once
// Argument records of the screen operations. Absent times take the
// operations' defaults; the operations also bound them.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace jorvanteli::cli {

struct ScreenshotArgs {
  std::string phone;
  // None: no file is written and the PNG travels in the output's picture.
  std::optional<std::filesystem::path> path;
  std::optional<std::uint64_t> settle_ms;
  std::optional<std::uint64_t> timeout_secs;
  // The path is the command line's own name for the file (no -o): nothing
  // there is replaced, and a taken name gives way to the next free one.
  bool default_name = false;
  bool operator==(const ScreenshotArgs&) const = default;
};

struct TapArgs {
  std::string phone;
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::optional<std::uint64_t> hold_ms;
  std::optional<std::uint64_t> timeout_secs;
  bool operator==(const TapArgs&) const = default;
};

struct SwipeArgs {
  std::string phone;
  std::int32_t x1 = 0, y1 = 0, x2 = 0, y2 = 0;
  std::optional<std::uint64_t> duration_ms;
  std::optional<std::uint64_t> timeout_secs;
  bool operator==(const SwipeArgs&) const = default;
};

struct TypeArgs {
  std::string phone;
  std::string text;
  std::optional<std::uint64_t> timeout_secs;
  bool operator==(const TypeArgs&) const = default;
};

struct KeyArgs {
  std::string phone;
  std::vector<std::string> keys;
  std::optional<std::uint64_t> timeout_secs;
  bool operator==(const KeyArgs&) const = default;
};

}  // namespace jorvanteli::cli
