/*
 * Routes each parsed command to its operation: a dispatch function picks the variant alternative,
 * moves its fields into the operation's argument record, awaits the operation and hands the
 * CommandOutput to emit_output along with the --json choice. Phone cancel and recreate here, and
 * macro delete and unpublish in dispatch_macros, go through run_with_confirmation, which tries the
 * operation unconfirmed and repeats it confirmed only after a typed "yes" at a terminal. A
 * screenshot can send raw PNG bytes to standard output in place of an answer. Edits of a --file
 * graph split their output between stderr and stdout. Offline macro commands come in through
 * dispatch_offline, which takes no SessionContext.
 */
#include "dispatch.hpp"

#include <fmt/format.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "dispatch_macros.hpp"
#include "error.hpp"
#include "jorvanteli/json/utf8.hpp"
#include "jorvanteli/platform/console.hpp"
#include "jorvanteli/platform/control_escape.hpp"
#include "jorvanteli/platform/system.hpp"
#include "jorvanteli/platform/unicode.hpp"
#include "jorvanteli/platform/user_file.hpp"
#include "ops/args/operations.hpp"

namespace jorvanteli::cli {
namespace {

// Most commands end here, so the --json flag alone decides how an answer is rendered.
void standard(const CommandOutput& out, const Global& g) { emit_output(out, g.json); }

void write_stderr_text(std::string_view text) {
  std::fwrite(text.data(), 1, text.size(), stderr);
  // Flushed at once so that a confirmation prompt is on screen before read_confirmation_line
  // blocks on standard input.
  std::fflush(stderr);
}

// One line from standard input, up to and including its line end or to the
// end of input; unbuffered so that nothing past the line is taken.
std::string read_confirmation_line() {
  std::string line;
  char c = 0;
  while (true) {
    // One byte per call: a buffered read could take bytes past the line end, and those would be
    // lost to whatever reads standard input next.
    const ssize_t n = ::read(STDIN_FILENO, &c, 1);
    // End of input before any line end returns what has been read so far; an empty result then
    // fails answer_confirms and counts as a refusal.
    if (n == 0) break;
    if (n < 0) {
      // A signal that interrupts the read is not an answer, so the read is simply repeated.
      if (errno == EINTR) continue;
      throw AppError::io("read confirmation", std::error_code(errno, std::generic_category()));
    }
    line += c;
    if (c == '\n') break;
  }
  // Bytes that are not UTF-8 fail as an I/O error, not as a refusal, so the user sees why the
  // answer was not taken.
  if (!json::is_valid_utf8(line))
    throw AppError::io("read confirmation", std::make_error_code(std::errc::illegal_byte_sequence));
  return line;
}

Awaitable<void> dispatch_phones(const SessionContext& ctx, PhonesCommand command, const Global& g) {
  namespace p = cmd::phones;
  // These alternatives carry no fields, so only the alternative is tested. If no branch matches,
  // the coroutine ends without printing anything.
  if (std::holds_alternative<p::List>(command)) co_return standard(co_await ops::phones_list(ctx), g);
  if (std::holds_alternative<p::Tiers>(command)) co_return standard(co_await ops::phone_tiers(ctx), g);
  if (std::holds_alternative<p::Regions>(command)) co_return standard(co_await ops::phone_regions(ctx), g);
  if (std::holds_alternative<p::Vouchers>(command)) co_return standard(co_await ops::phone_vouchers(ctx), g);
  if (auto* c = std::get_if<p::Show>(&command)) {
    const PhoneArgs args{std::move(c->phone)};
    co_return standard(co_await ops::phone_show(ctx, args), g);
  }
  if (auto* c = std::get_if<p::Create>(&command)) {
    const CreateArgs args{c->tier, std::move(c->region), std::move(c->name), std::move(c->plan),
                          std::move(c->voucher)};
    co_return standard(co_await ops::phone_create(ctx, args), g);
  }
  if (auto* c = std::get_if<p::Cancel>(&command)) {
    // The phone is moved into the capture so that run can be called twice, first unconfirmed and
    // then confirmed, and each call copies it into fresh arguments.
    const ConfirmedRun run = [&ctx, phone = std::move(c->phone)](bool confirm) -> Awaitable<CommandOutput> {
      const ConfirmedPhoneArgs args{phone, confirm};
      co_return co_await ops::phone_cancel(ctx, args);
    };
    co_return standard(co_await run_with_confirmation(g, run), g);
  }
  if (auto* c = std::get_if<p::Recreate>(&command)) {
    // Same two-step pattern as cancel: the operation answers confirmation_required on the
    // unconfirmed call, and run_with_confirmation decides whether the confirmed call follows.
    const ConfirmedRun run = [&ctx, phone = std::move(c->phone)](bool confirm) -> Awaitable<CommandOutput> {
      const ConfirmedPhoneArgs args{phone, confirm};
      co_return co_await ops::phone_recreate(ctx, args);
    };
    co_return standard(co_await run_with_confirmation(g, run), g);
  }
  if (auto* c = std::get_if<p::Restart>(&command)) {
    const PhoneArgs args{std::move(c->phone)};
    co_return standard(co_await ops::phone_restart(ctx, args), g);
  }
  if (auto* c = std::get_if<p::Extend>(&command)) {
    const PhoneArgs args{std::move(c->phone)};
    co_return standard(co_await ops::phone_extend(ctx, args), g);
  }
  if (auto* c = std::get_if<p::Rename>(&command)) {
    const RenameArgs args{std::move(c->phone), std::move(c->name)};
    co_return standard(co_await ops::phone_rename(ctx, args), g);
  }
  if (auto* c = std::get_if<p::Update>(&command)) {
    const PhoneArgs args{std::move(c->phone)};
    co_return standard(co_await ops::phone_update(ctx, args), g);
  }
  if (auto* c = std::get_if<p::Move>(&command)) {
    const MoveArgs args{std::move(c->phone), std::move(c->region), std::move(c->from_snapshot)};
    co_return standard(co_await ops::phone_move(ctx, args), g);
  }
  if (auto* c = std::get_if<p::MoveTargets>(&command)) {
    const PhoneArgs args{std::move(c->phone)};
    co_return standard(co_await ops::phone_move_targets(ctx, args), g);
  }
}

// Whether `-o` sends the picture to standard output: "-", a name of
// descriptor 1 or the very file it writes (`-o /dev/stdout >> log.txt` adds
// to the log, where a file put in its place would replace it), or a
// descriptor handed over that writes there too (`-o /dev/stderr 2>&1`).
bool screenshot_to_stdout(const std::filesystem::path& output) {
  if (names_standard_stream(output)) return true;
  const auto descriptor = platform::output_descriptor(output);
  // A path that names no open descriptor is treated as an ordinary file.
  if (!descriptor) return false;
  const int fd = descriptor->fd;
  if (fd == STDOUT_FILENO) return true;
  // Descriptor 0 never counts. Above 2, only a descriptor the process inherited counts. Example:
  // `-o /dev/stderr 2>&1` gives fd 2, and if descriptor 1 writes to the same file the result is
  // true; without the redirect, stderr and stdout usually differ and the picture goes to a file.
  const bool handed_over = fd == STDERR_FILENO || (fd > 2 && platform::inherited_descriptor(fd));
  return descriptor->by_name && handed_over && platform::same_output_file(fd, STDOUT_FILENO);
}

Awaitable<void> dispatch_screenshot(const SessionContext& ctx, cmd::Screenshot c, const Global& g) {
  // Without -o nothing goes to standard output; the picture is saved under a default name.
  const bool to_stdout = c.output && screenshot_to_stdout(*c.output);
  // With --json, standard output must carry the JSON answer alone, so raw picture bytes there
  // would corrupt it. Any spelling of the dash (such as "-/") is shown as "-" in the message.
  if (to_stdout && g.json)
    throw AppError::invalid_argument(
        fmt::format("-o {} writes the PNG to stdout, which --json needs for its answer; pass a file",
                    names_standard_stream(*c.output) ? std::string("-") : c.output->string()));
  ScreenshotArgs args;
  args.phone = c.phone;
  // In stdout mode no path is set; the bytes come back in out.png instead.
  if (c.output && !to_stdout) args.path = std::move(*c.output);
  if (!c.output) {
    // default_name tells the operation that the name was chosen here rather than by the user.
    args.path = ops::default_screenshot_path(c.phone);
    args.default_name = true;
  }
  args.settle_ms = c.settle_ms;
  args.timeout_secs = c.timeout;
  const CommandOutput out = co_await ops::screenshot(ctx, args);
  // When writing to a file, the normal answer is printed as for any other command.
  if (!to_stdout) {
    standard(out, g);
    co_return;
  }
  // Only the picture reaches standard output in this mode, and a failed
  // write is this command's failure.
  if (out.png) {
    if (const std::error_code failure = write_stdout(*out.png)) throw AppError::io("write stdout", failure);
  }
}

Awaitable<void> dispatch_credits(const SessionContext& ctx, CreditsCommand command, const Global& g) {
  namespace cr = cmd::credits;
  if (std::holds_alternative<cr::Balance>(command)) co_return standard(co_await ops::credits_balance(ctx), g);
  if (auto* c = std::get_if<cr::History>(&command)) {
    const HistoryArgs args{c->limit, std::move(c->before)};
    co_return standard(co_await ops::credits_history(ctx, args), g);
  }
  if (auto* c = std::get_if<cr::Buy>(&command)) {
    const BuyArgs args{std::move(c->package)};
    co_return standard(co_await ops::credits_buy(ctx, args), g);
  }
}

Awaitable<void> dispatch_account(const SessionContext& ctx, AccountCommand command, const Global& g) {
  namespace a = cmd::account;
  // Kept optional so that an alternative without a branch prints nothing rather than an empty
  // answer.
  std::optional<CommandOutput> out;
  if (std::holds_alternative<a::Show>(command)) {
    out = co_await ops::account_show(ctx);
  } else if (std::holds_alternative<a::Sessions>(command)) {
    out = co_await ops::account_sessions(ctx);
  } else if (auto* c = std::get_if<a::SignOut>(&command)) {
    const RevokeArgs args{std::move(c->session)};
    out = co_await ops::account_sign_out_session(ctx, args);
  } else if (std::holds_alternative<a::Password>(command)) {
    out = co_await ops::change_password(ctx);
  }
  if (out) standard(*out, g);
}

// `edits_file`: edits_graph_file of the command.
void print_macros_output(const CommandOutput& out, bool edits_file, const Global& g) {
  // A graph is looked for only in an object answer; any other answer takes the normal path below.
  const json::Value* graph = out.json.is_object() ? out.json.find("graph") : nullptr;
  // With --json, a dry run or no graph in the answer, the whole answer goes through standard.
  if (edits_file && !g.json && graph) {
    // The change on stderr, the edited graph on stdout, so that edits chain
    // through a pipe.
    write_stderr_text(out.text + "\n");
    print_json(*graph);
    return;
  }
  standard(out, g);
}

// tidy of a --file graph prints the tidied file, byte for byte.
bool tidies_file_raw(const cmd::macros::Tidy& tidy, const Global& g) { return tidy.file && !tidy.dry_run && !g.json; }

void print_tidy_output(const CommandOutput& out, bool raw, const Global& g) {
  if (raw) {
    print_raw(out.text);  // nothing added
    return;
  }
  standard(out, g);
}

// Tidy is handled first because its raw-output decision reads fields of the command before the
// command is moved into cli_macros_tidy.
Awaitable<void> dispatch_macros([[maybe_unused]] const SessionContext& ctx, MacrosCommand command, const Global& g) {
  if (auto* tidy = std::get_if<cmd::macros::Tidy>(&command)) {
    const bool raw = tidies_file_raw(*tidy, g);
    const CommandOutput out = co_await cli_macros_tidy(ctx, std::move(*tidy));
    print_tidy_output(out, raw, g);
    co_return;
  }
  // Taken before the move, because the command is consumed by dispatch_macros_command.
  const bool edits_file = edits_graph_file(command);
  const CommandOutput out = co_await dispatch_macros_command(ctx, g, std::move(command));
  print_macros_output(out, edits_file, g);
}

}  // namespace

// Only macros commands can run offline; the MacrosCommand overload decides which of them do.
bool runs_offline(const Commands& command) {
  const auto* macros = std::get_if<cmd::Macros>(&command);
  return macros && runs_offline(macros->command);
}

void dispatch_offline(Commands command, const Global& g) {
  // std::get throws bad_variant_access if the command is not Macros, so this must only be called
  // for a command that runs_offline accepted.
  MacrosCommand& macros = std::get<cmd::Macros>(command).command;
  if (auto* tidy = std::get_if<cmd::macros::Tidy>(&macros)) {
    if (tidies_file_raw(*tidy, g)) {
      // The raw path skips building an answer and prints the tidied text as it is.
      print_raw(tidied_file_text(std::move(*tidy)));  // no moves or answer to build
      return;
    }
    // Raw output was ruled out above, so false is passed.
    print_tidy_output(dispatch_macros_offline(std::move(macros)), false, g);
    return;
  }
  // Read before macros is moved into dispatch_macros_offline.
  const bool edits_file = edits_graph_file(macros);
  const CommandOutput out = dispatch_macros_offline(std::move(macros));
  print_macros_output(out, edits_file, g);
}

// Examples: "Yes\n" trims to "Yes" and confirms; "y" and "yes please" fail on length; "yës" fails
// because its bytes are not the three expected letters.
bool answer_confirms(std::string_view line) {
  const std::string_view word = platform::trim_white_space(line);
  if (word.size() != 3) return false;
  // Folds only A to Z; other bytes, including those of multi-byte UTF-8 characters, are left
  // unchanged and so never match.
  const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
  return lower(word[0]) == 'y' && lower(word[1]) == 'e' && lower(word[2]) == 's';
}

Awaitable<CommandOutput> run_with_confirmation(const Global& global, const ConfirmedRun& run) {
  // With --yes, the unconfirmed try and the prompt are skipped entirely.
  if (global.yes) co_return co_await run(true);
  // The refusal is kept outside the catch block because C++ does not allow co_await inside a
  // handler, and the confirmed rerun must await.
  std::optional<AppError> refusal;
  try {
    co_return co_await run(false);
  } catch (const AppError& e) {
    // Only a confirmation request leads to a prompt; every other failure propagates unchanged.
    if (e.kind() != AppError::Kind::ConfirmationRequired) throw;
    refusal.emplace(e);
  }
  // Without a terminal on both streams, or with --json, no one can answer, so the original refusal
  // is raised as the command's error.
  if (global.json || !platform::stdin_is_terminal() || !platform::stderr_is_terminal())
    throw std::move(*refusal);
  // The operation's text is escaped before it reaches the terminal, so control characters in it
  // cannot act on the terminal.
  write_stderr_text(fmt::format("{}. Type yes to continue: ", platform::escape_controls(refusal->text())));
  if (!answer_confirms(read_confirmation_line())) throw std::move(*refusal);
  // There is never a second question: this run's answer is final.
  co_return co_await run(true);
}

Awaitable<void> dispatch_command([[maybe_unused]] const SessionContext& ctx, Commands command, const Global& g) {
  if (const auto* c = std::get_if<cmd::Login>(&command)) {
    // Login prints its own progress and result, so nothing is passed to standard afterwards.
    co_await ops::cli_device_login(ctx, c->no_browser, g.json);
    co_return;
  }
  if (std::holds_alternative<cmd::Logout>(command)) {
    const CommandOutput out = co_await ops::logout(ctx);
    standard(out, g);
    co_return;
  }
  if (std::holds_alternative<cmd::Whoami>(command)) {
    const CommandOutput out = co_await ops::whoami(ctx);
    standard(out, g);
    co_return;
  }
  if (auto* c = std::get_if<cmd::Phones>(&command))
    co_return co_await dispatch_phones(ctx, std::move(c->command), g);
  if (auto* c = std::get_if<cmd::Screenshot>(&command))
    co_return co_await dispatch_screenshot(ctx, std::move(*c), g);
  if (auto* c = std::get_if<cmd::Tap>(&command)) {
    const TapArgs args{std::move(c->phone), c->x, c->y, c->hold_ms, c->timeout};
    co_return standard(co_await ops::tap(ctx, args), g);
  }
  if (auto* c = std::get_if<cmd::Swipe>(&command)) {
    const SwipeArgs args{std::move(c->phone), c->x1, c->y1, c->x2, c->y2, c->duration_ms, c->timeout};
    co_return standard(co_await ops::swipe(ctx, args), g);
  }
  if (auto* c = std::get_if<cmd::Type>(&command)) {
    const TypeArgs args{std::move(c->phone), std::move(c->text), c->timeout};
    co_return standard(co_await ops::type_text(ctx, args), g);
  }
  if (auto* c = std::get_if<cmd::Key>(&command)) {
    const KeyArgs args{std::move(c->phone), std::move(c->keys), c->timeout};
    co_return standard(co_await ops::key(ctx, args), g);
  }
  if (auto* c = std::get_if<cmd::Autoclicker>(&command)) {
    const AutoclickerArgs args{std::move(c->phone), c->action, c->rate, c->x, c->y};
    co_return standard(co_await ops::autoclicker(ctx, args), g);
  }
  if (auto* c = std::get_if<cmd::Macros>(&command))
    co_return co_await dispatch_macros(ctx, std::move(c->command), g);
  if (auto* c = std::get_if<cmd::Credits>(&command))
    co_return co_await dispatch_credits(ctx, std::move(c->command), g);
  if (auto* c = std::get_if<cmd::Redeem>(&command)) {
    const RedeemArgs args{std::move(c->code)};
    co_return standard(co_await ops::redeem(ctx, args), g);
  }
  if (auto* c = std::get_if<cmd::Account>(&command))
    co_return co_await dispatch_account(ctx, std::move(c->command), g);
  // mcp, agent-guide, version and update are served by the run itself.
  co_return;
}

}  // namespace jorvanteli::cli
