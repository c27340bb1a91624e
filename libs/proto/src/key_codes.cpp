/*
 * Turns typed key arguments into Android keycodes. parse_key trims the argument, then tries three
 * things in order: a decimal number from 1 to 400, a name from kKeyNames after lowercasing and
 * reading '-' as '_', and an exact KeyboardEvent.code from kKeyboardCodes. If all three fail, it
 * builds an error that quotes the argument and lists the known names. Both tables are constexpr
 * arrays searched linearly.
 */
#include "jorvanteli/proto/key_codes.hpp"

#include <array>

#include <fmt/format.h>

#include "jorvanteli/json/utf8.hpp"
#include "jorvanteli/platform/unicode.hpp"

namespace jorvanteli::proto {

namespace {

// parse_key rejects numeric arguments above this bound, and zero.
constexpr std::uint32_t kMaxKeycode = 400;

// Several names share a keycode, such as recents and app_switch. Arguments are lowercased and '-'
// becomes '_' before matching, so entries must be written in that form to be reachable.
constexpr std::array<KeyName, 24> kKeyNames{{
    {"home", 3},       {"back", 4},        {"recents", 187},    {"app_switch", 187},
    {"enter", 66},     {"backspace", 67},  {"del", 67},         {"delete", 112},
    {"tab", 61},       {"space", 62},      {"escape", 111},     {"up", 19},
    {"down", 20},      {"left", 21},       {"right", 22},       {"move_home", 122},
    {"move_end", 123}, {"page_up", 92},    {"page_down", 93},   {"menu", 82},
    {"search", 84},    {"volume_up", 24},  {"volume_down", 25}, {"volume_mute", 164},
}};

struct CodeEntry {
  std::string_view code;
  std::uint32_t keycode;
};

// Unlike the name table, these codes are matched exactly and are case-sensitive.
constexpr CodeEntry kKeyboardCodes[] = {
    {"Digit0", 7}, {"Digit1", 8}, {"Digit2", 9}, {"Digit3", 10}, {"Digit4", 11},
    {"Digit5", 12}, {"Digit6", 13}, {"Digit7", 14}, {"Digit8", 15}, {"Digit9", 16},
    {"KeyA", 29}, {"KeyB", 30}, {"KeyC", 31}, {"KeyD", 32}, {"KeyE", 33}, {"KeyF", 34},
    {"KeyG", 35}, {"KeyH", 36}, {"KeyI", 37}, {"KeyJ", 38}, {"KeyK", 39}, {"KeyL", 40},
    {"KeyM", 41}, {"KeyN", 42}, {"KeyO", 43}, {"KeyP", 44}, {"KeyQ", 45}, {"KeyR", 46},
    {"KeyS", 47}, {"KeyT", 48}, {"KeyU", 49}, {"KeyV", 50}, {"KeyW", 51}, {"KeyX", 52},
    {"KeyY", 53}, {"KeyZ", 54},
    {"ArrowUp", 19}, {"ArrowDown", 20}, {"ArrowLeft", 21}, {"ArrowRight", 22},
    {"F1", 131}, {"F2", 132}, {"F3", 133}, {"F4", 134}, {"F5", 135}, {"F6", 136},
    {"F7", 137}, {"F8", 138}, {"F9", 139}, {"F10", 140}, {"F11", 141}, {"F12", 142},
    {"Numpad0", 144}, {"Numpad1", 145}, {"Numpad2", 146}, {"Numpad3", 147}, {"Numpad4", 148},
    {"Numpad5", 149}, {"Numpad6", 150}, {"Numpad7", 151}, {"Numpad8", 152}, {"Numpad9", 153},
    {"Comma", 55}, {"Period", 56},
    {"AltLeft", 57}, {"AltRight", 58}, {"ShiftLeft", 59}, {"ShiftRight", 60},
    {"Tab", 61}, {"Space", 62},
    {"Enter", 66}, {"Backspace", 67}, {"Backquote", 68}, {"Minus", 69}, {"Equal", 70},
    {"BracketLeft", 71}, {"BracketRight", 72}, {"Backslash", 73}, {"Semicolon", 74},
    {"Quote", 75}, {"Slash", 76},
    {"ContextMenu", 82},
    {"PageUp", 92}, {"PageDown", 93},
    {"Escape", 111}, {"Delete", 112},
    {"ControlLeft", 113}, {"ControlRight", 114}, {"CapsLock", 115}, {"ScrollLock", 116},
    {"MetaLeft", 117}, {"MetaRight", 118},
    {"PrintScreen", 120}, {"Pause", 121}, {"Home", 122}, {"End", 123}, {"Insert", 124},
    {"NumLock", 143},
    {"NumpadDivide", 154}, {"NumpadMultiply", 155}, {"NumpadSubtract", 156}, {"NumpadAdd", 157},
    {"NumpadDecimal", 158},
    {"NumpadEnter", 160},
};
// Ties the entry count to 104, so adding or removing an entry fails to compile until this line
// changes.
static_assert(std::size(kKeyboardCodes) == 104);

// A decimal u32 with at most one leading "+"; anything else is not a number.
std::optional<std::uint32_t> parse_number(std::string_view s) {
  // "+42" parses as 42. "++42", "-1" and "+" alone are not numbers.
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  if (s.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (const char c : s) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<unsigned>(c - '0');
    // The overflow is checked in 64 bits after each digit. "4294967296" is therefore not a number,
    // and parse_key falls through to the name lookups for it.
    if (value > 0xFFFFFFFFu) return std::nullopt;
  }
  return static_cast<std::uint32_t>(value);
}

// The argument in double quotes, with quotes, backslashes and control
// characters escaped; bytes that are not UTF-8 are shown as \xNN.
std::string quoted(std::string_view s) {
  std::string out = "\"";
  std::size_t i = 0;
  while (i < s.size()) {
    const std::size_t n = json::utf8_length(s, i);
    // A byte that does not start a valid UTF-8 sequence is shown as \x followed by two hex digits.
    if (n == 0) {
      out += fmt::format("\\x{:02x}", static_cast<unsigned char>(s[i]));
      ++i;
      continue;
    }
    const char32_t c = json::utf8_decode(s, i, n);
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case '\0': out += "\\0"; break;
      default:
        if (c < 0x20 || (c >= 0x7F && c <= 0x9F)) {
          out += fmt::format("\\u{{{:x}}}", static_cast<std::uint32_t>(c));
        } else {
          // Printable characters are copied as their original UTF-8 bytes.
          out.append(s.substr(i, n));
        }
    }
    i += n;
  }
  out += '"';
  return out;
}

}  // namespace

