/*
 * Tests the graph validator by feeding JSON text to parse_graph_text and checking that it passes
 * or which GraphError it throws, along with the ValidationIssue list that error carries. The
 * helpers outcome and issues turn the throw into a return value, and graph builds a minimal graph
 * from raw text pieces. The cases cover every issue kind and its message, the order of findings,
 * the rule that validation stops at the first stage that finds something, the inclusive size
 * limit, bitmap reasons, error texts and quoted_form. The last test checks that the canonical
 * writer is stable on sample files from JV_TEST_DATA_DIR.
 */
#include "jorvanteli/automation/validate.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <sstream>

#include "jorvanteli/automation/errors.hpp"

namespace jorvanteli::automation {
namespace {

// The error parse_graph_text throws, or none when the graph passes.
std::optional<GraphError> outcome(std::string_view text) {
  // Only GraphError is caught, so any other exception escapes and fails the test that called this.
  try {
    parse_graph_text(text);
    return std::nullopt;
  } catch (const GraphError& e) {
    // The caught error is returned by value, so callers can still read kind() and issues() after
    // the handler ends.
    return e;
  }
}

// Returns an empty vector when the graph passes. An error of another kind fails the check below,
// but its issues are still returned.
std::vector<ValidationIssue> issues(std::string_view text) {
  auto e = outcome(text);
  if (!e) return {};
  // Only Rejected errors carry validation findings. Errors from JSON parsing and the typed read
  // come back as NotJson and are checked through outcome instead.
  EXPECT_EQ(e->kind(), GraphError::Kind::Rejected) << e->what();
  return e->issues();
}

// Each piece is pasted in as raw text. For example, graph(R"({"id":"a"})") yields
// {"version":1,"nodes":[{"id":"a"}],"exec_edges":[],"data_edges":[]}.
std::string graph(std::string_view nodes, std::string_view exec = "", std::string_view data = "",
                  std::string_view more = "") {
  std::string out = R"({"version":1,"nodes":[)" + std::string(nodes) + R"(],"exec_edges":[)" +
                    std::string(exec) + R"(],"data_edges":[)" + std::string(data) + "]";
  // The text in more must be whole members. Leaving it empty adds nothing, which avoids a dangling
  // comma.
  if (!more.empty()) out += "," + std::string(more);
  return out + "}";
}

// An empty optional in node_id or node_type means the finding names no node, while "" means it
// names a node whose id or type is the empty string.
struct KindCase {
  const char* name;
  std::string text;
  IssueKind kind;
  std::string message;
  std::optional<std::string> node_id;
  std::optional<std::string> node_type;
};

// Each case checks only the first finding, so cases can trigger more than one issue without
// breaking.
TEST(Validate, EachIssueKindWithItsMessage) {
  const std::string tap = R"({"id":"t","type":"send_tap"})";
  const std::string point = R"({"id":"p","type":"screen_point"})";
  const std::vector<KindCase> cases = {
      {"not an object", "[]", IssueKind::BadNodes, "automation graph must be a JSON object", {}, {}},
      {"no version", "{}", IssueKind::BadVersion, "automation graph is missing 'version'", {}, {}},
      {"float version", R"({"version":1.0,"nodes":[]})", IssueKind::BadVersion,
       "automation graph 'version' must be an integer", {}, {}},
      {"negative version", R"({"version":-1,"nodes":[]})", IssueKind::BadVersion,
       "automation graph 'version' must be an integer", {}, {}},
      {"no nodes", R"({"version":1})", IssueKind::BadNodes, "automation graph is missing 'nodes'", {}, {}},
      {"nodes object", R"({"version":1,"nodes":{}})", IssueKind::BadNodes,
       "automation graph 'nodes' must be an array", {}, {}},
      {"nodes number", R"({"version":1,"nodes":5})", IssueKind::BadNodes,
       "automation graph 'nodes' must be an array", {}, {}},
      {"version array, last one counts", R"({"version":1,"version":[1],"nodes":[]})", IssueKind::BadVersion,
       "automation graph 'version' must be an integer", {}, {}},
      {"empty id", graph(R"({"id":"","type":"on_start"})"), IssueKind::BadNodeId,
       "automation node at index 0 requires a non-empty string 'id'", "", "on_start"},
      {"duplicate id", graph(R"({"id":"a","type":"on_start"},{"id":"a","type":"on_start"})"),
       IssueKind::BadNodeId, "automation node a is a duplicate id", "a", "on_start"},
      {"empty type", graph(R"({"id":"a","type":""})"), IssueKind::BadNodeType,
       "automation node a requires a string 'type'", "a", ""},
      {"unknown type", graph(R"({"id":"a","type":"teleport"})"), IssueKind::UnknownNodeType,
       "automation node a has unknown type teleport", "a", "teleport"},
      {"undeclared param", graph(R"({"id":"s","type":"on_start","params":{"speed":1}})"), IssueKind::BadParam,
       R"(automation node "s" of type "on_start" has undeclared param "speed")", "s", "on_start"},
      {"ill-typed param", graph(R"({"id":"d","type":"cooldown","params":{"ms":"fast"}})"), IssueKind::BadParam,
       R"(automation node "d" param "ms" = "fast": not an integer)", "d", "cooldown"},
      {"unwired position", graph(tap), IssueKind::MissingInput,
       R"(automation node "t" of type "send_tap" requires its "pos" input)", "t", "send_tap"},
      {"exec edge to nowhere", graph(R"({"id":"s","type":"on_start"})", R"({"from":"s:start","to":"x:in"})"),
       IssueKind::BadPinRef, "automation exec edge s:start -> x:in references an unknown node", {}, {}},
      {"exec edge from a missing pin",
       graph(R"({"id":"s","type":"on_start"},{"id":"w","type":"wait_for_load"})", R"({"from":"s:go","to":"w:in"})"),
       IssueKind::BadPinRef, R"(automation exec edge s:go starts at a pin "go" which does not exist)", "s",
       "on_start"},
      {"exec edge to a missing pin",
       graph(R"({"id":"s","type":"on_start"},{"id":"w","type":"wait_for_load"})",
             R"({"from":"s:start","to":"w:run"})"),
       IssueKind::BadPinRef, R"(automation exec edge w:run ends at a pin "run" which does not exist)", "w",
       "wait_for_load"},
      {"data edge to nowhere", graph(point, "", R"({"from":"p:pos","to":"q:pos"})"),
       IssueKind::BadPinRef, "automation data edge p:pos -> q:pos references an unknown node", {}, {}},
      {"data edge from a missing pin", graph(point + "," + tap, "", R"({"from":"p:out","to":"t:pos"})"),
       IssueKind::BadPinRef, "automation data edge p:out -> t:pos references a pin which does not exist", "t",
       "send_tap"},
      {"mismatched types",
       graph(R"({"id":"r","type":"run_context"},{"id":"t","type":"send_tap"})", "",
             R"({"from":"r:phone_id","to":"t:pos"})"),
       IssueKind::TypeMismatch, "automation data edge r:phone_id -> t:pos joins string to position", "t",
       "send_tap"},
      {"bad bitmap", graph("", "", "", R"("assets":{"bitmaps":[{"id":"b","w":0,"h":1,"data":""}]})"),
       IssueKind::BadAsset, R"(automation bitmap "b" is invalid: dimensions must be positive)", {}, {}},
      {"platform key", graph("", "", "", R"("source_hidden":true)"), IssueKind::BadOptions,
       "source_hidden is owned by the platform and cannot be authored", {}, {}},
      {"bad variables", graph("", "", "", R"("variables":{})"), IssueKind::BadVariables,
       "automation graph 'variables' must be an array of variable objects", {}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto found = issues(c.text);
    // ASSERT leaves the whole test function, so an empty result never reaches found[0].
    ASSERT_FALSE(found.empty());
    EXPECT_EQ(found[0].kind, c.kind);
    EXPECT_EQ(found[0].message, c.message);
    EXPECT_EQ(found[0].node_id, c.node_id);
    EXPECT_EQ(found[0].node_type, c.node_type);
  }
}

TEST(Validate, ManyDriversCycleAndSizeFindings) {
  // Two wires into one input: the drivers finding follows the edge findings.
  auto two = issues(graph(R"({"id":"a","type":"tick_count"},{"id":"b","type":"tick_count"},{"id":"d","type":"delay"},{"id":"s","type":"on_start"})",
                          R"({"from":"s:start","to":"d:in"})", R"({"from":"a:ms","to":"d:duration_ms"},{"from":"b:ms","to":"d:duration_ms"})"));
  // The exec edge s:start -> d:in is valid, so the only finding is the two wires a:ms and b:ms
  // into d:duration_ms.
  ASSERT_EQ(two.size(), 1u);
  EXPECT_EQ(two[0].kind, IssueKind::MultipleDrivers);
  EXPECT_EQ(two[0].message, "automation data pin d:duration_ms is driven by 2 wires");
  EXPECT_EQ(two[0].node_id, "d");

  // a -> b and b -> a form one cycle, and it is reported once, naming a.
  auto loop = issues(graph(R"({"id":"a","type":"math"},{"id":"b","type":"math"})", "",
                           R"({"from":"a:result","to":"b:a"},{"from":"b:result","to":"a:a"})"));
  ASSERT_EQ(loop.size(), 1u);
  EXPECT_EQ(loop[0].kind, IssueKind::DataCycle);
  EXPECT_EQ(loop[0].message, "data graph has a cycle through node `a`");

  // A node wired from its own output into its own input also counts as a cycle.
  auto self = issues(graph(R"({"id":"m","type":"math"})", "", R"({"from":"m:result","to":"m:b"})"));
  ASSERT_EQ(self.size(), 1u);
  EXPECT_EQ(self[0].message, "data graph has a cycle through node `m`");

  // Over the size limit: one finding and nothing else, even with empty ids.
  std::string big = graph(R"({"id":"","type":"log","params":{"text":")" + std::string(kGraphSizeLimit, 'x') + R"("}})");
  // The size check runs before the node checks, so the empty id gets no finding. The reported
  // 4194427 is the 4194304 x's plus 123 bytes: 99 bytes from graph()'s envelope and node, plus 24
  // bytes for the ,"assets":{"bitmaps":[]} that the canonical form adds.
  auto large = issues(big);
  ASSERT_EQ(large.size(), 1u);
  EXPECT_EQ(large[0].kind, IssueKind::TooLarge);
  EXPECT_EQ(large[0].message, "automation graph is 4194427 bytes, exceeding the 4194304 byte limit");
}

// Ids and wire ends are looked up in tables sized for thousands of nodes;
// their findings must agree with a plain count.
TEST(Validate, FindingsOfThousandsOfNodesAgreeWithAPlainCount) {
  // With 3000 nodes, lookups and counts are exercised at a scale where a quadratic or hash-order
  // mistake would show.
  const int n = 3000;
  auto id = [](int i) { return "m" + std::to_string(i); };
  std::string nodes;
  for (int i = 0; i < n; ++i) nodes += std::string(i ? "," : "") + R"({"id":")" + id(i) + R"(","type":"math"})";

  // Every 97th node repeats an earlier id.
  std::string repeated = nodes;
  std::vector<std::string> expected_repeats;
  for (int i = 0; i < n; i += 97) {
    // (i*31)%(i+1) always lies in [0, i], so each repeat names a node that already exists. For
    // example, i=97 gives 3007%98 = 67, so m67 is repeated, and i=0 repeats m0.
    const int earlier = (i * 31) % (i + 1);
    repeated += R"(,{"id":")" + id(earlier) + R"(","type":"math"})";
    expected_repeats.push_back("automation node " + id(earlier) + " is a duplicate id");
  }
  std::vector<std::string> repeats;
  // The repeats are all appended after the 3000 originals, so the expected findings follow their
  // order of appearance.
  for (const auto& issue : issues(graph(repeated))) repeats.push_back(issue.message);
  EXPECT_EQ(repeats, expected_repeats);

  // Wires from each node to a later one (no cycle), many into one input,
  // and some to nodes that do not exist.
  std::string data;
  std::vector<std::string> expected;
  std::map<std::string, int> wires;
  auto wire = [&](const std::string& from, const std::string& to) {
    data += std::string(data.empty() ? "" : ",") + R"({"from":")" + from + R"(","to":")" + to + R"("})";
  };
  for (int i = 0; i + 1 < n; ++i) {
    // j lies in [i+1, n-1], so every wire points forward and no cycle can form. For example, i=1
    // gives 7919%2998 = 1923, so j=1925, and i=0 gives j=1.
    const int j = i + 1 + (i * 7919) % (n - 1 - i);
    // Odd sources feed input b and even sources feed input a, which spreads the many-driver counts
    // over both inputs.
    const std::string to = id(j) + (i % 2 ? ":b" : ":a");
    wire(id(i) + ":result", to);
    ++wires[to];
    // Every 11th source also gets a wire into x<i>, a node that is never declared. Its finding is
    // expected in edge order, among the other edge findings.
    if (i % 11 == 0) {
      wire(id(i) + ":result", "x" + std::to_string(i) + ":a");
      expected.push_back("automation data edge " + id(i) + ":result -> x" + std::to_string(i) +
                         ":a references an unknown node");
    }
  }
  // std::map walks keys in string order, so "m10:a" comes before "m2:a". The validator must report
  // driver findings in that same order, and after all the edge findings.
  for (const auto& [to, count] : wires) {
    if (count > 1) expected.push_back("automation data pin " + to + " is driven by " + std::to_string(count) + " wires");
  }
  std::vector<std::string> found;
  for (const auto& issue : issues(graph(nodes, "", data))) found.push_back(issue.message);
  // This guards against the generated data producing too few findings for the comparison to mean
  // anything.
  EXPECT_GT(expected.size(), 300u);
  EXPECT_EQ(found, expected);
}

TEST(Validate, SizeLimitIsInclusive) {
  // Canonical text: {"version":1,"nodes":[{"id":"l","type":"log","params":{"text":"..."}}],...}
  const std::string head = R"({"version":1,"nodes":[{"id":"l","type":"log","params":{"text":")";
  const std::string tail = R"("}}],"exec_edges":[],"data_edges":[],"assets":{"bitmaps":[]}})";
  // head and tail are already in canonical form, so the padding makes the measured size exactly
  // kGraphSizeLimit.
  std::string text = head + std::string(kGraphSizeLimit - head.size() - tail.size(), 'x') + tail;
  ASSERT_EQ(text.size(), kGraphSizeLimit);
  // A graph of exactly the limit passes, so the limit is inclusive.
  EXPECT_FALSE(outcome(text).has_value());
  // One extra byte inside the string puts the graph one byte over the limit.
  text.insert(head.size(), "y");
  auto e = outcome(text);
  ASSERT_TRUE(e.has_value());
  EXPECT_EQ(e->issues().at(0).kind, IssueKind::TooLarge);
}

