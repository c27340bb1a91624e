#include "secret_matcher.hpp"

#include <algorithm>
#include <bit>
#include <cstdint>

#include "jorvanteli/api/secrets.hpp"

namespace jorvanteli::api::detail {
namespace {

constexpr std::size_t kNone = static_cast<std::size_t>(-1);

// The highest position below `p` whose bit is set, or kNone.
std::size_t previous_end(const std::vector<std::uint64_t>& ends, std::size_t p) {
  if (p == 0) return kNone;
  std::size_t w = (p - 1) / 64;
  std::uint64_t bits = ends[w] & (~std::uint64_t{0} >> (63 - (p - 1) % 64));
  while (bits == 0) {
    if (w == 0) return kNone;
    bits = ends[--w];
  }
  return w * 64 + 63 - static_cast<std::size_t>(std::countl_zero(bits));
}

}  // namespace

SecretMatcher::SecretMatcher(std::string_view secret)
    : shortest_(secret.size()), units_(secret), forward_(units_) {
  for (std::size_t u = 0; u < units_.units(); ++u) {
    std::size_t most = 0;
    for (const Spelling& s : units_.unit(u)) most = std::max(most, s.size());
    longest_ += most;
  }
}

// Calls on_end(p) for each byte p where an occurrence ends, until it
// answers false.
template <class OnEnd>
void SecretMatcher::each_end(std::string_view text, OnEnd&& on_end) const {
  SpellingAutomaton::State state = forward_.start();
  // Within a "<redacted>", an occurrence counts only when it began before
  // it: `outer` goes on from the partial matches there were then.
  SpellingAutomaton::State outer = forward_.start();
  std::size_t outer_end = 0;  // where the marker that `outer` reads ends
  std::size_t marker = text.find(kRedacted);
  const std::size_t n = text.size();
  for (std::size_t p = 0; p < n; ++p) {
    if (state.empty()) {
      while (p < n && !forward_.can_begin(static_cast<unsigned char>(text[p]))) ++p;
      if (p == n) return;
    }
    while (marker != std::string_view::npos && marker + kRedacted.size() <= p)
      marker = text.find(kRedacted, marker + kRedacted.size());
    if (marker != std::string_view::npos && marker <= p && p >= outer_end) {
      outer = state;
      outer_end = marker + kRedacted.size();
    }
    const auto c = static_cast<unsigned char>(text[p]);
    bool ended = forward_.step(state, c, true);
    if (p < outer_end) ended = forward_.step(outer, c, false);
    if (ended && !on_end(p)) return;
  }
}

bool SecretMatcher::occurs_in(std::string_view text) const {
  bool found = false;
  each_end(text, [&](std::size_t) {
    found = true;
    return false;
  });
  return found;
}

void SecretMatcher::find(std::string_view text, std::vector<ByteRange>& out) {
  std::vector<std::uint64_t> ends;  // a bit per byte where an occurrence ends
  std::size_t last = kNone;
  each_end(text, [&](std::size_t p) {
    if (ends.empty()) ends.assign(text.size() / 64 + 1, 0);
    ends[p / 64] |= std::uint64_t{1} << (p % 64);
    last = p;
    return true;
  });
  if (last == kNone) return;
  if (!backward_) backward_.emplace(units_.reversed());
  // No occurrence is shorter than the secret, so one that ends at most that
  // many bytes after another overlaps or touches it: such ends make one run
  // of hidden bytes, from the furthest start of any of them. No occurrence
  // is longer than `longest_` either, so only the ends that near the run's
  // lowest one may start before that one does: a backward reading from them,
  // beginning a match at each, finds the run's first byte.
  SpellingAutomaton::State state = backward_->start();
  for (std::size_t run_last = last; run_last != kNone;) {
    std::size_t low = run_last;
    std::size_t below = previous_end(ends, low);
    while (below != kNone && low - below <= shortest_) {
      low = below;
      below = previous_end(ends, low);
    }
    const std::size_t reach = std::min(run_last, low + longest_ - 1);
    std::size_t next = previous_end(ends, reach + 1);  // the next end to begin at
    std::size_t first = low;
    for (std::size_t p = next;; --p) {
      const bool begin = p == next;
      if (begin) next = p == low ? kNone : previous_end(ends, p);
      if (backward_->step(state, static_cast<unsigned char>(text[p]), begin)) first = p;
      if (p == 0) break;
      if (state.empty()) {
        if (next == kNone) break;
        p = next + 1;
      }
    }
    out.push_back({first, run_last + 1});
    if (!state.empty()) state = backward_->start();  // it stopped at the text's first byte
    run_last = below;
  }
}

}  // namespace jorvanteli::api::detail
