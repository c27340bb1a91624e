#include "update/text.hpp"

#include "jorvanteli/json/utf8.hpp"

namespace jorvanteli::cli::update {
std::string utf8_lossy(std::string_view in) {
  std::string out;
  out.reserve(in.size());
  std::size_t i = 0;
  while (i < in.size()) {
    const json::Utf8Sequence q = json::utf8_sequence(in, i);
    if (q.whole()) {
      out.append(in.substr(i, q.length));
      i += q.length;
    } else {
      // The well-formed start of a broken sequence is replaced as a whole by
      // one U+FFFD.
      out += "\xEF\xBF\xBD";
      i += q.valid == 0 ? 1 : q.valid;
    }
  }
  return out;
}

}  // namespace jorvanteli::cli::update
