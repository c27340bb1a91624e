// The screen commands: screenshot, tap, swipe, type and key. Each works on a
// screen session of its own; none writes to standard output itself.
#include <algorithm>
#include <chrono>
#include <ctime>
#include <memory>
#include <optional>
#include <span>

#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <fmt/format.h>

#include "jorvanteli/platform/system.hpp"
#include "jorvanteli/platform/user_file.hpp"
#include "jorvanteli/proto/key_codes.hpp"
#include "ops/args/operations.hpp"
#include "ops/screen_decoder.hpp"
#include "ops/screen_png.hpp"
#include "screen/screen_session.hpp"
#include "screen/touch.hpp"
#include "screen/typing.hpp"

namespace jorvanteli::cli::ops {
namespace {

namespace asio = boost::asio;
using screen::Clock;
using screen::ScreenSession;
using Touch = proto::control::Touch;

// Waits on a steady timer bound to the coroutine's own executor, so other work on that executor
// runs during the pause.
Awaitable<void> sleep_for(std::chrono::milliseconds duration) {
  asio::steady_timer timer(co_await asio::this_coro::executor, duration);
  co_await timer.async_wait(asio::use_awaitable);
}

// The picture a screenshot keeps: while it is the decoder's latest output it
// stays in the decoder's buffer, and it is copied out only before the
// decoder is used again.
struct Kept {
  // Created by capture, and reset together with the rest of Kept once the PNG is encoded.
  std::unique_ptr<H264Decoder> decoder;
  // Points into the decoder's buffer, so it is valid only until the next decode call.
  std::optional<I420View> in_decoder;
  // Owned planes whose storage is reused each time a kept picture has to be moved out of the
  // decoder.
  I420Picture copy;
  bool copied = false;

  // False until a picture has been kept; capture waits on the overall deadline while this is
  // false.
  bool any() const { return in_decoder.has_value() || copied; }
  I420View view() const { return in_decoder ? *in_decoder : copy.view(); }
  // The held picture is copied before decoding because the decoder overwrites the buffer that
  // in_decoder points into. When nothing is held, no copy is made.
  std::optional<I420View> decode(std::span<const std::uint8_t> unit) {
    if (in_decoder) {
      copy.assign(*in_decoder);
      copied = true;
      in_decoder.reset();
    }
    return decoder->decode(unit);
  }
};

// Decodes until a picture is kept (and, with a settle period, until it ends
// or the deadline passes): the newest picture shown while the phone was not
// waking.
Awaitable<void> capture(ScreenSession& session, std::chrono::milliseconds settle, Kept& kept) {
  // The decoder's pictures are the bulk of a screenshot's memory: first
  // touched in huge pages, they cost a fraction of the page faults.
  const std::uint64_t pixels = std::min<std::uint64_t>(std::uint64_t{session.width} * session.height, 1u << 26);
  // The pixel count is capped at 1 << 26 before scaling; for example, a 1080x2400 screen gives
  // 2,592,000 pixels and so advises 62,208,000 bytes.
  platform::advise_huge_heap(static_cast<std::size_t>(pixels * 24));
  kept.decoder = std::make_unique<H264Decoder>();
  const Clock::time_point start = Clock::now();
  const Clock::time_point deadline = start + std::chrono::seconds(session.timeout_secs);
  const Clock::time_point settle_end = start + settle;
  std::deque<stream::VideoUnit> work;
  // The config unit is queued ahead of the units already pending on the session. Both are moved
  // out and cleared, so later reads do not see them again.
  if (session.config_unit) work.push_back(std::move(*session.config_unit));
  session.config_unit.reset();
  for (auto& unit : session.pending) work.push_back(std::move(unit));
  session.pending.clear();

  // Stays closed until the first keyframe, so units that depend on an earlier picture are never
  // fed to a fresh decoder.
  bool gate_open = false;
  while (true) {
    stream::VideoUnit unit;
    // Queued units are drained first, even when a picture is already kept.
    if (!work.empty()) {
      unit = std::move(work.front());
      work.pop_front();
    } else if (!kept.any()) {
      unit = co_await screen::wait_for_picture(deadline, session.timeout_secs, session);
    } else if (Clock::now() < settle_end) {
      bool timed_out = false;
      try {
        unit = co_await screen::wait_for_picture(std::min(deadline, settle_end), session.timeout_secs, session);
      } catch (const AppError& e) {
        if (e.kind() != AppError::Kind::StreamTimeout) throw;
        timed_out = true;
      }
      if (timed_out) break;
    } else {
      // With no settle period, capture stops as soon as the queue is empty and a picture is kept.
      break;
    }
    // Config units pass even while the gate is closed, so parameter sets reach the decoder before
    // the first keyframe.
    if (!unit.config && !unit.keyframe && !gate_open) continue;
    if (unit.keyframe) gate_open = true;
    const auto picture = kept.decode(unit.data);
    // Pictures decoded while the session is waking still advance the decoder but are not kept, so
    // the earlier kept picture, now in copy, remains the answer.
    if (picture && !session.waking()) kept.in_decoder = picture;
  }
}

// Refuses, before the phone is asked, an output path that names a
// descriptor a picture may not go to.
void check_output_path(const std::filesystem::path& path) {
  // No descriptor means an ordinary path. Descriptors 1 and 2 pass, 0 is refused, and any higher
  // descriptor passes only if it was inherited.
  const auto descriptor = platform::output_descriptor(path);
  if (!descriptor) return;
  if (descriptor->fd == 0)
    throw AppError::invalid_argument(
        fmt::format("{} is standard input, where a screenshot cannot be written; pass a file", path.string()));
  if (descriptor->fd > 2 && !platform::inherited_descriptor(descriptor->fd))
    throw AppError::invalid_argument(fmt::format(
        "{} names descriptor {}, which was not open when jorvanteli started; pass a file", path.string(),
        descriptor->fd));
}

template <typename Answer>
CommandOutput screen_output(std::string text, Answer&& answer) {
  return CommandOutput{std::move(text), std::nullopt, std::forward<Answer>(answer)};
}

}  // namespace

std::filesystem::path default_screenshot_path(std::string_view phone) {
  std::string kept;
  // Keeps the first eight ASCII letters and digits; for example, phone "ab-12_cd-efgh" gives
  // "ab12cdef".
  for (char c : phone) {
    if (kept.size() == 8) break;
    if ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) kept += c;
  }
  const std::time_t now = std::time(nullptr);
  // A failed or pre-1970 time, where std::time returns a value not above zero, puts 0 in the name.
  return fmt::format("jorvanteli-{}-{}.png", kept, now > 0 ? static_cast<std::uint64_t>(now) : 0);
}

