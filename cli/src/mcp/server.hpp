#pragma once
// The state of one run of the MCP server, shared by the loop, the protocol
// handler and the tool dispatcher for the life of the loop.
#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "login.hpp"
#include "login_task.hpp"
#include "mcp/operations.hpp"
#include "runtime.hpp"
#include "session.hpp"

namespace jorvanteli::cli::mcp {

// The client's log levels, from "debug" (0) to "emergency" (7).
inline constexpr unsigned kLogNotice = 2;

struct McpServer {
  McpServer(SessionContext context, std::function<void(std::string)> notices,
            const Operations& ops = program_operations())
      : ctx(std::move(context)), notice_sender(std::move(notices)), operations(ops) {}

  // Built once before the first request; every tool call uses it.
  SessionContext ctx;
  // Where the tools' commands and the sign-in task run: the executor of the
  // session's client (a strand of the workers), so that each connection is
  // used from one thread at a time and goes on while the loop waits for input.
  boost::asio::any_io_executor work = Runtime::current().workers();
  // The `login` tool's state, shared with the sign-in tasks it starts.
  std::shared_ptr<SharedLoginSlot> login_slot = std::make_shared<SharedLoginSlot>();
  // Hands a release notice to the loop; usable from any thread.
  std::function<void(std::string)> notice_sender;
  // The descriptor that carries the protocol to the client (-1 in tests):
  // no tool may write a file there.
  int protocol_fd = -1;
  // The client's minimum log level; info until it sets another.
  std::atomic<unsigned> log_level{1};
  std::atomic<bool> release_check_started{false};

  const Operations& operations;
  // Answers of macro_nodes as text, by node type and category: the
  // catalogue does not change while the program runs.
  std::map<std::pair<std::optional<std::string>, std::optional<std::string>>, std::shared_ptr<const std::string>>
      catalogue_answers;
  // What the sign-in task needs of the world (tests hand in their own).
  LoginHooks login_hooks = default_login_hooks();
};

}  // namespace jorvanteli::cli::mcp
