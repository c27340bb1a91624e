/*
 * Checks the macro-authoring commands against fixed answers. validate_report turns a parsed graph
 * into a "Valid" answer or throws an AppError that carries its issues, and validate_text_report
 * must give the same answer when it starts from raw text. render_node_catalogue lists node types
 * as text and JSON, filtered by type or by category. The last test splits the prepared built-in
 * listing into lines and rebuilds each line from the registry.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "app_error_support.hpp"
#include "jorvanteli/automation/registry.hpp"
#include "error.hpp"
#include "jorvanteli/json/error.hpp"
#include "jorvanteli/json/value.hpp"
#include "jorvanteli/json/writer.hpp"
#include "ops/authoring_validate.hpp"
#include "ops/nodes.hpp"

namespace jorvanteli::cli::ops {
namespace {

using test::app_error_of;

TEST(ValidateReport, ValidGraphAndRefusals) {
  // Five nodes: the start trigger runs the tap and then the delay, the tap's position comes from
  // screen_point, and the constant 500 feeds the delay's duration_ms.
  const json::Value valid = json::parse(R"({"version":1,"nodes":[
      {"id":"s","type":"on_start"},{"id":"p","type":"screen_point"},{"id":"t","type":"send_tap"},
      {"id":"v","type":"value","params":{"value":{"type":"int","value":500}}},{"id":"d","type":"delay"}],
      "exec_edges":[{"from":"s:start","to":"t:in"},{"from":"t:out","to":"d:in"}],
      "data_edges":[{"from":"p:pos","to":"t:pos"},{"from":"v:value","to":"d:duration_ms"}]})");
  CommandOutput out = validate_report(valid);
  EXPECT_EQ(out.text, "Valid: 5 nodes.");
  EXPECT_EQ(json::to_string(out.json), R"({"nodes":5,"valid":true})");

  // Three nodes of unknown type give three issues; the message names only the first and counts the
  // rest, so 3 issues read "(and 2 more issues)".
  AppError three = app_error_of([] {
    validate_report(json::parse(R"({"version":1,"nodes":[{"id":"a","type":"x"},{"id":"b","type":"y"},{"id":"c","type":"z"}]})"));
  });
  EXPECT_EQ(error_code(three), "graph_invalid");
  EXPECT_EQ(three.message(), "the macro graph is invalid: automation node a has unknown type x (and 2 more issues)");
  ASSERT_EQ(three.issues().size(), 3u);
  EXPECT_EQ(json::to_string(three.issues()[0]),
            R"({"kind":"unknown_node_type","message":"automation node a has unknown type x","node_id":"a","node_type":"x"})");

  // Input that is not an object yields a single bad_nodes issue, with null node_id and node_type
  // because no node is involved.
  AppError shape = app_error_of([] { validate_report(json::parse("[]")); });
  EXPECT_EQ(error_code(shape), "graph_invalid");
  ASSERT_EQ(shape.issues().size(), 1u);
  EXPECT_EQ(json::to_string(shape.issues()[0]),
            R"({"kind":"bad_nodes","message":"automation graph must be a JSON object","node_id":null,"node_type":null})");

  // The binding names variable q, but the variables list is empty, so the error has its own code
  // and a variable_issue that names the pin.
  AppError vars = app_error_of([] {
    validate_report(json::parse(R"({"version":1,"nodes":[{"id":"l","type":"log","bindings":{"text":{"var":"q"}}}],"variables":[]})"));
  });
  EXPECT_EQ(error_code(vars), "graph_variables_invalid");
  ASSERT_TRUE(vars.variable_issue());
  EXPECT_EQ(vars.variable_issue()->reason, automation::VariablesErrorReason::BindingUnknownVariable);
  EXPECT_EQ(vars.variable_issue()->pin, "text");

  // A graph-level finding first, then a variables one: graph_invalid.
  AppError mixed = app_error_of([] {
    // The version -1 is the graph-level finding and variables 5 is the variables one; both are
    // counted in issues().
    validate_report(json::parse(R"({"version":-1,"nodes":[],"variables":5})"));
  });
  EXPECT_EQ(error_code(mixed), "graph_invalid");
  EXPECT_EQ(mixed.issues().size(), 2u);
}

TEST(NodeCatalogue, ListAndFilters) {
  // With no filters, every registry node is listed along with the full option-type and pin-type
  // vocabularies.
  CommandOutput all = render_node_catalogue({});
  const json::Value& nodes = *all.json.find("nodes");
  EXPECT_EQ(nodes.size(), 68u);
  EXPECT_EQ(all.json.find("categories")->size(), 10u);
  EXPECT_EQ(json::to_string(*all.json.find("option_types")),
            R"(["bool","int","float","string","select","key","color","position"])");
  EXPECT_EQ(json::to_string(*all.json.find("pin_types")),
            R"(["exec","int","float","bool","string","color","position","bbox","asset","image","any"])");
  EXPECT_EQ(all.text.substr(0, all.text.find('\n')), "TYPE               CATEGORY  KIND     LABEL");
  EXPECT_NE(all.text.find("\ninterval           triggers  Trigger  Interval\n"), std::string::npos);
  const std::string hint = "\n\n`jorvanteli macros nodes <type>` shows a node's pins and params.";
  EXPECT_EQ(all.text.substr(all.text.size() - hint.size()), hint);

  // A category filter narrows only the nodes; the categories list stays at all 10.
  CommandOutput flow = render_node_catalogue({std::nullopt, "flow"});
  EXPECT_EQ(flow.json.find("nodes")->size(), 10u);
  EXPECT_EQ(flow.json.find("categories")->size(), 10u);

  // Category names match case-sensitively, so "Flow" finds nothing and gives not_found.
  AppError capital = app_error_of([] { render_node_catalogue({std::nullopt, "Flow"}); });
  EXPECT_EQ(error_code(capital), "not_found");
  EXPECT_EQ(capital.message(), R"(no node category matches "Flow")");
  AppError unknown = app_error_of([] { render_node_catalogue({"teleport", std::nullopt}); });
  EXPECT_EQ(unknown.message(), R"(no node type matches "teleport")");
}

TEST(NodeCatalogue, OneNodeInFull) {
  CommandOutput tap = render_node_catalogue({"send_tap", "values"});  // the category is ignored
  EXPECT_EQ(tap.text,
            "type         send_tap\n"
            "label        Send Tap\n"
            "category     input\n"
            "kind         Exec\n"
            "description  Taps the screen at pos, then continues; pos is passed on unchanged.\n"
            "exec in      in\n"
            "exec out     out\n"
            "inputs       pos:position\n"
            "outputs      pos:position\n"
            "params       -");
  // The text form shows "-" for no params, while the JSON form gives an empty array.
  EXPECT_EQ(json::to_string(tap.json),
            R"({"category":"input","description":"Taps the screen at pos, then continues; pos is passed on unchanged.",)"
            R"("exec_in":["in"],"exec_out":["out"],"inputs":[{"name":"pos","type":"position"}],"kind":"exec",)"
            R"("label":"Send Tap","outputs":[{"name":"pos","type":"position"}],"params":[],"type":"send_tap"})");

  CommandOutput load = render_node_catalogue({"wait_for_load", std::nullopt});
  // Int params report their bounds as floats (1.0, 16.0), while the default stays an integer.
  EXPECT_EQ(json::to_string(*load.json.find("params")),
            R"([{"default":1,"max":16.0,"min":1.0,"name":"count","type":"int"},)"
            R"({"default":60000,"max":600000.0,"min":1000.0,"name":"timeout_ms","type":"int"}])");
  EXPECT_NE(load.text.find("params       count (Int) default 1; timeout_ms (Int) default 60000"), std::string::npos);

  CommandOutput scroll = render_node_catalogue({"mouse_scroll", std::nullopt});
  // Optional inputs carry a trailing "?" after their pin type.
  EXPECT_NE(scroll.text.find("inputs       pos:position, horizontal:float?, vertical:float?\n"), std::string::npos);
  EXPECT_NE(scroll.text.find("vertical (Float) default 1"), std::string::npos);

  CommandOutput math = render_node_catalogue({"math", std::nullopt});
  // A choice param shows its quoted default, its allowed values joined by "|", and "required".
  EXPECT_NE(math.text.find("op (String) default \"add\" one of add|sub|mul|div|mod|min|max|pow|abs|floor|ceil|round required"),
            std::string::npos);
  CommandOutput text = render_node_catalogue({"overlay_text", std::nullopt});
  EXPECT_NE(text.text.find(R"(color (Color) default {"a":255,"b":255,"g":255,"r":255})"), std::string::npos);
  CommandOutput value = render_node_catalogue({"value", std::nullopt});
  EXPECT_NE(value.text.find(R"(value (Literal) default {"type":"int","value":0} required)"), std::string::npos);
  // Params without bounds have no min or max keys at all.
  EXPECT_EQ(json::to_string(*render_node_catalogue({"screen_point", std::nullopt}).json.find("params")),
            R"([{"default":0.5,"name":"x","type":"float"},{"default":0.5,"name":"y","type":"float"}])");
}

// A file's text is checked straight from the text when it reads as a graph;
// every answer and error is the one its parsed value gets.
TEST(ValidateReport, FromTextAsFromItsValue) {
  // Folds success and failure into one string, so the text path and the value path can be compared
  // with a single EXPECT_EQ.
  const auto answer = [](auto&& check) -> std::string {
    try {
      CommandOutput out = check();
      return out.text + " " + json::to_string(out.json);
    } catch (const AppError& e) {
      return json::to_string(error_json(e));
    }
  };
  const char* texts[] = {
      R"({"version":1,"nodes":[{"id":"s","type":"on_start"},{"id":"l","type":"log","params":{"text":"hi"}}],
          "exec_edges":[{"from":"s:start","to":"l:in"}]})",
      R"({ "nodes": [ {"type": "x", "id": "a"}, {"id": "a", "type": "on_start"} ], "version": 1 })",
      R"({"version":1,"nodes":[{"id":"l","type":"log","bindings":{"text":{"var":"q"}}}],"variables":[]})",
      R"({"version":-1,"nodes":[],"variables":5})",
      // Read from the text, the repeated member is refused; from the value, the last one counts.
      R"({"version":1,"nodes":[{"id":"a","type":"on_start","id":"b"}]})",
      R"({"version":1,"version":2,"nodes":[]})",
      R"({"version":1,"nodes":[{"id":5,"type":"on_start"}]})",
      R"({"version":1.0,"nodes":[]})",
      R"({"version":1,"nodes":[],"exec_edges":[{"from":"a:b","to":"c:d","x":1e999}]})",
      R"([1,2])",
      R"({"version":1,"nodes":[]} x)",
  };
  for (const char* text : texts) {
    SCOPED_TRACE(text);
    // Both sides share this parse, so text that is not JSON yields the same invalid_argument
    // message either way.
    const auto parse = [&] {
      try {
        return json::parse(text);
      } catch (const json::DecodeError& e) {
        throw AppError::invalid_argument("g.json is not JSON: " + e.display());
      }
    };
    EXPECT_EQ(answer([&] { return validate_text_report(text, parse); }), answer([&] { return validate_report(parse()); }));
  }
}

// The command answers from the listing prepared with the built-in documents;
// it must say exactly what the registry says, line for line.
TEST(NodeCatalogue, PreparedListingIsTheRegistrysAnswer) {
  const automation::NodeRegistry& registry = automation::node_registry();
  std::vector<std::string_view> lines;
  std::string_view rest = automation::builtin_node_listing_text();
  ASSERT_FALSE(rest.empty());
  // The listing must end with a newline so the loop below consumes it exactly; otherwise the last
  // remove_prefix would run one byte past the end.
  ASSERT_EQ(rest.back(), '\n');
  while (!rest.empty()) {
    lines.push_back(rest.substr(0, rest.find('\n')));
    // Drops the line together with its newline.
    rest.remove_prefix(lines.back().size() + 1);
  }
  // One header line, then one line per registry node, in registry order.
  ASSERT_EQ(lines.size(), registry.nodes.size() + 1);
  EXPECT_EQ(lines[0], json::to_string(catalogue_lists_json(registry)));
  // Maps the kind's value (0, 1, 2) to its name, so it depends on the enum declaring Trigger,
  // Pure, Exec in that order.
  constexpr std::array<std::string_view, 3> kKinds = {"Trigger", "Pure", "Exec"};
  for (std::size_t i = 0; i < registry.nodes.size(); ++i) {
    const automation::NodeSpec& spec = registry.nodes[i];
    // Tab-separated: type, category, kind, label, "disabled" or "-", then the node's catalogue
    // JSON.
    const std::string expected = spec.type + "\t" + std::string(automation::name_of(spec.category)) + "\t" +
                                 std::string(kKinds[static_cast<std::size_t>(spec.kind)]) + "\t" + spec.label +
                                 "\t" + (spec.disabled ? "disabled" : "-") + "\t" +
                                 json::to_string(node_catalogue_json(spec));
    EXPECT_EQ(lines[i + 1], expected);
  }
}

}  // namespace
}  // namespace jorvanteli::cli::ops
