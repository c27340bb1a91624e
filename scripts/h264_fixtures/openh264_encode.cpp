// Encodes synthetic I420 pictures with OpenH264 and writes the Annex-B
// bitstream to a file. Only used to make the H.264 test fixtures and the
// streams of the screenshot benchmark.
//
// usage: openh264_encode WIDTH HEIGHT baseline|main|high OUT [FRAMES [PATTERN]]
//   FRAMES   pictures to encode (default 1): one IDR, then P frames
//   PATTERN  gradient (default), quadrants (four flat colours, the same in
//            every picture), rotating (the quadrant colours move one place
//            clockwise per picture) or busy (an app's screen scrolling by)
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <wels/codec_api.h>

namespace {

struct Rgb {
  int r, g, b;
};

// Top left, top right, bottom right, bottom left.
constexpr Rgb kQuadrants[4] = {{220, 40, 40}, {40, 200, 60}, {230, 230, 230}, {40, 60, 220}};

unsigned char clamp8(double v) { return static_cast<unsigned char>(v < 0 ? 0 : v > 255 ? 255 : v + 0.5); }

// BT.601 limited range, the inverse of what the client converts with.
void to_yuv(Rgb c, unsigned char& y, unsigned char& u, unsigned char& v) {
  y = clamp8(16 + 0.256788 * c.r + 0.504129 * c.g + 0.097906 * c.b);
  u = clamp8(128 - 0.148223 * c.r - 0.290993 * c.g + 0.439216 * c.b);
  v = clamp8(128 + 0.439216 * c.r - 0.367788 * c.g - 0.071427 * c.b);
}

struct Picture {
  int width, height, chroma_width, chroma_height;
  std::vector<unsigned char> y, u, v;
  Picture(int w, int h)
      : width(w), height(h), chroma_width((w + 1) / 2), chroma_height((h + 1) / 2),
        y(static_cast<std::size_t>(w) * h),
        u(static_cast<std::size_t>(chroma_width) * chroma_height),
        v(static_cast<std::size_t>(chroma_width) * chroma_height) {}
};

// The quadrant of (col, row): 0 top left, 1 top right, 2 bottom right, 3 bottom left.
int quadrant(int col, int row, int width, int height) {
  const bool right = col >= width / 2;
  const bool bottom = row >= height / 2;
  return bottom ? (right ? 2 : 3) : (right ? 1 : 0);
}

void fill(Picture& p, const std::string& pattern, int index) {
  if (pattern == "quadrants" || pattern == "rotating") {
    const int shift = pattern == "rotating" ? index % 4 : 0;
    for (int row = 0; row < p.height; ++row) {
      for (int col = 0; col < p.width; ++col) {
        unsigned char y, u, v;
        to_yuv(kQuadrants[(quadrant(col, row, p.width, p.height) + 4 - shift) % 4], y, u, v);
        p.y[static_cast<std::size_t>(row) * p.width + col] = y;
        if (row % 2 == 0 && col % 2 == 0) {
          const std::size_t at = static_cast<std::size_t>(row / 2) * p.chroma_width + col / 2;
          p.u[at] = u;
          p.v[at] = v;
        }
      }
    }
    return;
  }
  if (pattern == "busy") {
    // Something like an app's screen scrolling by: a coloured bar, lines of
    // "text" on a light background and a picture with a soft gradient.
    for (int row = 0; row < p.height; ++row) {
      const int content_row = row + index * 8;  // scrolls 8 lines a picture
      for (int col = 0; col < p.width; ++col) {
        unsigned char y = 235;
        if (row < p.height / 16) {
          y = 90;  // the bar stays put
        } else if ((content_row / 600) % 2 == 1 && col > p.width / 10 && col < p.width * 9 / 10) {
          y = static_cast<unsigned char>(40 + (content_row % 600 + col) % 180);  // a picture
        } else {
          const int line = content_row / 48, in_line = content_row % 48;
          const unsigned h = static_cast<unsigned>(line * 7919 + (col / 14) * 104729);
          const bool ink = in_line >= 12 && in_line < 34 && (h % 5) != 0 && (col % 14) < 10 &&
                           col > p.width / 20 && col < p.width * (12 + line % 7) / 20;
          if (ink) y = static_cast<unsigned char>(30 + (h >> 3) % 40);
        }
        p.y[static_cast<std::size_t>(row) * p.width + col] = y;
      }
    }
    for (int row = 0; row < p.chroma_height; ++row) {
      for (int col = 0; col < p.chroma_width; ++col) {
        const std::size_t at = static_cast<std::size_t>(row) * p.chroma_width + col;
        const bool bar = row * 2 < p.height / 16;
        p.u[at] = static_cast<unsigned char>(bar ? 170 : 128 - ((row * 2 + index * 8) / 600 % 2) * (col % 64) / 4);
        p.v[at] = static_cast<unsigned char>(bar ? 90 : 128 + ((row * 2 + index * 8) / 600 % 2) * (row % 64) / 4);
      }
    }
    return;
  }
  // A gradient, so that the picture is not trivially flat.
  for (int row = 0; row < p.height; ++row) {
    for (int col = 0; col < p.width; ++col)
      p.y[static_cast<std::size_t>(row) * p.width + col] = static_cast<unsigned char>((row + col) * 3);
  }
  std::memset(p.u.data(), 100, p.u.size());
  std::memset(p.v.data(), 160, p.v.size());
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 5 || argc > 7) {
    std::fprintf(stderr, "usage: %s WIDTH HEIGHT baseline|main|high OUT [FRAMES [PATTERN]]\n", argv[0]);
    return 2;
  }
  const int width = std::atoi(argv[1]);
  const int height = std::atoi(argv[2]);
  const std::string profile = argv[3];
  const int frames = argc > 5 ? std::atoi(argv[5]) : 1;
  const std::string pattern = argc > 6 ? argv[6] : "gradient";
  if (frames < 1) {
    std::fprintf(stderr, "FRAMES must be at least 1\n");
    return 2;
  }

