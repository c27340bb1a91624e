#include "mcp/loop.hpp"

#include <unistd.h>

#include <chrono>
#include <condition_variable>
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

// What reaches the loop from elsewhere: the line it asked the reader thread
// for, and release notices. Either source wakes it.
struct Inbox {
  explicit Inbox(const boost::asio::any_io_executor& executor) : wake(executor) {}

  Signal wake;
  std::mutex mutex;
  std::condition_variable line_wanted_changed;
  bool line_wanted = false;
  bool closed = false;  // the loop has ended: nothing more is delivered
  std::optional<LineReader::Outcome> line;
  std::deque<std::string> notices;

  void post_notice(std::string text) {
    std::lock_guard lock(mutex);
    if (closed) return;
    notices.push_back(std::move(text));
    wake.notify();
  }

  void want_line() {
    std::lock_guard lock(mutex);
    line_wanted = true;
    line_wanted_changed.notify_one();
  }

  void close() {
    std::lock_guard lock(mutex);
    closed = true;
    line_wanted_changed.notify_one();
  }
};

// Reads a line each time the loop asks for one, so that no request is read
// before the previous one is answered. A blocking read keeps this thread,
// never the runtime.
void read_lines(std::shared_ptr<Inbox> inbox, int fd) {
  LineReader reader(fd);
  for (;;) {
    {
      std::unique_lock lock(inbox->mutex);
      inbox->line_wanted_changed.wait(lock, [&] { return inbox->line_wanted || inbox->closed; });
      if (inbox->closed) return;
      inbox->line_wanted = false;
    }
    LineReader::Outcome outcome = reader.next();
    const bool last = outcome.kind != LineReader::Outcome::Kind::Line;
    {
      std::lock_guard lock(inbox->mutex);
      if (inbox->closed) return;
      inbox->line = std::move(outcome);
      inbox->wake.notify();
    }
    if (last) return;
  }
}

void write_message(int fd, std::string text) {
  text += '\n';
  if (auto failure = write_all(fd, text)) throw AppError::io("write stdout", std::move(*failure));
}

Awaitable<void> run_loop(McpServer& server, Inbox& inbox, int output_fd) {
  std::minstd_rand pick(static_cast<unsigned>(std::chrono::steady_clock::now().time_since_epoch().count()));
  bool line_asked = false;
  for (;;) {
    if (!line_asked) {
      inbox.want_line();
      line_asked = true;
    }
    std::optional<std::string> notice;
    std::optional<LineReader::Outcome> line;
    {
      std::lock_guard lock(inbox.mutex);
      // Neither source goes first: each pass looks at one of them first, at random.
      const bool notice_first = pick() & 1;
      if (notice_first && !inbox.notices.empty()) {
        notice = std::move(inbox.notices.front());
        inbox.notices.pop_front();
      } else if (inbox.line) {
        line = std::move(inbox.line);
        inbox.line.reset();
      } else if (!inbox.notices.empty()) {
        notice = std::move(inbox.notices.front());
        inbox.notices.pop_front();
      }
    }
    if (notice) {
      if (auto message = log_notice(server, std::move(*notice))) write_message(output_fd, json::to_string(*message));
      continue;
    }
    if (!line) {
      co_await inbox.wake.wait();
      continue;
    }
    line_asked = false;
    if (line->kind == LineReader::Outcome::Kind::End) co_return;
    if (line->kind == LineReader::Outcome::Kind::Failed) throw AppError::io("read stdin", line->error);
    std::optional<std::string> answer = co_await handle_line(server, line->line);
    if (answer) write_message(output_fd, std::move(*answer));
  }
}

}  // namespace

Awaitable<void> serve_mcp(SessionContext ctx, int input_fd, int output_fd) {
  const auto executor = co_await boost::asio::this_coro::executor;
  auto inbox = std::make_shared<Inbox>(executor);
  McpServer server(std::move(ctx), [inbox](std::string text) { inbox->post_notice(std::move(text)); });
  start_blocking_thread([inbox, input_fd] { read_lines(inbox, input_fd); });
  std::exception_ptr failure;
  try {
    co_await run_loop(server, *inbox, output_fd);
  } catch (...) {
    failure = std::current_exception();
  }
  inbox->close();
  if (failure) std::rethrow_exception(failure);
}

Awaitable<void> run_mcp_command(const Global& global) {
  const int output_fd = claim_protocol_output();
  // The sign-in task and the release check run on the workers while this
  // thread waits for input: the client's I/O runs there too.
  SessionContext ctx = session_context(Runtime::current().workers(), global.profile, global.api);
  if (ctx.tokens->store().mode() != StoreMode::File && !platform::session_bus_reachable()) {
    log::warn("jorvanteli_cli::mcp",
              "no D-Bus session bus, so a session kept in the system keyring cannot be read: set "
              "DBUS_SESSION_BUS_ADDRESS in the \"env\" of this server in the MCP client's configuration, or use "
              "JORVANTELI_TOKEN_STORE=file for both `jorvanteli login` and the server");
  }
  auto serving = serve_mcp(std::move(ctx), STDIN_FILENO, output_fd);
  co_await std::move(serving);
}

}  // namespace jorvanteli::cli::mcp
