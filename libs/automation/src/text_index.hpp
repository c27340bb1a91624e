#pragma once
// Positions of texts held elsewhere (node ids, edge ends), found by text: one
// flat table probed linearly, each slot a position and the high half of its
// text's hash, so that a probe reads a held text only when the halves match.
// On graphs of tens of thousands of nodes a node-based hash map spends most
// of its time in cache misses.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>
#include <vector>

namespace jorvanteli::automation::detail {

// `TextOf(std::uint32_t position) -> std::string_view` gives a position's text.
template <typename TextOf>
class TextIndex {
 public:
  // Room for `count` positions without growing.
  TextIndex(std::size_t count, TextOf text_of) : text_of_(std::move(text_of)) {
    std::size_t size = 16;
    while (size < count * 2) size *= 2;
    slots_.assign(size, Slot{});
    mask_ = size - 1;
  }

  // Adds `position` under its text unless the text is there already; gives
  // the position the text had first.
  std::uint32_t insert(std::uint32_t position) {
    const std::string_view text = text_of_(position);
    const std::uint64_t h = hash(text);
    for (std::size_t i = h & mask_;; i = (i + 1) & mask_) {
      Slot& s = slots_[i];
      if (s.position == kEmpty) {
        if (++count_ * 2 > slots_.size()) {
          grow();
          return insert(position);
        }
        s = Slot{position, tag(h)};
        return position;
      }
      if (s.tag == tag(h) && text_of_(s.position) == text) return s.position;
    }
  }

  std::optional<std::uint32_t> find(std::string_view text) const {
    const std::uint64_t h = hash(text);
    for (std::size_t i = h & mask_;; i = (i + 1) & mask_) {
      const Slot& s = slots_[i];
      if (s.position == kEmpty) return std::nullopt;
      if (s.tag == tag(h) && text_of_(s.position) == text) return s.position;
    }
  }

 private:
  static constexpr std::uint32_t kEmpty = UINT32_MAX;
  struct Slot {
    std::uint32_t position = kEmpty;
    std::uint32_t tag = 0;
  };

  static std::uint64_t hash(std::string_view text) {
    // std::hash spreads its bits well enough; the low ones pick the slot.
    return std::hash<std::string_view>{}(text);
  }
  static std::uint32_t tag(std::uint64_t h) { return static_cast<std::uint32_t>(h >> 32); }

  // Not reached when the count given was right; kept for safety.
  void grow() {
    std::vector<Slot> old = std::move(slots_);
    slots_.assign(old.size() * 2, Slot{});
    mask_ = slots_.size() - 1;
    count_ = 0;
    for (const Slot& s : old) {
      if (s.position == kEmpty) continue;
      const std::uint64_t h = hash(text_of_(s.position));
      std::size_t i = h & mask_;
      while (slots_[i].position != kEmpty) i = (i + 1) & mask_;
      slots_[i] = s;
      ++count_;
    }
  }

  TextOf text_of_;
  std::vector<Slot> slots_;
  std::size_t mask_ = 0;
  std::size_t count_ = 0;
};

template <typename TextOf>
TextIndex(std::size_t, TextOf) -> TextIndex<TextOf>;

}  // namespace jorvanteli::automation::detail
