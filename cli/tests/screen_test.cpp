// The screen commands' own pieces: the runner's rules, the ticket source,
// the touch helpers, the decoder, the colour conversion and the PNG.
#include <gtest/gtest.h>
#include <fmt/format.h>
#include <png.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>

#include <fstream>
#include <iterator>

#include "jorvanteli/proto/h264.hpp"
#include "ops/args/operations.hpp"
#include "ops/screen_decoder.hpp"
#include "ops/screen_png.hpp"
#include "ops/screen_rgb.hpp"
#include "phones_fake.hpp"
#include "screen/screen_inbox.hpp"
#include "screen/screen_session.hpp"
#include "screen/touch.hpp"

namespace jorvanteli::cli {
namespace {

using testing::FakeServiceTest;
using testing::json_answer;
using testing::refusal;

// No timeout gives 20 s, 0 is raised to 1, and anything above 120 is held at 120, including the
// largest uint64, which must not overflow.
TEST(ScreenRunner, TimeoutRule) {
  const std::pair<std::optional<std::uint64_t>, std::uint64_t> cases[] = {
      {std::nullopt, 20}, {0, 1}, {1, 1}, {119, 119}, {120, 120}, {121, 120}, {~std::uint64_t{0}, 120}};
  for (const auto& [given, effective] : cases) EXPECT_EQ(screen::effective_timeout_secs(given), effective);
}

// A phone streams only when running, booted and not expired. "Running" streams like "running";
// "RUNNING" with boot unfinished is reported as booting, and expiry wins over a running state.
TEST(ScreenRunner, OnlyARunningBootedPhoneStreams) {
  struct Case {
    std::string state;
    bool booted, expired;
    std::string word;  // empty: may stream
  } cases[] = {
      {"running", true, false, ""}, {"Running", true, false, ""},   {"RUNNING", false, false, "booting"},
      {"running", true, true, "expired"}, {"Stopped", true, false, "stopped"}, {"", true, false, ""},
  };
  for (const auto& c : cases) {
    api::Phone phone;
    phone.id = "ph-1";
    phone.current_state = c.state;
    phone.boot_completed = c.booted;
    phone.expired = c.expired;
    // The empty state is checked apart because its expected word is empty, which in the table
    // would otherwise mean that the phone may stream.
    if (c.state.empty()) {
      try {
        screen::ensure_phone_running(phone);
        ADD_FAILURE() << "an empty state streams";
      } catch (const AppError& e) {
        // The message shows the raw empty state between "(state" and ")".
        EXPECT_EQ(e.message(), "phone ph-1 is not running (state ); start or extend it before streaming");
      }
      continue;
    }
    if (c.word.empty()) {
      EXPECT_NO_THROW(screen::ensure_phone_running(phone)) << c.state;
      continue;
    }
    try {
      screen::ensure_phone_running(phone);
      ADD_FAILURE() << c.state;
    } catch (const AppError& e) {
      EXPECT_EQ(error_code(e), "phone_not_running");
      EXPECT_EQ(e.message(), "phone ph-1 is not running (state " + c.word + "); start or extend it before streaming");
    }
  }
}

// Refusals with a kind of their own keep it with status 0; every other API failure becomes Api and
// carries its HTTP status, e.g. the registration limit 429, insufficient credits 402, an upgrade
// 426. A decode failure is Api with status 0.
TEST(ScreenRunner, TicketFailuresMapToTheSessionsKinds) {
  using K = api::ApiError::Kind;
  using T = stream::TicketError::Kind;
  struct Case {
    api::ApiError error;
    T kind;
    std::uint16_t status;
  } cases[] = {
      {api::ApiError(K::Unauthorized, "x"), T::Unauthorized, 0},
      {api::ApiError(K::Forbidden, "x"), T::Forbidden, 0},
      {api::ApiError(K::NotFound, "x"), T::NotFound, 0},
      {api::ApiError::rate_limited("slow", 1500), T::RateLimited, 0},
      {api::ApiError::network("down"), T::Network, 0},
      {api::ApiError::registration_limited("x", std::nullopt), T::Api, 429},
      {api::ApiError(K::ValidationFailed, "x"), T::Api, 400},
      {api::ApiError::insufficient_credits(5, 1, "x"), T::Api, 402},
      {api::ApiError(K::ReauthenticationRequired, "x"), T::Api, 403},
      {api::ApiError(K::ClusterFull, "x"), T::Api, 409},
      {api::ApiError(K::UpgradeRequired, "9.9"), T::Api, 426},
      {api::ApiError(K::EmailCodesUnavailable, "x"), T::Api, 503},
      {api::ApiError::refused(418, "teapot", "short and stout", ""), T::Api, 418},
      {api::ApiError::status(502, "bad gateway"), T::Api, 502},
      {api::ApiError::decode("empty response body"), T::Api, 0},
  };
  for (const auto& c : cases) {
    const stream::TicketError t = screen::ticket_error(c.error);
    EXPECT_EQ(t.kind, c.kind) << c.error.display();
    EXPECT_EQ(t.status, c.status) << c.error.display();
  }
  // The rate limit's retry delay passes through unchanged (1500 ms), and network and decode
  // failures keep their text.
  EXPECT_EQ(screen::ticket_error(api::ApiError::rate_limited("slow", 1500)).retry_after_ms, 1500u);
  EXPECT_EQ(screen::ticket_error(api::ApiError::network("down")).text, "down");
  EXPECT_EQ(screen::ticket_error(api::ApiError::decode("empty response body")).text, "empty response body");
}

// Waits of a command whose inbox already holds `units` units and `statuses`,
// with the deadline `deadline_from_now` away, until the first failure.
struct Waited {
  // Pictures that wait_for_picture returned before the first failure.
  int units = 0;
  // The first AppError thrown; the loop below ends once it is set.
  std::optional<AppError> failure;
};
// Everything runs on a local io_context, so io.run() returns once the waiting coroutine has
// finished.
Waited wait_until_failure(int units, std::vector<std::pair<std::uint8_t, std::string>> statuses, bool video_closed,
                          std::chrono::milliseconds deadline_from_now) {
  boost::asio::io_context io;
  screen::ScreenSession session;
  // The inbox is bound to the same io_context, so its waits complete inside io.run().
  session.inbox = std::make_shared<screen::ScreenInbox>(io.get_executor());
  for (int i = 0; i < units; ++i) session.inbox->push_unit(stream::VideoUnit{});
  for (auto& [code, text] : statuses) session.inbox->push_status(code, text);
  if (video_closed) session.inbox->close_video();
  Waited waited;
  // One deadline for every wait in the loop; a negative offset gives a deadline that has already
  // passed.
  const auto deadline = screen::Clock::now() + deadline_from_now;
  boost::asio::co_spawn(
      io,
      [&]() -> boost::asio::awaitable<void> {
        while (!waited.failure) {
          try {
            (void)co_await screen::wait_for_picture(deadline, 7, session);
            ++waited.units;
          } catch (const AppError& e) {
            waited.failure = e;
          }
        }
      },
      boost::asio::detached);
  io.run();
  return waited;
}

TEST(ScreenRunner, APassedDeadlineCompetesWithWaitingUnits) {
  // A stream that keeps the inbox full cannot hold the command past its deadline.
  const Waited late = wait_until_failure(64, {}, false, std::chrono::milliseconds(-1));
  ASSERT_TRUE(late.failure);
  EXPECT_EQ(late.failure->message(), "no picture arrived from the phone within 7 s");
  // Fewer than 64 units came out, so a passed deadline is noticed even while units are still
  // queued.
  EXPECT_LT(late.units, 64);

  // Before the deadline every unit comes out, then the wait runs into it.
  const Waited early = wait_until_failure(5, {}, false, std::chrono::milliseconds(50));
  // With 50 ms to spare all five queued units come out first; the sixth wait then reaches the
  // deadline.
  EXPECT_EQ(early.units, 5);
  EXPECT_EQ(error_code(*early.failure), "stream_timeout");

  // A failure's report wins over the end of the video that follows it; other reports are passed over.
  const Waited failed = wait_until_failure(0, {{6, "stream transport: down"}, {7, "stream unauthorized"}}, true,
                                           std::chrono::seconds(5));
  // Status 7's text becomes the failure, prefixed "stream: "; status 6 before it is passed over,
  // and so is the close that follows.
  EXPECT_EQ(failed.failure->message(), "stream: stream unauthorized");
  const Waited closed = wait_until_failure(1, {{6, "x"}}, true, std::chrono::seconds(5));
  // The queued unit still comes out; then the close, not status 6, ends the wait.
  EXPECT_EQ(closed.units, 1);
  EXPECT_EQ(closed.failure->message(), "stream: the stream closed");
}

class Tickets : public FakeServiceTest {
 protected:
  // Each call builds a fresh ticket source and runs its request to completion; the default phone
  // id holds a space and a slash to test path escaping.
  stream::TicketResult ask(std::optional<std::string> origin, std::string phone = "ph 1/x") {
    screen::ScreenTickets tickets(*client, std::move(origin));
    return run([&] { return tickets.request(phone); });
  }
};

TEST_F(Tickets, OnePostPerTicketAndTheOriginWins) {
  // Two answers are queued, one for each ask below.
  fake.queue("POST", "/phones/ph%201%2Fx/stream-ticket",
             json_answer(R"({"token":"t","stream_base_url":"https://s.example","expires_at":""})"), 2);
  // With no origin given, the service's stream_base_url is kept as returned.
  const auto plain = std::get<api::StreamTicket>(ask(std::nullopt));
  EXPECT_EQ(plain.token, "t");
  EXPECT_EQ(plain.stream_base_url, "https://s.example");
  // A given origin replaces the service's stream_base_url.
  EXPECT_EQ(std::get<api::StreamTicket>(ask("https://mine.example")).stream_base_url, "https://mine.example");
  const auto sent = this->sent("POST");
  ASSERT_EQ(sent.size(), 2u);
  // The space and the slash in the phone id are sent percent-encoded as %20 and %2F, and the POST
  // has an empty body.
  EXPECT_EQ(sent[0].raw_path, "/phones/ph%201%2Fx/stream-ticket");
  EXPECT_EQ(sent[0].body, "");

  // An answer without a token or URL yields a TicketError of kind Api, not a ticket.
  fake.queue("POST", "/phones/p/stream-ticket", json_answer(R"({"expires_at":null})"));
  EXPECT_EQ(std::get<stream::TicketError>(ask(std::nullopt, "p")).kind, stream::TicketError::Kind::Api);
  fake.queue("POST", "/phones/p/stream-ticket", refusal(409, "phone_not_running"));
  const auto refused = std::get<stream::TicketError>(ask(std::nullopt, "p"));
  // An HTTP refusal keeps its status in the ticket error.
  EXPECT_EQ(refused.status, 409);
}

TEST(ScreenDefaults, ScreenshotPath) {
  const std::string now = std::to_string(std::time(nullptr));
  auto name = [](std::string_view phone) { return ops::default_screenshot_path(phone).string(); };
  // "my-phone_01" comes out as "myphone0": characters other than ASCII letters and digits are
  // dropped, and only eight are kept.
  EXPECT_TRUE(name("my-phone_01").starts_with("jorvanteli-myphone0-"));
  EXPECT_TRUE(name("é42").starts_with("jorvanteli-42-"));
  // A name with nothing left gives an empty part, hence the double dash.
  EXPECT_TRUE(name("---").starts_with("jorvanteli--"));
  EXPECT_TRUE(name("---").ends_with(".png"));
  // "jorvanteli-x-" is 13 characters, so the Unix time in seconds starts at offset 13; its first
  // ten digits must not be below those of the time taken before the call.
  EXPECT_GE(name("x").substr(13, 10), now.substr(0, 10));
}

TEST(ScreenTouch, StepsChecksAndTouches) {
  using P = std::pair<std::int32_t, std::int32_t>;
  // Step 1 of 3 from y 900 to 300 moves by (300 - 900) / 3 = -200, giving 700.
  EXPECT_EQ(screen::interpolate_point({100, 900}, {100, 300}, 1, 3), (P{100, 700}));
  EXPECT_EQ(screen::interpolate_point({100, 900}, {100, 300}, 3, 3), (P{100, 300}));
  // The step is truncated before being added: 10 + trunc(-2.5) = 8.
  EXPECT_EQ(screen::interpolate_point({0, 10}, {0, 5}, 1, 2), (P{0, 8}));  // -2.5 truncates to -2
  // The difference 4294967295 does not fit in int32; half of it truncates to 2147483647, and
  // -2147483648 plus that is -1.
  EXPECT_EQ(screen::interpolate_point({-2147483647 - 1, 0}, {2147483647, 0}, 1, 2), (P{-1, 0}));

  screen::ScreenSession s;
  s.width = 720;
  s.height = 1280;
  // The last pixel is inside: x must be below the width and y below the height, and neither may be
  // negative.
  EXPECT_NO_THROW(screen::check_point_on_screen(s, 719, 1279));
  for (const P& p : {P{720, 0}, P{-1, 5}, P{0, 1280}}) {
    try {
      screen::check_point_on_screen(s, p.first, p.second);
      ADD_FAILURE();
    } catch (const AppError& e) {
      EXPECT_EQ(e.message(), fmt::format("({}, {}) is outside the 720x1280 screen", p.first, p.second));
    }
  }
  // The session's width and height are copied into the touch next to the point and the action.
  const auto t = screen::screen_touch(s, 2, 5, 6);
  EXPECT_EQ(t, (proto::control::Touch{2, 0x7FFFFF00, 5, 6, 720, 1280, 65535, 0, 0}));
  // A height of 65536, one past the largest 16-bit value, makes the touch fail.
  s.height = 65536;
  try {
    (void)screen::screen_touch(s, 0, 1, 1);
    ADD_FAILURE();
  } catch (const AppError& e) {
    EXPECT_EQ(error_code(e), "stream_failed");
    EXPECT_EQ(e.message(), "stream: screen height 65536 is out of range");
  }
}

// ---- pictures ----------------------------------------------------------------

TEST(ScreenRgb, EveryYuvTripleMatchesTheFormula) {
  // A 4096 x 4096 picture holds every (Y, U, V): each chroma sample covers
  // four luma samples, 64 chroma samples share one (U, V) pair.
  constexpr std::size_t kSide = 4096, kChroma = kSide / 2;
  // Every (Y, U, V) triple appears: 65536 (U, V) pairs times 256 luma values.
  std::vector<std::uint8_t> y(kSide * kSide), u(kChroma * kChroma), v(kChroma * kChroma);
  std::vector<std::uint32_t> index_of(kChroma * kChroma);
  for (std::size_t k = 0; k < kChroma * kChroma; ++k) {
    // k runs over 2048 x 2048 = 4194304 chroma samples, 64 per pair; e.g. k = 64 gives pair 1, so
    // U = 0 and V = 1, and copy 0.
    const std::size_t pair = k / 64, copy = k % 64;
    u[k] = static_cast<std::uint8_t>(pair >> 8);
    v[k] = static_cast<std::uint8_t>(pair & 255);
    const std::size_t row = (k / kChroma) * 2, col = (k % kChroma) * 2;
    // The four luma samples under chroma sample k take copy * 4 to copy * 4 + 3, so the 64 copies
    // of a pair cover luma 0 to 255.
    y[row * kSide + col] = static_cast<std::uint8_t>(copy * 4);
    y[row * kSide + col + 1] = static_cast<std::uint8_t>(copy * 4 + 1);
    y[(row + 1) * kSide + col] = static_cast<std::uint8_t>(copy * 4 + 2);
    y[(row + 1) * kSide + col + 1] = static_cast<std::uint8_t>(copy * 4 + 3);
  }
  // The fields are the three planes, width, height, luma stride and chroma stride.
  const ops::I420View view{y.data(), u.data(), v.data(), kSide, kSide, kSide, kChroma};
  const ops::RgbFrame frame = ops::yuv_to_rgb_frame(view);
  ASSERT_EQ(frame.bytes.size(), kSide * kSide * 3);
  std::size_t mismatches = 0;
  for (std::size_t row = 0; row < kSide; ++row) {
    for (std::size_t col = 0; col < kSide; ++col) {
      // Each 2 x 2 block of luma shares the chroma sample at (row / 2, col / 2).
      const std::size_t c = (row / 2) * kChroma + col / 2;
      const auto want = ops::yuv_to_rgb_pixel(y[row * kSide + col], u[c], v[c]);
      const std::uint8_t* got = frame.bytes.data() + (row * kSide + col) * 3;
      // Counting mismatches instead of asserting on each pixel keeps a failure to one report over
      // 16.7 million pixels.
      mismatches += got[0] != want[0] || got[1] != want[1] || got[2] != want[2];
    }
  }
  EXPECT_EQ(mismatches, 0u);
  // The formula's values at a few points.
  EXPECT_EQ(ops::yuv_to_rgb_pixel(16, 128, 128), (std::array<std::uint8_t, 3>{0, 0, 0}));
  EXPECT_EQ(ops::yuv_to_rgb_pixel(235, 128, 128), (std::array<std::uint8_t, 3>{255, 255, 255}));  // 255.0 in floats
  EXPECT_EQ(ops::yuv_to_rgb_pixel(81, 90, 240), (std::array<std::uint8_t, 3>{254, 0, 0}));
  EXPECT_EQ(ops::yuv_to_rgb_pixel(0, 0, 0), (std::array<std::uint8_t, 3>{0, 135, 0}));
}

TEST(ScreenRgb, OddSizesUseTheLastChromaSample) {
  // 3 x 3 luma, 2 x 2 chroma; strides wider than the rows.
  const std::uint8_t y[] = {100, 110, 120, 0, 130, 140, 150, 0, 160, 170, 180, 0};
  // Chroma rows have stride 3 with one padding byte each; the padding is never read.
  const std::uint8_t u[] = {60, 200, 0, 70, 210, 0};
  const std::uint8_t v[] = {80, 220, 0, 90, 230, 0};
  // Width 3, height 3, luma stride 4 (one padding byte per row), chroma stride 3.
  const ops::RgbFrame frame = ops::yuv_to_rgb_frame({y, u, v, 3, 3, 4, 3});
  ASSERT_EQ(frame.bytes.size(), 27u);
  auto at = [&](int row, int col) {
    const std::uint8_t* p = frame.bytes.data() + (row * 3 + col) * 3;
    return std::array<std::uint8_t, 3>{p[0], p[1], p[2]};
  };
  // Column 2 maps to chroma column 2 / 2 = 1, the last of the two, so it takes U 200, V 220.
  EXPECT_EQ(at(0, 2), ops::yuv_to_rgb_pixel(120, 200, 220));
  // Row 2 maps to chroma row 1, starting at index 3: U 70, V 90.
  EXPECT_EQ(at(2, 0), ops::yuv_to_rgb_pixel(160, 70, 90));
  EXPECT_EQ(at(2, 2), ops::yuv_to_rgb_pixel(180, 210, 230));
  // Luma row 1 starts at index 4 (stride 4), so (1, 1) is 140 and shares chroma (0, 0).
  EXPECT_EQ(at(1, 1), ops::yuv_to_rgb_pixel(140, 60, 80));
}

TEST(ScreenPng, RgbEightBitThatDecodesToThePixels) {
  ops::RgbFrame frame;
  frame.width = 37;
  frame.height = 11;
  // A byte pattern of i * 7 + i / 5 makes neighbouring bytes differ, so any pixel out of place
  // shows.
  for (std::size_t i = 0; i < 37 * 11 * 3; ++i) frame.bytes.push_back(static_cast<std::uint8_t>(i * 7 + i / 5));
  const std::string png = ops::encode_png(frame);
  // 33 bytes is the 8-byte signature plus the 25-byte IHDR chunk.
  ASSERT_GT(png.size(), 33u);
  EXPECT_EQ(png.substr(0, 8), "\x89PNG\r\n\x1a\n");
  // The type follows the 4-byte chunk length, and width and height occupy bytes 16 to 23, so bit
  // depth, colour type and interlace method sit at 24, 25 and 28.
  EXPECT_EQ(png.substr(12, 4), "IHDR");
  EXPECT_EQ(png[24], 8);  // bit depth
  EXPECT_EQ(png[25], 2);  // truecolour
  EXPECT_EQ(png[28], 0);  // no interlacing
  // The file ends with IEND's type and its 4-byte CRC.
  EXPECT_EQ(png.substr(png.size() - 8, 4), "IEND");

  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  ASSERT_TRUE(png_image_begin_read_from_memory(&image, png.data(), png.size()));
  image.format = PNG_FORMAT_RGB;
  std::vector<std::uint8_t> pixels(PNG_IMAGE_SIZE(image));
  // A row stride of 0 lets libpng work out the stride of the RGB buffer.
  ASSERT_TRUE(png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr));
  EXPECT_EQ(pixels, frame.bytes);

  try {
    (void)ops::encode_png(ops::RgbFrame{});
    ADD_FAILURE();
  } catch (const AppError& e) {
    EXPECT_EQ(error_code(e), "decode_failed");
    EXPECT_TRUE(e.message().starts_with("decode: png: ")) << e.message();
  }
}

// The access units of a fixture stream: the parameter sets, then one unit a picture.
std::vector<std::vector<std::uint8_t>> units_of(const std::string& name) {
  // Fixtures are read from the folder named by JV_STREAM_FIXTURES at build time.
  std::ifstream in(std::string(JV_STREAM_FIXTURES) + "/" + name + ".h264", std::ios::binary);
  const std::vector<std::uint8_t> data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // Slot 0 starts empty and gathers NAL types 7 and 8, the H.264 parameter sets; each other NAL
  // becomes a unit of its own.
  std::vector<std::vector<std::uint8_t>> units(1);
  for (auto nal : proto::split_annexb(data)) {
    // Each NAL gets a 0 0 0 1 start code again, so every unit is an Annex B byte stream on its
    // own.
    std::vector<std::uint8_t> unit = {0, 0, 0, 1};
    unit.insert(unit.end(), nal.begin(), nal.end());
    const auto type = proto::nal_unit_type(nal);
    if (type == 7 || type == 8) {
      units[0].insert(units[0].end(), unit.begin(), unit.end());
    } else {
      units.push_back(std::move(unit));
    }
  }
  return units;
}

TEST(ScreenDecoder, DecodesAStreamPictureByPicture) {
  ops::H264Decoder decoder;
  const auto units = units_of("quadrants_34x18");
  // The parameter sets plus two pictures.
  ASSERT_EQ(units.size(), 3u);
  EXPECT_FALSE(decoder.decode(units[0]).has_value());  // parameter sets alone
  const auto picture = decoder.decode(units[1]);
  ASSERT_TRUE(picture.has_value());
  EXPECT_EQ(picture->width, 34u);
  EXPECT_EQ(picture->height, 18u);
  ops::I420Picture kept;
  // The colour check reads this copy after the decoder has taken another unit.
  kept.assign(*picture);
  // Encoding straight from the picture gives the same file as through a frame.
  EXPECT_EQ(ops::encode_png(*picture), ops::encode_png(ops::yuv_to_rgb_frame(*picture)));
  EXPECT_TRUE(decoder.decode(units[2]).has_value());
  const ops::RgbFrame frame = ops::yuv_to_rgb_frame(kept.view());
  // The pixel at row 4, column 4 of a 34-pixel-wide frame; ±6 per channel allows for lossy coding.
  const std::uint8_t* top_left = frame.bytes.data() + (4 * 34 + 4) * 3;
  EXPECT_NEAR(top_left[0], 220, 6);
  EXPECT_NEAR(top_left[1], 40, 6);
  EXPECT_NEAR(top_left[2], 40, 6);
}

TEST(ScreenDecoder, ABrokenUnitIsADecodeFailure) {
  ops::H264Decoder decoder;
  const auto units = units_of("quadrants_64x48");
  (void)decoder.decode(units[0]);
  std::vector<std::uint8_t> broken = units[1];
  // The start code and the two bytes after it are kept; everything after them becomes i * 37 mod
  // 256.
  for (std::size_t i = 6; i < broken.size(); ++i) broken[i] = static_cast<std::uint8_t>(i * 37);
  try {
    (void)decoder.decode(broken);
    ADD_FAILURE() << "decoded";
  } catch (const AppError& e) {
    EXPECT_EQ(error_code(e), "decode_failed");
    EXPECT_TRUE(e.message().starts_with("decode: OpenH264 decoding state 0x")) << e.message();
  }
}

}  // namespace
}  // namespace jorvanteli::cli
