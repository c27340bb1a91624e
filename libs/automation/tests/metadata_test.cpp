/*
 * Tests the findings check_graph_metadata reports on a graph's top-level members: platform-owned
 * keys, the permissions object and its HTTP host list, the options menu, and the $option
 * references nodes make to it. Each case builds a version 1 graph through metadata, deserializes
 * it, and compares the exact list of messages. The host rule is also tested on its own through
 * valid_http_hosts. spec_param_defaults is checked against a registry spec and a hand-built one.
 */
#include "jorvanteli/automation/metadata.hpp"

#include <gtest/gtest.h>

#include "jorvanteli/automation/registry.hpp"

namespace jorvanteli::automation {
namespace {

std::vector<std::string> metadata(std::string_view members, std::string_view nodes = "") {
  // The comma is added only when members are given, so metadata("") yields
  // {"version":1,"nodes":[]} with nothing else.
  return check_graph_metadata(deserialize_graph(R"({"version":1,"nodes":[)" + std::string(nodes) + "]" +
                                                (members.empty() ? "" : ",") + std::string(members) + "}"));
}

TEST(Metadata, PlatformKeysAndPermissions) {
  // A platform key is refused whatever its value, even null.
  EXPECT_EQ(metadata(R"("source_hidden":null)"),
            std::vector<std::string>{"source_hidden is owned by the platform and cannot be authored"});
  // The four keys are reported in a fixed order, not the order in which they were authored; the
  // match is case-sensitive, so "Source_Hidden" passes.
  EXPECT_EQ(metadata(R"("agent_requires":1,"run_context":1,"source_hidden":1,"option_values":1,"Source_Hidden":1)"),
            (std::vector<std::string>{"option_values is owned by the platform and cannot be authored",
                                      "run_context is owned by the platform and cannot be authored",
                                      "source_hidden is owned by the platform and cannot be authored",
                                      "agent_requires is owned by the platform and cannot be authored"}));
  std::string hosts32, hosts33;
  // Builds 32 quoted names, h0.example to h31.example, with commas only between them; hosts33 adds
  // a 33rd.
  for (int i = 0; i < 32; ++i) hosts32 += std::string(i ? "," : "") + "\"h" + std::to_string(i) + ".example\"";
  hosts33 = hosts32 + R"(,"h32.example")";
  struct Case {
    std::string permissions;
    const char* reason;  // nullptr: accepted
  };
  // Every refused case yields a single message starting with the shared prefix checked below.
  const std::vector<Case> cases = {
      {"{}", nullptr},
      {R"({"http":{}})", nullptr},
      {R"({"http":{"hosts":[]}})", nullptr},
      {R"({"http":{"hosts":[)" + hosts32 + "]}}", nullptr},
      {R"({"http":{"hosts":["api.example.com","*.example.org","a..b","a-b.c0","x"]}})", nullptr},
      {R"({"http":{"hosts":[)" + hosts33 + "]}}", "hosts must be up to 32 lowercase host names or *.suffix"},
      {"null", "must be an object"},
      {"[]", "must be an object"},
      {R"("x")", "must be an object"},
      {R"({"http":{},"ftp":{}})", R"(only "http" is known)"},
      {R"({"http":[]})", "http must be an object"},
      {R"({"http":{"hosts":[],"ports":[]}})", R"(http takes only "hosts")"},
      {R"({"http":{"hosts":"x"}})", "hosts must be an array"},
      {R"({"http":{"hosts":[1]}})", "hosts must be strings"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.permissions);
    auto found = metadata(R"("permissions":)" + c.permissions);
    if (c.reason) {
      EXPECT_EQ(found, std::vector<std::string>{std::string("permissions are malformed: ") + c.reason});
    } else {
      EXPECT_TRUE(found.empty());
    }
  }
}

TEST(Metadata, HostRule) {
  // 125 + 1 + 127 = 253 bytes is accepted, while long_ok + "x" below is 254 bytes and is refused.
  const std::string long_ok = std::string(125, 'a') + "." + std::string(127, 'b');  // 253 bytes
  // The wildcard prefix counts toward the length: 2 + 251 = 253 bytes also passes.
  const std::string star_ok = "*." + std::string(251, 'c');
  for (const std::string& h : {std::string("abc.def"), std::string("*.abc.def"), std::string("abc"),
                               std::string("a-b.c0"), std::string("a..b"), long_ok, star_ok}) {
    EXPECT_TRUE(valid_http_hosts({h})) << h;
  }
  for (const std::string& h : {std::string(""), std::string("*."), std::string("*"), std::string("Abc"),
                               std::string(".abc"), std::string("abc."), std::string("a.*.b"), std::string("a_b"),
                               std::string("10.0.0.1"), std::string("a.com:80"), std::string("a/b"), long_ok + "x",
                               std::string("*.*.abc")}) {
    EXPECT_FALSE(valid_http_hosts({h})) << h;
  }
  // An empty list is valid.
  EXPECT_TRUE(valid_http_hosts({}));
}

TEST(Metadata, MenusAndOptionReferences) {
  // A malformed menu hides the menu rules and references, after the other findings.
  EXPECT_EQ(metadata(R"("run_context":1,"options":{})", R"({"id":"n","type":"delay","params":{"x":{"$option":"nope"}}})"),
            (std::vector<std::string>{"run_context is owned by the platform and cannot be authored",
                                      "options are malformed: invalid type: map, expected a sequence"}));
  // A menu entry without a key reports only the missing field.
  EXPECT_EQ(metadata(R"("options":[{"type":"int","label":"L","default":1}])"),
            std::vector<std::string>{"options are malformed: missing field `key`"});
  // A null options member is malformed, not treated as absent.
  EXPECT_EQ(metadata(R"("options":null)"),
            std::vector<std::string>{"options are malformed: invalid type: null, expected a sequence"});

  // One menu holding int, position, string, two select and key options serves every node case
  // below.
  const std::string menu = R"("options":[
      {"key":"n","type":"int","label":"N","default":1},
      {"key":"p","type":"position","label":"P","default":{"x":0,"y":0}},
      {"key":"s","type":"string","label":"S","default":""},
      {"key":"in","type":"select","label":"I","default":"add","choices":[{"value":"add"},{"value":"sub"}]},
      {"key":"out","type":"select","label":"O","default":"add","choices":[{"value":"add"},{"value":"shout"}]},
      {"key":"k","type":"key","label":"K","default":"KeyA"}])";
  struct Case {
    const char* node;
    const char* message;  // nullptr: fits
  };
  // An option fits a param when its type converts, as int to float, or when every choice of a
  // select is an op the param takes; "out" fails through its choice "shout". An undeclared option
  // is reported for any param, but a param the spec does not declare, such as volume on log, is
  // not checked.
  const Case cases[] = {
      {R"({"id":"a","type":"random_float","params":{"min":{"$option":"n"}}})", nullptr},           // int to float
      {R"({"id":"a","type":"repeat","params":{"count":{"$option":"n"}}})", nullptr},               // int to int
      {R"({"id":"a","type":"set_variable","params":{"persist":{"$option":"n"}}})", "node a param persist cannot take a Int option"},
      {R"({"id":"a","type":"value","params":{"value":{"$option":"n"}}})", nullptr},                // literal
      {R"({"id":"a","type":"value","params":{"value":{"$option":"p"}}})", "node a param value cannot take a Position option"},
      {R"({"id":"a","type":"get_variable","params":{"type":{"$option":"n"}}})", "node a param type cannot take a Int option"},
      {R"({"id":"a","type":"math","params":{"op":{"$option":"s"}}})", "node a param op cannot take a String option"},
      {R"({"id":"a","type":"log","params":{"text":{"$option":"s"}}})", nullptr},
      {R"({"id":"a","type":"math","params":{"op":{"$option":"in"}}})", nullptr},
      {R"({"id":"a","type":"math","params":{"op":{"$option":"out"}}})", "node a param op cannot take a Select option"},
      {R"({"id":"a","type":"key_input","params":{"key":{"$option":"k"}}})", nullptr},
      {R"({"id":"a","type":"key_input","params":{"action":{"$option":"k"}}})", "node a param action cannot take a Key option"},
      {R"({"id":"a","type":"log","params":{"text":{"$option":"gone"}}})", "node a param text references an option that is not declared"},
      {R"({"id":"a","type":"teleport","params":{"x":{"$option":"gone"}}})", "node a param x references an option that is not declared"},
      {R"({"id":"a","type":"log","params":{"volume":{"$option":"n"}}})", nullptr},                  // undeclared param
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.node);
    auto found = metadata(menu, c.node);
    if (c.message) {
      EXPECT_EQ(found, std::vector<std::string>{c.message});
    } else {
      // found.front() is only streamed when the check fails, which is exactly when found is not
      // empty.
      EXPECT_TRUE(found.empty()) << found.front();
    }
  }
}

