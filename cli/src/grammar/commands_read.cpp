// read_cli: from a parse result to the `Cli` record.
#include <fmt/format.h>

#include "cli.hpp"

namespace jorvanteli::cli {
namespace {

using grammar::Matches;
using Path = std::filesystem::path;

// Marked [[noreturn]] so the readers below can end on a call to it, or to unknown, without a
// return statement. The message names the argument id, such as "dry_run", not its command-line
// spelling.
[[noreturn]] void missing(std::string_view id) {
  throw ReadCliError{fmt::format("the following required argument was not provided: {}", id)};
}

// The opt_ readers give std::nullopt when nothing is stored under the id. Their plain twins (text,
// path, flag, i32) throw through missing instead.
std::optional<std::string> opt_text(const Matches& m, std::string_view id) {
  if (const auto* v = m.one<std::string>(id)) return *v;
  return std::nullopt;
}
std::string text(const Matches& m, std::string_view id) {
  if (const auto* v = m.one<std::string>(id)) return *v;
  missing(id);
}
std::optional<Path> opt_path(const Matches& m, std::string_view id) {
  if (const auto* v = m.one<Path>(id)) return *v;
  return std::nullopt;
}
Path path(const Matches& m, std::string_view id) {
  if (const auto* v = m.one<Path>(id)) return *v;
  missing(id);
}
// Throws when no bool is stored, so a flag that was not given must still be stored as false.
// opt_bool, used for --persist, is the form that tolerates absence.
bool flag(const Matches& m, std::string_view id) {
  if (const auto* v = m.one<bool>(id)) return *v;
  missing(id);
}
std::optional<bool> opt_bool(const Matches& m, std::string_view id) {
  if (const auto* v = m.one<bool>(id)) return *v;
  return std::nullopt;
}
// The readers have checked the ranges; the casts only narrow the storage.
template <typename T>
std::optional<T> opt_unsigned(const Matches& m, std::string_view id) {
  // The value is always looked up as std::uint64_t, whatever T is. A reader feeding these ids must
  // therefore store that type; for example, read_rate widens its std::uint32_t before storing it,
  // and a --tier value is fetched as std::uint64_t and narrowed to std::uint8_t here.
  if (const auto* v = m.one<std::uint64_t>(id)) return static_cast<T>(*v);
  return std::nullopt;
}
template <typename T>
std::optional<T> opt_signed(const Matches& m, std::string_view id) {
  // The same lookup for signed values under std::int64_t. The coordinates and the --version
  // options come through here.
  if (const auto* v = m.one<std::int64_t>(id)) return static_cast<T>(*v);
  return std::nullopt;
}
// Used for the tap and swipe coordinates, which are required positionals, so absence throws.
std::int32_t i32(const Matches& m, std::string_view id) {
  if (auto v = opt_signed<std::int32_t>(m, id)) return *v;
  missing(id);
}
std::optional<double> opt_double(const Matches& m, std::string_view id) {
  if (const auto* v = m.one<double>(id)) return *v;
  return std::nullopt;
}
// An id with nothing stored yields an empty list. That is how reset with no keys and run with no
// --reset-option arrive.
std::vector<std::string> texts(const Matches& m, std::string_view id) {
  return m.many<std::string>(id).value_or(std::vector<std::string>{});
}
// An absent id and an empty list both throw, so a list read here can never come through empty.
std::vector<std::string> required_texts(const Matches& m, std::string_view id) {
  auto v = m.many<std::string>(id);
  if (!v || v->empty()) missing(id);
  return std::move(*v);
}

// The chosen subcommand of a group and its result.
std::pair<std::string_view, const Matches*> subcommand(const Matches& m) {
  // The pointer refers to m's own subcommand result, so it is valid only while that Matches lives.
  // Every reader uses it within its own call.
  if (!m.subcommand) throw ReadCliError{"a subcommand is required but one was not provided"};
  return {m.subcommand_name, m.subcommand.get()};
}

// Reached when the parser matched a name that the reader has no branch for, such as a subcommand
// added to a builder but not to its reader.
[[noreturn]] void unknown(std::string_view name) {
  throw ReadCliError{fmt::format("the subcommand '{}' wasn't recognized", name)};
}

// Branches compare the name in turn and return on the first match. The names must equal those
// built in build_phones_group.
PhonesCommand read_phones(const Matches& group) {
  namespace p = cmd::phones;
  const auto [name, m] = subcommand(group);
  if (name == "list") return p::List{};
  if (name == "show") return p::Show{text(*m, "phone")};
  if (name == "tiers") return p::Tiers{};
  if (name == "regions") return p::Regions{};
  if (name == "vouchers") return p::Vouchers{};
  // tier, name, plan and voucher are optional, but region is read with text(), so create throws
  // without it.
  if (name == "create")
    return p::Create{opt_unsigned<std::uint8_t>(*m, "tier"), text(*m, "region"),
                     opt_text(*m, "name"), opt_text(*m, "plan"), opt_text(*m, "voucher")};
  if (name == "cancel") return p::Cancel{text(*m, "phone")};
  if (name == "restart") return p::Restart{text(*m, "phone")};
  if (name == "recreate") return p::Recreate{text(*m, "phone")};
  if (name == "extend") return p::Extend{text(*m, "phone")};
  if (name == "rename") {
    // phone is read before name, so when both are absent the error names phone.
    auto phone = text(*m, "phone");
    return p::Rename{std::move(phone), text(*m, "name")};
  }
  if (name == "update") return p::Update{text(*m, "phone")};
  if (name == "move") {
    auto phone = text(*m, "phone");
    return p::Move{std::move(phone), opt_text(*m, "region"), opt_text(*m, "from_snapshot")};
  }
  if (name == "move-targets") return p::MoveTargets{text(*m, "phone")};
  unknown(name);
}

AccountCommand read_account(const Matches& group) {
  namespace a = cmd::account;
  const auto [name, m] = subcommand(group);
  if (name == "show") return a::Show{};
  if (name == "sessions") return a::Sessions{};
  if (name == "sign-out") return a::SignOut{text(*m, "session")};
  if (name == "password") return a::Password{};
  unknown(name);
}

CreditsCommand read_credits(const Matches& group) {
  namespace c = cmd::credits;
  const auto [name, m] = subcommand(group);
  if (name == "balance") return c::Balance{};
  if (name == "history")
    return c::History{opt_unsigned<std::uint32_t>(*m, "limit"), opt_text(*m, "before")};
  if (name == "buy") return c::Buy{text(*m, "package")};
  unknown(name);
}

EditFlags read_edit_flags(const Matches& m) {
  auto file = opt_path(m, "file");
  return EditFlags{std::move(file), flag(m, "dry_run")};
}

MacroOptionsCommand read_macro_options(const Matches& group) {
  namespace o = cmd::macros::options;
  const auto [name, m] = subcommand(group);
  // The name is checked before phone and script are read. An unknown subcommand is therefore
  // reported as unrecognized rather than as a missing phone.
  if (name != "get" && name != "set" && name != "reset") unknown(name);
  auto phone = text(*m, "phone");
  auto script = text(*m, "script");
  if (name == "get") return o::Get{std::move(phone), std::move(script)};
  if (name == "set") return o::Set{std::move(phone), std::move(script), required_texts(*m, "values")};
  // Only reset is left at this point. texts() gives it an empty key list when none are given.
  return o::Reset{std::move(phone), std::move(script), texts(*m, "keys")};
}

OptionsSchemaCommand read_options_schema(const Matches& group) {
  namespace s = cmd::macros::schema;
  const auto [name, m] = subcommand(group);
  if (name == "get") return s::Get{text(*m, "script")};
  // Set reads the macro and then the required file, while get needs only the macro.
  if (name == "set") {
    auto script = text(*m, "script");
    return s::Set{std::move(script), path(*m, "file")};
  }
  unknown(name);
}

MacroVarsCommand read_macro_vars(const Matches& group) {
  namespace v = cmd::macros::vars;
  const auto [name, m] = subcommand(group);
  // Both fields are optional here. The grammar's exactly_one_of is what keeps exactly one of them
  // set.
  if (name == "list") return v::List{opt_text(*m, "script"), opt_path(*m, "file")};
  if (name == "set") {
    // Filled field by field; every field besides target and edit is optional. target holds one or
    // two words, whose meaning depends on whether edit's file is set.
    v::Set s;
    s.target = required_texts(*m, "target");
    s.var_type = opt_text(*m, "var_type");
    s.default_text = opt_text(*m, "default_text");
    s.persist = opt_bool(*m, "persist");
    s.description = opt_text(*m, "description");
    s.rename = opt_text(*m, "rename");
    s.edit = read_edit_flags(*m);
    return s;
  }
  if (name == "rm") {
    auto target = required_texts(*m, "target");
    return v::Rm{std::move(target), read_edit_flags(*m)};
  }
  unknown(name);
}

MacrosCommand read_macros(const Matches& group) {
  namespace mc = cmd::macros;
  const auto [name, m] = subcommand(group);
  // Reads phone, then script, for run, stop, pause, remove, status and logs. It binds *m by
  // reference, so it is only called within this function while m is live.
  const auto phone_script = [&m = *m]() {
    auto phone = text(m, "phone");
    return std::pair{std::move(phone), text(m, "script")};
  };
  if (name == "list") return mc::List{};
  if (name == "show") {
    auto script = text(*m, "script");
    return mc::Show{std::move(script), flag(*m, "source")};
  }
  if (name == "market") return mc::Market{opt_unsigned<std::uint32_t>(*m, "limit"), opt_text(*m, "cursor")};
  if (name == "install") {
    auto listing = text(*m, "listing");
    return mc::Install{std::move(listing), opt_signed<std::int64_t>(*m, "version")};
  }
  if (name == "on") return mc::On{text(*m, "phone")};
  if (name == "run") {
    auto [phone, script] = phone_script();
    return mc::Run{std::move(phone), std::move(script), texts(*m, "reset_options")};
  }
  // The four phone-and-macro commands with no further arguments share one read, then pick their
  // record by name.
  if (name == "stop" || name == "pause" || name == "remove" || name == "status") {
    auto [phone, script] = phone_script();
    if (name == "stop") return mc::Stop{std::move(phone), std::move(script)};
    if (name == "pause") return mc::Pause{std::move(phone), std::move(script)};
    if (name == "remove") return mc::Remove{std::move(phone), std::move(script)};
    return mc::Status{std::move(phone), std::move(script)};
  }
  if (name == "logs") {
    auto [phone, script] = phone_script();
    return mc::Logs{std::move(phone), std::move(script), opt_unsigned<std::uint64_t>(*m, "tail")};
  }
  // Nested groups recurse into their own reader with the subcommand's matches, which hold the
  // inner choice.
  if (name == "options") return mc::Options{read_macro_options(*m)};
  if (name == "nodes") return mc::Nodes{opt_text(*m, "node_type"), opt_text(*m, "category")};
  if (name == "new") {
    mc::New n;
    n.name = text(*m, "name");
    n.file = opt_path(*m, "file");
    // Here private_ is a bool from a flag, while Publish's private_ below is the on/off word kept
    // as optional text.
    n.private_ = flag(*m, "private");
    n.allow_invalid = flag(*m, "allow_invalid");
    return n;
  }
  if (name == "get") return mc::Get{text(*m, "script")};
  if (name == "put") {
    mc::Put p;
    p.script = text(*m, "script");
    p.file = path(*m, "file");
    p.expected_version = opt_signed<std::int64_t>(*m, "expected_version");
    p.allow_invalid = flag(*m, "allow_invalid");
    return p;
  }
  if (name == "validate") return mc::Validate{path(*m, "file")};
  if (name == "delete") return mc::Delete{text(*m, "script")};
  if (name == "rename") {
    auto script = text(*m, "script");
    return mc::Rename{std::move(script), text(*m, "name")};
  }
  if (name == "private") {
    auto script = text(*m, "script");
    return mc::Private{std::move(script), text(*m, "state")};
  }
  if (name == "options-schema") return mc::OptionsSchema{read_options_schema(*m)};
  if (name == "publish") {
    mc::Publish p;
    p.script = text(*m, "script");
    p.name = opt_text(*m, "name");
    p.description = opt_text(*m, "description");
    p.game = opt_text(*m, "game");
    p.private_ = opt_text(*m, "private");
    return p;
  }
  if (name == "unpublish") return mc::Unpublish{text(*m, "script")};
  if (name == "tidy") {
    mc::Tidy t;
    // script and file are both optional here; the grammar's exactly_one_of decides which one is
    // set.
    t.script = opt_text(*m, "script");
    t.file = opt_path(*m, "file");
    t.nodes = texts(*m, "nodes");
    t.dry_run = flag(*m, "dry_run");
    return t;
  }
  if (name == "vars") return mc::Vars{read_macro_vars(*m)};
  if (name == "bind") {
    mc::Bind b;
    // var and setting both stay optional; bind's exactly_one_of keeps exactly one of them set.
    b.target = required_texts(*m, "target");
    b.var = opt_text(*m, "var");
    b.setting = opt_text(*m, "setting");
    b.edit = read_edit_flags(*m);
    return b;
  }
  if (name == "unbind") {
    auto target = required_texts(*m, "target");
    return mc::Unbind{std::move(target), read_edit_flags(*m)};
  }
  if (name == "convert-to-var") {
    auto target = required_texts(*m, "target");
    return mc::ConvertToVar{std::move(target), read_edit_flags(*m)};
  }
  unknown(name);
}

AutoclickerAction read_action(const Matches& m) {
  // Any word other than on, off or status throws the missing-argument error for "action", not an
  // unrecognized-value one.
  const std::string word = text(m, "action");
  if (word == "on") return AutoclickerAction::On;
  if (word == "off") return AutoclickerAction::Off;
  if (word == "status") return AutoclickerAction::Status;
  missing("action");
}

// The top-level dispatch. A name built in build_cli_command but not compared here reaches unknown.
Commands read_command(const Matches& root) {
  const auto [name, m] = subcommand(root);
  if (name == "login") return cmd::Login{flag(*m, "no_browser")};
  if (name == "logout") return cmd::Logout{};
  if (name == "whoami") return cmd::Whoami{};
  if (name == "phones") return cmd::Phones{read_phones(*m)};
  if (name == "screenshot") {
    cmd::Screenshot s;
    s.phone = text(*m, "phone");
    s.output = opt_path(*m, "output");
    // Durations come through opt_unsigned<std::uint64_t> and stay empty when not given.
    s.settle_ms = opt_unsigned<std::uint64_t>(*m, "settle_ms");
    s.timeout = opt_unsigned<std::uint64_t>(*m, "timeout");
    return s;
  }
  if (name == "tap") {
    cmd::Tap t;
    t.phone = text(*m, "phone");
    // Each coordinate is required, fetched as std::int64_t by opt_signed and narrowed to
    // std::int32_t.
    t.x = i32(*m, "x");
    t.y = i32(*m, "y");
    t.hold_ms = opt_unsigned<std::uint64_t>(*m, "hold_ms");
    t.timeout = opt_unsigned<std::uint64_t>(*m, "timeout");
    return t;
  }
  if (name == "swipe") {
    cmd::Swipe s;
    s.phone = text(*m, "phone");
    s.x1 = i32(*m, "x1");
    s.y1 = i32(*m, "y1");
    s.x2 = i32(*m, "x2");
    s.y2 = i32(*m, "y2");
    s.duration_ms = opt_unsigned<std::uint64_t>(*m, "duration_ms");
    s.timeout = opt_unsigned<std::uint64_t>(*m, "timeout");
    return s;
  }
  if (name == "type") {
    cmd::Type t;
    t.phone = text(*m, "phone");
    t.text = text(*m, "text");
    t.timeout = opt_unsigned<std::uint64_t>(*m, "timeout");
    return t;
  }
  if (name == "key") {
    cmd::Key k;
    k.phone = text(*m, "phone");
    k.keys = required_texts(*m, "keys");
    k.timeout = opt_unsigned<std::uint64_t>(*m, "timeout");
    return k;
  }
  if (name == "autoclicker") {
    cmd::Autoclicker a;
    a.phone = text(*m, "phone");
    a.action = read_action(*m);
    // --rate was widened to std::uint64_t by read_rate and is narrowed back here. x and y are
    // fractions already checked by read_fraction, and the grammar requires them together.
    a.rate = opt_unsigned<std::uint32_t>(*m, "rate");
    a.x = opt_double(*m, "x");
    a.y = opt_double(*m, "y");
    return a;
  }
  if (name == "macros") return cmd::Macros{read_macros(*m)};
  if (name == "credits") return cmd::Credits{read_credits(*m)};
  if (name == "redeem") return cmd::Redeem{text(*m, "code")};
  if (name == "account") return cmd::Account{read_account(*m)};
  if (name == "mcp") return cmd::Mcp{};
  if (name == "agent-guide") return cmd::AgentGuide{};
  if (name == "version") return cmd::Version{};
  if (name == "update") return cmd::Update{flag(*m, "check")};
  unknown(name);
}

}  // namespace

// Global options are read from the root matches, not from a subcommand's. profile goes through
// text(), which throws when nothing is stored, and build_cli_command gives it a default so it is
// always present. api may stay empty.
Cli read_cli(const Matches& matches) {
  Global g;
  g.json = flag(matches, "json");
  g.api = opt_text(matches, "api");
  g.profile = text(matches, "profile");
  g.yes = flag(matches, "yes");
  return Cli{std::move(g), read_command(matches)};
}

}  // namespace jorvanteli::cli
