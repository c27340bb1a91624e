#include "update/text.hpp"

namespace jorvanteli::cli::update {
std::string utf8_lossy(std::string_view in) {
  std::string out;
  out.reserve(in.size());
  std::size_t i = 0;
  while (i < in.size()) {
    auto b = static_cast<unsigned char>(in[i]);
    std::size_t len = b < 0x80 ? 1 : (b >= 0xC2 && b <= 0xDF) ? 2 : (b >= 0xE0 && b <= 0xEF) ? 3
                                 : (b >= 0xF0 && b <= 0xF4) ? 4 : 0;
    // The lead byte and the continuation bytes that may follow it; a
    // sequence cut short is replaced as a whole by one U+FFFD.
    std::size_t good = len == 0 ? 0 : 1;
    while (good < len && i + good < in.size()) {
      auto c = static_cast<unsigned char>(in[i + good]);
      bool ok = (c & 0xC0) == 0x80;
      if (good == 1 && ok) {  // overlong forms, surrogates and code points past U+10FFFF
        if (b == 0xE0) ok = c >= 0xA0;
        if (b == 0xED) ok = c < 0xA0;
        if (b == 0xF0) ok = c >= 0x90;
        if (b == 0xF4) ok = c < 0x90;
      }
      if (!ok) break;
      ++good;
    }
    if (len != 0 && good == len) {
      out.append(in.substr(i, len));
      i += len;
    } else {
      out += "\xEF\xBF\xBD";
      i += good == 0 ? 1 : good;
    }
  }
  return out;
}

bool is_valid_utf8(std::string_view bytes) { return utf8_lossy(bytes) == bytes; }

}  // namespace jorvanteli::cli::update
