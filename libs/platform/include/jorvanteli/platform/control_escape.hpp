#pragma once
// Text from outside (the service, a log message) on its way to a terminal:
// control characters are escaped so that it cannot break a line, move the
// cursor, recolour, ring or reorder what is shown around it. Text without
// them comes back byte for byte.
#include <string>
#include <string_view>

namespace jorvanteli::platform {

// C0 controls but tab, DEL, the C1 controls (U+0080..U+009F) and the
// bidirectional marks and controls (U+061C, U+200E, U+200F, U+202A..U+202E,
// U+2066..U+2069) escaped: "\n", "\r", "\xHH" for the other single bytes,
// "\u{h...}" (lower-case hex, e.g. "\u{9b}", "\u{202e}") for the others.
std::string escape_controls(std::string_view text);
// The same, appended to `out`.
void append_escaped_controls(std::string& out, std::string_view text);
// True when escape_controls would change the text.
bool has_controls(std::string_view text) noexcept;

}  // namespace jorvanteli::platform
