/*
 * Decodes an MCP tool call's JSON arguments into the argument records of the commands. Each record
 * type has its own `record` overload. The overload returns a function-local static `json::Record`
 * that lists the members in array-form order, each with its key, whether it is required, and
 * sometimes a custom reader. `read_tool_args` picks the overload from the type of a null pointer,
 * decodes through `json::from_value`, and then fills `target` from the raw "macro" and "graph"
 * keys for records that have one. Any `json::DecodeError` becomes an `AppError` invalid_argument.
 * The explicit instantiations at the end are the only way other files get the template, because
 * its body exists only here.
 */
#include "mcp/tool_args.hpp"

#include <filesystem>
#include <optional>
#include <string>

#include "error.hpp"
#include "jorvanteli/json/error.hpp"
#include "jorvanteli/json/record.hpp"

namespace jorvanteli::cli::mcp {
namespace {

using json::field;
using json::required;

// ---- member readers whose expectation differs from the C++ type's ---------------

std::optional<std::filesystem::path> read_path(json::Reader& r) {
  // Null counts as an absent path. Any other value must be a string, and a refusal names "path
  // string" as the expectation.
  if (r.null()) return std::nullopt;
  return std::filesystem::path(r.string("path string"));
}

// A line count: the full 64-bit range, named as a size.
std::optional<std::uint64_t> read_size(json::Reader& r) {
  // Null gives none. The word "usize" is what a refusal shows as the expected type.
  if (r.null()) return std::nullopt;
  return r.integer<std::uint64_t>("usize");
}

// Any JSON object; the operation reads its members.
json::Value read_map(json::Reader& r) {
  // The type is checked before the value is taken, so a non-object, null included, is refused with
  // the expectation "a map" rather than stored. An accepted object is kept whole as a
  // `json::Value`.
  if (r.peek() != json::Reader::Next::Map) r.fail_type("a map");
  return r.value();
}

// The word table is a function-local static, so it is built once, on the first call. C++ makes
// that first initialization thread-safe.
AutoclickerAction read_autoclicker_action(json::Reader& r) {
  static const json::Enum<AutoclickerAction> words{
      {"on", AutoclickerAction::On}, {"off", AutoclickerAction::Off}, {"status", AutoclickerAction::Status}};
  return words.read(r);
}

// Same scheme as the autoclicker action: a static table of the three words "list", "set" and "rm",
// built on first use.
VarsAction read_vars_action(json::Reader& r) {
  static const json::Enum<VarsAction> words{
      {"list", VarsAction::List}, {"set", VarsAction::Set}, {"rm", VarsAction::Rm}};
  return words.read(r);
}

// ---- the records -------------------------------------------------------------------
// Member order is the order of the array form. The names are those the
// messages show ("struct TapArgs with 5 elements").

template <typename T>
using Rec = json::Record<T>;

// The pointer argument is never dereferenced. Only its static type selects this overload from
// `read_tool_args`. The record itself is built on first use and then reused for every call.
const Rec<PhoneArgs>& record(const PhoneArgs*) {
  static const Rec<PhoneArgs> r("PhoneArgs", {required<&PhoneArgs::phone>("phone")});
  return r;
}

const Rec<ConfirmedPhoneArgs>& record(const ConfirmedPhoneArgs*) {
  using A = ConfirmedPhoneArgs;
  // "confirm" is optional, so a call with only "phone" decodes. Whether the missing confirmation
  // is acceptable is left to the command.
  static const Rec<A> r("ConfirmedPhoneArgs", {required<&A::phone>("phone"), field<&A::confirm>("confirm")});
  return r;
}

const Rec<CreateArgs>& record(const CreateArgs*) {
  using A = CreateArgs;
  // Only "region" is required. In array form the positions follow this list: element 0 is tier and
  // element 1 is region, so tier must be filled or null before region can be given by position.
  static const Rec<A> r("CreateArgs", {field<&A::tier>("tier"), required<&A::region>("region"),
                                       field<&A::name>("name"), field<&A::plan>("plan"),
                                       field<&A::voucher>("voucher")});
  return r;
}

const Rec<RenameArgs>& record(const RenameArgs*) {
  using A = RenameArgs;
  // Both members are required, so neither may be missing or null.
  static const Rec<A> r("RenameArgs", {required<&A::phone>("phone"), required<&A::name>("name")});
  return r;
}

const Rec<MoveArgs>& record(const MoveArgs*) {
  using A = MoveArgs;
  // Only "phone" is required. "region" and "from_snapshot" may be left out or passed as null.
  static const Rec<A> r("MoveArgs", {required<&A::phone>("phone"), field<&A::region>("region"),
                                     field<&A::from_snapshot>("from_snapshot")});
  return r;
}

const Rec<ScreenshotArgs>& record(const ScreenshotArgs*) {
  using A = ScreenshotArgs;
  // "path" goes through `read_path`, so it must be a string or null. The two timing members use
  // the default reader for their C++ types.
  static const Rec<A> r("ScreenshotArgs", {required<&A::phone>("phone"), field<&A::path, read_path>("path"),
                                           field<&A::settle_ms>("settle_ms"),
                                           field<&A::timeout_secs>("timeout_secs")});
  return r;
}

const Rec<TapArgs>& record(const TapArgs*) {
  using A = TapArgs;
  // Five members, so the array form is [phone, x, y, hold_ms, timeout_secs]. The coordinates are
  // required and the last two are optional.
  static const Rec<A> r("TapArgs", {required<&A::phone>("phone"), required<&A::x>("x"), required<&A::y>("y"),
                                    field<&A::hold_ms>("hold_ms"), field<&A::timeout_secs>("timeout_secs")});
  return r;
}

const Rec<SwipeArgs>& record(const SwipeArgs*) {
  using A = SwipeArgs;
  // Seven members. The array form is [phone, x1, y1, x2, y2, duration_ms, timeout_secs], and the
  // first five must all be given.
  static const Rec<A> r("SwipeArgs", {required<&A::phone>("phone"), required<&A::x1>("x1"),
                                      required<&A::y1>("y1"), required<&A::x2>("x2"), required<&A::y2>("y2"),
                                      field<&A::duration_ms>("duration_ms"),
                                      field<&A::timeout_secs>("timeout_secs")});
  return r;
}

const Rec<TypeArgs>& record(const TypeArgs*) {
  using A = TypeArgs;
  static const Rec<A> r("TypeArgs", {required<&A::phone>("phone"), required<&A::text>("text"),
                                     field<&A::timeout_secs>("timeout_secs")});
  return r;
}

const Rec<KeyArgs>& record(const KeyArgs*) {
  using A = KeyArgs;
  static const Rec<A> r("KeyArgs", {required<&A::phone>("phone"), required<&A::keys>("keys"),
                                    field<&A::timeout_secs>("timeout_secs")});
  return r;
}

const Rec<AutoclickerArgs>& record(const AutoclickerArgs*) {
  using A = AutoclickerArgs;
  // "action" uses the word reader, so the JSON holds one of "on", "off" or "status" rather than a
  // number. "rate", "x" and "y" are optional whatever the action.
  static const Rec<A> r("AutoclickerArgs", {required<&A::phone>("phone"),
                                            required<&A::action, read_autoclicker_action>("action"),
                                            field<&A::rate>("rate"), field<&A::x>("x"), field<&A::y>("y")});
  return r;
}

const Rec<HistoryArgs>& record(const HistoryArgs*) {
  using A = HistoryArgs;
  // Both members are optional, so an empty object or an empty array decodes to a record with
  // neither set.
  static const Rec<A> r("HistoryArgs", {field<&A::limit>("limit"), field<&A::before>("before")});
  return r;
}

const Rec<BuyArgs>& record(const BuyArgs*) {
  static const Rec<BuyArgs> r("BuyArgs", {required<&BuyArgs::package>("package")});
  return r;
}

const Rec<RedeemArgs>& record(const RedeemArgs*) {
  static const Rec<RedeemArgs> r("RedeemArgs", {required<&RedeemArgs::code>("code")});
  return r;
}

const Rec<RevokeArgs>& record(const RevokeArgs*) {
  static const Rec<RevokeArgs> r("RevokeArgs", {required<&RevokeArgs::session>("session")});
  return r;
}

const Rec<ShowArgs>& record(const ShowArgs*) {
  using A = ShowArgs;
  // "macro" is required and "source" is optional.
  static const Rec<A> r("ShowArgs", {required<&A::macro>("macro"), field<&A::source>("source")});
  return r;
}

const Rec<MarketArgs>& record(const MarketArgs*) {
  using A = MarketArgs;
  // Both optional, which gives the same empty-input behaviour as the history record.
  static const Rec<A> r("MarketArgs", {field<&A::limit>("limit"), field<&A::cursor>("cursor")});
  return r;
}

const Rec<InstallArgs>& record(const InstallArgs*) {
  using A = InstallArgs;
  static const Rec<A> r("InstallArgs", {required<&A::listing>("listing"), field<&A::version>("version")});
  return r;
}

const Rec<RunArgs>& record(const RunArgs*) {
  using A = RunArgs;
  // "reset_options" is optional. "phone" and "macro" are required.
  static const Rec<A> r("RunArgs", {required<&A::phone>("phone"), required<&A::macro>("macro"),
                                    field<&A::reset_options>("reset_options")});
  return r;
}

const Rec<BindingArgs>& record(const BindingArgs*) {
  using A = BindingArgs;
  static const Rec<A> r("BindingArgs", {required<&A::phone>("phone"), required<&A::macro>("macro")});
  return r;
}

const Rec<LogsArgs>& record(const LogsArgs*) {
  using A = LogsArgs;
  // "tail" uses `read_size`, so it accepts any unsigned 64-bit count or null.
  static const Rec<A> r("LogsArgs", {required<&A::phone>("phone"), required<&A::macro>("macro"),
                                     field<&A::tail, read_size>("tail")});
  return r;
}

const Rec<OptionsSetArgs>& record(const OptionsSetArgs*) {
  using A = OptionsSetArgs;
  // "values" must be a JSON object (checked by `read_map`). Its members are not checked here. The
  // operation reads them.
  static const Rec<A> r("OptionsSetArgs", {required<&A::phone>("phone"), required<&A::macro>("macro"),
                                           required<&A::values, read_map>("values")});
  return r;
}

const Rec<OptionsResetArgs>& record(const OptionsResetArgs*) {
  using A = OptionsResetArgs;
  // "keys" is optional here, whereas the key-press record requires its own "keys".
  static const Rec<A> r("OptionsResetArgs", {required<&A::phone>("phone"), required<&A::macro>("macro"),
                                             field<&A::keys>("keys")});
  return r;
}

const Rec<NodesArgs>& record(const NodesArgs*) {
  using A = NodesArgs;
  // Both filters are optional. Together they also form the cache key in `macro_nodes`.
  static const Rec<A> r("NodesArgs", {field<&A::node_type>("node_type"), field<&A::category>("category")});
  return r;
}

const Rec<ValidateArgs>& record(const ValidateArgs*) {
  // "graph" is required but is not checked by any custom reader, so its shape is left to the
  // decoder for the member's C++ type.
  static const Rec<ValidateArgs> r("ValidateArgs", {required<&ValidateArgs::graph>("graph")});
  return r;
}

const Rec<NewArgs>& record(const NewArgs*) {
  using A = NewArgs;
  static const Rec<A> r("NewArgs", {required<&A::name>("name"), field<&A::graph>("graph"),
                                    field<&A::private_>("private"), field<&A::allow_invalid>("allow_invalid")});
  return r;
}

const Rec<MacroArgs>& record(const MacroArgs*) {
  static const Rec<MacroArgs> r("MacroArgs", {required<&MacroArgs::macro>("macro")});
  return r;
}

const Rec<PutArgs>& record(const PutArgs*) {
  using A = PutArgs;
  // Array form is [macro, graph, expected_version, allow_invalid], and the first two are required.
  static const Rec<A> r("PutArgs", {required<&A::macro>("macro"), required<&A::graph>("graph"),
                                    field<&A::expected_version>("expected_version"),
                                    field<&A::allow_invalid>("allow_invalid")});
  return r;
}

const Rec<ConfirmedMacroArgs>& record(const ConfirmedMacroArgs*) {
  using A = ConfirmedMacroArgs;
  // The same shape as the confirmed phone record, but keyed by "macro".
  static const Rec<A> r("ConfirmedMacroArgs", {required<&A::macro>("macro"), field<&A::confirm>("confirm")});
  return r;
}

// The macro's rename record shares its name with the phone's.
const Rec<MacroRenameArgs>& record(const MacroRenameArgs*) {
  using A = MacroRenameArgs;
  static const Rec<A> r("RenameArgs", {required<&A::macro>("macro"), required<&A::name>("name")});
  return r;
}

const Rec<PrivateArgs>& record(const PrivateArgs*) {
  using A = PrivateArgs;
  // Here "private" is required, unlike in `NewArgs` and `PublishArgs`, where it is optional.
  static const Rec<A> r("PrivateArgs", {required<&A::macro>("macro"), required<&A::private_>("private")});
  return r;
}

const Rec<OptionsSchemaSetArgs>& record(const OptionsSchemaSetArgs*) {
  using A = OptionsSchemaSetArgs;
  // Both members are required. "options" is decoded by its member type's default reader.
  static const Rec<A> r("OptionsSchemaSetArgs", {required<&A::macro>("macro"), required<&A::options>("options")});
  return r;
}

const Rec<PublishArgs>& record(const PublishArgs*) {
  using A = PublishArgs;
  // Everything except "macro" is optional.
  static const Rec<A> r("PublishArgs", {required<&A::macro>("macro"), field<&A::name>("name"),
                                        field<&A::description>("description"), field<&A::game>("game"),
                                        field<&A::private_>("private")});
  return r;
}

const Rec<TidyArgs>& record(const TidyArgs*) {
  using A = TidyArgs;
  // Every member is optional, "macro" included, so an empty call decodes.
  static const Rec<A> r("TidyArgs", {field<&A::macro>("macro"), field<&A::graph>("graph"),
                                     field<&A::nodes>("nodes"), field<&A::dry_run>("dry_run")});
  return r;
}

// The graph edits: object form only. Their "macro" and "graph" keys belong
// to the GraphTarget, read once the record's own members have passed.

const Rec<VarsArgs>& record(const VarsArgs*) {
  using A = VarsArgs;
  // `.object_only()` is applied to the temporary record before it initializes the static, so
  // array-form calls are refused for this record. The C++ member `default_value` is read from the
  // key "default" because `default` is a keyword.
  static const Rec<A> r = Rec<A>("VarsArgs", {field<&A::action, read_vars_action>("action"),
                                              field<&A::name>("name"), field<&A::type>("type"),
                                              field<&A::default_value>("default"), field<&A::persist>("persist"),
                                              field<&A::description>("description"), field<&A::rename>("rename"),
                                              field<&A::dry_run>("dry_run")})
                              .object_only();
  return r;
}

const Rec<BindArgs>& record(const BindArgs*) {
  using A = BindArgs;
  // "node" and "pin" are required. "var" and "setting" are both optional at this level.
  static const Rec<A> r = Rec<A>("BindArgs", {required<&A::node>("node"), required<&A::pin>("pin"),
                                              field<&A::var>("var"), field<&A::setting>("setting"),
                                              field<&A::dry_run>("dry_run")})
                              .object_only();
  return r;
}

const Rec<UnbindArgs>& record(const UnbindArgs*) {
  using A = UnbindArgs;
  // Array form is refused, like the other graph-edit records.
  static const Rec<A> r = Rec<A>("UnbindArgs", {required<&A::node>("node"), required<&A::pin>("pin"),
                                                field<&A::dry_run>("dry_run")})
                              .object_only();
  return r;
}

const Rec<ConvertArgs>& record(const ConvertArgs*) {
  using A = ConvertArgs;
  // "nodes" is required here, while `TidyArgs` leaves it optional.
  static const Rec<A> r = Rec<A>("ConvertArgs", {required<&A::nodes>("nodes"), field<&A::dry_run>("dry_run")})
                              .object_only();
  return r;
}

// Works on the raw arguments object, not through a record. A present "macro" is decoded as an
// optional string, so null leaves it empty. A "graph" is copied whole, of any JSON type, unless it
// is missing or null, in which case `target.graph` keeps its default.
GraphTarget read_graph_target(const json::Value& arguments) {
  GraphTarget target;
  if (const json::Value* macro = arguments.find("macro"))
    target.macro = json::from_value<std::optional<std::string>>(*macro);
  if (const json::Value* graph = arguments.find("graph"); graph && !graph->is_null()) target.graph = *graph;
  return target;
}

// True for any record with a member named `target`. It decides at compile time whether
// `read_tool_args` adds the graph-target step.
template <typename T>
concept HasGraphTarget = requires(T& t) { t.target; };

}  // namespace

// The lambda casts `nullptr` to `const Args*` only to pick the matching `record` overload. Only
// `json::DecodeError` is caught, so any other exception passes to the caller unchanged.
template <typename Args>
Args read_tool_args(const json::Value& arguments) {
  try {
    Args out = json::from_value(arguments, [](json::Reader& r) { return record(static_cast<const Args*>(nullptr)).read(r); });
    // Runs only after the record's own members decoded, so a refusal of those is reported before
    // any problem with "macro" or "graph". Records without `target` skip this step entirely.
    if constexpr (HasGraphTarget<Args>) out.target = read_graph_target(arguments);
    return out;
  } catch (const json::DecodeError& e) {
    // For example, a decode message M becomes the invalid_argument error "arguments: M".
    throw AppError::invalid_argument("arguments: " + e.message());
  }
}

// One explicit instantiation per record type. A record used by the dispatcher but not listed here
// would fail at link time, since no other file can instantiate the template.
template PhoneArgs read_tool_args<PhoneArgs>(const json::Value&);
template ConfirmedPhoneArgs read_tool_args<ConfirmedPhoneArgs>(const json::Value&);
template CreateArgs read_tool_args<CreateArgs>(const json::Value&);
template RenameArgs read_tool_args<RenameArgs>(const json::Value&);
template MoveArgs read_tool_args<MoveArgs>(const json::Value&);
template ScreenshotArgs read_tool_args<ScreenshotArgs>(const json::Value&);
template TapArgs read_tool_args<TapArgs>(const json::Value&);
template SwipeArgs read_tool_args<SwipeArgs>(const json::Value&);
template TypeArgs read_tool_args<TypeArgs>(const json::Value&);
template KeyArgs read_tool_args<KeyArgs>(const json::Value&);
template AutoclickerArgs read_tool_args<AutoclickerArgs>(const json::Value&);
template HistoryArgs read_tool_args<HistoryArgs>(const json::Value&);
template BuyArgs read_tool_args<BuyArgs>(const json::Value&);
template RedeemArgs read_tool_args<RedeemArgs>(const json::Value&);
template RevokeArgs read_tool_args<RevokeArgs>(const json::Value&);
template ShowArgs read_tool_args<ShowArgs>(const json::Value&);
template MarketArgs read_tool_args<MarketArgs>(const json::Value&);
template InstallArgs read_tool_args<InstallArgs>(const json::Value&);
template RunArgs read_tool_args<RunArgs>(const json::Value&);
template BindingArgs read_tool_args<BindingArgs>(const json::Value&);
template LogsArgs read_tool_args<LogsArgs>(const json::Value&);
template OptionsSetArgs read_tool_args<OptionsSetArgs>(const json::Value&);
template OptionsResetArgs read_tool_args<OptionsResetArgs>(const json::Value&);
template NodesArgs read_tool_args<NodesArgs>(const json::Value&);
template ValidateArgs read_tool_args<ValidateArgs>(const json::Value&);
template NewArgs read_tool_args<NewArgs>(const json::Value&);
template MacroArgs read_tool_args<MacroArgs>(const json::Value&);
template PutArgs read_tool_args<PutArgs>(const json::Value&);
template ConfirmedMacroArgs read_tool_args<ConfirmedMacroArgs>(const json::Value&);
template MacroRenameArgs read_tool_args<MacroRenameArgs>(const json::Value&);
template PrivateArgs read_tool_args<PrivateArgs>(const json::Value&);
template OptionsSchemaSetArgs read_tool_args<OptionsSchemaSetArgs>(const json::Value&);
template PublishArgs read_tool_args<PublishArgs>(const json::Value&);
template TidyArgs read_tool_args<TidyArgs>(const json::Value&);
template VarsArgs read_tool_args<VarsArgs>(const json::Value&);
template BindArgs read_tool_args<BindArgs>(const json::Value&);
template UnbindArgs read_tool_args<UnbindArgs>(const json::Value&);
template ConvertArgs read_tool_args<ConvertArgs>(const json::Value&);

}  // namespace jorvanteli::cli::mcp
