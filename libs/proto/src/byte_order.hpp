/*
 * Big-endian helpers for the protocol code. The free functions read 16-, 32- and 64-bit values
 * from a pointer. Writer stores values through a pointer that it moves forward, so a series of
 * Writer calls lays the fields out back to back, in call order.
 */
#pragma once
// Big-endian loads and stores on raw bytes; callers check the bounds.
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace jorvanteli::proto::detail {

inline std::uint16_t load_be16(const std::uint8_t* p) noexcept {
  // p[0] is promoted to int before the shift, so the high byte survives the shift by 8.
  return static_cast<std::uint16_t>((p[0] << 8) | p[1]);
}
inline std::uint32_t load_be32(const std::uint8_t* p) noexcept {
  return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) |
         std::uint32_t{p[3]};
}
inline std::uint64_t load_be64(const std::uint8_t* p) noexcept {
  // The high 32-bit word comes first in the byte order.
  return (std::uint64_t{load_be32(p)} << 32) | load_be32(p + 4);
}

// Appends big-endian integers to a buffer sized by the caller.
class Writer {
 public:
  explicit Writer(std::uint8_t* out) noexcept : p_(out) {}
  void u8(std::uint8_t v) noexcept { *p_++ = v; }
  void u16(std::uint16_t v) noexcept {
    p_[0] = static_cast<std::uint8_t>(v >> 8);
    p_[1] = static_cast<std::uint8_t>(v);
    p_ += 2;
  }
  void u32(std::uint32_t v) noexcept {
    for (int i = 0; i < 4; ++i) p_[i] = static_cast<std::uint8_t>(v >> (24 - 8 * i));
    p_ += 4;
  }
  void u64(std::uint64_t v) noexcept {
    for (int i = 0; i < 8; ++i) p_[i] = static_cast<std::uint8_t>(v >> (56 - 8 * i));
    p_ += 8;
  }
  void bytes(const void* data, std::size_t n) noexcept {
    // memcpy is skipped for zero bytes, so an empty source whose data pointer may be null is never
    // handed to it.
    if (n != 0) std::memcpy(p_, data, n);
    p_ += n;
  }
  // Returns the pointer just past the last byte written.
  std::uint8_t* position() const noexcept { return p_; }

 private:
  std::uint8_t* p_;
};

}  // namespace jorvanteli::proto::detail
