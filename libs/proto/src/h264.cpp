#include "jorvanteli/proto/h264.hpp"

#include <algorithm>
#include <cstring>
#include <limits>

#include "byte_order.hpp"

namespace jorvanteli::proto {

namespace {

// Calls emit(offset, length) for every NAL unit of an Annex-B stream. A start
// code is 00 00 01, or 00 00 00 01 when a zero precedes it; units lose their
// trailing zeros and empty ones are dropped. The scan jumps between 01 bytes
// with memchr, which finds the same start codes as a byte-by-byte scan.
template <typename Emit>
void for_each_nal_unit(std::span<const std::uint8_t> data, Emit&& emit) {
  const std::uint8_t* p = data.data();
  const std::size_t n = data.size();
  if (n < 3) return;
  bool open = false;
  std::size_t unit_start = 0;
  auto close = [&](std::size_t end) {
    while (end > unit_start && p[end - 1] == 0) --end;
    if (end > unit_start) emit(unit_start, end - unit_start);
  };
  std::size_t i = 0;  // the next position a start code may begin at
  while (i + 3 <= n) {
    const void* hit = std::memchr(p + i + 2, 0x01, n - (i + 2));
    if (hit == nullptr) break;
    const std::size_t j = static_cast<std::size_t>(static_cast<const std::uint8_t*>(hit) - p);
    if (p[j - 1] != 0 || p[j - 2] != 0) {
      i = j - 1;  // the next candidate's 01 lies after j
      continue;
    }
    const std::size_t code = j - 2;
    const std::size_t first = (code > 0 && p[code - 1] == 0) ? code - 1 : code;
    if (open) close(std::max(first, unit_start));
    open = true;
    unit_start = j + 1;
    i = j + 1;
  }
  if (open) close(n);
}

}  // namespace

std::vector<std::span<const std::uint8_t>> split_annexb(std::span<const std::uint8_t> data) {
  std::vector<std::span<const std::uint8_t>> units;
  for_each_nal_unit(data, [&](std::size_t offset, std::size_t length) {
    units.push_back(data.subspan(offset, length));
  });
  return units;
}

std::vector<Bytes> split_annexb_shared(const Bytes& data) {
  std::vector<Bytes> units;
  for_each_nal_unit(data.span(), [&](std::size_t offset, std::size_t length) {
    units.push_back(data.slice(offset, length));
  });
  return units;
}

ParameterSets collect_parameter_sets(std::span<const std::uint8_t> access_unit) {
  ParameterSets sets;
  for_each_nal_unit(access_unit, [&](std::size_t offset, std::size_t length) {
    const auto unit = access_unit.subspan(offset, length);
    const std::uint8_t type = nal_unit_type(unit);
    if (type == kNalSps) sets.sps.emplace_back(unit.begin(), unit.end());
    if (type == kNalPps) sets.pps.emplace_back(unit.begin(), unit.end());
  });
  return sets;
}

Result<Bytes> annexb_to_avcc(const Bytes& access_unit) {
  // Units are at most a few per access unit; collect their places once, then
  // write the output in one allocation of its final size.
  struct Place {
    std::size_t offset, length;
  };
  std::vector<Place> places;
  std::size_t total = 0;
  for_each_nal_unit(access_unit.span(), [&](std::size_t offset, std::size_t length) {
    places.push_back({offset, length});
    total += 4 + length;
  });
  if (places.empty()) return ProtoError::invalid_h264("no Annex-B start code");
  for (const Place& place : places) {
    if (place.length > std::numeric_limits<std::uint32_t>::max()) {
      return ProtoError::out_of_range("NAL unit length", place.length);
    }
  }
  return Bytes::build(total, [&](std::span<std::uint8_t> out) {
    detail::Writer w(out.data());
    for (const Place& place : places) {
      w.u32(static_cast<std::uint32_t>(place.length));
      w.bytes(access_unit.data() + place.offset, place.length);
    }
  });
}

Result<Bytes> build_avc_decoder_config(std::span<const std::uint8_t> sps,
                                       std::span<const std::uint8_t> pps) {
  if (sps.size() < 4 || nal_unit_type(sps) != kNalSps) {
    return ProtoError::invalid_h264("missing or malformed SPS");
  }
  if (pps.size() < 2 || nal_unit_type(pps) != kNalPps) {
    return ProtoError::invalid_h264("missing or malformed PPS");
  }
  if (sps.size() > 0xFFFF) return ProtoError::out_of_range("SPS length", sps.size());
  if (pps.size() > 0xFFFF) return ProtoError::out_of_range("PPS length", pps.size());
  return Bytes::build(11 + sps.size() + pps.size(), [&](std::span<std::uint8_t> out) {
    detail::Writer w(out.data());
    w.u8(1);       // configuration version
    w.u8(sps[1]);  // profile
    w.u8(sps[2]);  // profile compatibility
    w.u8(sps[3]);  // level
    w.u8(0xFF);    // reserved bits, 4-byte lengths
    w.u8(0xE1);    // reserved bits, one SPS
    w.u16(static_cast<std::uint16_t>(sps.size()));
    w.bytes(sps.data(), sps.size());
    w.u8(1);  // one PPS
    w.u16(static_cast<std::uint16_t>(pps.size()));
    w.bytes(pps.data(), pps.size());
  });
}

}  // namespace jorvanteli::proto
