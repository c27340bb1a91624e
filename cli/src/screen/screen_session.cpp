/*
 * Opens a screen stream to a phone and waits until a picture size is known. The stream session's
 * video sink and observer run on the session's tasks and feed two places. A ScreenInbox receives
 * units, status reports and the end of video, and wakes the command through its waker. A
 * ScreenShared receives the IME state and the wake flag. open_screen_session resolves the phone,
 * checks that it is running, opens the stream with ScreenTickets as its ticket source, and drains
 * wait_for_picture until a unit carries a size. close_screen_session, or finish_input after input,
 * ends the session; release drops its parts without waiting.
 */
#include "screen/screen_session.hpp"

#include <mutex>
#include <random>
#include <utility>

#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "error.hpp"
#include "jorvanteli/api/request.hpp"
#include "jorvanteli/stream/config.hpp"
#include "jorvanteli/stream/waker.hpp"
#include "resolve.hpp"
#include "screen/screen_inbox.hpp"

namespace jorvanteli::cli::screen {

namespace asio = boost::asio;

// The waker is bound to the receiving executor, so wakes resume the command's coroutine there and
// not on the pushing thread.
ScreenInbox::ScreenInbox(const asio::any_io_executor& receiver)
    : waker_(std::make_shared<stream::Waker>(receiver)) {}

// The lock is released before notify, so the unit is already queued when the woken side calls
// take().
void ScreenInbox::push_unit(stream::VideoUnit unit) {
  {
    std::lock_guard lock(mutex_);
    units_.push_back(std::move(unit));
  }
  waker_->notify();
}

void ScreenInbox::push_status(std::uint8_t code, std::optional<std::string> text) {
  {
    std::lock_guard lock(mutex_);
    statuses_.emplace_back(code, std::move(text));
  }
  waker_->notify();
}

// Only sets a flag: units and reports already queued remain and are still handed out before the
// end of video.
void ScreenInbox::close_video() {
  {
    std::lock_guard lock(mutex_);
    video_closed_ = true;
  }
  waker_->notify();
}

// Takes one item under the lock. At most three sources can be ready at once, because kClosed is
// added only when both queues are empty. Example: with a unit and a report queued and expired set,
// count is 3 and random() % 3 picks one of the three. With only a closed video and expired set,
// count is 2.
std::optional<ScreenInbox::Item> ScreenInbox::take(std::minstd_rand& random, bool expired) {
  std::lock_guard lock(mutex_);
  enum Source { kUnit, kStatus, kClosed, kDeadline };
  Source ready[3];
  unsigned count = 0;
  if (!units_.empty()) ready[count++] = kUnit;
  if (!statuses_.empty()) ready[count++] = kStatus;
  if (count == 0 && video_closed_) ready[count++] = kClosed;
  if (expired) ready[count++] = kDeadline;
  if (count == 0) return std::nullopt;
  Item item;
  // With a single ready source, the random draw is skipped.
  switch (ready[count == 1 ? 0 : random() % count]) {
    case kUnit:
      item.unit = std::move(units_.front());
      units_.pop_front();
      break;
    case kStatus:
      item.status = std::move(statuses_.front());
      statuses_.pop_front();
      break;
    case kClosed: item.video_closed = true; break;
    case kDeadline: item.timed_out = true; break;
  }
  return item;
}

// What the observer keeps for the command: the IME state and the wake flag.
struct ScreenShared {
  // Written by the observer on stream tasks and read through ScreenSession::ime(). The mutex is
  // needed because an optional cannot be read or written atomically.
  std::mutex ime_mutex;
  std::optional<proto::ImeState> ime;
  // An atomic flag, so wake_state and waking() need no lock.
  std::atomic<bool> waking{false};
};

namespace {

class ScreenVideoSink final : public stream::VideoSink {
 public:
  explicit ScreenVideoSink(std::shared_ptr<ScreenInbox> inbox) : inbox_(std::move(inbox)) {}
  // When the stream session drops its sink, the destructor closes the inbox's video, which ends
  // any wait_for_picture still waiting.
  ~ScreenVideoSink() override { inbox_->close_video(); }
  void push(stream::VideoUnit unit) override { inbox_->push_unit(std::move(unit)); }
  // The count of units that fell behind is ignored.
  void fell_behind(std::uint64_t) override {}

 private:
  std::shared_ptr<ScreenInbox> inbox_;
};

class ScreenAudioSink final : public stream::AudioSink {
 public:
  // Audio is discarded; the stream configuration also sets audio_off.
  void push(stream::AudioPacket) override {}
};

class ScreenObserver final : public stream::StreamObserver {
 public:
  ScreenObserver(std::shared_ptr<ScreenInbox> inbox, std::shared_ptr<ScreenShared> shared)
      : inbox_(std::move(inbox)), shared_(std::move(shared)) {}
  // Status reports queue in the inbox, and wait_for_picture decides which ones end the wait.
  void status(std::uint8_t code, std::optional<std::string> text) override { inbox_->push_status(code, std::move(text)); }
  void stats(const stream::StreamStats&) override {}
  void ime_state(const proto::ImeState& state) override {
    std::lock_guard lock(shared_->ime_mutex);
    shared_->ime = state;
  }
  void automation_summaries(std::string) override {}
  void wake_state(bool flag) override { shared_->waking.store(flag); }