TEST(Metadata, SpecParamDefaults) {
  // mode and accuracy take the defaults declared in the registry spec.
  auto d = spec_param_defaults(*node_spec("find_bitmap"));
  EXPECT_EQ(d.at("mode"), ParamValue(std::string("best")));
  EXPECT_EQ(d.at("accuracy"), ParamValue(0.9));
  EXPECT_EQ(d.at("fallback_x"), ParamValue(0.0));  // float without default: zero
  NodeSpec spec;
  spec.params = {ParamSpec{"i", ParamType::Int}, ParamSpec{"s", ParamType::String}, ParamSpec{"t", ParamType::TypeId},
                 ParamSpec{"b", ParamType::Bool}, ParamSpec{"l", ParamType::Literal}, ParamSpec{"c", ParamType::Color}};
  // Each type without a declared default gets its zero: 0, the empty string or false; Literal and
  // Color params get no entry at all.
  auto z = spec_param_defaults(spec);
  EXPECT_EQ(z.at("i"), ParamValue(std::int64_t{0}));
  EXPECT_EQ(z.at("s"), ParamValue(std::string()));
  EXPECT_EQ(z.at("t"), ParamValue(std::string()));
  EXPECT_EQ(z.at("b"), ParamValue(false));
  EXPECT_FALSE(z.count("l"));
  EXPECT_FALSE(z.count("c"));
}

}  // namespace
}  // namespace jorvanteli::automation
