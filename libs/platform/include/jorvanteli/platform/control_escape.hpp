#pragma once
// Text from outside (the service, a log message) on its way to a terminal:
// control characters are escaped so that it cannot break a line, move the
// cursor, recolour or ring. Text without them comes back byte for byte.
#include <string>
#include <string_view>

namespace jorvanteli::platform {

// C0 controls but tab, DEL and the C1 controls (U+0080..U+009F) escaped:
// "\n", "\r", "\xHH" for the other single bytes, "\u{HH}" for C1.
std::string escape_controls(std::string_view text);
// The same, appended to `out`.
void append_escaped_controls(std::string& out, std::string_view text);
// True when escape_controls would change the text.
bool has_controls(std::string_view text) noexcept;

}  // namespace jorvanteli::platform