TEST(Validate, StagesStopAtTheFirstThatFinds) {
  // A core finding hides the engine's: the mismatch shows once the type is mended.
  const std::string edge = R"({"from":"r:phone_id","to":"t:pos"})";
  // Node x's unknown type is a core finding. It hides the string-to-position mismatch on the r ->
  // t edge, which the engine stage would otherwise report.
  auto core = issues(graph(R"({"id":"r","type":"run_context"},{"id":"t","type":"send_tap"},{"id":"x","type":"nope"})", "", edge));
  ASSERT_EQ(core.size(), 1u);
  EXPECT_EQ(core[0].kind, IssueKind::UnknownNodeType);

  // Node findings keep their order: duplicate before type, empty id alone.
  auto order = issues(graph(R"({"id":"a","type":"on_start"},{"id":"","type":"nope"},{"id":"a","type":"nope"})"));
  ASSERT_EQ(order.size(), 3u);
  // The empty id at index 1 is reported first. That node gets no type finding even though its type
  // nope is unknown, while the later duplicate a gets both of its findings.
  EXPECT_EQ(order[0].message, "automation node at index 1 requires a non-empty string 'id'");
  EXPECT_EQ(order[0].node_id, "");
  EXPECT_EQ(order[1].message, "automation node a is a duplicate id");
  EXPECT_EQ(order[2].message, "automation node a has unknown type nope");

  // The first document is 24 bytes long, followed by one space, so column 26 is the first byte of
  // the second document.
  auto text = outcome(R"({"version":1,"nodes":[]} {"version":1,"nodes":[]})");
  ASSERT_TRUE(text.has_value());
  EXPECT_EQ(text->kind(), GraphError::Kind::NotJson);
  EXPECT_EQ(std::string(text->what()),
            "automation graph is not valid JSON: trailing characters at line 1 column 26");

  auto empty = outcome("");
  ASSERT_TRUE(empty.has_value());
  EXPECT_EQ(std::string(empty->what()),
            "automation graph is not valid JSON: EOF while parsing a value at line 1 column 0");

  // The typed read refuses what the shape check lets through.
  auto node = outcome(R"({"version":1,"nodes":[{"type":"on_start"}]})");
  ASSERT_TRUE(node.has_value());
  // A node without an id passes the shape check, but the typed read then fails, and that failure
  // is reported as NotJson rather than Rejected.
  EXPECT_EQ(node->kind(), GraphError::Kind::NotJson);
  EXPECT_EQ(std::string(node->what()),
            "automation graph is not valid JSON: missing field `id` at line 1 column 42");

  // Version 0 with an empty node list passes.
  EXPECT_FALSE(outcome(R"({"version":0,"nodes":[]})").has_value());
}

