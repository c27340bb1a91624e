#pragma once
// The MCP server's sign-in: the device-login flow as a background task that
// reports its progress through the server's login slot, and answers the tool
// call that started it through a one-shot reply.
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>

#include "jorvanteli/json/value.hpp"
#include "login.hpp"

namespace jorvanteli::cli {

// The state of the MCP sign-in, shared (behind its mutex) by the server and
// the task. The task writes Pending, then Done or Failed; the server reads
// and clears it.
struct LoginSlot {
  enum class State { None, Pending, Done, Failed };
  State state = State::None;
  json::Value value;  // Pending: the pending answer; Done: the logged-in value; Failed: the error body
};

// Each sign-in started gets the next generation, and only the task of the
// newest one writes: a task left running by logout and a new login must not
// replace the newer task's Pending with its own late end.
struct SharedLoginSlot {
  std::mutex mutex;
  LoginSlot slot;
  std::uint64_t generation = 0;  // of the newest sign-in started

  // The generation of a sign-in about to start.
  std::uint64_t next_generation();
  // Writes only while `of` is the newest generation.
  void set(std::uint64_t of, LoginSlot::State state, json::Value value);
  LoginSlot get();
  // Reads and clears.
  LoginSlot take();
  // Reads; an end (Done, Failed) is cleared once read, Pending stays.
  LoginSlot collect();
};

// A one-shot reply: the task sends at most one value; dropping the sender
// unsent closes it.
class LoginReply {
 public:
  class Sender;
  // `executor`: where the receiving coroutine runs.
  static std::pair<Sender, LoginReply> make(const boost::asio::any_io_executor& executor);
  // The value sent, or none when the sender was dropped unsent.
  boost::asio::awaitable<std::optional<json::Value>> receive();

  struct State;

 private:
  explicit LoginReply(std::shared_ptr<State> state) : state_(std::move(state)) {}
  std::shared_ptr<State> state_;
};

class LoginReply::Sender {
 public:
  Sender(Sender&&) noexcept = default;
  Sender& operator=(Sender&&) noexcept;
  ~Sender();
  // Sends once; later sends, and sends after the receiver is gone, are dropped.
  void send(json::Value value);
  bool sent() const noexcept;

 private:
  friend class LoginReply;
  explicit Sender(std::shared_ptr<State> state) : state_(std::move(state)) {}
  void close() noexcept;
  std::shared_ptr<State> state_;
};

// The pending value with its member "next", which tells the agent what to do.
json::Value login_pending_hint(json::Value value);

// Runs the flow without a browser: the slot becomes Pending (with the hint)
// and the pending value goes out through `reply`; the end is written to the
// slot as Done (the logged-in value) or Failed (the error body), and sent
// through `reply` only when the flow failed before the pending stage. Slot
// writes are those of `generation` (see SharedLoginSlot).
boost::asio::awaitable<void> device_login_task(SessionContext ctx, std::shared_ptr<SharedLoginSlot> slot,
                                               std::uint64_t generation, LoginReply::Sender reply,
                                               LoginHooks hooks = default_login_hooks());

}  // namespace jorvanteli::cli
