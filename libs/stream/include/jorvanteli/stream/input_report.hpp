#pragma once
// Whether a command's input reached the phone. Each frame of a command's
// input carries the command's InputReport through the session and the
// transport: a frame counts as delivered once the writer has written it, and
// the input as a whole once its connection was closed by a complete close
// handshake with nothing lost on the way. Thread-safe.
//
// A command that hands over more than the outbound queue holds paces itself
// on the report: it waits (wake_on_progress) until progress() shows every
// frame so far written before it hands over more.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "jorvanteli/stream/waker.hpp"

namespace jorvanteli::stream {

// One connection of a session, as the input on it sees it.
class ConnectionLink {
 public:
  explicit ConnectionLink(std::uint64_t number) : number_(number) {}
  std::uint64_t number() const noexcept { return number_; }

  // The connection ended other than by our close handshake (the first
  // reason is kept); nothing after a clean close counts.
  void end(std::string reason);
  // Our Close frame was written and answered.
  void closed_cleanly();

  struct State {
    std::optional<std::string> ended;
    bool closed = false;
  };
  State state() const;

 private:
  const std::uint64_t number_;
  mutable std::mutex mutex_;
  State state_;
};

class InputReport {
 public:
  // `frames` more frames were handed to the session.
  void expect(std::size_t frames);
  // A frame was put on the connection's outbound queue.
  void queued(const std::shared_ptr<ConnectionLink>& link);
  // The writer wrote a frame.
  void written();
  // A frame was dropped or not written; the first reason is kept.
  void failed(std::string reason);

  // None while the outcome is open; then none for "delivered", else the
  // failure ("stream: ..." follows from the caller).
  struct Outcome {
    bool settled = false;
    std::optional<std::string> failure;
  };
  Outcome outcome() const;
  // The outcome when no more waiting is allowed: whatever is still open is a failure.
  std::optional<std::string> final_failure() const;

  // Wakes `waker` whenever a frame is written or fails.
  void wake_on_progress(std::shared_ptr<Waker> waker);
  // How the input stands while it is still being handed over: the first
  // failure (a dropped frame, another connection, or the end of the
  // connection it went on), else whether every frame so far was written.
  struct Progress {
    std::optional<std::string> failure;
    bool all_written = false;
  };
  Progress progress() const;

 private:
  mutable std::mutex mutex_;
  std::size_t expected_ = 0;
  std::size_t written_ = 0;
  std::optional<std::string> failure_;
  std::shared_ptr<ConnectionLink> link_;
  bool replaced_ = false;
  std::shared_ptr<Waker> progress_waker_;
};

}  // namespace jorvanteli::stream