TEST(Validate, EngineEdgeFindings) {
  // An exec edge with both pins wrong gives both findings, the start first.
  auto both = issues(graph(R"({"id":"s","type":"on_start"},{"id":"w","type":"wait_for_load"})",
                           R"({"from":"s:go","to":"w:run"})"));
  // The two findings come in order: the bad start pin go first, then the bad end pin run.
  ASSERT_EQ(both.size(), 2u);
  EXPECT_NE(both[0].message.find("starts at"), std::string::npos);
  EXPECT_NE(both[1].message.find("ends at"), std::string::npos);

  // A sequence's exec outputs follow its count.
  const std::string seq = R"({"id":"q","type":"sequence","params":{"count":3}},{"id":"l","type":"log"})";
  // With count 3, pin q:2 is accepted and q:3 is refused, so the last valid exec output is
  // numbered one below the count.
  EXPECT_TRUE(issues(graph(seq, R"({"from":"q:2","to":"l:in"})")).empty());
  auto past = issues(graph(seq, R"({"from":"q:3","to":"l:in"})"));
  ASSERT_EQ(past.size(), 1u);
  EXPECT_EQ(past[0].message, R"(automation exec edge q:3 starts at a pin "3" which does not exist)");

  // The data output "error" of read_text wires like any string output.
  EXPECT_TRUE(issues(graph(R"({"id":"r","type":"read_text"},{"id":"l","type":"log"})", "",
                           R"({"from":"r:error","to":"l:text"})"))
                  .empty());

  // A binding satisfies a required position input.
  EXPECT_TRUE(issues(graph(R"({"id":"t","type":"send_tap","bindings":{"pos":{"var":"spot"}}})", "", "",
                           R"("variables":[{"name":"spot","type":"position","default":{"x":0.5,"y":0.5}}])"))
                  .empty());
}

