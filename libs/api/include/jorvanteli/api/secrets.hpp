#pragma once
// The secrets of one exchange with a server: the tokens the client sent or
// holds, and what a request's body carries (a password, a device code, a
// stream ticket's token). What the server says back is shown only after
// every secret in it has been replaced by "<redacted>", so that a service
// that echoes a request cannot make the client print it. A secret is found
// in any way a server may echo it: each character as it is, percent-encoded
// or JSON-escaped, mixed freely (see secret_spellings.hpp). The matchers are
// made for each call, never kept, so that copied and merged sets hold only
// what was sent.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "jorvanteli/api/tokens.hpp"

namespace jorvanteli::json {
class Value;
}

namespace jorvanteli::api {

inline constexpr std::string_view kRedacted = "<redacted>";
inline constexpr std::size_t kShortestSecret = 4;

class Secrets {
 public:
  // A secret shorter than kShortestSecret bytes is not kept: it is neither
  // redacted nor looked for in numbers. Hiding every "a" would wreck the
  // text, and the gaps would still show what the secret was.
  void add(std::string_view secret);
  // Both tokens of the pair, when there is one.
  void add(const std::optional<TokenPair>& pair);
  void add(const Secrets& other);
  bool empty() const noexcept { return secrets_.empty(); }

  // True when `text` holds a secret, in any spelling: when redact(text)
  // would hide something.
  bool holds(std::string_view text) const;

  // `text` with every byte that lies in an occurrence of a secret (in any
  // spelling, from the first byte of its first character to the last byte of
  // its last) hidden:
  // each run of such bytes (overlapping or adjacent occurrences, of one
  // secret or several) becomes one "<redacted>". An occurrence that lies
  // within one "<redacted>" already in the text is no occurrence (one that
  // reaches out of it is), so a text whose only occurrences lie within
  // markers is left as it is. A redaction's result is such a text unless a
  // secret holds "<" or ">", which a marker's edge may spell: with the secret
  // "ted><reda", "<redacted>ted><reda" gives "<redacted><redacted>", and that
  // again "<redac<redacted>cted>".
  std::string redact(std::string_view text) const;
  // Every string of `value`, object keys included, redacted in place.
  // True when something was replaced.
  bool redact(json::Value& value) const;
  // `value` := `text` read as one JSON value (json::parse's rules and its
  // DecodeError), redacted: a number whose text holds a secret becomes the
  // string "<redacted>", so that the value still writes as JSON, and every
  // string is redacted as above. True when something was replaced.
  bool parse_redacted(std::string_view text, json::Value& value) const;

 private:
  std::vector<std::string> secrets_;
};

}  // namespace jorvanteli::api
