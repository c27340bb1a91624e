#include "mcp/operations.hpp"

#include "dispatch.hpp"
#include "update_check.hpp"

namespace jorvanteli::cli::mcp {
namespace {

// The answer of a tool whose command is not in this build yet.
template <typename... Args>
OpFn<Args...> missing(std::string_view tool) {
  return [tool](const SessionContext&, const Args&...) -> Awaitable<CommandOutput> {
    not_available(tool);
    co_return CommandOutput{};
  };
}

Operations build() {
  Operations o;
  o.logout = ops::logout;
  o.whoami = ops::whoami;
  o.account_show = ops::account_show;
  o.account_sessions = ops::account_sessions;
  o.account_sign_out_session = ops::account_sign_out_session;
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

  o.screenshot = missing<ScreenshotArgs>("screenshot");
  o.tap = missing<TapArgs>("tap");
  o.swipe = missing<SwipeArgs>("swipe");
  o.type_text = missing<TypeArgs>("type_text");
  o.key = missing<KeyArgs>("key");

  o.macros_list = missing<>("macros_list");
  o.macro_show = missing<ShowArgs>("macro_show");
  o.macros_market = missing<MarketArgs>("macros_market");
  o.macro_install = missing<InstallArgs>("macro_install");
  o.macros_on_phone = missing<PhoneArgs>("macros_on_phone");
  o.macro_run = missing<RunArgs>("macro_run");
  o.macro_binding_action = [](const SessionContext&, const BindingArgs&,
                              BindingAction action) -> Awaitable<CommandOutput> {
    not_available(action == BindingAction::Stop    ? "macro_stop"
                  : action == BindingAction::Pause ? "macro_pause"
                                                   : "macro_remove");
    co_return CommandOutput{};
  };
  o.macro_status = missing<BindingArgs>("macro_status");
  o.macro_options_get = missing<BindingArgs>("macro_options_get");
  o.macro_logs = missing<LogsArgs>("macro_logs");
  o.macro_options_set = missing<OptionsSetArgs>("macro_options_set");
  o.macro_options_reset = missing<OptionsResetArgs>("macro_options_reset");

  o.macro_nodes = ops::render_node_catalogue;
  o.macro_validate = ops::validate_report;
  o.macro_new = missing<NewArgs>("macro_new");
  o.macro_get = missing<MacroArgs>("macro_get");
  o.macro_options_schema_get = missing<MacroArgs>("macro_options_schema_get");
  o.macro_put = missing<PutArgs>("macro_put");
  o.macro_delete = missing<ConfirmedMacroArgs>("macro_delete");
  o.macro_unpublish = missing<ConfirmedMacroArgs>("macro_unpublish");
  o.macro_rename = missing<MacroRenameArgs>("macro_rename");
  o.macro_set_private = missing<PrivateArgs>("macro_set_private");
  o.macro_options_schema_set = missing<OptionsSchemaSetArgs>("macro_options_schema_set");
  o.macro_publish = missing<PublishArgs>("macro_publish");
  o.macro_tidy = missing<TidyArgs>("macro_tidy");
  o.macro_vars = missing<VarsArgs>("macro_vars");
  o.macro_bind = missing<BindArgs>("macro_bind");
  o.macro_unbind = missing<UnbindArgs>("macro_unbind");
  o.macro_convert_to_var = missing<ConvertArgs>("macro_convert_to_var");
  return o;
}

}  // namespace

const Operations& program_operations() {
  static const Operations operations = build();
  return operations;
}

}  // namespace jorvanteli::cli::mcp