TEST(Validate, BitmapReasons) {
  struct Case {
    const char* bitmap;
    const char* reason;
  };
  // Each bitmap is invalid for exactly one reason. For the 2x2 case, w*h*4 = 16 bytes are
  // expected, but 16 base64 characters decode to 12. For w = h = 4294967295 the product overflows
  // 64 bits, and the message reports the 64-bit maximum.
  const Case cases[] = {
      {R"({"id":"b","w":0,"h":1,"data":"!!"})", "dimensions must be positive"},
      {R"({"id":"b","w":1,"h":1,"data":"AAAAAA==","src_w":2})", "src_w and src_h must both be present or both absent"},
      {R"({"id":"b","w":1,"h":1,"data":"AAAAAA==","src_w":0,"src_h":2})", "src_w/src_h must be positive"},
      {R"({"id":"b","w":1,"h":1,"data":"AA*AAA=="})", "base64: Invalid symbol 42, offset 2."},
      {R"({"id":"b","w":1,"h":1,"data":"AAAAA"})", "base64: Invalid input length: 5"},
      {R"({"id":"b","w":1,"h":1,"data":"AAAAAA="})", "base64: Invalid padding"},
      {R"({"id":"b","w":1,"h":1,"data":"AAAAAB=="})", "base64: Invalid last symbol 66, offset 5."},
      {R"({"id":"b","w":2,"h":2,"data":"AAAAAAAAAAAAAAAA"})", "decoded 12 bytes, expected w*h*4 = 16"},
      {R"({"id":"b","w":4294967295,"h":4294967295,"data":""})",
       "decoded 0 bytes, expected w*h*4 = 18446744073709551615"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.bitmap);
    // The bitmap goes into the assets member, so graph() adds assets to an otherwise empty graph.
    auto found = issues(graph("", "", "", std::string(R"("assets":{"bitmaps":[)") + c.bitmap + "]}"));
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].message, std::string(R"(automation bitmap "b" is invalid: )") + c.reason);
  }
  // src_w and src_h are accepted when both are present and positive, even though they differ from
  // w and h.
  EXPECT_TRUE(issues(graph("", "", "", R"("assets":{"bitmaps":[{"id":"b","w":1,"h":1,"data":"AAAAAA==","src_w":3,"src_h":3}]})")).empty());
}