Op screenshot(const SessionContext& ctx, const ScreenshotArgs& args) {
  // The default 0 stops at the first kept picture, and any request is capped at 10 seconds.
  const auto settle = std::chrono::milliseconds(std::min<std::uint64_t>(args.settle_ms.value_or(0), 10'000));
  // Checked before the session opens, so a refused path fails without contacting the phone.
  if (args.path) check_output_path(*args.path);
  ScreenSession session = co_await screen::open_screen_session(ctx, args.phone, args.timeout_secs);
  Kept kept;
  std::optional<AppError> failure;
  try {
    // The error is held rather than handled inside the catch, because co_await is not allowed in a
    // handler, and the session must be closed on both paths.
    co_await capture(session, settle, kept);
  } catch (const AppError& e) {
    failure = e;
  }
  co_await screen::close_screen_session(session);
  if (failure) throw *failure;

  // Converted once, a row at a time into the encoder, from where the picture is.
  const I420View picture = kept.view();
  const std::uint32_t width = picture.width, height = picture.height;
  std::string png = encode_png(picture);
  // Frees the decoder and any copied planes before the file is written.
  kept = Kept{};
  std::optional<std::filesystem::path> saved = args.path;
  if (args.path) {
    try {
      if (args.default_name) {
        // With a default name, the returned path replaces saved, so the message and the JSON
        // report the path actually written.
        saved = platform::write_new_user_file(*args.path, png);
      } else {
        // A pipe's reader gets as long to take the picture as the phone had to send it.
        platform::write_user_file(*args.path, png, std::chrono::seconds(session.timeout_secs));
      }
    } catch (const std::system_error& e) {
      // A write failure becomes an io error that names the requested path and carries the system
      // error code.
      throw AppError::io("write " + args.path->string(), e.code());
    }
  }
  const std::string text = saved ? fmt::format("Saved {}x{} screenshot to {}", width, height, saved->string())
                                 : fmt::format("{}x{} screenshot", width, height);
  json::Value answer = json::Value::object({
      {"bytes", json::Value(static_cast<std::uint64_t>(png.size()))},
      {"format", json::Value("png")},
      {"height", json::Value(height)},
      {"path", saved ? json::Value(saved->string()) : json::Value()},
      {"phone_id", json::Value(session.phone_id)},
      {"width", json::Value(width)},
  });
  CommandOutput out = screen_output(text, std::move(answer));
  // The PNG bytes travel in their own field beside the text and the JSON answer.
  out.png = std::move(png);
  co_return out;
}

Op tap(const SessionContext& ctx, const TapArgs& args) {
  ScreenSession session = co_await screen::open_screen_session(ctx, args.phone, args.timeout_secs);
  // The press lasts 60 ms by default, capped at 10 seconds.
  const auto hold = std::chrono::milliseconds(std::min<std::uint64_t>(args.hold_ms.value_or(60), 10'000));
  auto report = std::make_shared<stream::InputReport>();
  std::optional<AppError> failure;
  try {
    screen::check_point_on_screen(session, args.x, args.y);
    session.handle->send_control(screen::screen_touch(session, Touch::kDown, args.x, args.y), report);
  } catch (const AppError& e) {
    failure = e;
  }
  // On a refused point or a failed send, the input is finished without the report before the error
  // is rethrown, because co_await cannot appear in the catch.
  if (failure) {
    co_await screen::finish_input(session);
    throw *failure;
  }
  co_await sleep_for(hold);
  session.handle->send_control(screen::screen_touch(session, Touch::kUp, args.x, args.y), report);
  co_await screen::finish_input(session, report);
  co_return screen_output(
      fmt::format("Tapped ({}, {}) on the {}x{} screen.", args.x, args.y, session.width, session.height),
      json::Value::object({{"height", json::Value(session.height)},
                           {"phone_id", json::Value(session.phone_id)},
                           {"width", json::Value(session.width)},
                           {"x", json::Value(args.x)},
                           {"y", json::Value(args.y)}}));
}

Op swipe(const SessionContext& ctx, const SwipeArgs& args) {
  ScreenSession session = co_await screen::open_screen_session(ctx, args.phone, args.timeout_secs);
  // The default is 300 ms, held to the range 16 to 10,000 ms.
  const std::uint64_t duration = std::clamp<std::uint64_t>(args.duration_ms.value_or(300), 16, 10'000);
  auto report = std::make_shared<stream::InputReport>();
  std::optional<AppError> failure;
  try {
    screen::check_point_on_screen(session, args.x1, args.y1);
    screen::check_point_on_screen(session, args.x2, args.y2);
    session.handle->send_control(screen::screen_touch(session, Touch::kDown, args.x1, args.y1), report);
  } catch (const AppError& e) {
    failure = e;
  }
  if (failure) {
    co_await screen::finish_input(session);
    throw *failure;
  }
  // One move per 16 ms; for example, 300 ms gives 18 moves with i counting 1 to 18, and 20 ms
  // gives a single move.
  const std::uint64_t steps = std::max<std::uint64_t>(duration / 16, 1);
  for (std::uint64_t i = 1; i <= steps; ++i) {
    co_await sleep_for(std::chrono::milliseconds(16));
    const auto [x, y] = screen::interpolate_point({args.x1, args.y1}, {args.x2, args.y2}, i, steps);
    session.handle->send_control(screen::screen_touch(session, Touch::kMove, x, y), report);
  }
  // The lift is sent at the exact end point, after the last interpolated move.
  session.handle->send_control(screen::screen_touch(session, Touch::kUp, args.x2, args.y2), report);
  co_await screen::finish_input(session, report);
  co_return screen_output(
      fmt::format("Swiped ({}, {}) to ({}, {}) in {} ms.", args.x1, args.y1, args.x2, args.y2, duration),
      json::Value::object({{"duration_ms", json::Value(duration)},
                           {"from", json::Value::array({json::Value(args.x1), json::Value(args.y1)})},
                           {"height", json::Value(session.height)},
                           {"phone_id", json::Value(session.phone_id)},
                           {"to", json::Value::array({json::Value(args.x2), json::Value(args.y2)})},
                           {"width", json::Value(session.width)}}));
}

Op type_text(const SessionContext& ctx, const TypeArgs& args) {
  ScreenSession session = co_await screen::open_screen_session(ctx, args.phone, args.timeout_secs);
  auto report = std::make_shared<stream::InputReport>();
  std::optional<AppError> failure;
  try {
    co_await screen::type_into_phone(session, args.text, report);
  } catch (const AppError& e) {
    failure = e;
  }
  if (failure) {
    co_await screen::finish_input(session);
    throw *failure;
  }
  co_await screen::finish_input(session, report);
  const auto characters = static_cast<std::uint64_t>(
      std::count_if(args.text.begin(), args.text.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
  co_return screen_output(fmt::format("Typed {} characters.", characters),
                          json::Value::object({{"characters", json::Value(characters)},
                                               {"phone_id", json::Value(session.phone_id)}}));
}

Op key(const SessionContext& ctx, const KeyArgs& args) {
  // Every key is parsed before the session opens, so a bad name fails without connecting.
  if (args.keys.empty()) throw AppError::invalid_argument("which key? e.g. home, back, enter");
  std::vector<std::uint32_t> codes;
  for (const std::string& k : args.keys) {
    auto code = proto::parse_key(k);
    if (!code) throw AppError::invalid_argument(code.error().message());
    codes.push_back(*code);
  }
  ScreenSession session = co_await screen::open_screen_session(ctx, args.phone, args.timeout_secs);
  auto report = std::make_shared<stream::InputReport>();
  for (const std::uint32_t code : codes) {
    session.handle->send_key_press(code, report);
    // Each press is followed by an 80 ms pause, including the last one, before input is finished.
    co_await sleep_for(std::chrono::milliseconds(80));
  }
  co_await screen::finish_input(session, report);
  json::Value keys = json::Value::array();
  // codes was built one entry per key in order, so index i pairs each name with its code.
  for (std::size_t i = 0; i < codes.size(); ++i)
    keys.push_back(json::Value::object({{"key", json::Value(args.keys[i])}, {"keycode", json::Value(codes[i])}}));
  co_return screen_output(fmt::format("Pressed {}.", fmt::join(args.keys, ", ")),
                          json::Value::object({{"keys", std::move(keys)}, {"phone_id", json::Value(session.phone_id)}}));
}

}  // namespace jorvanteli::cli::ops
