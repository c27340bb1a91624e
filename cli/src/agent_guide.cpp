/*
 * Holds the guide for AI agents as one raw string literal and hands it out through
 * agent_guide_text without copying. The literal uses the delimiter GUIDE, so the text may contain
 * quotes, backslashes, braces and the pair )" freely; only the sequence )GUIDE" would end it.
 * Because the constant lives in static storage, every view handed out stays valid for the whole
 * run. The text states exit statuses, error codes, command spellings and flags as prose: nothing
 * here derives them from the command tree, so a change to the commands leaves this text as it was
 * until it is edited by hand.
 */
#include "agent_guide.hpp"

namespace jorvanteli::cli {
namespace {

// Kept as literal text: the example graph is plain JSON that `macros validate`
// accepts as it stands.
constexpr std::string_view kGuide = R"GUIDE(jorvanteli: manage Jorvanteli cloud Android phones. Guide for AI agents.

SIGN IN
  The user signs in once with "jorvanteli login" (or the MCP login tool):
  the command shows a link and a code, the user approves them in a browser,
  and the agent never sees the password. Sessions are kept per profile
  (--profile NAME; "default" when not given). "jorvanteli whoami --json"
  tells whether a session exists and whose it is. Exit status 3 or the codes
  "not_logged_in" and "session_expired" mean: ask the user to log in again,
  then repeat the command.

ANSWERS
  Add --json to any command: stdout is one JSON document.
  Failures exit non-zero (1 failure, 2 bad command line, 3 not signed in,
  4 confirmation required) and print the error body on stdout:
  {"error": {"code": "...", "message": "...", ...}}. Useful codes:
    "insufficient_credits"   "required" and "balance"; suggest buying credits
    "phone_not_running"      start or extend the phone first
    "confirmation_required"  the command deletes or erases; see PHONES
    "not_found", "ambiguous" use the id shown by the list commands
    "cluster_unavailable"    "snapshot_taken_at": the time of the phone's
                             last snapshot, for a move from a snapshot
    "rate_limited"           "retry_after_ms": wait that long, then retry
    "options_invalid"        "detail" names the option that is wrong
  Without --json a failure is one line on stderr: "jorvanteli: <message>".

PHONES
  "jorvanteli phones list --json" lists ids, names, state, tier, region
  and paid-until time.
  "Name a phone by id, a 4+ character id prefix, or its exact name."
  State "running" can be seen and driven; "booting" and "installing_apps"
  mean wait and look again; "expired" needs an extension (phones extend).
  phones tiers and phones regions show what "phones create --region REGION
  [--tier N] [--name NAME]" can make; phones vouchers lists vouchers that
  create a phone without charge (--voucher ID). Creating, extending and
  buying spend the user's credits: ask first. Cancelling deletes a monthly
  phone for a refund and recreating erases it; both need `--yes` (MCP:
  "confirm": true) and the user's explicit agreement. Without them the
  answer is "confirmation_required" with what would happen, and nothing
  happens.

SEE AND DRIVE A PHONE
  Work in a loop of four steps:
  1. Take a screenshot: "jorvanteli screenshot <phone> -o screen.png --json"
     (in MCP the tool returns the image itself).
  2. Read the picture. Its pixels are the coordinates: x from the left, y
     from the top, as the picture stands.
  3. Act: tap <phone> X Y; swipe <phone> X1 Y1 X2 Y2 (scrolling is a swipe
     from low to high y to go back up, high to low y to go down); type
     <phone> "text" (tap the field first); key <phone> NAME... with enter,
     back, home, recents, backspace, tab, up, down, left or right.
  4. Take a new screenshot to check, with "--settle-ms 1000" while the
     screen still animates. "Never assume an action worked."
  Each command opens its own short connection to the phone, so there is
  nothing to keep open. A long press is "tap --hold-ms 600".

APPS
  There is no command that installs apps. Open the Play Store on the phone
  and install as a person would, with screenshot, tap and type. The user
  may have to sign in to Google on the phone first; ask them to.

AUTOCLICKER
  jorvanteli autoclicker <phone> on|off|status [--rate 1|5|10|20] [--x F --y F]
  MCP: the autoclicker tool takes {phone, action, rate?, x?, y?}.
  The phone itself keeps tapping after the command returns, until it is
  turned off. x and y are fractions 0..1 of the upright picture and are
  given together; on and off keep the stored rate and target unless given;
  status takes no flags. The answer is {"phone_id", "autoclicker":
  {enabled, rate, target {x, y}, binding_id, running}}. Turning it on while
  the phone is not running fails with "phone_not_running".

MACROS (automations that run on the phone by themselves)
  macros list                   your library
  macros market                 the marketplace; macros install LISTING
  macros on <phone>             what is on a phone
  macros run <phone> <macro>    adds the macro to the phone if needed and
                                starts it
  macros stop|pause <phone> <macro>, macros remove <phone> <macro>
  macros status|logs <phone> <macro>
  macros options get|set <phone> <macro> [key=value ...]
                                values are JSON (3, true, "text", [1,2]);
                                other text is taken as a string
  macros options reset <phone> <macro> [key ...]   back to the defaults
  Private (purchased) macros run but show no source and no logs.

AUTHORING (write macros, as in the website's editor)
  A macro is a graph of nodes joined by exec edges (what runs next) and
  data edges (where an input takes its value). Learn the nodes with
  "jorvanteli macros nodes --json" and one node with
  "jorvanteli macros nodes send_tap". Three steps:
  1. One trigger node: on_start, repeat (count 0 means forever, delay_ms
     between runs), interval, ...
  2. Exec edges {"from": "<node>:<exec_out>", "to": "<node>:<exec_in>"}.
  3. Data edges {"from": "<node>:<output>", "to": "<node>:<input>"}: the
     types must fit, one driver per input, never a data cycle. Constants
     come from value nodes, screen positions from screen_point (fractions).
  Params hold literals or {"$option": "key"}. Leave out "pos": the
  command-line client lays nodes out as the editor would.
  A complete example: tap the middle of the screen, then wait 500 ms, again
  and again, every "interval" milliseconds (an option the user can set):
    {
      "version": 1,
      "nodes": [
        {"id": "repeat_1", "type": "repeat",
         "params": {"count": 0, "delay_ms": {"$option": "interval"}}},
        {"id": "point_1", "type": "screen_point",
         "params": {"x": 0.5, "y": 0.5}},
        {"id": "tap_1", "type": "send_tap"},
        {"id": "wait_1", "type": "value",
         "params": {"value": {"type": "int", "value": 500}}},
        {"id": "delay_1", "type": "delay"}
      ],
      "exec_edges": [
        {"from": "repeat_1:run", "to": "tap_1:in"},
        {"from": "tap_1:out", "to": "delay_1:in"}
      ],
      "data_edges": [
        {"from": "point_1:pos", "to": "tap_1:pos"},
        {"from": "wait_1:value", "to": "delay_1:duration_ms"}
      ],
      "assets": {"bitmaps": []},
      "options": [
        {"key": "interval", "type": "int", "label": "Every (ms)",
         "default": 1500, "min": 100, "max": 10000}
      ]
    }
  Then: macros validate --file g.json; macros put NAME --file g.json;
  macros tidy NAME; macros run <phone> NAME. To change a macro: macros get
  NAME --json, edit, and put it back with "--expected-version" (a macro
  changed meanwhile is refused with "script_version_conflict"). Also:
  options-schema get|set, rename, private on|off, delete with `--yes`,
  publish (ask the user first), unpublish with `--yes`.
  Variables: declare a value once and bind inputs to it instead of fanning
  one value node's wire out. macros vars set|list|rm declare, show and
  remove them; macros bind MACRO NODE PIN --var NAME (or --setting KEY)
  binds a pin, unbind takes the binding away, and convert-to-var turns a
  value node's wires into bindings. Each edit checks the graph, saves it
  with the version guard and answers "saved" and "version"; `--file` edits
  a local graph (the result prints on stdout) and `--dry-run` saves nothing.
  Refusals: "graph_invalid" ("issues" lists each problem with its node),
  "graph_variables_invalid" ("detail" with a "reason" such as
  "binding_unknown_variable" or "binding_type_mismatch"),
  "graph_metadata_missing", "source_hidden", "automation_write_rate_limit"
  ("retry_after_ms").

CREDITS AND ACCOUNT
  credits balance               the balance and the packages for sale
  credits history [--limit N]   newest first; --before CURSOR for more
  credits buy PACKAGE           prints a checkout link for the user to pay
                                in a browser; the agent cannot pay
  redeem CODE                   credits or a phone voucher
  account show, account sessions: the profile and where it is signed in.

UPDATES
  At most once a day the program checks for a newer release (2 s, errors
  ignored). For a person at the terminal it prints one line on standard
  error; with --json it prints nothing: read "update_available" and
  "latest_version" from "jorvanteli version --json" or "whoami --json".
  "jorvanteli update" installs the new release (SHA-256 checked) and
  "update --check" only reports. Ask the user before updating.
  "JORVANTELI_NO_UPDATE_CHECK=1" turns the check off.

MCP
  "jorvanteli mcp" serves every command above as tools over standard input
  and output. MCP clients start servers with a bare environment, without
  the session bus through which a session in the system keyring is read;
  the server looks for it in /run/user/<uid>/bus, and else the client
  passes it in "env" (the value of DBUS_SESSION_BUS_ADDRESS in a terminal):
    {"command": "jorvanteli", "args": ["mcp"],
     "env": {"DBUS_SESSION_BUS_ADDRESS": "unix:path=/run/user/1000/bus"}}
  Or keep the session in a file: JORVANTELI_TOKEN_STORE=file for both
  "jorvanteli login" and the server's "env". The login tool signs in from
  the agent too. An available update arrives as a notice log message and
  in the version tool.
)GUIDE";

}  // namespace

// Returns the constant as it stands: a view into static storage, so no allocation or copy happens
// per call, and callers may keep the view for as long as they like. Its last character is the line
// end written just before the closing delimiter; moving that delimiter onto the last line of text
// would drop the line end the header promises. The view's size counts no terminating null.
std::string_view agent_guide_text() { return kGuide; }

}  // namespace jorvanteli::cli