TEST(Validate, ErrorTexts) {
  // what() adds a prefix and shows only the first message, while graph_error_text returns that
  // first message bare.
  GraphError two = GraphError::rejected({graph_issue(IssueKind::BadNodes, "first"), graph_issue(IssueKind::BadNodes, "second")});
  EXPECT_EQ(std::string(two.what()), "automation graph rejected: first");
  EXPECT_EQ(graph_error_text(two), "first");
  // With no issues, graph_error_text returns the bare prefix, and what() appends "unknown reason".
  EXPECT_EQ(graph_error_text(GraphError::rejected({})), "automation graph rejected");
  EXPECT_EQ(std::string(GraphError::rejected({}).what()), "automation graph rejected: unknown reason");
  RegistryError unreadable = RegistryError::unreadable("R");
  // A GraphError built from a RegistryError carries the registry error's text unchanged.
  EXPECT_EQ(std::string(GraphError(unreadable).what()), std::string(unreadable.what()));
  EXPECT_EQ(std::string(unreadable.what()), "automation node registry is unreadable: R");
  // The type name is quoted, and its inner quote is escaped with a backslash.
  EXPECT_EQ(std::string(GraphError::unknown_node_type("a\"b").what()), R"(unknown automation node type "a\"b")");
  EXPECT_EQ(std::string(GraphEditError::no_node("pick").what()), R"(no node "pick" in the graph)");
  EXPECT_EQ(std::string(GraphEditError::no_data_input("pick", "math", "c", "a, b").what()),
            R"(node "pick" (math) has no data input "c"; its inputs: a, b)");
}

