/*
 * Reads bit fields and Exp-Golomb codes from a BitReader's byte data, most significant bit first,
 * and moves its bit position forward as it goes. read_exp_golomb counts leading zero bits one at a
 * time, then reads the suffix with read_bits. read_signed_exp_golomb maps the unsigned code onto
 * signed values. Every failure is reported as an H.264 bitstream error.
 */
#include "jorvanteli/proto/bit_reader.hpp"

#include <fmt/format.h>

namespace jorvanteli::proto {

namespace {

ProtoError ended_early() { return ProtoError::invalid_h264("bitstream ended early"); }

}  // namespace

Result<std::uint32_t> read_bits(BitReader& reader, unsigned n) {
  if (n > 32) return ProtoError::invalid_h264(fmt::format("read of {} bits", n));
  // A short read moves the position to the end of the data, so any later read that needs at least
  // one bit also fails instead of resuming partway through the stream.
  if (reader.bits_left() < n) {
    reader.position = reader.data.size() * 8;
    return ended_early();
  }
  std::uint64_t value = 0;
  std::size_t pos = reader.position;
  // Each pass takes as many bits as remain in the current byte. At bit position 5, a 6-bit read
  // takes the low 3 bits of byte 0, then the top 3 bits of byte 1.
  while (n > 0) {
    const unsigned offset = static_cast<unsigned>(pos & 7);
    const unsigned available = 8 - offset;
    const unsigned take = n < available ? n : available;
    const unsigned byte = reader.data[pos >> 3];
    value = (value << take) | ((byte >> (available - take)) & ((1u << take) - 1));
    pos += take;
    n -= take;
  }
  reader.position = pos;
  return static_cast<std::uint32_t>(value);
}

Result<std::uint32_t> read_exp_golomb(BitReader& reader) {
  unsigned zeros = 0;
  for (;;) {
    if (reader.bits_left() == 0) return ended_early();
    const std::size_t pos = reader.position++;
    if ((reader.data[pos >> 3] >> (7 - (pos & 7))) & 1) break;
    // At most 31 zeros are accepted, so the largest result is 2^31 - 1 + (2^31 - 1).
    if (++zeros == 32) return ProtoError::invalid_h264("Exp-Golomb value too long");
  }
  if (zeros == 0) return 0u;
  auto suffix = read_bits(reader, zeros);
  if (!suffix) return std::move(suffix).error();
  // Example: the bits 00101 give zeros = 2 and suffix 01 = 1, so the value is 4 - 1 + 1 = 4.
  return static_cast<std::uint32_t>((std::uint64_t{1} << zeros) - 1 + *suffix);
}

Result<std::int32_t> read_signed_exp_golomb(BitReader& reader) {
  auto k = read_exp_golomb(reader);
  if (!k) return std::move(k).error();
  // k is at most 2^32 - 2, so both halves fit.
  if (*k & 1) return static_cast<std::int32_t>((*k + std::uint64_t{1}) / 2);
  return -static_cast<std::int32_t>(*k / 2);
}

}  // namespace jorvanteli::proto
