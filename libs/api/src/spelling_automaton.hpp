#pragma once
// A bit-parallel automaton over a chain of units, each written in one of its
// fixed-length spellings (secret_spellings.hpp). It reads a text a byte at a
// time and carries every partial match at once: no position is ever tried
// afresh. The states are kept by kind of spelling rather than by unit: a
// lane is one byte of one kind (the same place in each unit's list, the same
// length) and holds a bit per unit, so a byte moves a partial match from one
// lane to the next with a single AND, and a unit that ends moves on to the
// next unit with a shift by one. A step costs a few word operations per 64
// units for each lane that holds a partial match.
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
    bool empty() const noexcept { return !active_; }

   private:
    friend class SpellingAutomaton;
    std::vector<std::uint64_t> lanes_;  // each lane's bits, a lane after another
    std::vector<std::uint8_t> live_;    // per lane, whether a bit of it is set
    std::vector<std::uint64_t> after_;  // the units whose previous ones all ended
    std::vector<std::uint64_t> ended_;  // the units that ended with this byte
    std::size_t low_ = 0;   // the words below it hold no bit
    std::size_t high_ = 0;  // nor do the words from here on
    bool after_live_ = false;
    bool active_ = false;
  };
  State start() const;

  // True when a match may begin with `c`.
  bool can_begin(unsigned char c) const noexcept { return begins_[c]; }

  // Reads `c`: each partial match goes on by it, and with `begin` a match
  // also begins at it. True when a match of every unit ends with `c`.
  bool step(State& state, unsigned char c, bool begin) const noexcept;

 private:
  void reset(State& state) const noexcept;

  struct Kind {
    std::size_t first_lane;
    std::size_t length;
  };
  std::vector<Kind> kinds_;
  std::size_t lanes_ = 0;
  std::vector<std::uint64_t> first_lane_;  // per lane, all ones where a spelling begins
  std::vector<std::uint64_t> last_lane_;   // and where one ends
  std::size_t words_ = 0;  // per lane: a bit per unit
  std::size_t units_ = 0;
  std::array<std::uint16_t, 256> row_of_{};  // each byte's row of accepts_ (row 0: none)
  std::vector<std::uint64_t> accepts_;       // per row and lane, the units whose class there holds its bytes
  std::array<bool, 256> begins_{};
};

}  // namespace jorvanteli::api::detail