 private:
  std::shared_ptr<ScreenInbox> inbox_;
  std::shared_ptr<ScreenShared> shared_;
};

// Folds case in ASCII only, against a pattern that must already be lowercase. For example,
// "Running" equals "running", while non-ASCII bytes must match exactly.
bool equals_ascii_lower(std::string_view text, std::string_view lower) {
  if (text.size() != lower.size()) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != lower[i]) return false;
  }
  return true;
}

// The session ends without waiting: its handle goes, which cuts its I/O off.
void release(ScreenSession& session) {
  // Queued units and the config unit are also discarded, so a released session keeps no frames.
  session.handle.reset();
  session.inbox.reset();
  session.pending.clear();
  session.config_unit.reset();
}

Awaitable<void> sleep_for(std::chrono::milliseconds duration) {
  asio::steady_timer timer(co_await asio::this_coro::executor, duration);
  co_await timer.async_wait(asio::use_awaitable);
}

}  // namespace

std::optional<proto::ImeState> ScreenSession::ime() const {
  std::lock_guard lock(shared->ime_mutex);
  return shared->ime;
}

bool ScreenSession::waking() const { return shared->waking.load(); }

// Example: none gives 20, 0 gives 1, 45 gives 45 and 500 gives 120.
std::uint64_t effective_timeout_secs(std::optional<std::uint64_t> timeout_secs) noexcept {
  if (!timeout_secs) return 20;
  if (*timeout_secs == 0) return 1;
  return std::min<std::uint64_t>(*timeout_secs, 120);
}

