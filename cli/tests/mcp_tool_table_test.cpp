// The tool table as tools/list shows it, against a reviewed copy: names and
// order, hints, required lists, property kinds, descriptions, the
// autoclicker's value lists and bounds.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "jorvanteli/json/writer.hpp"
#include "mcp/tool_table.hpp"

namespace jorvanteli::cli::mcp {
namespace {

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

TEST(ToolTable, MatchesTheReviewedList) {
  const std::string golden = read_file(JV_TEST_DATA_DIR "/mcp/tools_list.json");
  ASSERT_FALSE(golden.empty());
  EXPECT_EQ(json::to_pretty(tool_list()) + "\n", golden);
  EXPECT_EQ(tool_list_result_text(), json::to_string(json::Value::object({{"tools", json::parse(golden)}})));
}

TEST(ToolTable, DefinitionOfATool) {
  const PropSpec props[] = {{"b", PropKind::ObjectArray, "B.", false},
                            {"a", PropKind::Any, "A.", true},
                            {"c", PropKind::Integer, "C.", true}};
  EXPECT_EQ(json::to_string(tool_definition("t", "T.", props, true, false)),
            R"({"annotations":{"destructiveHint":false,"readOnlyHint":true},"description":"T.",)"
            R"("inputSchema":{"additionalProperties":false,"properties":{"a":{"description":"A."},)"
            R"("b":{"description":"B.","items":{"type":"object"},"type":"array"},)"
            R"("c":{"description":"C.","type":"integer"}},"required":["a","c"],"type":"object"},"name":"t"})");
}

}  // namespace
}  // namespace jorvanteli::cli::mcp
