#include "spelling_automaton.hpp"

#include <algorithm>

namespace jorvanteli::api::detail {
namespace {

void set_bit(std::uint64_t& word, std::size_t bit) { word |= std::uint64_t{1} << (bit % 64); }

}  // namespace

SpellingAutomaton::SpellingAutomaton(const SecretSpellings& units) {
  // One row of accepted bits per byte that some class holds; the others
  // share row 0, which accepts nothing.
  std::size_t bits = 0, rows = 1;
  for (std::size_t u = 0; u < units.units(); ++u) {
    for (const Spelling& s : units.unit(u)) {
      bits += s.size();
      for (const ByteClass& accepted : s)
        for (const unsigned char c : {accepted.one, accepted.other})
          if (row_of_[c] == 0) row_of_[c] = static_cast<std::uint16_t>(rows++);
    }
    ++bits;  // the guard
  }
  const std::size_t count = (bits + 63) / 64;
  words_.assign(count, Word{});
  accepts_.assign(rows * count, 0);
  reach_.assign(count, 0);
  std::vector<std::size_t> last_unit(count, 0);  // the last unit with a bit in each word
  std::vector<std::size_t> guard_word(units.units(), 0);
  std::size_t at = 0;
  for (std::size_t u = 0; u < units.units(); ++u) {
    const std::size_t block_start = at;
    for (const Spelling& s : units.unit(u)) {
      set_bit(words_[at / 64].first, at);
      if (u == 0) set_bit(words_[at / 64].begin, at);
      for (const ByteClass& accepted : s) {
        for (const unsigned char c : {accepted.one, accepted.other}) {
          set_bit(accepts_[row_of_[c] * count + at / 64], at);
          if (u == 0 && &accepted == s.begin()) begins_[c] = true;
        }
        set_bit(words_[at / 64].block, at);
        ++at;
      }
      set_bit(words_[(at - 1) / 64].last, at - 1);
      if (u + 1 == units.units()) set_bit(words_[(at - 1) / 64].end, at - 1);
    }
    set_bit(words_[at / 64].guards, at);
    guard_word[u] = at / 64;
    for (std::size_t w = block_start / 64; w <= at / 64; ++w) last_unit[w] = u;
    ++at;
  }
  // A bit moves within its spelling, ends its unit (a carry into the guard)
  // or begins the next unit (a borrow up to that unit's guard).
  for (std::size_t w = 0; w < count; ++w) reach_[w] = guard_word[std::min(last_unit[w] + 1, units.units() - 1)];
  begin_words_ = units.units() == 0 ? 0 : guard_word[0] + 1;
}

SpellingAutomaton::State SpellingAutomaton::start() const {
  State state;
  state.bits_.assign(words_.size(), 0);
  return state;
}

// With D the states after the previous byte:
//   Done = ((D & Last) + Block) & Guards     a spelling of the unit ended: its block carries into the guard
//   Fill = (Guards - (Done << 1)) & First    the borrow from the next guard fills the next unit's block
//   D'   = (((D << 1) & ~First) | Fill | Begin) & Accepts[c]
// with the carries, borrows and shifts going on from word to word. Bits only
// move up, and never past the next unit's guard: only the words from the
// lowest one set up to there are read, and those of the first unit.
bool SpellingAutomaton::step(State& state, unsigned char c, bool begin) const noexcept {
  const std::uint64_t* accepts = accepts_.data() + std::size_t{row_of_[c]} * words_.size();
  std::uint64_t* d = state.bits_.data();
  std::uint64_t ended = 0;
  std::size_t top = 0, bottom = 0;
  // Words [from, to), below which D is 0.
  auto advance = [&](std::size_t from, std::size_t to) {
    std::uint64_t carry = 0, borrow = 0, done_in = 0, moved_in = 0;
    for (std::size_t w = from; w < to; ++w) {
      const Word& m = words_[w];
      const std::uint64_t old = d[w];
      const std::uint64_t ending = old & m.last;
      std::uint64_t sum = ending + m.block;
      const std::uint64_t carried = sum < ending;
      sum += carry;
      carry = carried | (sum < carry);
      const std::uint64_t done = sum & m.guards;
      const std::uint64_t after = (done << 1) | done_in;
      done_in = done >> 63;
      const std::uint64_t less = m.guards - after;
      const std::uint64_t borrowed = m.guards < after;
      const std::uint64_t fill = (less - borrow) & m.first;
      borrow = borrowed | (less < borrow);
      const std::uint64_t moved = ((old << 1) | moved_in) & ~m.first;
      moved_in = old >> 63;
      const std::uint64_t next = (moved | fill | (begin ? m.begin : 0)) & accepts[w];
      d[w] = next;
      if (next != 0) {
        if (top == 0) bottom = w;
        top = w + 1;
      }
      ended |= next & m.end;
    }
  };
  if (state.top_ == 0) {
    if (begin) advance(0, begin_words_);
  } else if (begin && state.bottom_ > begin_words_) {
    advance(0, begin_words_);
    advance(state.bottom_, reach_[state.top_ - 1] + 1);
  } else {
    advance(begin ? 0 : state.bottom_, std::max(reach_[state.top_ - 1] + 1, begin ? begin_words_ : 0));
  }
  state.top_ = top;
  state.bottom_ = bottom;
  return ended != 0;
}

}  // namespace jorvanteli::api::detail
