// Confirmation of destructive commands, at a pseudo-terminal and without one.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <unistd.h>

#include <string>

#include "dispatch.hpp"
#include "error.hpp"
#include "runtime.hpp"

namespace jorvanteli::cli {
namespace {

// An operation that needs confirmation: unconfirmed it answers
// confirmation_required, confirmed it answers `confirmed` (or throws it).
struct FakeOp {
  // Exercises run_with_confirmation, which receives the global options and an operation taking a
  // confirm flag. FakeOp counts that operation's runs and can fail either run. confirm_at points
  // standard input at a pseudo-terminal or a pipe holding text already typed, and standard error
  // at the terminal. It then runs the wrapper on a Runtime, restores both descriptors and returns
  // the result together with what the prompt wrote. The tests cover which typed answers confirm,
  // the cases that must never ask, a failing confirmed run, and an answer that cannot be decoded.
  int calls = 0;
  int confirmed_calls = 0;
  std::optional<AppError> first;      // answer of the unconfirmed run
  std::optional<AppError> confirmed;  // failure of the confirmed run

  // The returned coroutine captures this, so the FakeOp must outlive it. Every run counts in
  // calls, and a confirmed run also counts in confirmed_calls before throwing confirmed if set.
  ConfirmedRun run() {
    return [this](bool confirm) -> Awaitable<CommandOutput> {
      ++calls;
      if (!confirm) {
        if (first) throw *first;
        co_return CommandOutput{"nothing to confirm", std::nullopt, {}};
      }
      ++confirmed_calls;
      if (confirmed) throw *confirmed;
      co_return CommandOutput{"done", std::nullopt, {}};
    };
  }
};

// Its text is the start of kPrompt, which adds '. Type yes to continue: '.
AppError needs_confirmation() { return AppError::confirmation_required("deleting macro m (id-1)"); }

struct Outcome {
  std::optional<CommandOutput> output;
  std::optional<AppError> error;
  std::string terminal;  // what the prompt wrote
};

// Runs the confirmation with standard input and standard error on a fresh
// pseudo-terminal (or with standard input on a pipe), `typed` already typed.
Outcome confirm_at(bool terminal, const Global& g, FakeOp& op, const std::string& typed) {
  // Bytes written to master arrive as typed input on slave, and what the prompt writes to slave
  // through standard error is read back from master.
  int master = -1, slave = -1;
  EXPECT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
  int pipe_fds[2];
  EXPECT_EQ(pipe(pipe_fds), 0);
  // Saved so both descriptors can be put back after the run.
  const int saved_in = dup(STDIN_FILENO), saved_err = dup(STDERR_FILENO);
  if (terminal) {
    EXPECT_EQ(write(master, typed.data(), typed.size()), static_cast<ssize_t>(typed.size()));
    dup2(slave, STDIN_FILENO);
  } else {
    EXPECT_EQ(write(pipe_fds[1], typed.data(), typed.size()), static_cast<ssize_t>(typed.size()));
    dup2(pipe_fds[0], STDIN_FILENO);
  }
  // Closing the write end lets a read from the pipe reach end of input after the typed text
  // instead of waiting.
  close(pipe_fds[1]);
  // Standard error goes to the terminal in both modes, so the prompt is captured even when input
  // comes from the pipe.
  dup2(slave, STDERR_FILENO);

  Outcome out;
  {
    // Scoped so the runtime is destroyed before the descriptors are restored.
    Runtime rt(1);
    try {
      out.output = rt.block_on(run_with_confirmation(g, op.run()));
    } catch (const AppError& e) {
      out.error = e;
    }
  }
  dup2(saved_in, STDIN_FILENO);
  dup2(saved_err, STDERR_FILENO);
  close(saved_in);
  close(saved_err);
  close(pipe_fds[0]);
  close(slave);
  // Non-blocking, so the drain loop ends when read finds nothing left instead of waiting for more
  // output.
  fcntl(master, F_SETFL, O_NONBLOCK);
  char buf[4096];
  ssize_t n;
  while ((n = read(master, buf, sizeof buf)) > 0) out.terminal.append(buf, static_cast<std::size_t>(n));
  close(master);
  return out;
}

constexpr const char* kPrompt = "deleting macro m (id-1). Type yes to continue: ";

// Case and surrounding blanks, including a tab and a carriage return, are ignored, but the word
// must be exactly yes. y, yess, yes please, an empty line and end of input (\x04 at a terminal)
// all refuse, leaving the original ConfirmationRequired error with its text and no confirmed run.
TEST(Confirmation, TypedAnswersAtATerminal) {
  const std::vector<std::pair<std::string, bool>> answers = {
      {"yes\n", true}, {"  YES \n", true}, {"Yes\n", true},     {"\tyes\r\n", true},
      {"y\n", false},  {"no\n", false},    {"\n", false},       {"\x04", false},
      {"yes please\n", false}, {"yess\n", false}};
  for (const auto& [typed, confirms] : answers) {
    SCOPED_TRACE(testing::PrintToString(typed));
    FakeOp op;
    op.first = needs_confirmation();
    const auto out = confirm_at(true, Global{}, op, typed);
    EXPECT_NE(out.terminal.find(kPrompt), std::string::npos) << out.terminal;
    if (confirms) {
      ASSERT_TRUE(out.output);
      EXPECT_EQ(out.output->text, "done");
      // Two runs: the unconfirmed one that asked, then the confirmed one.
      EXPECT_EQ(op.calls, 2);
    } else {
      ASSERT_TRUE(out.error);
      EXPECT_EQ(out.error->kind(), AppError::Kind::ConfirmationRequired);
      EXPECT_EQ(out.error->text(), "deleting macro m (id-1)");
      EXPECT_EQ(op.confirmed_calls, 0);
    }
  }
}

// With --yes the operation runs once, already confirmed, and nothing is asked. With --json or a
// pipe on standard input, the refusal is returned with exit status 4. Other errors such as
// NotFound pass through with status 1 and no prompt, and a first run that succeeds is returned as
// is.
TEST(Confirmation, NeverAsksWhereItMustNot) {
  struct Case {
    const char* name;
    bool terminal;
    Global global;
    std::optional<AppError> first;
    int calls;
    bool confirmed;
    std::optional<AppError::Kind> error;
  };
  const std::vector<Case> cases = {
      {"--yes runs once, confirmed", true, Global{.yes = true}, needs_confirmation(), 1, true, {}},
      {"--json answers the refusal", true, Global{.json = true}, needs_confirmation(), 1, false,
       AppError::Kind::ConfirmationRequired},
      {"standard input on a pipe", false, Global{}, needs_confirmation(), 1, false,
       AppError::Kind::ConfirmationRequired},
      {"not found never asks", true, Global{}, AppError::not_found("macro", "m"), 1, false,
       AppError::Kind::NotFound},
      {"a success needs no question", true, Global{}, {}, 1, false, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeOp op;
    op.first = c.first;
    const auto out = confirm_at(c.terminal, c.global, op, "yes\n");
    EXPECT_EQ(out.terminal.find("Type yes"), std::string::npos);
    EXPECT_EQ(op.calls, c.calls);
    EXPECT_EQ(op.confirmed_calls, c.confirmed ? 1 : 0);
    if (c.error) {
      ASSERT_TRUE(out.error);
      EXPECT_EQ(out.error->kind(), *c.error);
      EXPECT_EQ(exit_status(*out.error), *c.error == AppError::Kind::ConfirmationRequired ? 4u : 1u);
    } else {
      EXPECT_TRUE(out.output);
    }
  }
}

TEST(Confirmation, ConfirmedRunsFailureIsFinal) {
  FakeOp op;
  op.first = needs_confirmation();
  op.confirmed = AppError::not_found("phone", "abcd");
  // yes is typed twice, but the confirmed run's NotFound ends the command, and only one prompt may
  // appear.
  const auto out = confirm_at(true, Global{}, op, "yes\nyes\n");
  ASSERT_TRUE(out.error);
  EXPECT_EQ(out.error->kind(), AppError::Kind::NotFound);
  EXPECT_EQ(op.calls, 2);
  // One question only.
  const auto first = out.terminal.find("Type yes");
  EXPECT_EQ(out.terminal.find("Type yes", first + 1), std::string::npos);
}

TEST(Confirmation, UnreadableAnswerIsAnIoError) {
  FakeOp op;
  op.first = needs_confirmation();
  // The answer holds bytes that are not valid UTF-8, so the result is an Io error whose message
  // starts with 'read confirmation: ' rather than a refusal.
  const auto out = confirm_at(true, Global{}, op, "y\xff\xfe\n");
  ASSERT_TRUE(out.error);
  EXPECT_EQ(out.error->kind(), AppError::Kind::Io);
  EXPECT_EQ(std::string(out.error->what()).rfind("read confirmation: ", 0), 0u) << out.error->what();
}

}  // namespace
}  // namespace jorvanteli::cli
