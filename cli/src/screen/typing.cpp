/*
 * Types a text on the phone through the session's stream handle. The phone's last reported IME
 * state picks the encoding: IME commits when an input method is active, otherwise injected text
 * frames. A text that cannot be encoded goes to the handle's one-shot send, which records the
 * failure in the report. Otherwise the frames go out in batches, and the coroutine waits on the
 * report's progress before handing over the next batch.
 */
#include "screen/typing.hpp"

#include <algorithm>
#include <chrono>
#include <iterator>
#include <vector>

#include <boost/asio/this_coro.hpp>
#include <fmt/format.h>

#include "error.hpp"
#include "jorvanteli/proto/client_message.hpp"
#include "jorvanteli/stream/waker.hpp"

namespace jorvanteli::cli::screen {

Awaitable<void> type_into_phone(const ScreenSession& session, const std::string& text,
                                const std::shared_ptr<stream::InputReport>& report) {
  if (text.empty()) throw AppError::invalid_argument("nothing to type");
  const stream::StreamHandle& handle = *session.handle;
  const auto ime = session.ime();
  // No IME state reported yet counts as inactive, so the text goes out as injected frames.
  const bool commit = ime && ime->active;
  auto messages = commit ? proto::encode_ime_text(text) : proto::encode_text_frames(text);
  if (!messages) {
    // The handle logs a text it cannot encode and fails the report with it.
    if (commit) {
      handle.send_ime_text(text, report);
    } else {
      handle.send_text(text, report);
    }
    co_return;
  }

  // A waker on this coroutine's executor, registered with the report, so that each written frame
  // or failure wakes the wait below instead of the loop polling.
  auto progress = std::make_shared<stream::Waker>(co_await boost::asio::this_coro::executor);
  report->wake_on_progress(progress);
  std::vector<proto::ClientMessage>& frames = *messages;
  for (std::size_t from = 0; from < frames.size(); from += kTypingBatch) {
    const std::size_t to = std::min(frames.size(), from + kTypingBatch);
    std::vector<proto::ClientMessage> batch(std::make_move_iterator(frames.begin() + static_cast<std::ptrdiff_t>(from)),
                                            std::make_move_iterator(frames.begin() + static_cast<std::ptrdiff_t>(to)));
    handle.send_session_command(stream::command::Frames{std::move(batch), report});
    // The deadline is per batch: with a 20 s timeout and 300 frames there are three batches (128,
    // 128, 44), and each may take up to 20 s.
    const Clock::time_point deadline = Clock::now() + std::chrono::seconds(session.timeout_secs);
    stream::InputReport::Progress now = report->progress();
    // all_written covers every frame handed over so far, so the next batch is sent only once this
    // one has fully drained.
    while (!now.failure && !now.all_written && Clock::now() < deadline) {
      co_await progress->wait_until(deadline);
      now = report->progress();
    }
    // The report already holds the failure from whoever set it, so nothing is sent after it.
    if (now.failure) co_return;
    if (!now.all_written) {
      report->failed(fmt::format("input not sent: the stream took no more of the text within {} s", session.timeout_secs));
      co_return;
    }
  }
}

}  // namespace jorvanteli::cli::screen
