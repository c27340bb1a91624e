#pragma once
// The screen session runner: what every screen command (screenshot, tap,
// swipe, type, key) works on. It signs in, resolves the phone, refuses a
// phone that cannot stream, opens a stream session with the screen's
// plug-ins, and hands the command the session once the stream has told the
// picture size. The commands end it with close_screen_session or, after
// input, finish_input.
//
// Nothing here writes to standard output or error; the front ends print
// what the commands answer.
#include <chrono>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>

#include "jorvanteli/api/client.hpp"
#include "jorvanteli/api/error.hpp"
#include "jorvanteli/api/records/phone.hpp"
#include "jorvanteli/proto/server_message.hpp"
#include "jorvanteli/stream/handle.hpp"
#include "jorvanteli/stream/plugins.hpp"
#include "runtime.hpp"
#include "session.hpp"

namespace jorvanteli::cli::screen {

using Clock = std::chrono::steady_clock;

class ScreenInbox;
struct ScreenShared;

struct ScreenSession {
  std::deque<stream::VideoUnit> pending;         // units before the size was known, in order
  std::optional<stream::VideoUnit> config_unit;  // the newest configuration unit of that time
  std::optional<stream::StreamHandle> handle;
  std::shared_ptr<ScreenInbox> inbox;
  std::shared_ptr<ScreenShared> shared;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::string phone_id;
  std::uint64_t timeout_secs = 20;

  // The last IME state the phone reported, if any.
  std::optional<proto::ImeState> ime() const;
  // The flag of the last wake-state message (false before any).
  bool waking() const;
};

// Absent: 20 s; 0: 1 s; above 120: 120 s.
std::uint64_t effective_timeout_secs(std::optional<std::uint64_t> timeout_secs) noexcept;

// Throws phone_not_running unless the phone is running, booted and not expired.
void ensure_phone_running(const api::Phone& phone);

// The ticket failure that a failed ticket request stands for.
stream::TicketError ticket_error(const api::ApiError& error);

// The screen's ticket source: POST /phones/{id}/stream-ticket, the stream
// origin (JORVANTELI_STREAM_ORIGIN) in place of the ticket's base URL.
class ScreenTickets final : public stream::TicketSource {
 public:
  ScreenTickets(api::ApiClient client, std::optional<std::string> stream_origin)
      : client_(std::move(client)), origin_(std::move(stream_origin)) {}
  Awaitable<stream::TicketResult> request(std::string phone_id) override;

 private:
  api::ApiClient client_;
  std::optional<std::string> origin_;
};

Awaitable<ScreenSession> open_screen_session(const SessionContext& ctx, std::string phone,
                                             std::optional<std::uint64_t> timeout_secs);

// The next unit, or stream_failed (the session failed or ended) or
// stream_timeout (naming `timeout_secs`) at the deadline.
Awaitable<stream::VideoUnit> wait_for_picture(Clock::time_point deadline, std::uint64_t timeout_secs,
                                              ScreenSession& session);

// Closes the session and waits at most 2 s for it to end, then lets go of it.
Awaitable<void> close_screen_session(ScreenSession& session);

// After input: 400 ms for the phone to act on it, then close_screen_session.
// With a report, throws stream_failed unless every frame of it was written
// on one connection that then closed cleanly.
Awaitable<void> finish_input(ScreenSession& session, const std::shared_ptr<stream::InputReport>& report = nullptr);

}  // namespace jorvanteli::cli::screen