TEST(Validate, QuotedForm) {
  EXPECT_EQ(quoted_form("tap\t1"), R"("tap\t1")");
  EXPECT_EQ(quoted_form("say \"hi\" \\ 'x'"), R"("say \"hi\" \\ 'x'")");
  EXPECT_EQ(quoted_form("äöü"), "\"äöü\"");
  EXPECT_EQ(quoted_form(std::string("a\0b\r\n", 5)), R"("a\0b\r\n")");
  EXPECT_EQ(quoted_form("\x1b"), R"("\u{1b}")");
  // The combining acute accent is escaped even though it follows a base letter.
  EXPECT_EQ(quoted_form("e\xCC\x81"), R"("e\u{301}")");  // combining acute accent
  EXPECT_EQ(quoted_form("a\xC2\xA0" "b"), R"("a\u{a0}b")");  // no-break space
  EXPECT_EQ(quoted_form("\xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD"), "\"\xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD\"");  // skin tone stays
  // The spacing mark after the consonant is escaped, while the consonant itself stays.
  EXPECT_EQ(quoted_form("\xE0\xA4\x95\xE0\xA4\x83"), "\"\xE0\xA4\x95\\u{903}\"");  // spacing combining mark
  EXPECT_EQ(quoted_form(""), R"("")");
}

std::string read_file(const std::string& name) {
  // The file is opened in binary so its bytes, including line endings, reach the parser unchanged.
  std::ifstream in(std::string(JV_TEST_DATA_DIR) + "/" + name, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  // A file that cannot be opened yields empty text, and the caller's empty check turns that into a
  // failure.
  return s.str();
}

TEST(Validate, RealisticGraphsPassAndRewriteStably) {
  for (const char* name : {"agent_example.json", "branch_merge.json", "loop.json", "value_chains.json",
                           "variables.json"}) {
    SCOPED_TRACE(name);
    const std::string text = read_file(name);
    ASSERT_FALSE(text.empty());
    AutomationGraph g;
    try {
      g = parse_graph_text(text);
    } catch (const GraphError& e) {
      // FAIL() returns from the test, so a sample file that does not parse ends the test. The note
      // marks that the error carried more than one issue.
      FAIL() << e.what() << (e.issues().size() > 1 ? " (and more)" : "");
    }
    const std::string once = write_graph_canonical(g);
    const std::string twice = write_graph_canonical(parse_graph_text(once));
    // Writing, reparsing and writing again must give identical text, so canonical output is a
    // fixed point of the round trip.
    EXPECT_EQ(once, twice);
  }
}

}  // namespace
}  // namespace jorvanteli::automation
