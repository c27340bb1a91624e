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
  // `read`, a string that a JSON text spells as `as_sent` (the bytes between
  // its quotes), redacted in both: an occurrence in `as_sent` hides the
  // characters that its bytes spell, whole escapes and all, and the rest
  // stays as read. A server that pastes a secret in without escaping it
  // sends its very bytes, which then read as something else: `My\"pw` reads
  // as `My"pw`, which a JSON writer escapes back into the secret.
  std::string redact_string(std::string_view as_sent, std::string_view read) const;

  enum class Keys {
    Redacted,
    AsSent,  // so that a member is found by the key it was sent under
  };
  // `value` := `text` read as one JSON value (json::parse's rules and its
  // DecodeError), redacted: a number whose text holds a secret becomes the
  // string "<redacted>", so that the value still writes as JSON, and every
  // string (keys too, unless kept as sent) by redact_string of its text.
  // Keys that differ only in a secret become one: the first stays. True
  // when something was replaced.
  bool parse_redacted(std::string_view text, json::Value& value, Keys keys = Keys::Redacted) const;

 private:
  std::vector<std::string> secrets_;
};

}  // namespace jorvanteli::api
