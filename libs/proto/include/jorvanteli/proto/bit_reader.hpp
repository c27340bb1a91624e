#pragma once
// Reads an H.264 RBSP bit by bit, most significant bit first, with the
// Exp-Golomb codes. A failed read leaves the position where it stopped.
#include <cstddef>
#include <cstdint>
#include <span>

#include "jorvanteli/proto/result.hpp"

namespace jorvanteli::proto {

struct BitReader {
  std::span<const std::uint8_t> data;
  std::size_t position = 0;  // in bits from the first bit of data

  explicit BitReader(std::span<const std::uint8_t> bytes, std::size_t bit_position = 0) noexcept
      : data(bytes), position(bit_position) {}
  std::size_t bits_left() const noexcept {
    const std::size_t total = data.size() * 8;
    return position < total ? total - position : 0;
  }
};

// n bits (at most 32) as an unsigned number.
Result<std::uint32_t> read_bits(BitReader& reader, unsigned n);
// ue(v); at most 2^32 - 2.
Result<std::uint32_t> read_exp_golomb(BitReader& reader);
// se(v)
Result<std::int32_t> read_signed_exp_golomb(BitReader& reader);

}  // namespace jorvanteli::proto
