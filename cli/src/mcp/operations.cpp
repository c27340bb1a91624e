/*
 * Fills the Operations table with the program's own command functions, one assignment per member,
 * and hands out one shared instance of it. build() runs on the first call to program_operations(),
 * and its result is kept in a function-local static. Every McpServer built with the default
 * argument therefore refers to the same table for the life of the process.
 */
#include "mcp/operations.hpp"

#include "update_check.hpp"

namespace jorvanteli::cli::mcp {
namespace {

Operations build() {
  Operations o;
  o.logout = ops::logout;
  o.whoami = ops::whoami;
  o.account_show = ops::account_show;
  o.account_sessions = ops::account_sessions;
  o.account_sign_out_session = ops::account_sign_out_session;
  // version takes no session context, unlike the ops:: members. It comes from update_check.hpp.
  o.version = version;

  o.phones_list = ops::phones_list;
  o.phone_tiers = ops::phone_tiers;
  o.phone_regions = ops::phone_regions;
  o.phone_vouchers = ops::phone_vouchers;
  o.credits_balance = ops::credits_balance;
  o.phone_show = ops::phone_show;
  o.phone_restart = ops::phone_restart;
  o.phone_extend = ops::phone_extend;
  o.phone_update = ops::phone_update;
  o.phone_move_targets = ops::phone_move_targets;
  o.phone_create = ops::phone_create;
  o.phone_cancel = ops::phone_cancel;
  o.phone_recreate = ops::phone_recreate;
  o.phone_rename = ops::phone_rename;
  o.phone_move = ops::phone_move;
  o.autoclicker = ops::autoclicker;
  o.credits_history = ops::credits_history;
  o.credits_buy = ops::credits_buy;
  o.redeem = ops::redeem;

  o.screenshot = ops::screenshot;
  o.tap = ops::tap;
  o.swipe = ops::swipe;
  o.type_text = ops::type_text;
  o.key = ops::key;

  o.macros_list = ops::macros_list;
  o.macro_show = ops::macro_show;
  o.macros_market = ops::macros_market;
  o.macro_install = ops::macro_install;
  o.macros_on_phone = ops::macros_on_phone;
  o.macro_run = ops::macro_run;
  o.macro_binding_action = ops::macro_binding_action;
  o.macro_status = ops::macro_status;
  o.macro_options_get = ops::macro_options_get;
  o.macro_logs = ops::macro_logs;
  o.macro_options_set = ops::macro_options_set;
  o.macro_options_reset = ops::macro_options_reset;

  // These two table names differ from the functions behind them, ops::render_node_catalogue and
  // ops::validate_report. Their signatures take no SessionContext and return CommandOutput
  // directly, not an Awaitable.
  o.macro_nodes = ops::render_node_catalogue;
  o.macro_validate = ops::validate_report;
  o.macro_new = ops::macro_new;
  o.macro_get = ops::macro_get;
  o.macro_options_schema_get = ops::macro_options_schema_get;
  o.macro_put = ops::macro_put;
  o.macro_delete = ops::macro_delete;
  o.macro_unpublish = ops::macro_unpublish;
  o.macro_rename = ops::macro_rename;
  o.macro_set_private = ops::macro_set_private;
  o.macro_options_schema_set = ops::macro_options_schema_set;
  o.macro_publish = ops::macro_publish;
  o.macro_tidy = ops::macro_tidy;
  o.macro_vars = ops::macro_vars;
  o.macro_bind = ops::macro_bind;
  o.macro_unbind = ops::macro_unbind;
  o.macro_convert_to_var = ops::macro_convert_to_var;
  return o;
}

}  // namespace

const Operations& program_operations() {
  // A function-local static is initialised once, and C++11 makes that thread-safe, so concurrent
  // first calls still run build() only once. The returned reference stays valid until the program
  // exits.
  static const Operations operations = build();
  return operations;
}

}  // namespace jorvanteli::cli::mcp
