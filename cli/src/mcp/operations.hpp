#pragma once
// The commands the tools run: the operations of ops/args/operations.hpp,
// held as a table so that tests can stand a recording double in for them.
#include <functional>

#include "ops/args/operations.hpp"

namespace jorvanteli::cli::mcp {

template <typename... Args>
using OpFn = std::function<Awaitable<CommandOutput>(const SessionContext&, const Args&...)>;

struct Operations {
  // Account and sign-in.
  OpFn<> logout, whoami, account_show, account_sessions;
  OpFn<RevokeArgs> account_sign_out_session;
  std::function<Awaitable<CommandOutput>()> version;
  // Phones, credits, the autoclicker.
  OpFn<> phones_list, phone_tiers, phone_regions, phone_vouchers, credits_balance;
  OpFn<PhoneArgs> phone_show, phone_restart, phone_extend, phone_update, phone_move_targets;
  OpFn<CreateArgs> phone_create;
  OpFn<ConfirmedPhoneArgs> phone_cancel, phone_recreate;
  OpFn<RenameArgs> phone_rename;
  OpFn<MoveArgs> phone_move;
  OpFn<AutoclickerArgs> autoclicker;
  OpFn<HistoryArgs> credits_history;
  OpFn<BuyArgs> credits_buy;
  OpFn<RedeemArgs> redeem;
  // The screen.
  OpFn<ScreenshotArgs> screenshot;
  OpFn<TapArgs> tap;
  OpFn<SwipeArgs> swipe;
  OpFn<TypeArgs> type_text;
  OpFn<KeyArgs> key;
  // Macros: library, marketplace, phones.
  OpFn<> macros_list;
  OpFn<ShowArgs> macro_show;
  OpFn<MarketArgs> macros_market;
  OpFn<InstallArgs> macro_install;
  OpFn<PhoneArgs> macros_on_phone;
  OpFn<RunArgs> macro_run;
  std::function<Awaitable<CommandOutput>(const SessionContext&, const BindingArgs&, BindingAction)>
      macro_binding_action;
  OpFn<BindingArgs> macro_status, macro_options_get;
  OpFn<LogsArgs> macro_logs;
  OpFn<OptionsSetArgs> macro_options_set;
  OpFn<OptionsResetArgs> macro_options_reset;
  // Authoring; the first two need no session and send nothing.
  std::function<CommandOutput(const NodesArgs&)> macro_nodes;
  std::function<CommandOutput(const json::Value&)> macro_validate;
  OpFn<NewArgs> macro_new;
  OpFn<MacroArgs> macro_get, macro_options_schema_get;
  OpFn<PutArgs> macro_put;
  OpFn<ConfirmedMacroArgs> macro_delete, macro_unpublish;
  OpFn<MacroRenameArgs> macro_rename;
  OpFn<PrivateArgs> macro_set_private;
  OpFn<OptionsSchemaSetArgs> macro_options_schema_set;
  OpFn<PublishArgs> macro_publish;
  OpFn<TidyArgs> macro_tidy;
  OpFn<VarsArgs> macro_vars;
  OpFn<BindArgs> macro_bind;
  OpFn<UnbindArgs> macro_unbind;
  OpFn<ConvertArgs> macro_convert_to_var;
};

// The program's own operations.
const Operations& program_operations();

}  // namespace jorvanteli::cli::mcp
