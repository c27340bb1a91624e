#pragma once
// The operations that the command dispatchers and the MCP tools call, with
// their argument records. Each answers a CommandOutput or throws an AppError.
//
// An operation lands with its own source file under ops/ that defines the
// function declared here; the dispatcher then calls it in place of its
// "not available" answer (one line in dispatch.cpp or dispatch_macros.cpp).
#include "ops/args/autoclicker.hpp"
#include "ops/args/credits.hpp"
#include "ops/args/graph_edit.hpp"
#include "ops/args/macros.hpp"
#include "ops/args/phones.hpp"
#include "ops/args/screen.hpp"
#include "output.hpp"
#include "runtime.hpp"
#include "session.hpp"

namespace jorvanteli::cli::ops {

using Op = Awaitable<CommandOutput>;

// Account and sign-in.
Op logout(const SessionContext& ctx);
Op whoami(const SessionContext& ctx);
Op account_show(const SessionContext& ctx);
Op account_sessions(const SessionContext& ctx);
Op account_sign_out_session(const SessionContext& ctx, const RevokeArgs& args);
// The command line's own sign-in prints its outcome itself.
Awaitable<void> cli_device_login(const SessionContext& ctx, bool no_browser, bool json);
Op change_password(const SessionContext& ctx);

// Phones, credits and the autoclicker.
Op phones_list(const SessionContext& ctx);
Op phone_tiers(const SessionContext& ctx);
Op phone_regions(const SessionContext& ctx);
Op phone_vouchers(const SessionContext& ctx);
Op phone_show(const SessionContext& ctx, const PhoneArgs& args);
Op phone_restart(const SessionContext& ctx, const PhoneArgs& args);
Op phone_extend(const SessionContext& ctx, const PhoneArgs& args);
Op phone_update(const SessionContext& ctx, const PhoneArgs& args);
Op phone_move_targets(const SessionContext& ctx, const PhoneArgs& args);
Op phone_create(const SessionContext& ctx, const CreateArgs& args);
Op phone_rename(const SessionContext& ctx, const RenameArgs& args);
Op phone_move(const SessionContext& ctx, const MoveArgs& args);
Op phone_cancel(const SessionContext& ctx, const ConfirmedPhoneArgs& args);
Op phone_recreate(const SessionContext& ctx, const ConfirmedPhoneArgs& args);
Op autoclicker(const SessionContext& ctx, const AutoclickerArgs& args);
Op credits_balance(const SessionContext& ctx);
Op credits_history(const SessionContext& ctx, const HistoryArgs& args);
Op credits_buy(const SessionContext& ctx, const BuyArgs& args);
Op redeem(const SessionContext& ctx, const RedeemArgs& args);

// The screen.
Op screenshot(const SessionContext& ctx, const ScreenshotArgs& args);
// "jorvanteli-{first 8 ASCII letters and digits of phone}-{unix seconds}.png"
// (with ScreenshotArgs::default_name: "-2", "-3", ... before ".png" where taken).
std::filesystem::path default_screenshot_path(std::string_view phone);
Op tap(const SessionContext& ctx, const TapArgs& args);
Op swipe(const SessionContext& ctx, const SwipeArgs& args);
Op type_text(const SessionContext& ctx, const TypeArgs& args);
Op key(const SessionContext& ctx, const KeyArgs& args);

// Macros: library, marketplace, phones.
Op macros_list(const SessionContext& ctx);
Op macro_show(const SessionContext& ctx, const ShowArgs& args);
Op macros_market(const SessionContext& ctx, const MarketArgs& args);
Op macro_install(const SessionContext& ctx, const InstallArgs& args);
Op macros_on_phone(const SessionContext& ctx, const PhoneArgs& args);
Op macro_run(const SessionContext& ctx, const RunArgs& args);
Op macro_binding_action(const SessionContext& ctx, const BindingArgs& args, BindingAction action);
Op macro_status(const SessionContext& ctx, const BindingArgs& args);
Op macro_logs(const SessionContext& ctx, const LogsArgs& args);
Op macro_options_get(const SessionContext& ctx, const BindingArgs& args);
Op macro_options_set(const SessionContext& ctx, const OptionsSetArgs& args);
Op macro_options_reset(const SessionContext& ctx, const OptionsResetArgs& args);

// Authoring. These two send no request and need no session.
CommandOutput render_node_catalogue(const NodesArgs& args);
CommandOutput validate_report(const json::Value& graph);
Op macro_new(const SessionContext& ctx, const NewArgs& args);
Op macro_get(const SessionContext& ctx, const MacroArgs& args);
Op macro_put(const SessionContext& ctx, const PutArgs& args);
Op macro_delete(const SessionContext& ctx, const ConfirmedMacroArgs& args);
Op macro_rename(const SessionContext& ctx, const MacroRenameArgs& args);
Op macro_set_private(const SessionContext& ctx, const PrivateArgs& args);
Op macro_options_schema_get(const SessionContext& ctx, const MacroArgs& args);
Op macro_options_schema_set(const SessionContext& ctx, const OptionsSchemaSetArgs& args);
Op macro_publish(const SessionContext& ctx, const PublishArgs& args);
Op macro_unpublish(const SessionContext& ctx, const ConfirmedMacroArgs& args);
// The graph edits below take a library macro or a graph the caller gives;
// each *_given function is the second case alone: no session, no request.
Op macro_tidy(const SessionContext& ctx, const TidyArgs& args);
CommandOutput macro_tidy_given(const TidyArgs& args);
Op vars_list(const SessionContext& ctx, const GraphTarget& target);
CommandOutput vars_list_given(const GraphTarget& target);
Op macro_vars(const SessionContext& ctx, const VarsArgs& args);
CommandOutput macro_vars_given(const VarsArgs& args);
Op macro_bind(const SessionContext& ctx, const BindArgs& args);
CommandOutput macro_bind_given(const BindArgs& args);
Op macro_unbind(const SessionContext& ctx, const UnbindArgs& args);
CommandOutput macro_unbind_given(const UnbindArgs& args);
Op macro_convert_to_var(const SessionContext& ctx, const ConvertArgs& args);
CommandOutput macro_convert_to_var_given(const ConvertArgs& args);

// KEY=VALUE of `macros options set`: the key trimmed, the value read as JSON
// or else taken as a JSON string. Throws AppError invalid_argument.
std::pair<std::string, json::Value> parse_key_value_arg(std::string_view arg);

}  // namespace jorvanteli::cli::ops
