#pragma once
// H.264 decoding for screenshots, with OpenH264 loaded on first use (once per
// process): "libopenh264.so.7", or a bare "libopenh264.so" of the same major
// version. The input commands never load it.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

class ISVCDecoder;

namespace jorvanteli::cli::ops {

// A decoded I420 picture as the decoder hands it out: valid until the next decode.
struct I420View {
  const std::uint8_t* y = nullptr;
  const std::uint8_t* u = nullptr;
  const std::uint8_t* v = nullptr;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::size_t y_stride = 0;
  std::size_t uv_stride = 0;
};

// A copy of a picture that outlives the decoder's buffers; its storage is
// reused from one picture to the next.
class I420Picture {
 public:
  void assign(const I420View& picture);
  I420View view() const;

 private:
  std::vector<std::uint8_t> y_, u_, v_;
  I420View view_;
};

// Loads OpenH264 unless it is loaded. Throws AppError decode_failed.
void load_openh264();

class H264Decoder {
 public:
  // Creates, initialises and configures a decoder (no error concealment, no
  // threads, no trace). Throws AppError decode_failed.
  H264Decoder();
  ~H264Decoder();  // Uninitialize and WelsDestroyDecoder
  H264Decoder(const H264Decoder&) = delete;
  H264Decoder& operator=(const H264Decoder&) = delete;

  // Decodes one Annex-B access unit without delay (flushing a buffered
  // picture when none came out); the picture it completed, if any. A
  // decoding state other than error-free throws AppError decode_failed.
  std::optional<I420View> decode(std::span<const std::uint8_t> unit);

 private:
  ISVCDecoder* decoder_ = nullptr;
  bool initialised_ = false;
};

}  // namespace jorvanteli::cli::ops
