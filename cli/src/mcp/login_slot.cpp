/*
 * Answers the `login` tool from the shared login slot when the slot already holds a state.
 * Otherwise it starts a sign-in task on the server's work executor and waits on a reply channel
 * for the task's first message, which becomes this call's answer.
 */
#include "mcp/login_slot.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/this_coro.hpp>

#include "mcp/tool_result.hpp"

namespace jorvanteli::cli::mcp {

Awaitable<ToolResult> login_tool(McpServer& server) {
  const LoginSlot seen = server.login_slot->collect();
  // Pending and Done both return the slot's value as a normal result, and Failed returns it as an
  // error. Only None goes on to start a new task.
  switch (seen.state) {
    case LoginSlot::State::Pending:
    case LoginSlot::State::Done: co_return tool_result(seen.value, false);
    case LoginSlot::State::Failed: co_return tool_result(seen.value, true);
    case LoginSlot::State::None: break;
  }

  // Named locals, one await a statement: see the coroutine notes.
  const auto executor = co_await boost::asio::this_coro::executor;
  auto channel = LoginReply::make(executor);
  const std::uint64_t generation = server.login_slot->next_generation();
  SessionContext task_ctx = server.ctx;  // its tokens and client are shared, not copied
  boost::asio::co_spawn(server.work,
                        device_login_task(std::move(task_ctx), server.login_slot, generation,
                                          std::move(channel.first), server.login_hooks),
                        boost::asio::detached);
  // An empty receive means the channel closed before the task sent anything, so it is answered as
  // a login_failed error.
  std::optional<json::Value> first = co_await channel.second.receive();
  if (!first) {
    co_return tool_result(json::Value::object({{"error", json::Value::object({{"code", "login_failed"},
                                                                              {"message", "the login task ended"}})}}),
                          true);
  }
  // A first message with an error member empties the slot with take() before it is returned as an
  // error result.
  if (first->is_object() && first->find("error")) {
    server.login_slot->take();
    co_return tool_result(std::move(*first), true);
  }
  co_return tool_result(std::move(*first), false);
}

void clear_login_slot(McpServer& server) { server.login_slot->take(); }

}  // namespace jorvanteli::cli::mcp
