/*
 * Turns static argument tables and one table of tools into the JSON tool definitions that
 * "tools/list" answers. Each PropSpec array lists one tool's arguments, and each ToolSpec in
 * kTools points at one of those arrays through a span, with the tool's description and its two
 * hints. tool_definition turns a single spec into {annotations, description, inputSchema, name},
 * calling property_schema once per argument. tool_list builds every definition once, in kTools
 * order, into a function-local static and patches the autoclicker entry. tool_list_result_text
 * serializes that list once and caches the text.
 */
#include "mcp/tool_table.hpp"

#include "jorvanteli/json/writer.hpp"

namespace jorvanteli::cli::mcp {
namespace {

using K = PropKind;
using sv = std::string_view;

// ---- property descriptions that several tools share ---------------------------------

constexpr sv kPhone = "Phone id, id prefix (4+ characters) or exact name.";
// Descriptions used by several tables are kept here so each tool shows the same wording for the
// same argument; string_view over a literal stays valid for the whole program, so the constexpr
// tables can hold it.
constexpr sv kConfirm = "Must be true: the user agreed to this destructive action.";
constexpr sv kTimeout = "Seconds to wait for the phone's stream (default 20).";
constexpr sv kMacro = "Macro: binding id, script id (or 4+ character prefix) or name.";
constexpr sv kCursor = "next_cursor of the previous page.";
// Used by both kNew and kPut, the two tools that can store a graph the engine rejects.
constexpr sv kAllowInvalid = "Save a work in progress the engine could not run yet (core's own rules still apply).";
// The required graph of kValidate and kPut; the schema types it only as "object", so its inner
// shape is given to the agent as text alone.
constexpr sv kGraph =
    "The macro graph: {version: 1, nodes: [{id, type, params?, pos?}], exec_edges: [{from: \"node:pin\", to: "
    "\"node:pin\"}], data_edges: [...], assets: {bitmaps: []}, options?: [...]}. See agent_guide AUTHORING and "
    "macro_nodes.";
// Shared by macro_vars, macro_bind, macro_unbind and macro_convert_to_var. Those tables mark
// neither macro nor graph as required, so the schema alone accepts a call with both or with
// neither.
constexpr sv kEditMacro =
    "Library macro id, id prefix or name: the edit is checked and saved with a version guard (or give graph).";
constexpr sv kEditGraph = "A graph to edit here instead of a library macro: answered edited as graph, nothing saved.";
constexpr sv kEditDryRun = "Check the edit and answer it without saving.";
constexpr sv kNewName = "The new name.";
constexpr sv kNode = "Node id.";
constexpr sv kPin = "The node's input pin.";

// ---- the property tables ---------------------------------------------------------------

constexpr PropSpec kNone[] = {{"", K::Any, "", false}};  // never shown: a tool with none gets an empty span
// Shared by phone_show, phone_restart, phone_extend, phone_update, phone_move_targets and
// macros_on_phone.
constexpr PropSpec kPhoneOnly[] = {{"phone", K::String, kPhone, true}};
// Only region is required. The schema does not tie tier to voucher, so leaving out both or giving
// both passes the schema.
constexpr PropSpec kPhoneCreate[] = {
    {"region", K::String, "Region from phone_regions.", true},
    {"tier", K::Integer, "Tier from phone_tiers (omit with a voucher).", false},
    {"name", K::String, "Name of the new phone.", false},
    {"plan", K::String, "monthly (default), trial or voucher.", false},
    {"voucher", K::String, "Voucher from phone_vouchers (no credits charged).", false},
};
// The schema only requires confirm to be present and boolean; it does not require the value true.
constexpr PropSpec kPhoneConfirm[] = {{"phone", K::String, kPhone, true}, {"confirm", K::Boolean, kConfirm, true}};
constexpr PropSpec kPhoneRename[] = {{"phone", K::String, kPhone, true}, {"name", K::String, kNewName, true}};
// Both region and from_snapshot are optional, so a bare phone id passes the schema.
constexpr PropSpec kPhoneMove[] = {
    {"phone", K::String, kPhone, true},
    {"region", K::String, "Another region (default: same region).", false},
    {"from_snapshot", K::String, "The snapshot_taken_at a cluster_unavailable error named, to restore that snapshot.",
     false},
};
// settle_ms and timeout_secs are integers, so the schema rejects fractional values.
constexpr PropSpec kScreenshot[] = {
    {"phone", K::String, kPhone, true},
    {"path", K::String, "Also save the PNG to this file.", false},
    {"settle_ms", K::Integer, "Watch this long and return the newest picture (e.g. 1000 after an input).", false},
    {"timeout_secs", K::Integer, kTimeout, false},
};
// x and y are integers in screenshot pixels, unlike the autoclicker, whose x and y are fractions.
constexpr PropSpec kTap[] = {
    {"phone", K::String, kPhone, true},
    {"x", K::Integer, "X in screenshot pixels.", true},
    {"y", K::Integer, "Y in screenshot pixels.", true},
    {"hold_ms", K::Integer, "Press length; 600 for a long-press.", false},
    {"timeout_secs", K::Integer, kTimeout, false},
};
// All four corner coordinates are required; only the duration and the timeout may be left out.
constexpr PropSpec kSwipe[] = {
    {"phone", K::String, kPhone, true},
    {"x1", K::Integer, "Start X.", true},
    {"y1", K::Integer, "Start Y.", true},
    {"x2", K::Integer, "End X.", true},
    {"y2", K::Integer, "End Y.", true},
    {"duration_ms", K::Integer, "Swipe length (default 300).", false},
    {"timeout_secs", K::Integer, kTimeout, false},
};
// The text is one required string; the schema sets no length limit.
constexpr PropSpec kTypeText[] = {
    {"phone", K::String, kPhone, true},
    {"text", K::String, "Text to type.", true},
    {"timeout_secs", K::Integer, kTimeout, false},
};
// keys becomes an array schema with string items (see property_schema).
constexpr PropSpec kKey[] = {
    {"phone", K::String, kPhone, true},
    {"keys", K::StringArray, "Key names, pressed in order.", true},
    {"timeout_secs", K::Integer, kTimeout, false},
};
// x and y are Number, so fractions such as 0.5 pass. The enum lists and the 0 to 1 bounds are
// added later by add_autoclicker_limits, because PropSpec has no field for them.
constexpr PropSpec kAutoclicker[] = {
    {"phone", K::String, kPhone, true},
    {"action", K::String, "on, off or status (status takes no rate, x or y).", true},
    {"rate", K::Integer, "Taps per second: 1, 5, 10 or 20 (default: the stored rate).", false},
    {"x", K::Number, "Where to tap, from the left, as a fraction 0 to 1 of the upright picture. Give with y.", false},
    {"y", K::Number, "Where to tap, from the top, as a fraction 0 to 1 of the upright picture. Give with x.", false},
};
// Only macro is required; source is an optional boolean.
constexpr PropSpec kMacroShow[] = {
    {"macro", K::String, kMacro, true},
    {"source", K::Boolean, "Include the graph (when the macro's source is readable).", false},
};
// cursor shares its description with credits_history's "before" argument.
constexpr PropSpec kMarket[] = {
    {"limit", K::Integer, "Listings per page.", false},
    {"cursor", K::String, kCursor, false},
};
// version is an integer, so a version must be given as a number.
constexpr PropSpec kInstall[] = {
    {"listing", K::String, "Listing id from macros_market.", true},
    {"version", K::Integer, "A specific version (default latest).", false},
};
// reset_options is an array of strings, each a saved option key.
constexpr PropSpec kRun[] = {
    {"phone", K::String, kPhone, true},
    {"macro", K::String, kMacro, true},
    {"reset_options", K::StringArray, "Saved option keys to reset while adding (when core refuses the saved values).",
     false},
};
// Shared by macro_stop, macro_pause, macro_remove, macro_status and macro_options_get.
constexpr PropSpec kBinding[] = {{"phone", K::String, kPhone, true}, {"macro", K::String, kMacro, true}};
// tail is an optional integer; the schema sets no lower bound.
constexpr PropSpec kLogs[] = {
    {"phone", K::String, kPhone, true},
    {"macro", K::String, kMacro, true},
    {"tail", K::Integer, "Only the newest N lines.", false},
};
// values is a free object; the schema does not restrict its keys or value types.
constexpr PropSpec kOptionsSet[] = {
    {"phone", K::String, kPhone, true},
    {"macro", K::String, kMacro, true},
    {"values", K::Object, "Option values by key.", true},
};
// keys is optional; leaving it out resets all keys.
constexpr PropSpec kOptionsReset[] = {
    {"phone", K::String, kPhone, true},
    {"macro", K::String, kMacro, true},
    {"keys", K::StringArray, "Keys to reset (default all).", false},
};
// Neither argument is required, so an empty call passes the schema.
constexpr PropSpec kNodes[] = {
    {"node_type", K::String, "One node type (e.g. tap).", false},
    {"category", K::String,
     "Only this palette category: triggers, values, flow, app, screen, input, geometry, util, overlay, network.",
     false},
};
// graph is required here and typed as an object.
constexpr PropSpec kValidate[] = {{"graph", K::Object, kGraph, true}};
// Only name is required; graph, private and allow_invalid may be left out.
constexpr PropSpec kNew[] = {
    {"name", K::String, "Name of the new macro.", true},
    {"graph", K::Object, "The graph (default: empty).", false},
    {"private", K::Boolean, "Keep the graph private when shared.", false},
    {"allow_invalid", K::Boolean, kAllowInvalid, false},
};
// Shared by macro_get and macro_options_schema_get.
constexpr PropSpec kMacroOnly[] = {{"macro", K::String, kMacro, true}};
// expected_version is optional, so a put with no version guard passes the schema.
constexpr PropSpec kPut[] = {
    {"macro", K::String, "Macro id, id prefix or name; a name nothing has creates the macro.", true},
    {"graph", K::Object, kGraph, true},
    {"expected_version", K::Integer,
     "Refuse (script_version_conflict) when the macro changed since this version from macro_get.", false},
    {"allow_invalid", K::Boolean, kAllowInvalid, false},
};
// Used by macro_delete and macro_unpublish; both are flagged destructive in kTools.
constexpr PropSpec kMacroConfirm[] = {{"macro", K::String, kMacro, true}, {"confirm", K::Boolean, kConfirm, true}};
// Both fields are required, as in kPhoneRename.
constexpr PropSpec kMacroRename[] = {{"macro", K::String, kMacro, true}, {"name", K::String, kNewName, true}};
// private is required here, while it is optional in kNew and kPublish.
constexpr PropSpec kPrivate[] = {
    {"macro", K::String, kMacro, true},
    {"private", K::Boolean, "true: private; false: open.", true},
};
// options becomes an array schema whose items are typed "object"; an empty array is valid.
constexpr PropSpec kSchemaSet[] = {
    {"macro", K::String, kMacro, true},
    {"options", K::ObjectArray, "The whole menu; [] removes it.", true},
};
// Only macro is required; the listing fields are all optional.
constexpr PropSpec kPublish[] = {
    {"macro", K::String, kMacro, true},
    {"name", K::String, "Listing name (default the macro's).", false},
    {"description", K::String, "Listing description.", false},
    {"game", K::String, "The game it is for.", false},
    {"private", K::Boolean, "Publish with the graph private (it runs, but cannot be opened).", false},
};
// Every field is optional; the schema does not make the caller choose between macro and graph.
constexpr PropSpec kTidy[] = {
    {"macro", K::String, "Library macro id, id prefix or name to tidy and save.", false},
    {"graph", K::Object, "A graph to tidy instead (its JSON text or the graph itself); nothing is saved.", false},
    {"nodes", K::StringArray, "Tidy only these node ids and the wires between them; the rest stay put.", false},
    {"dry_run", K::Boolean, "Answer the tidied graph without saving.", false},
};
// default is K::Any, so its schema carries only a description and no type, and any JSON value
// passes. The name pattern appears only in the description, not as a schema pattern.
constexpr PropSpec kVars[] = {
    {"macro", K::String, kEditMacro, false},
    {"graph", K::Object, kEditGraph, false},
    {"action", K::String, "list, set or rm.", true},
    {"name", K::String, "The variable (set, rm): [a-z_][a-z0-9_]{0,47}.", false},
    {"type", K::String, "set: int, float, bool, string, color, position or bbox.", false},
    {"default", K::Any,
     "set: the starting value, a bare value of the type (1200, 0.5, true, \"text\", "
     "{\"r\":255,\"g\":0,\"b\":0,\"a\":255}, {\"x\":0.5,\"y\":0.5}, {\"x\":0,\"y\":0,\"w\":1,\"h\":1}).",
     false},
    {"persist", K::Boolean, "set: the phone keeps the value across restarts of the macro.", false},
    {"description", K::String, "set: what the variable is for.", false},
    {"rename", K::String, "set: a new name; bound pins and Get/Set Variable nodes follow.", false},
    {"dry_run", K::Boolean, kEditDryRun, false},
};
// var and setting are both optional, so the schema does not enforce choosing exactly one.
constexpr PropSpec kBind[] = {
    {"macro", K::String, kEditMacro, false},
    {"graph", K::Object, kEditGraph, false},
    {"node", K::String, kNode, true},
    {"pin", K::String, kPin, true},
    {"var", K::String, "A declared variable to read.", false},
    {"setting", K::String, "An options-menu key to read.", false},
    {"dry_run", K::Boolean, kEditDryRun, false},
};
// Same layout as kBind without var and setting.
constexpr PropSpec kUnbind[] = {
    {"macro", K::String, kEditMacro, false},
    {"graph", K::Object, kEditGraph, false},
    {"node", K::String, kNode, true},
    {"pin", K::String, kPin, true},
    {"dry_run", K::Boolean, kEditDryRun, false},
};
// nodes is required, and its order is the order of conversion.
constexpr PropSpec kConvert[] = {
    {"macro", K::String, kEditMacro, false},
    {"graph", K::Object, kEditGraph, false},
    {"nodes", K::StringArray, "Node ids, converted in this order.", true},
    {"dry_run", K::Boolean, kEditDryRun, false},
};
// Paging uses "before" here, where kMarket uses "cursor".
constexpr PropSpec kHistory[] = {
    {"limit", K::Integer, "Entries per page.", false},
    {"before", K::String, kCursor, false},
};
// The one required string may be a product_id, a slug or a name.
constexpr PropSpec kBuy[] = {{"package", K::String, "Package product_id, slug or name from credits_balance.", true}};
// One required string; the schema sets no format.
constexpr PropSpec kRedeem[] = {{"code", K::String, "The code.", true}};
// One required string: a session id.
constexpr PropSpec kRevoke[] = {{"session", K::String, "Session id from account_sessions.", true}};

// ---- the tools ----------------------------------------------------------------------

struct ToolSpec {
  // The tool name as clients call it; tool_list matches it against "autoclicker" to add the extra
  // limits.
  sv name;
  // The text an agent reads; it goes into the definition unchanged.
  sv description;
  // Points into one of the static tables above, or is empty from none().
  std::span<const PropSpec> props;
  // Copied into annotations.readOnlyHint.
  bool read_only;
  // Copied into annotations.destructiveHint.
  bool destructive;
};

// A zero-length span over kNone. tool_definition's loop then runs zero times, which gives empty
// properties and an empty required list.
constexpr std::span<const PropSpec> none() { return std::span<const PropSpec>(kNone, 0); }

// The order of this array is the order of "tools/list".
constexpr ToolSpec kTools[] = {
    {"login",
     "Sign in by browser approval. The first call answers a link and a code to show the user; call again after they "
     "approve to finish.",
     none(), false, false},
    {"logout", "Sign out: the profile's session is revoked and forgotten.", none(), false, false},
    {"whoami", "The signed-in user, profile and API, and whether a newer jorvanteli is out.", none(), true, false},
    {"version",
     "This jorvanteli's version, the newest release and whether an update is available (the user installs it with "
     "`jorvanteli update` in a terminal).",
     none(), true, false},
    {"agent_guide", "The full guide for AI agents, with the AUTHORING example; answers {guide}.", none(), true, false},
    {"phones_list", "Every phone of the account: id, name, state, tier, region, paid_until.", none(), true, false},
    {"phone_show", "One phone.", kPhoneOnly, true, false},
    {"phone_tiers", "The phone tiers with their prices in credits.", none(), true, false},
    {"phone_regions", "The regions phones can be created in.", none(), true, false},
    {"phone_vouchers", "The account's unused phone vouchers.", none(), true, false},
    {"phone_create",
     "Create a phone. Charges the tier's price in credits (plan monthly or trial) unless a voucher is given.",
     kPhoneCreate, false, false},
    {"phone_cancel", "Cancel a monthly phone: it is deleted and the unused days are refunded. Irreversible.",
     kPhoneConfirm, false, true},
    {"phone_recreate", "Wipe a phone back to a fresh image, erasing its apps and data. Keeps tier and paid time.",
     kPhoneConfirm, false, true},
    {"phone_restart", "Restart a phone.", kPhoneOnly, false, false},
    {"phone_extend", "Add 30 days at the tier's monthly price (restarts an expired phone).", kPhoneOnly, false, false},
    {"phone_rename", "Rename a phone.", kPhoneRename, false, false},
    {"phone_update", "Install the waiting system update (apps and data kept).", kPhoneOnly, false, false},
    {"phone_move", "Move a phone to another server, keeping its data.", kPhoneMove, false, false},
    {"phone_move_targets", "The regions a phone can move to.", kPhoneOnly, true, false},
    // Not read-only: with path it writes a file, and clients approve read-only tools unasked.
    {"screenshot",
     "The phone's screen as a PNG image. Pixel coordinates in it are the coordinates tap and swipe take.",
     kScreenshot, false, false},
    {"tap", "Tap a point given in screenshot pixels.", kTap, false, false},
    {"swipe", "Swipe from one point to another, in screenshot pixels.", kSwipe, false, false},
    {"type_text", "Type text into the phone's focused field.", kTypeText, false, false},
    {"key",
     "Press keys in order: home, back, recents, enter, backspace, delete, tab, escape, up, down, left, right, space, "
     "a KeyboardEvent.code like KeyA, or an Android keycode.",
     kKey, false, false},
    {"autoclicker",
     "The phone's autoclicker. It runs on the phone, so it keeps tapping after this call returns and while nobody is "
     "watching. action on or off changes it and keeps the stored rate and target unless given; status reads it. "
     "Answers phone_id and autoclicker {enabled, rate, target {x, y}, binding_id, running}.",
     kAutoclicker, false, false},
    {"macros_list", "The macros of the user's library.", none(), true, false},
    {"macro_show", "One library macro's record (its graph with source).", kMacroShow, true, false},
    {"macros_market", "One page of the public marketplace's listings.", kMarket, true, false},
    {"macro_install", "Add a marketplace listing to the user's library.", kInstall, false, false},
    {"macros_on_phone", "The macros on a phone with their state.", kPhoneOnly, true, false},
    {"macro_run", "Start a macro on a phone (adds the library macro to the phone first if needed).", kRun, false,
     false},
    {"macro_stop", "Stop a macro on a phone.", kBinding, false, false},
    {"macro_pause", "Pause a macro on a phone.", kBinding, false, false},
    {"macro_remove", "Take a macro off a phone (its option values there are dropped).", kBinding, false, false},
    {"macro_status", "A macro's state on a phone.", kBinding, true, false},
    {"macro_logs", "A macro's log lines on a phone (hidden for private macros).", kLogs, true, false},
    {"macro_options_get", "A macro's option values on a phone, with the menu they fill.", kBinding, true, false},
    {"macro_options_set", "Set some of a macro's option values on a phone.", kOptionsSet, false, false},
    {"macro_options_reset", "Put a macro's option values on a phone back to their defaults.", kOptionsReset, false,
     false},
    {"macro_nodes",
     "The node catalogue for writing macros: every node type with its exec pins, data inputs/outputs (name, type, "
     "optional), params (type, default, choices, range) and the editor's description. Pass node_type for one node. "
     "Read agent_guide's AUTHORING section first.",
     kNodes, true, false},
    {"macro_validate",
     "Check a graph against the editor's and the engine's rules without saving it. Invalid graphs answer error code "
     "graph_invalid with issues [{kind, message, node_id, node_type}].",
     kValidate, true, false},
    {"macro_new",
     "Create a macro in the library, empty or from a graph. Nodes without pos are laid out for the editor.", kNew,
     false, false},
    {"macro_get",
     "A library macro's graph JSON with its version (macros whose source is readable; others answer source_hidden).",
     kMacroOnly, true, false},
    {"macro_put",
     "Save a graph over a library macro, or create a macro when nothing has that name. The graph is validated first "
     "(graph_invalid lists the issues by node id); nodes without pos are laid out for the editor. Saving a graph "
     "without options/permissions the stored one has is refused (graph_metadata_missing): send them, or [] to "
     "clear.",
     kPut, false, false},
    {"macro_delete", "Delete a macro from the library (also from the phones it is on).", kMacroConfirm, false, true},
    {"macro_rename", "Rename a library macro.", kMacroRename, false, false},
    {"macro_set_private",
     "Keep a macro's graph private when shared (true) or open (false): private copies run but cannot be opened.",
     kPrivate, false, false},
    {"macro_options_schema_get",
     "A macro's options menu: the settings its users fill in, [{key, type, label, help, group, default, min, max, "
     "step, choices, max_len}].",
     kMacroOnly, true, false},
    {"macro_options_schema_set",
     "Replace a macro's options menu. Types: bool, int, float, string, select (choices [{value, label}]), key, "
     "color, position. Params bind to an option with {\"$option\": \"key\"}; removing an option a param still uses "
     "is refused.",
     kSchemaSet, false, false},
    {"macro_publish",
     "Publish the macro's saved graph to the public marketplace, or a new version of its listing. Ask the user "
     "before publishing.",
     kPublish, false, false},
    {"macro_unpublish", "Take a macro's listing off the marketplace; installed copies keep working.", kMacroConfirm,
     false, true},
    {"macro_tidy",
     "Lay a graph out exactly like the editor's Tidy (Shift+L): exec flow left to right, values beside what reads "
     "them. Call it after building or changing a graph. With macro: tidies the library macro and saves the positions "
     "(version-guarded; nothing else in the graph changes). With graph: answers that graph tidied, saves nothing.",
     kTidy, false, false},
    {"macro_vars",
     "Graph variables. When one value feeds several inputs, declare it once as a variable and bind each input to it "
     "(macro_bind): no Value node wired into many inputs, one place to change it. action list: every variable with "
     "type, default, persist and uses [{node, pin|null, kind: bind|get|set}]. action set: declare name, or change "
     "only the fields given (a new one is an int at 0 unless type/default say otherwise; a retype keeps what the "
     "default can keep; rename reaches every use). action rm: remove it, unbinding its pins first. Answers changed, "
     "and with macro saved + version (nothing changed: nothing saved). Refusals: graph_variables_invalid "
     "(detail.reason, detail.node, detail.pin), graph_invalid, invalid_argument.",
     kVars, false, false},
    {"macro_bind",
     "Bind one node input pin to a declared variable (var) or to a setting of the options menu (setting) instead of "
     "a wire: the wire into the pin and its own literal go. Prefer this over wiring one Value, Get Variable or Get "
     "Setting node into many inputs. An unknown node or pin answers invalid_argument listing the node's inputs; an "
     "undeclared variable, an unknown setting or a type that does not fit answers graph_variables_invalid "
     "(detail.reason, detail.node, detail.pin).",
     kBind, false, false},
    {"macro_unbind",
     "Take a pin's binding away: the pin takes a wire or its own value again. A pin that was not bound changes "
     "nothing and saves nothing (changed: false).",
     kUnbind, false, false},
    {"macro_convert_to_var",
     "The editor's Convert to variable, to untangle one value wired into many inputs: for each Value, Get Variable, "
     "Get Setting or Screen Point node given, the wires out of it become bindings on every pin they fed. A Value or a "
     "Screen Point (a position at its x, y) becomes a new variable named after the pin it feeds; a node nothing "
     "reads any more is removed. Answers {converted, removed, bound, binding, declared, refused: [{node, reason}]}. "
     "When no node converts: invalid_argument naming each node with its reason (not_source, no_wires, no_type, "
     "no_name, computed_key, computed_point, unknown_setting, type_conflict).",
     kConvert, false, false},
    {"credits_balance", "The credit balance and the credit packages for sale.", none(), true, false},
    {"credits_history", "The credit history, newest first, a page at a time.", kHistory, true, false},
    {"credits_buy", "Start buying a credit package: answers a checkout link the user opens to pay. Nothing is charged "
                    "here.",
     kBuy, false, false},
    {"redeem", "Redeem a code for credits or a phone voucher.", kRedeem, false, false},
    {"account_show", "The signed-in account.", none(), true, false},
    {"account_sessions", "Where the account is signed in: its sign-in sessions.", none(), true, false},
    {"account_sign_out_session", "End one sign-in session of the account.", kRevoke, false, false},
};
// Adding or removing a tool without updating this count stops the build.
static_assert(std::size(kTools) == 63);

// Maps one argument to its JSON Schema. The description is always set, and the type comes from the
// kind. For example, kKey's "keys" becomes {description, items: {type: "string"}, type: "array"}.
json::Value property_schema(const PropSpec& p) {
  json::Object schema;
  schema.emplace("description", p.description);
  switch (p.kind) {
    case K::String: schema.emplace("type", "string"); break;
    case K::Integer: schema.emplace("type", "integer"); break;
    case K::Number: schema.emplace("type", "number"); break;
    case K::Boolean: schema.emplace("type", "boolean"); break;
    case K::Object: schema.emplace("type", "object"); break;
    case K::StringArray:
    case K::ObjectArray:
      // Both array kinds share this branch, and the item type is picked by kind: StringArray gives
      // "string" items and ObjectArray gives "object" items.
      schema.emplace("items", json::Value::object({{"type", p.kind == K::StringArray ? "string" : "object"}}));
      schema.emplace("type", "array");
      break;
    // K::Any adds no type, so the property accepts any JSON value.
    case K::Any: break;
  }
  return json::Value(std::move(schema));
}

// The autoclicker's value lists and bounds, which no other tool has.
void add_autoclicker_limits(json::Value& definition) {
  // The definition comes from tool_definition, which always writes inputSchema with properties,
  // and kAutoclicker declares action, rate, x and y, so each lookup names a property that exists.
  json::Value& props = *definition.find("inputSchema")->find("properties");
  // These enum values are the same as the three actions the description names.
  props["action"].insert("enum", json::Value::array({"on", "off", "status"}));
  // Integers, so the schema accepts exactly the rates 1, 5, 10 and 20 and no others.
  props["rate"].insert("enum", json::Value::array({1, 5, 10, 20}));
  // In JSON Schema, minimum and maximum are inclusive, so 0 and 1 themselves are allowed.
  for (const char* axis : {"x", "y"}) {
    props[axis].insert("maximum", 1);
    props[axis].insert("minimum", 0);
  }
}

}  // namespace

// Builds properties and required from props in table order; an argument lands in required only
// when its required flag is true. For example, kTap gives required ["phone", "x", "y"]. An empty
// span gives an empty properties object and an empty required array.
json::Value tool_definition(std::string_view name, std::string_view description, std::span<const PropSpec> props,
                            bool read_only, bool destructive) {
  json::Object properties;
  json::Array required;
  for (const PropSpec& p : props) {
    properties.emplace(std::string(p.name), property_schema(p));
    if (p.required) required.emplace_back(p.name);
  }
  json::Object schema;
  // Argument names outside the table are rejected by any client that applies the schema.
  schema.emplace("additionalProperties", false);
  schema.emplace("properties", std::move(properties));
  schema.emplace("required", std::move(required));
  schema.emplace("type", "object");

  json::Object definition;
  // Both hints are always written, whether true or false.
  definition.emplace("annotations",
                     json::Value::object({{"destructiveHint", destructive}, {"readOnlyHint", read_only}}));
  definition.emplace("description", description);
  definition.emplace("inputSchema", std::move(schema));
  definition.emplace("name", name);
  return json::Value(std::move(definition));
}

// The list is built on the first call. Function-local static initialization runs once even when
// threads race, and every later call returns the same object.
const json::Value& tool_list() {
  static const json::Value list = [] {
    json::Array tools;
    // One definition per tool, so reserving the count avoids reallocations.
    tools.reserve(std::size(kTools));
    for (const ToolSpec& t : kTools) {
      tools.push_back(tool_definition(t.name, t.description, t.props, t.read_only, t.destructive));
      // The patch must follow the push directly, so that tools.back() is the autoclicker's own
      // definition.
      if (t.name == "autoclicker") add_autoclicker_limits(tools.back());
    }
    return json::Value(std::move(tools));
  }();
  return list;
}

// Cached the same way as tool_list; its first call also builds the tool list if nothing has built
// it yet.
const std::string& tool_list_result_text() {
  static const std::string text = json::to_string(json::Value::object({{"tools", tool_list()}}));
  return text;
}

}  // namespace jorvanteli::cli::mcp
