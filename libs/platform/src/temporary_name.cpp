/*
 * Builds the temporary name by keeping as much of `name` as fits in front of the unique tail.
 */
#include "temporary_name.hpp"

#include <algorithm>
#include <climits>

#include "jorvanteli/json/utf8.hpp"

namespace jorvanteli::platform::detail {

std::string temporary_name(std::string_view name, std::string_view unique) {
  const std::string tail = "." + std::string(unique) + ".tmp";
  // One byte is held back for the leading dot. With NAME_MAX 255 and a 12-byte tail, this leaves
  // 242 bytes for the name.
  const std::size_t room = NAME_MAX > tail.size() + 1 ? NAME_MAX - tail.size() - 1 : 0;
  std::size_t kept = std::min(name.size(), room);
  // Only valid UTF-8 is cut at a character start. Stepping back over 10xxxxxx bytes makes
  // name[kept] the first byte of a character.
  if (kept < name.size() && json::is_valid_utf8(name)) {
    // Back to the start of the character that would be cut.
    while (kept > 0 && (static_cast<unsigned char>(name[kept]) & 0xC0) == 0x80) --kept;
  }
  return "." + std::string(name.substr(0, kept)) + tail;
}

}  // namespace jorvanteli::platform::detail
