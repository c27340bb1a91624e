/*
 * Carries the MCP server's background sign-in. SharedLoginSlot keeps the latest state under a
 * mutex and accepts writes only from the newest generation. LoginReply is a one-shot channel:
 * Sender and receiver share a State whose done flag and signal wake the receiver once, on a send
 * or on a close. device_login_task runs device_login without a browser, writes Pending and then
 * the end to the slot, and sends the first of these through the reply.
 */
#include "login_task.hpp"

#include "error.hpp"
#include "runtime.hpp"

namespace jorvanteli::cli {

std::uint64_t SharedLoginSlot::next_generation() {
  std::lock_guard lock(mutex);
  // Incremented under the lock, so each call yields a new, larger number; the first is 1.
  return ++generation;
}

void SharedLoginSlot::set(std::uint64_t of, LoginSlot::State state, json::Value value) {
  std::lock_guard lock(mutex);
  // A write of an older generation is dropped silently: once next_generation has returned 3, a
  // task of generation 2 that ends leaves the slot alone.
  if (of == generation) slot = LoginSlot{state, std::move(value)};
}

LoginSlot SharedLoginSlot::get() {
  std::lock_guard lock(mutex);
  return slot;
}

LoginSlot SharedLoginSlot::take() {
  std::lock_guard lock(mutex);
  return std::exchange(slot, LoginSlot{});
}

LoginSlot SharedLoginSlot::collect() {
  std::lock_guard lock(mutex);
  // Pending stays for later reads, while Done or Failed is handed out once and the slot returns to
  // None.
  if (slot.state == LoginSlot::State::Done || slot.state == LoginSlot::State::Failed)
    return std::exchange(slot, LoginSlot{});
  return slot;
}

// ---- the one-shot reply ----------------------------------------------------------

struct LoginReply::State {
  explicit State(const boost::asio::any_io_executor& executor) : signal(executor) {}
  std::mutex mutex;
  bool done = false;  // sent or closed: the signal was given
  std::optional<json::Value> value;
  Signal signal;
};

std::pair<LoginReply::Sender, LoginReply> LoginReply::make(const boost::asio::any_io_executor& executor) {
  auto state = std::make_shared<State>(executor);
  return {Sender(state), LoginReply(state)};
}

boost::asio::awaitable<std::optional<json::Value>> LoginReply::receive() {
  co_await state_->signal.wait();
  std::lock_guard lock(state_->mutex);
  co_return std::move(state_->value);
}

LoginReply::Sender& LoginReply::Sender::operator=(Sender&& other) noexcept {
  if (this != &other) {
    // Closing the old state first wakes its receiver with no value, before this sender takes over
    // the other's state.
    close();
    state_ = std::move(other.state_);
  }
  return *this;
}

LoginReply::Sender::~Sender() { close(); }

void LoginReply::Sender::send(json::Value value) {
  if (!state_) return;
  {
    std::lock_guard lock(state_->mutex);
    // A later send finds done set and is dropped, so the receiver sees only the first value.
    if (state_->done) return;
    state_->done = true;
    state_->value = std::move(value);
  }
  state_->signal.notify();
}

bool LoginReply::Sender::sent() const noexcept {
  // A sender without state (moved from or closed) counts as sent.
  if (!state_) return true;
  std::lock_guard lock(state_->mutex);
  return state_->done;
}

void LoginReply::Sender::close() noexcept {
  if (!state_) return;
  bool notify = false;
  {
    std::lock_guard lock(state_->mutex);
    // Notifies only when nothing was sent, so the receiver is woken at most once and then reads no
    // value.
    notify = !state_->done;
    state_->done = true;
  }
  if (notify) state_->signal.notify();
  state_.reset();
}

// ---- the task ----------------------------------------------------------------------

json::Value login_pending_hint(json::Value value) {
  auto* object = value.as_object();
  // Values that are not objects, or whose status is not authorization_pending, come back
  // unchanged.
  if (!object) return value;
  auto status = object->find("status");
  if (status == object->end() || !status->second.as_string() || *status->second.as_string() != "authorization_pending")
    return value;
  // insert_or_assign replaces any "next" member already there.
  object->insert_or_assign(
      "next", json::Value("Show the user the link (and the code it displays); once they approve it, call login "
                          "again to finish."));
  return value;
}

boost::asio::awaitable<void> device_login_task(SessionContext ctx, std::shared_ptr<SharedLoginSlot> slot,
                                               std::uint64_t generation, LoginReply::Sender reply,
                                               LoginHooks hooks) {
  auto on_pending = [&](const LoginOutcome& outcome) {
    const json::Value value = login_outcome_value(outcome);
    // The slot is written before the reply, so a caller woken by the reply already finds Pending,
    // as long as its generation is the newest.
    slot->set(generation, LoginSlot::State::Pending, login_pending_hint(value));
    reply.send(login_pending_hint(value));
  };
  // Starts as Done; each catch below turns it to Failed with an error body.
  LoginSlot::State state = LoginSlot::State::Done;
  json::Value value;
  try {
    const LoginOutcome outcome = co_await device_login(ctx, false, on_pending, hooks);
    value = login_outcome_value(outcome);
  } catch (const AppError& e) {
    state = LoginSlot::State::Failed;
    value = error_json(e);
  } catch (const api::ApiError& e) {
    state = LoginSlot::State::Failed;
    value = error_json(AppError(e));
  } catch (const std::exception& e) {
    state = LoginSlot::State::Failed;
    // An exception that is neither AppError nor ApiError becomes a login_failed error with its
    // what() text.
    value = error_json(AppError::coded("login_failed", e.what()));
  }
  // The slot first, then the reply (only when the flow failed before pending).
  slot->set(generation, state, value);
  // If on_pending already sent, done is set and this value is dropped.
  reply.send(std::move(value));
}

}  // namespace jorvanteli::cli