std::span<const KeyName> key_names() noexcept { return kKeyNames; }

// Linear scan in table order; the first match wins.
std::optional<std::uint32_t> android_keycode_for_code(std::string_view code) noexcept {
  for (const CodeEntry& entry : kKeyboardCodes) {
    if (entry.code == code) return entry.keycode;
  }
  return std::nullopt;
}

Result<std::uint32_t, KeyError> parse_key(std::string_view argument) {
  // Every lookup uses the trimmed text, but the error message quotes the argument untrimmed.
  const std::string_view t = platform::trim_white_space(argument);

  if (const auto number = parse_number(t)) {
    // "0" and "401" are numbers outside the range. They return an error at once instead of trying
    // the names.
    if (*number >= 1 && *number <= kMaxKeycode) return *number;
    return KeyError(fmt::format("keycode {} is outside Android's range", *number));
  }

  // Only ASCII letters are lowercased, so "Page-Up" becomes "page_up" and matches.
  std::string name(t);
  for (char& c : name) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c == '-') c = '_';
  }
  for (const KeyName& entry : kKeyNames) {
    if (entry.name == name) return entry.keycode;
  }

  // Uses the trimmed text without the name changes, so "KeyA" matches here but "keya" matches
  // neither table.
  if (const auto keycode = android_keycode_for_code(t)) return *keycode;

  // Lists the names in table order, aliases included.
  std::string names;
  for (const KeyName& entry : kKeyNames) {
    if (!names.empty()) names += ", ";
    names += entry.name;
  }
  return KeyError(fmt::format(
      "unknown key {}: use a name ({}), a KeyboardEvent.code like KeyA or ArrowUp, or a keycode number",
      quoted(argument), names));
}

}  // namespace jorvanteli::proto
