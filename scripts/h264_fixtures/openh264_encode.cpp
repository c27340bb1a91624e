// Encodes one synthetic I420 picture with OpenH264 and writes the Annex-B
// bitstream to a file. Only used to make the H.264 test fixtures.
//
// usage: openh264_encode WIDTH HEIGHT baseline|main|high OUT
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <wels/codec_api.h>

int main(int argc, char** argv) {
  if (argc != 5) {
    std::fprintf(stderr, "usage: %s WIDTH HEIGHT baseline|main|high OUT\n", argv[0]);
    return 2;
  }
  const int width = std::atoi(argv[1]);
  const int height = std::atoi(argv[2]);
  const std::string profile = argv[3];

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

  // A gradient, so that the picture is not trivially flat.
  const int chroma_width = (width + 1) / 2;
  const int chroma_height = (height + 1) / 2;
  std::vector<unsigned char> y(static_cast<std::size_t>(width) * height);
  std::vector<unsigned char> u(static_cast<std::size_t>(chroma_width) * chroma_height, 100);
  std::vector<unsigned char> v(static_cast<std::size_t>(chroma_width) * chroma_height, 160);
  for (int row = 0; row < height; ++row) {
    for (int col = 0; col < width; ++col) y[static_cast<std::size_t>(row) * width + col] = static_cast<unsigned char>((row + col) * 3);
  }
  SSourcePicture picture;
  std::memset(&picture, 0, sizeof picture);
  picture.iColorFormat = videoFormatI420;
  picture.iPicWidth = width;
  picture.iPicHeight = height;
  picture.iStride[0] = width;
  picture.iStride[1] = picture.iStride[2] = chroma_width;
  picture.pData[0] = y.data();
  picture.pData[1] = u.data();
  picture.pData[2] = v.data();

  SFrameBSInfo info;
  std::memset(&info, 0, sizeof info);
  if (encoder->EncodeFrame(&picture, &info) != cmResultSuccess || info.eFrameType == videoFrameTypeSkip) {
    std::fprintf(stderr, "encoding failed\n");
    return 1;
  }
  std::FILE* out = std::fopen(argv[4], "wb");
  if (out == nullptr) {
    std::perror(argv[4]);
    return 1;
  }
  for (int i = 0; i < info.iLayerNum; ++i) {
    const SLayerBSInfo& bs = info.sLayerInfo[i];
    std::size_t size = 0;
    for (int n = 0; n < bs.iNalCount; ++n) size += static_cast<std::size_t>(bs.pNalLengthInByte[n]);
    std::fwrite(bs.pBsBuf, 1, size, out);
  }
  std::fclose(out);
  encoder->Uninitialize();
  WelsDestroySVCEncoder(encoder);
  return 0;
}
