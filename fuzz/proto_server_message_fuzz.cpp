// Decodes arbitrary bytes as one server message; video payloads also go
// through the Annex-B helpers the stream session applies to them.
#include <cstdint>
#include <cstdlib>
#include <variant>

#include "jorvanteli/proto/h264.hpp"
#include "jorvanteli/proto/server_message.hpp"
#include "jorvanteli/proto/sps.hpp"

using namespace jorvanteli::proto;

namespace {

// Aborting turns a broken expectation into a fuzzer finding.
void require(bool condition) {
  if (!condition) std::abort();
}

// An empty part passes regardless of its pointer. Otherwise the part must be a view inside the
// whole's buffer rather than a separate copy.
bool inside(const Bytes& part, const Bytes& whole) {
  return part.empty() || (part.data() >= whole.data() && part.end() <= whole.end());
}

void check_access_unit(const Bytes& unit) {
  const auto units = split_annexb_shared(unit);
  std::size_t expected = 0;
  for (const Bytes& nal : units) {
    // Each unit must be non-empty, must not end in a zero byte, and must be a view into the access
    // unit.
    require(!nal.empty() && nal[nal.size() - 1] != 0 && inside(nal, unit));
    // The AVCC form puts a 4-byte length before each unit, so the expected size is the sum of 4
    // plus each unit's size.
    expected += 4 + nal.size();
  }
  const auto avcc = annexb_to_avcc(unit);
  // Conversion gives a value exactly when splitting found at least one unit.
  require(avcc.has_value() == !units.empty());
  if (avcc) {
    require(avcc->size() == expected);
    std::size_t at = 0;
    for (const Bytes& nal : units) {
      // Each length prefix is read big-endian, and the unit bytes after it must equal the split
      // unit.
      const std::uint32_t length = (std::uint32_t{(*avcc)[at]} << 24) | ((*avcc)[at + 1] << 16) |
                                   ((*avcc)[at + 2] << 8) | (*avcc)[at + 3];
      require(length == nal.size() && avcc->slice(at + 4, length) == nal);
      at += 4 + length;
    }
  }
  const ParameterSets sets = collect_parameter_sets(unit);
  if (!sets.sps.empty()) {
    const auto info = parse_sps_picture_size(sets.sps.front());
    // A picture size, when one is read, must have positive width and height.
    require(!info || (info->width > 0 && info->height > 0));
    // The decoder config is built from the first SPS and PPS only to exercise it; its result is
    // not checked.
    if (!sets.pps.empty()) (void)build_avc_decoder_config(sets.sps.front(), sets.pps.front());
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const Bytes message = Bytes::copy(std::span(data, size));
  const auto decoded = decode_server_message(message);
  if (!decoded) {
    // A decode failure must still carry a non-empty message.
    require(decoded.error().message().size() > 0);
    return 0;
  }
  if (const auto* video = std::get_if<VideoAccessUnit>(&*decoded)) {
    // A payload must be non-empty and must be a view into the message bytes, not a copy.
    require(!video->data.empty() && inside(video->data, message));
    check_access_unit(video->data);
  } else if (const auto* audio = std::get_if<AudioPacket>(&*decoded)) {
    require(!audio->data.empty() && inside(audio->data, message));
  }
  return 0;
}
