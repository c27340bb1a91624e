/*
 * Loads OpenH264 at run time and wraps its decoder. openh264() caches either the loaded entry
 * points or the failure message behind a once_flag. H264Decoder creates and configures one decoder
 * instance through those entry points. decode returns a view into the decoder's own buffers, and
 * I420Picture::assign copies that view into owned, tightly packed planes when a picture must
 * outlive the next decode.
 */
#include "ops/screen_decoder.hpp"

#include <wels/codec_api.h>
#include <wels/codec_ver.h>

#include <cstring>
#include <mutex>
#include <string>

#include <fmt/format.h>

#include "error.hpp"
#include "jorvanteli/platform/shared_library.hpp"

namespace jorvanteli::cli::ops {
namespace {

struct OpenH264 {
  decltype(&WelsCreateDecoder) create = nullptr;
  decltype(&WelsDestroyDecoder) destroy = nullptr;
};

// The library, or why it could not be loaded; tried once per process.
struct Loaded {
  std::optional<OpenH264> api;
  std::string failure;
};

Loaded load() {
  Loaded loaded;
  std::string error;
  // If the versioned name also fails under the bare name, only the versioned name's error text is
  // reported.
  std::optional<platform::SharedLibrary> lib = platform::SharedLibrary::open({"libopenh264.so.7"}, &error);
  if (!lib) {
    // A library without a version in its name is used only when it is of
    // the major version this program speaks to.
    std::string bare_error;
    lib = platform::SharedLibrary::open({"libopenh264.so"}, &bare_error);
    if (lib) {
      auto version = lib->function<decltype(WelsGetCodecVersionEx)>("WelsGetCodecVersionEx");
      OpenH264Version v{};
      if (version) version(&v);
      // A bare library without WelsGetCodecVersionEx is refused as well; v stays zeroed, so its
      // message reads version 0.0.
      if (!version || v.uMajor != OPENH264_MAJOR) {
        loaded.failure = fmt::format("libopenh264.so is version {}.{}, not {}.x; install libopenh264-7", v.uMajor,
                                     v.uMinor, OPENH264_MAJOR);
        return loaded;
      }
    }
  }
  if (!lib) {
    loaded.failure = fmt::format("OpenH264 is not installed ({}); install libopenh264-7", error);
    return loaded;
  }
  OpenH264 api;
  api.create = lib->function<decltype(WelsCreateDecoder)>("WelsCreateDecoder");
  api.destroy = lib->function<decltype(WelsDestroyDecoder)>("WelsDestroyDecoder");
  if (!api.create || !api.destroy) {
    loaded.failure = "the OpenH264 library lacks WelsCreateDecoder or WelsDestroyDecoder";
    return loaded;
  }
  lib->keep();  // decoders may be in use until the process ends
  loaded.api = api;
  return loaded;
}

const OpenH264& openh264() {
  static std::once_flag once;
  static Loaded loaded;
  // call_once runs load at most once, even across threads. A failure is cached too, so every later
  // call rethrows the same message without retrying.
  std::call_once(once, [] { loaded = load(); });
  if (!loaded.api) throw AppError::decode(loaded.failure);
  return *loaded.api;
}

std::string state_text(DECODING_STATE state) {
  struct Name {
    int bit;
    const char* name;
  };
  static constexpr Name kNames[] = {
      {dsFramePending, "frame pending"},   {dsRefLost, "reference lost"},
      {dsBitstreamError, "bitstream error"}, {dsDepLayerLost, "dependent layer lost"},
      {dsNoParamSets, "no parameter sets"}, {dsDataErrorConcealed, "data error concealed"},
      {dsRefListNullPtrs, "reference list incomplete"}, {dsInvalidArgument, "invalid argument"},
      {dsInitialOptExpected, "not initialised"}, {dsOutOfMemory, "out of memory"},
      {dsDstBufNeedExpan, "picture larger than the buffer"},
  };
  std::string names;
  for (const auto& n : kNames) {
    // States are bit flags, and every set flag is named in table order after the hex value,
    // separated by commas.
    if ((static_cast<int>(state) & n.bit) == 0) continue;
    if (!names.empty()) names += ", ";
    names += n.name;
  }
  return fmt::format("OpenH264 decoding state 0x{:x}{}{}", static_cast<int>(state), names.empty() ? "" : ": ", names);
}

void copy_plane(std::vector<std::uint8_t>& out, const std::uint8_t* src, std::size_t stride, std::size_t width,
                std::size_t rows) {
  out.resize(width * rows);
  for (std::size_t r = 0; r < rows; ++r) std::memcpy(out.data() + r * width, src + r * stride, width);
}

}  // namespace

void load_openh264() { (void)openh264(); }

H264Decoder::H264Decoder() {
  const OpenH264& api = openh264();
  const long created = api.create(&decoder_);
  // Both the return code and the pointer are checked, since either can signal failure.
  if (created != 0 || decoder_ == nullptr) throw AppError::decode(fmt::format("OpenH264 WelsCreateDecoder failed with {}", created));
  SDecodingParam param;
  std::memset(&param, 0, sizeof param);  // AVC, no concealment, every field zero
  const long init = decoder_->Initialize(&param);
  // A throwing constructor never runs the destructor, so cleanup is done here; after a failed
  // Initialize only destroy is called.
  if (init != 0) {
    api.destroy(decoder_);
    throw AppError::decode(fmt::format("OpenH264 Initialize failed with {}", init));
  }
  initialised_ = true;
  struct Setting {
    DECODER_OPTION option;
    const char* name;
  };
  for (const Setting& s : {Setting{DECODER_OPTION_TRACE_LEVEL, "trace level"},
                           Setting{DECODER_OPTION_NUM_OF_THREADS, "thread count"},
                           Setting{DECODER_OPTION_ERROR_CON_IDC, "error concealment"}}) {
    int zero = 0;
    // Each option is set to zero. A failure after Initialize undoes it and destroys the instance
    // before throwing, for the same reason.
    const long rc = decoder_->SetOption(s.option, &zero);
    if (rc != 0) {
      decoder_->Uninitialize();
      api.destroy(decoder_);
      throw AppError::decode(fmt::format("OpenH264 SetOption ({}) failed with {}", s.name, rc));
    }
  }
}

H264Decoder::~H264Decoder() {
  if (!decoder_) return;
  if (initialised_) decoder_->Uninitialize();
  openh264().destroy(decoder_);
}

std::optional<I420View> H264Decoder::decode(std::span<const std::uint8_t> unit) {
  unsigned char* planes[3] = {nullptr, nullptr, nullptr};
  SBufferInfo info;
  std::memset(&info, 0, sizeof info);
  DECODING_STATE state = decoder_->DecodeFrameNoDelay(unit.data(), static_cast<int>(unit.size()), planes, &info);
  // Any state other than error-free throws, including flag-only states such as concealed data
  // errors.
  if (state != dsErrorFree) throw AppError::decode(state_text(state));
  if (info.iBufferStatus != 1) {
    int remaining = 0;
    // When no picture came out but frames remain buffered, FlushFrame is asked for one, with info
    // cleared first.
    decoder_->GetOption(DECODER_OPTION_NUM_OF_FRAMES_REMAINING_IN_BUFFER, &remaining);
    if (remaining > 0) {
      std::memset(&info, 0, sizeof info);
      state = decoder_->FlushFrame(planes, &info);
      if (state != dsErrorFree) throw AppError::decode(state_text(state));
    }
  }
  // Returns nothing when neither call produced a picture; the returned planes stay in decoder
  // memory.
  if (info.iBufferStatus != 1 || planes[0] == nullptr) return std::nullopt;
  const SSysMEMBuffer& b = info.UsrData.sSystemBuffer;
  I420View view;
  view.y = planes[0];
  view.u = planes[1];
  view.v = planes[2];
  // Negative sizes or strides from the library become 0.
  view.width = static_cast<std::uint32_t>(std::max(b.iWidth, 0));
  view.height = static_cast<std::uint32_t>(std::max(b.iHeight, 0));
  view.y_stride = static_cast<std::size_t>(std::max(b.iStride[0], 0));
  view.uv_stride = static_cast<std::size_t>(std::max(b.iStride[1], 0));
  return view;
}

void I420Picture::assign(const I420View& picture) {
  // Chroma planes are half size, rounded up; for example, a width of 1081 gives 541.
  const std::size_t cw = (picture.width + 1) / 2, ch = (picture.height + 1) / 2;
  copy_plane(y_, picture.y, picture.y_stride, picture.width, picture.height);
  copy_plane(u_, picture.u, picture.uv_stride, cw, ch);
  copy_plane(v_, picture.v, picture.uv_stride, cw, ch);
  // The copy is packed, so its strides equal the plane widths rather than the decoder's strides.
  view_ = I420View{y_.data(), u_.data(), v_.data(), picture.width, picture.height, picture.width, cw};
}

I420View I420Picture::view() const { return view_; }

}  // namespace jorvanteli::cli::ops
