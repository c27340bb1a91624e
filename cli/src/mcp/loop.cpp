#include "mcp/loop.hpp"

#include <boost/asio/strand.hpp>

#include <malloc.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <deque>
#include <mutex>
#include <random>

#include "error.hpp"
#include "jorvanteli/json/writer.hpp"
#include "jorvanteli/platform/log.hpp"
#include "jorvanteli/platform/session_bus.hpp"
#include "mcp/protocol.hpp"
#include "mcp/server.hpp"
#include "mcp/stdio.hpp"

namespace jorvanteli::cli::mcp {
namespace {

// Release notices on their way to the loop, from any thread. An eventfd
// wakes the loop when it waits for input.
class Notices {
 public:
  Notices() : wake_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}
  ~Notices() {
    if (wake_ >= 0) ::close(wake_);
  }
  Notices(const Notices&) = delete;
  Notices& operator=(const Notices&) = delete;

  void post(std::string text) {
    std::lock_guard lock(mutex_);
    if (closed_) return;
    texts_.push_back(std::move(text));
    const std::uint64_t one = 1;
    (void)!::write(wake_, &one, sizeof one);
  }
  std::optional<std::string> take() {
    std::lock_guard lock(mutex_);
    if (texts_.empty()) return std::nullopt;
    std::string text = std::move(texts_.front());
    texts_.pop_front();
    return text;
  }
  // Clears a wake-up already seen.
  void drain() {
    std::uint64_t count = 0;
    (void)!::read(wake_, &count, sizeof count);
  }
  // The loop has ended: later notices are dropped.
  void close() {
    std::lock_guard lock(mutex_);
    closed_ = true;
  }
  int fd() const noexcept { return wake_; }

 private:
  std::mutex mutex_;
  std::deque<std::string> texts_;
  bool closed_ = false;
  int wake_;
};

// Blocks until standard input or a notice has something. Only the loop runs
// on this thread: the commands' I/O, the sign-in and the release check run on
// the workers and go on meanwhile.
void wait_for_input(LineReader& input, Notices& notices) {
  pollfd fds[2] = {{input.fd(), POLLIN, 0}, {notices.fd(), POLLIN, 0}};
  while (::poll(fds, notices.fd() >= 0 ? 2 : 1, -1) < 0) {
    if (errno != EINTR) break;  // the read below reports the descriptor's fault
  }
  if (fds[1].revents) notices.drain();
  if (fds[0].revents || !fds[1].revents) input.fill();
}

void write_message(int fd, std::string text) {
  text += '\n';
  if (auto failure = write_all(fd, text)) throw AppError::io("write stdout", std::move(*failure));
}

Awaitable<void> run_loop(McpServer& server, LineReader& input, Notices& notices, int output_fd) {
  std::minstd_rand pick(static_cast<unsigned>(std::chrono::steady_clock::now().time_since_epoch().count()));
  for (;;) {
    // Neither source goes first: each pass looks at one of them first, at random.
    std::optional<std::string> notice;
    std::optional<LineReader::Outcome> line;
    if (pick() & 1) {
      notice = notices.take();
      if (!notice) line = input.take();
    } else {
      line = input.take();
      if (!line) notice = notices.take();
    }
    if (notice) {
      if (auto message = log_notice(server, std::move(*notice))) write_message(output_fd, json::to_string(*message));
      continue;
    }
    if (!line) {
      wait_for_input(input, notices);
      continue;
    }
    if (line->kind == LineReader::Outcome::Kind::End) co_return;
    if (line->kind == LineReader::Outcome::Kind::Failed) throw AppError::io("read stdin", line->error);
    std::optional<std::string> answer = co_await handle_line(server, line->line);
    if (answer) write_message(output_fd, std::move(*answer));
  }
}

}  // namespace

Awaitable<void> serve_mcp(SessionContext ctx, int input_fd, int output_fd, boost::asio::any_io_executor work) {
  auto notices = std::make_shared<Notices>();
  McpServer server(std::move(ctx), [notices](std::string text) { notices->post(std::move(text)); });
  server.work = std::move(work);
  server.protocol_fd = output_fd;
  LineReader input(input_fd);
  std::exception_ptr failure;
  try {
    co_await run_loop(server, input, *notices, output_fd);
  } catch (...) {
    failure = std::current_exception();
  }
  notices->close();
  if (failure) std::rethrow_exception(failure);
}

Awaitable<void> run_mcp_command(const Global& global) {
  const int output_fd = claim_protocol_output();
  // A long-lived server that builds answers of hundreds of kilobytes (the
  // node catalogue, pictures): keep the freed memory for the next answer
  // instead of faulting it in again, but unlike a one-shot command (which
  // never trims) give back what a big call left beyond 64 MiB.
  ::mallopt(M_TRIM_THRESHOLD, 64 << 20);
  ::mallopt(M_MMAP_THRESHOLD, 16 << 20);
  // The tools' commands, the sign-in task and the client's I/O run on one
  // strand of the workers: they go on while this thread waits for input, and
  // a connection and its deadline timer are never used from two threads at once.
  const boost::asio::any_io_executor work = boost::asio::make_strand(Runtime::current().workers());
  SessionContext ctx = session_context(work, global.profile, global.api);
  if (ctx.tokens->store().mode() != StoreMode::File && !platform::session_bus_reachable()) {
    log::warn("jorvanteli_cli::mcp",
              "no D-Bus session bus, so a session kept in the system keyring cannot be read: set "
              "DBUS_SESSION_BUS_ADDRESS in the \"env\" of this server in the MCP client's configuration, or use "
              "JORVANTELI_TOKEN_STORE=file for both `jorvanteli login` and the server");
  }
  auto serving = serve_mcp(std::move(ctx), STDIN_FILENO, output_fd, work);
  co_await std::move(serving);
}

}  // namespace jorvanteli::cli::mcp