  ISVCEncoder* encoder = nullptr;
  if (WelsCreateSVCEncoder(&encoder) != 0 || encoder == nullptr) {
    std::fprintf(stderr, "cannot create the encoder\n");
    return 1;
  }
  int trace = WELS_LOG_ERROR;
  encoder->SetOption(ENCODER_OPTION_TRACE_LEVEL, &trace);
  SEncParamExt param;
  encoder->GetDefaultParams(&param);
  param.iUsageType = CAMERA_VIDEO_REAL_TIME;
  param.iPicWidth = width;
  param.iPicHeight = height;
  param.fMaxFrameRate = 30;
  param.iTargetBitrate = 2000000;
  param.iRCMode = RC_QUALITY_MODE;
  if (frames > 1) {
    param.bEnableFrameSkip = false;
    param.uiIntraPeriod = 0;  // one IDR, then P frames only
  }
  param.iSpatialLayerNum = 1;
  param.iTemporalLayerNum = 1;
  param.iMultipleThreadIdc = 1;
  param.iEntropyCodingModeFlag = profile == "baseline" ? 0 : 1;
  SSpatialLayerConfig& layer = param.sSpatialLayers[0];
  layer.iVideoWidth = width;
  layer.iVideoHeight = height;
  layer.fFrameRate = 30;
  layer.iSpatialBitrate = param.iTargetBitrate;
  layer.uiProfileIdc = profile == "high" ? PRO_HIGH : profile == "main" ? PRO_MAIN : PRO_BASELINE;
  layer.sSliceArgument.uiSliceMode = SM_SINGLE_SLICE;
  if (encoder->InitializeExt(&param) != 0) {
    std::fprintf(stderr, "cannot initialise the encoder for %dx%d\n", width, height);
    return 1;
  }

  std::FILE* out = std::fopen(argv[4], "wb");
  if (out == nullptr) {
    std::perror(argv[4]);
    return 1;
  }
  Picture picture_data(width, height);
  for (int index = 0; index < frames; ++index) {
    fill(picture_data, pattern, index);
    SSourcePicture picture;
    std::memset(&picture, 0, sizeof picture);
    picture.iColorFormat = videoFormatI420;
    picture.iPicWidth = width;
    picture.iPicHeight = height;
    picture.iStride[0] = width;
    picture.iStride[1] = picture.iStride[2] = picture_data.chroma_width;
    picture.pData[0] = picture_data.y.data();
    picture.pData[1] = picture_data.u.data();
    picture.pData[2] = picture_data.v.data();
    picture.uiTimeStamp = static_cast<long long>(index) * 33;

    SFrameBSInfo info;
    std::memset(&info, 0, sizeof info);
    if (encoder->EncodeFrame(&picture, &info) != cmResultSuccess || info.eFrameType == videoFrameTypeSkip) {
      std::fprintf(stderr, "encoding picture %d failed\n", index);
      return 1;
    }
    for (int i = 0; i < info.iLayerNum; ++i) {
      const SLayerBSInfo& bs = info.sLayerInfo[i];
      std::size_t size = 0;
      for (int n = 0; n < bs.iNalCount; ++n) size += static_cast<std::size_t>(bs.pNalLengthInByte[n]);
      std::fwrite(bs.pBsBuf, 1, size, out);
    }
  }
  std::fclose(out);
  encoder->Uninitialize();
  WelsDestroySVCEncoder(encoder);
  return 0;
}
