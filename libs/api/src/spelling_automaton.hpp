#pragma once
// A bit-parallel automaton over a chain of units, each written in one of its
// fixed-length spellings (secret_spellings.hpp). It reads a text a byte at a
// time and carries every partial match at once, one bit per byte of each
// spelling: no position is ever tried afresh, and a step costs a few word
// operations per 64 bits of the states it can reach.
#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "secret_spellings.hpp"

namespace jorvanteli::api::detail {

class SpellingAutomaton {
 public:
  // The units in the order they are read.
  explicit SpellingAutomaton(const SecretSpellings& units);

  // How far each spelling is matched.
  class State {
   public:
    bool empty() const noexcept { return top_ == 0; }

   private:
    friend class SpellingAutomaton;
    std::vector<std::uint64_t> bits_;
    std::size_t bottom_ = 0;  // the words below it are 0
    std::size_t top_ = 0;     // the words from here on are 0; none is set when 0
  };
  State start() const;

  // True when a match may begin with `c`.
  bool can_begin(unsigned char c) const noexcept { return begins_[c]; }

  // Reads `c`: each partial match goes on by it, and with `begin` a match
  // also begins at it. True when a match of every unit ends with `c`.
  bool step(State& state, unsigned char c, bool begin) const noexcept;

 private:
  // The layout of 64 bits: units in order, each unit's spellings side by
  // side (its block) and then one guard bit.
  struct Word {
    std::uint64_t first = 0;   // the first byte of a spelling
    std::uint64_t last = 0;    // the last byte of a spelling
    std::uint64_t block = 0;   // every byte of every spelling
    std::uint64_t guards = 0;  // the bit after each unit's block
    std::uint64_t begin = 0;   // the first bytes of the first unit
    std::uint64_t end = 0;     // the last bytes of the last unit
  };
  std::vector<Word> words_;
  std::array<std::uint16_t, 256> row_of_{};  // each byte's row of accepts_ (row 0: none)
  std::vector<std::uint64_t> accepts_;       // per row, the bits whose class holds its bytes
  std::vector<std::size_t> reach_;      // per word, the last word its bits reach in one step
  std::size_t begin_words_ = 0;         // the words that hold the first unit
  std::array<bool, 256> begins_{};
};

}  // namespace jorvanteli::api::detail