// Passes only when the state reads "running" in any ASCII case, boot has completed and the phone
// has not expired. The reported state is chosen in order. Expiry wins over everything. A running
// phone still booting reads "booting". Any other state is the phone's own text, lowercased in
// ASCII, so "STOPPED" becomes "stopped".
void ensure_phone_running(const api::Phone& phone) {
  const bool running = equals_ascii_lower(phone.current_state, "running");
  if (running && phone.boot_completed && !phone.expired) return;
  std::string state;
  if (phone.expired) {
    state = "expired";
  } else if (running) {
    state = "booting";
  } else {
    state = phone.current_state;
    for (char& c : state)
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  throw AppError::phone_not_running(phone.id, std::move(state));
}

// Maps each service error kind onto a ticket error. Kinds with no ticket kind of their own become
// Api, carrying the service's message and a status chosen per kind. For example,
// InsufficientCredits gives 402 and Decode gives 0. RateLimited carries the retry delay, or 0 when
// the service gave none.
stream::TicketError ticket_error(const api::ApiError& error) {
  using K = api::ApiError::Kind;
  using T = stream::TicketError;
  auto api = [&](std::uint16_t status) { return T{T::Kind::Api, 0, error.message(), status}; };
  switch (error.kind()) {
    case K::Unauthorized: return T{T::Kind::Unauthorized};
    case K::Forbidden: return T{T::Kind::Forbidden};
    case K::NotFound: return T{T::Kind::NotFound};
    case K::RateLimited: return T{T::Kind::RateLimited, error.retry_after_ms().value_or(0)};
    case K::Network: return T{T::Kind::Network, 0, error.message()};
    case K::RegistrationLimited: return api(429);
    case K::ValidationFailed:
    case K::IncorrectCode:
    case K::CodeExpired:
    case K::ReauthenticationRejected:
    case K::ProofOfWorkRefused: return api(400);
    case K::InsufficientCredits: return api(402);
    case K::ReauthenticationRequired:
    case K::ReauthenticationUnavailable: return api(403);
    case K::Conflict:
    case K::ClusterFull:
    case K::ClusterUnavailable:
    case K::FreshConfirmationRequired: return api(409);
    case K::UpgradeRequired: return api(426);
    case K::EmailCodesUnavailable: return api(503);
    case K::Refused:
    // These two keep the HTTP status the service actually sent.
    case K::Status: return api(error.http_status());
    case K::Decode: return api(0);
  }
  // Reached only for a kind value outside the listed enumerators.
  return api(0);
}

// Service failures come back as a TicketError inside the result rather than as exceptions. Only
// ApiError is caught; any other exception propagates.
Awaitable<stream::TicketResult> ScreenTickets::request(std::string phone_id) {
  // Copies of everything: the session may stop waiting and outlive the caller.
  const api::ApiClient client = client_;
  const std::optional<std::string> origin = origin_;
  std::optional<stream::TicketError> failure;
  api::StreamTicket ticket;
  try {
    api::ApiRequest request;
    request.method = api::HttpMethod::Post;
    request.path = "/phones/" + api::encode_path_segment(phone_id) + "/stream-ticket";
    const api::AnswerBody body = co_await api::send_expecting_body(client, std::move(request));
    ticket = api::decode_answer<api::StreamTicket>(body);
  } catch (const api::ApiError& e) {
    failure = ticket_error(e);
  }
  if (failure) co_return *failure;
  // A configured stream origin replaces the base URL the service returned with the ticket.
  if (origin) ticket.stream_base_url = *origin;
  co_return ticket;
}

Awaitable<ScreenSession> open_screen_session(const SessionContext& ctx, std::string phone_ref,
                                             std::optional<std::uint64_t> timeout_secs) {
  const api::ApiClient client = co_await authed_client(ctx);
  const api::Phone phone = co_await resolve_phone(client, std::move(phone_ref));
  const std::uint64_t timeout = effective_timeout_secs(timeout_secs);
  // The running check follows resolution and comes before anything is opened: a phone that is not
  // running throws without a stream session being created.
  ensure_phone_running(phone);
  const api::ApiClient ticket_client = co_await authed_client(ctx);

  const auto executor = co_await asio::this_coro::executor;
  ScreenSession session;
  session.phone_id = phone.id;
  session.timeout_secs = timeout;
  session.inbox = std::make_shared<ScreenInbox>(executor);
  session.shared = std::make_shared<ScreenShared>();

  stream::StreamConfig config;
  config.phone_id = phone.id;
  config.client = api::user_agent(ticket_client.config());
  config.ping_interval_ms = 1000;
  config.reconnect_initial_ms = 1000;
  config.reconnect_max_ms = 15000;
  config.spare_ms = 5000;
  config.decode_queue_capacity = 4;
  config.start_idle = false;
  config.spare_flag = true;
  config.deliver_avcc = false;
  config.audio_off = true;
  try {
    session.handle.emplace(stream::open_stream_session(
        executor, std::move(config), std::make_shared<ScreenTickets>(ticket_client, ctx.stream_origin),
        std::make_shared<ScreenVideoSink>(session.inbox), std::make_shared<ScreenAudioSink>(),
        std::make_shared<ScreenObserver>(session.inbox, session.shared)));
  } catch (const stream::StreamError& e) {
    // A failure to open becomes a stream AppError carrying the library's text.
    throw AppError::stream(e.text());
  }

  // One deadline covers the whole wait for the first sized picture, not each unit in turn.
  const Clock::time_point deadline = Clock::now() + std::chrono::seconds(timeout);
  std::optional<AppError> failure;
  // Loops until a unit brings both a nonzero width and a nonzero height. Every unit taken along
  // the way is kept: a config unit replaces any earlier one, and the rest join pending in arrival
  // order.
  while (session.width == 0 || session.height == 0) {
    std::optional<stream::VideoUnit> unit;
    try {
      unit = co_await wait_for_picture(deadline, timeout, session);
    } catch (const AppError& e) {
      failure = e;
    }
    // On failure, the loop exits, the session is released without waiting for it, and the error is
    // rethrown.
    if (failure) break;
    if (unit->width != 0 && unit->height != 0) {
      session.width = unit->width;
      session.height = unit->height;
    }
    if (unit->config) {
      session.config_unit = std::move(*unit);
    } else {
      session.pending.push_back(std::move(*unit));
    }
  }
  if (failure) {
    release(session);
    throw *failure;
  }
  co_return session;
}

Awaitable<stream::VideoUnit> wait_for_picture(Clock::time_point deadline, std::uint64_t timeout_secs,
                                              ScreenSession& session) {
  // One generator per thread, seeded once; it only picks among ready inbox sources.
  thread_local std::minstd_rand random(std::random_device{}());
  const std::shared_ptr<ScreenInbox> inbox = session.inbox;
  while (true) {
    // The expired flag turns true once now reaches the deadline, and from then on take() always
    // returns an item.
    if (auto item = inbox->take(random, Clock::now() >= deadline)) {
      if (item->unit) co_return std::move(*item->unit);
      if (item->status) {
        // Only status code 7 ends the wait, with the report's text or "the stream failed"; every
        // other report is skipped.
        if (item->status->first == 7) throw AppError::stream(item->status->second.value_or("the stream failed"));
        continue;
      }
      if (item->timed_out) throw AppError::stream_timeout(timeout_secs);
      // The only item left is the end of video.
      throw AppError::stream("the stream closed");
    }
    // Wakes on any push or at the deadline; a wake with nothing new just loops back to take().
    co_await inbox->waker().wait_until(deadline);
  }
}

// Without a handle, only release runs. Otherwise the session is asked to close and gets up to 2
// seconds to finish, and release runs either way.
Awaitable<void> close_screen_session(ScreenSession& session) {
  if (session.handle) {
    const stream::StreamHandle handle = *session.handle;
    handle.close();
    co_await handle.wait_finished(Clock::now() + std::chrono::seconds(2));
  }
  release(session);
}

Awaitable<void> finish_input(ScreenSession& session, const std::shared_ptr<stream::InputReport>& report) {
  // Waits 400 ms before closing.
  co_await sleep_for(std::chrono::milliseconds(400));
  co_await close_screen_session(session);
  if (!report) co_return;
  // The report is checked only after the close, so the session is closed even when input failed. A
  // null report skips the check.
  if (auto failure = report->final_failure()) throw AppError::stream(*failure);
}

}  // namespace jorvanteli::cli::screen
