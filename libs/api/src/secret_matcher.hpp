#pragma once
// Finds one secret in a text in every way a server may echo it: each of its
// characters in any of its spellings (secret_spellings.hpp), mixed freely
// within one echo. The text is read once, forwards, with every partial
// match carried at once; where occurrences end, a backward reading from
// there finds where they begin.
#include <cstddef>
#include <optional>
#include <string_view>
#include <vector>

#include "secret_spellings.hpp"
#include "spelling_automaton.hpp"

namespace jorvanteli::api::detail {

// The bytes [first, end) of a text.
struct ByteRange {
  std::size_t first;
  std::size_t end;
};

// An occurrence that lies within one "<redacted>" of the text is none, so
// that a marker is never taken for an echo; one that reaches out of a marker
// is one, marker bytes and all.
class SecretMatcher {
 public:
  // `secret` is not empty.
  explicit SecretMatcher(std::string_view secret);

  // True when `text` holds an occurrence.
  bool occurs_in(std::string_view text) const;

  // Appends to `out` the bytes of the occurrences in `text`, from the first
  // byte of an occurrence's first spelling to the last byte of its last: a
  // range for each run of them that overlap or touch (the ranges of two runs
  // may touch or overlap too).
  void find(std::string_view text, std::vector<ByteRange>& out);

 private:
  template <class OnEnd>
  void each_end(std::string_view text, OnEnd&& on_end) const;

  std::size_t shortest_;      // an occurrence's fewest bytes: the secret's own
  std::size_t longest_ = 0;  // and its most
  SecretSpellings units_;
  SpellingAutomaton forward_;
  std::optional<SpellingAutomaton> backward_;  // reversed, made on the first occurrence
};

}  // namespace jorvanteli::api::detail
