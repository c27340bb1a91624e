// The phones, account and credits groups.
#include "grammar/commands_build.hpp"

namespace jorvanteli::cli {

using grammar::Arg;
using grammar::Command;

namespace {

// Every phone subcommand takes its phone as the positional id "phone". That is the id read_phones
// looks up with text(), which throws when nothing is stored under it.
Command phone_command(std::string_view name, std::string_view help) {
  return Command(name, help).arg(Arg::positional("phone", "PHONE"));
}

}  // namespace

// Builds the phones group that build_cli_command pushes onto the root's subcommands.
Command build_phones_group() {
  // Each subcommand name here must match a branch in read_phones, which throws an
  // unrecognized-subcommand error for any name it does not compare against. The ids "tier",
  // "region" and "from_snapshot" are the keys it reads, while "from-snapshot" is only the spelling
  // used on the command line. "tier" goes through read_u8 and comes back via
  // opt_unsigned<std::uint8_t>. "region" is required because read_phones reads it with text().
  return Command("phones", "List and manage phones")
      .group()
      .subcommand(Command("list", "Your phones"))
      .subcommand(phone_command("show", "One phone (by id, id prefix or name)"))
      .subcommand(Command("tiers", "Phone tiers and their prices"))
      .subcommand(Command("regions", "Regions a phone can be created in"))
      .subcommand(Command("vouchers", "Your unused phone vouchers"))
      .subcommand(Command("create", "Create a phone (charges the tier's price, or uses a voucher)")
                      .arg(Arg::option("tier", "tier", "TIER").with_reader(grammar::read_u8))
                      .arg(Arg::option("region", "region", "REGION").required_arg())
                      .arg(Arg::option("name", "name", "NAME"))
                      .arg(Arg::option("plan", "plan", "PLAN")
                               .with_help("monthly (default), trial or voucher"))
                      .arg(Arg::option("voucher", "voucher", "VOUCHER")
                               .with_help("Create from this phone voucher (see `phones vouchers`)")))
      .subcommand(phone_command(
          "cancel", "Cancel a monthly phone: it is deleted and the unused days refunded"))
      .subcommand(phone_command("restart", "Restart a phone"))
      .subcommand(phone_command(
          "recreate", "Wipe a phone back to a fresh image (keeps its tier and paid time)"))
      .subcommand(phone_command(
          "extend", "Add 30 days at the tier's monthly price (restarts an expired phone)"))
      .subcommand(phone_command("rename", "Rename a phone").arg(Arg::positional("name", "NAME")))
      .subcommand(
          phone_command("update", "Install the waiting system update (apps and data are kept)"))
      .subcommand(
          phone_command("move", "Move a phone to another server, keeping its data")
              .arg(Arg::option("region", "region", "REGION")
                       .with_help("Another region (default: stay in the region)"))
              .arg(Arg::option("from_snapshot", "from-snapshot", "TIME")
                       .with_help("The `snapshot_taken_at` a cluster_unavailable error named: "
                                  "restore that snapshot on the new server (later changes are "
                                  "lost)")))
      .subcommand(phone_command("move-targets", "Where a phone can move"));
}

Command build_account_group() {
  // The four names match read_account's branches. Only sign-out carries an argument, the
  // positional "session" that read_account passes to SignOut.
  return Command("account", "Your account: profile, sign-in sessions, password")
      .group()
      .subcommand(Command("show", "Your profile and second factors"))
      .subcommand(Command("sessions", "Devices and browsers signed in to your account"))
      .subcommand(
          Command("sign-out", "Sign one session out").arg(Arg::positional("session", "SESSION")))
      .subcommand(Command("password", "Change your password (asks on the terminal)"));
}

Command build_credits_group() {
  // The history limit uses read_u32 and comes back through opt_unsigned<std::uint32_t>, while
  // "before" stays raw text. Buy's "package" positional is read with text(), so it cannot be left
  // out.
  return Command("credits", "Credits: balance, history, buying")
      .group()
      .subcommand(Command("balance", "Balance and the packages for sale"))
      .subcommand(Command("history", "Credit history, newest first")
                      .arg(Arg::option("limit", "limit", "LIMIT").with_reader(grammar::read_u32))
                      .arg(Arg::option("before", "before", "BEFORE")))
      .subcommand(
          Command("buy", "Start buying a package: prints the checkout link to pay in a browser")
              .arg(Arg::positional("package", "PACKAGE")));
}

}  // namespace jorvanteli::cli
