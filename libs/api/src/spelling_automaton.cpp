#include "spelling_automaton.hpp"

#include <algorithm>
#include <map>
#include <utility>

namespace jorvanteli::api::detail {
namespace {

void set_bit(std::uint64_t* words, std::size_t bit) { words[bit / 64] |= std::uint64_t{1} << (bit % 64); }

}  // namespace

SpellingAutomaton::SpellingAutomaton(const SecretSpellings& units) : units_(units.units()) {
  // A kind of spelling: its length, and which of the unit's spellings of
  // that length it is, so that no unit has two spellings of one kind and
  // units share as many lanes as they can.
  std::map<std::pair<std::size_t, std::size_t>, std::size_t> kind_of;
  auto key = [](std::span<const Spelling> spellings, std::size_t s) {
    const std::size_t length = spellings[s].size();
    const auto before = std::count_if(spellings.begin(), spellings.begin() + static_cast<std::ptrdiff_t>(s),
                                      [&](const Spelling& other) { return other.size() == length; });
    return std::pair{length, static_cast<std::size_t>(before)};
  };
  std::size_t rows = 1;  // row 0 accepts nothing
  for (std::size_t u = 0; u < units_; ++u) {
    const auto spellings = units.unit(u);
    for (std::size_t s = 0; s < spellings.size(); ++s) {
      const std::size_t length = spellings[s].size();
      if (kind_of.try_emplace(key(spellings, s), kinds_.size()).second) {
        kinds_.push_back({lanes_, length});
        lanes_ += length;
      }
      for (const ByteClass& accepted : spellings[s])
        for (const unsigned char c : {accepted.one, accepted.other})
          if (row_of_[c] == 0) row_of_[c] = static_cast<std::uint16_t>(rows++);
    }
  }
  words_ = std::max<std::size_t>((units_ + 63) / 64, 1);
  first_lane_.assign(lanes_, 0);
  last_lane_.assign(lanes_, 0);
  for (const Kind& kind : kinds_) {
    first_lane_[kind.first_lane] = ~std::uint64_t{0};
    last_lane_[kind.first_lane + kind.length - 1] = ~std::uint64_t{0};
  }
  accepts_.assign(rows * lanes_ * words_, 0);
  for (std::size_t u = 0; u < units_; ++u) {
    const auto spellings = units.unit(u);
    for (std::size_t s = 0; s < spellings.size(); ++s) {
      const Kind& kind = kinds_[kind_of.at(key(spellings, s))];
      for (std::size_t j = 0; j < kind.length; ++j) {
        for (const unsigned char c : {spellings[s][j].one, spellings[s][j].other}) {
          set_bit(accepts_.data() + (std::size_t{row_of_[c]} * lanes_ + kind.first_lane + j) * words_, u);
          if (u == 0 && j == 0) begins_[c] = true;
        }
      }
    }
  }
}

SpellingAutomaton::State SpellingAutomaton::start() const {
  State state;
  state.lanes_.assign(lanes_ * words_, 0);
  state.live_.assign(lanes_, 0);
  state.after_.assign(words_, 0);
  state.ended_.assign(words_, 0);
  return state;
}

// With After the units whose previous ones have all ended (and the first
// one where a match begins), for each kind of spelling:
//   Lane[0]' = After & Accepts[c][0],  Lane[j]' = Lane[j-1] & Accepts[c][j]
//   After'   = (OR of each kind's last lane') << 1
// Over more than one word, a lane whose predecessor holds nothing is left
// out, and only the words that partial matches have reached are read: a step
// costs what the partial matches carried need.
bool SpellingAutomaton::step(State& state, unsigned char c, bool begin) const noexcept {
  const std::size_t words = words_;
  const std::uint64_t last_unit = std::uint64_t{1} << ((units_ - 1) % 64);
  if (row_of_[c] == 0) {  // no class holds it: every partial match ends here
    if (state.active_) reset(state);
    return false;
  }
  const std::uint64_t* accepts = accepts_.data() + std::size_t{row_of_[c]} * lanes_ * words;
  if (words == 1) {  // at most 64 units (a token): every lane in one word, no branches
    std::uint64_t* lanes = state.lanes_.data();
    const std::uint64_t after = state.after_[0] | (begin ? 1 : 0);
    std::uint64_t ended = 0, any = 0;
    // From the last lane back, so that each reads its predecessor as it was.
    for (std::size_t lane = lanes_; lane-- > 0;) {
      const std::uint64_t first = first_lane_[lane];
      const std::uint64_t from = (after & first) | (lane > 0 ? lanes[lane - 1] & ~first : 0);
      any |= lanes[lane] = from & accepts[lane];
      ended |= lanes[lane] & last_lane_[lane];
    }
    state.after_[0] = (ended & ~last_unit) << 1;
    state.active_ = (any | state.after_[0]) != 0;
    return (ended & last_unit) != 0;
  }
  // The words that may hold a bit: those reached so far, and the first where
  // a match begins.
  const std::size_t low = begin ? 0 : state.low_;
  const std::size_t high = std::max<std::size_t>(state.high_, begin ? 1 : 0);
  if (begin) state.after_[0] |= 1;
  const bool after_live = state.after_live_ || begin;
  bool active = false, ended = false;
  for (const Kind& kind : kinds_) {
    // From the last byte back, so that each lane reads its predecessor as it was.
    for (std::size_t j = kind.length; j-- > 0;) {
      const std::size_t lane = kind.first_lane + j;
      std::uint64_t* to = state.lanes_.data() + lane * words;
      if (!(j > 0 ? state.live_[lane - 1] != 0 : after_live)) {
        if (state.live_[lane] != 0) {
          std::fill(to + low, to + high, 0);
          state.live_[lane] = 0;
        }
        continue;
      }
      const std::uint64_t* from = j > 0 ? to - words : state.after_.data();
      const std::uint64_t* accept = accepts + lane * words;
      std::uint64_t any = 0;
      for (std::size_t w = low; w < high; ++w) any |= to[w] = from[w] & accept[w];
      state.live_[lane] = any != 0;
      if (any == 0) continue;
      active = true;
      if (j + 1 < kind.length) continue;
      if (!ended) std::fill(state.ended_.begin() + static_cast<std::ptrdiff_t>(low),
                            state.ended_.begin() + static_cast<std::ptrdiff_t>(high), 0);
      ended = true;
      for (std::size_t w = low; w < high; ++w) state.ended_[w] |= to[w];
    }
  }
  bool matched = false;
  state.after_live_ = false;
  if (ended) {
    matched = high == words && (state.ended_[words - 1] & last_unit) != 0;
    // An ended unit's next one may be in the word above.
    const std::size_t top = std::min(high + 1, words);
    std::uint64_t carry = 0, any = 0;
    for (std::size_t w = low; w < top; ++w) {
      // The last unit has no next one to begin.
      const std::uint64_t e =
          w < high ? state.ended_[w] & (w + 1 == words ? ~last_unit : ~std::uint64_t{0}) : 0;
      state.after_[w] = (e << 1) | carry;
      carry = e >> 63;
      any |= state.after_[w];
    }
    state.after_live_ = any != 0;
    state.high_ = top;
  } else if (after_live) {
    std::fill(state.after_.begin() + static_cast<std::ptrdiff_t>(low),
              state.after_.begin() + static_cast<std::ptrdiff_t>(high), 0);
    state.high_ = high;
  }
  state.low_ = low;
  state.active_ = active || state.after_live_;
  if (!state.active_) state.low_ = state.high_ = 0;
  return matched;
}

void SpellingAutomaton::reset(State& state) const noexcept {
  for (std::size_t lane = 0; lane < lanes_; ++lane) {
    if (words_ > 1 && state.live_[lane] == 0) continue;
    std::fill_n(state.lanes_.begin() + static_cast<std::ptrdiff_t>(lane * words_), words_, 0);
    state.live_[lane] = 0;
  }
  std::fill(state.after_.begin(), state.after_.end(), 0);
  state.after_live_ = state.active_ = false;
  state.low_ = state.high_ = 0;
}

}  // namespace jorvanteli::api::detail
