// The stages of a screenshot after the stream: loading OpenH264, setting up a
// decoder, decoding the first IDR (a new decoder's), another IDR and a P
// frame of a 1080 x 2400 stream, the conversion to RGB and the PNG encoding,
// apart and fused as the command runs them.
//
// The stream is JV_BENCH_STREAM (bench/screenshot.sh makes one that looks
// like an app's screen), else the flat test stream of the fake service.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

#include "jorvanteli/proto/h264.hpp"
#include "ops/screen_decoder.hpp"
#include "ops/screen_png.hpp"
#include "ops/screen_rgb.hpp"

namespace {

using namespace jorvanteli;
using Unit = std::vector<std::uint8_t>;

// The parameter sets, then one access unit a picture.
const std::vector<Unit>& units() {
  static const std::vector<Unit> all = [] {
    const char* path = std::getenv("JV_BENCH_STREAM");
    const std::string file = path ? path : std::string(JV_STREAM_FIXTURES) + "/quadrants_1080x2400.h264";
    std::ifstream in(file, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + file);
    const Unit data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<Unit> out(1);
    for (auto nal : proto::split_annexb(data)) {
      Unit unit = {0, 0, 0, 1};
      unit.insert(unit.end(), nal.begin(), nal.end());
      const auto type = proto::nal_unit_type(nal);
      if (type == 7 || type == 8) {
        out[0].insert(out[0].end(), unit.begin(), unit.end());
      } else {
        out.push_back(std::move(unit));
      }
    }
    if (out.size() < 3) throw std::runtime_error(file + " needs an IDR and a P frame");
    return out;
  }();
  return all;
}

// The first load is the one a screenshot pays; later calls find it loaded.
void BM_DecoderLoad(benchmark::State& state) {
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    cli::ops::load_openh264();
    state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
}
BENCHMARK(BM_DecoderLoad)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_DecoderSetUp(benchmark::State& state) {
  for (auto _ : state) {
    cli::ops::H264Decoder decoder;
    benchmark::DoNotOptimize(&decoder);
  }
}
BENCHMARK(BM_DecoderSetUp)->Unit(benchmark::kMillisecond);

// What a screenshot pays: a new decoder's first IDR allocates its pictures.
void BM_FirstIdr(benchmark::State& state) {
  for (auto _ : state) {
    cli::ops::H264Decoder decoder;
    (void)decoder.decode(units()[0]);
    benchmark::DoNotOptimize(decoder.decode(units()[1]));
  }
}
BENCHMARK(BM_FirstIdr)->Unit(benchmark::kMillisecond);

void BM_DecodeIdr(benchmark::State& state) {
  cli::ops::H264Decoder decoder;
  (void)decoder.decode(units()[0]);
  for (auto _ : state) benchmark::DoNotOptimize(decoder.decode(units()[1]));
}
BENCHMARK(BM_DecodeIdr)->Unit(benchmark::kMillisecond);

void BM_DecodePFrame(benchmark::State& state) {
  cli::ops::H264Decoder decoder;
  (void)decoder.decode(units()[0]);
  for (auto _ : state) {
    state.PauseTiming();
    (void)decoder.decode(units()[1]);
    state.ResumeTiming();
    benchmark::DoNotOptimize(decoder.decode(units()[2]));
  }
}
BENCHMARK(BM_DecodePFrame)->Unit(benchmark::kMillisecond);

cli::ops::I420Picture decoded_picture() {
  cli::ops::H264Decoder decoder;
  (void)decoder.decode(units()[0]);
  auto view = decoder.decode(units()[1]);
  if (!view) throw std::runtime_error("the IDR gave no picture");
  cli::ops::I420Picture picture;
  picture.assign(*view);
  return picture;
}

void BM_ConvertToRgb(benchmark::State& state) {
  const cli::ops::I420Picture picture = decoded_picture();
  for (auto _ : state) benchmark::DoNotOptimize(cli::ops::yuv_to_rgb_frame(picture.view()));
}
BENCHMARK(BM_ConvertToRgb)->Unit(benchmark::kMillisecond);

void BM_EncodePng(benchmark::State& state) {
  const cli::ops::RgbFrame frame = cli::ops::yuv_to_rgb_frame(decoded_picture().view());
  std::size_t bytes = 0;
  for (auto _ : state) bytes = cli::ops::encode_png(frame).size();
  state.counters["png_bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_EncodePng)->Unit(benchmark::kMillisecond);

// What the command does: the conversion a row at a time into the encoder.
void BM_ConvertAndEncodePng(benchmark::State& state) {
  const cli::ops::I420Picture picture = decoded_picture();
  for (auto _ : state) benchmark::DoNotOptimize(cli::ops::encode_png(picture.view()));
}
BENCHMARK(BM_ConvertAndEncodePng)->Unit(benchmark::kMillisecond);

}  // namespace
