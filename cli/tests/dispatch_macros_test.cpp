// The local conversions of the macros group: graph input, target words,
// KEY=VALUE pairs, and which commands print an edited graph.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "dispatch_macros.hpp"
#include "error.hpp"
#include "ops/args/operations.hpp"

namespace jorvanteli::cli {
namespace {

namespace fs = std::filesystem;
namespace mc = cmd::macros;

// Each test runs inside its own scratch directory, which becomes the working directory, so
// relative names such as "-", "g.json" and "absent.json" resolve there and not in the build tree.
class MacrosInput : public testing::Test {
 protected:
  void SetUp() override {
    // The directory name carries the process id, so concurrent test processes never share files.
    // Tests within one process reuse the name, which works because TearDown removes the directory
    // after each test.
    dir_ = fs::temp_directory_path() / ("jv-macros-" + std::to_string(getpid()));
    fs::create_directories(dir_);
    old_cwd_ = fs::current_path();
    fs::current_path(dir_);
  }
  void TearDown() override {
    // The old working directory is restored before the removal, so the process never keeps a
    // deleted directory as its cwd.
    fs::current_path(old_cwd_);
    fs::remove_all(dir_);
  }
  // Binary mode keeps bytes such as "\xff" exactly as given. The stream also truncates earlier
  // content, so the reused stdin.txt never keeps a previous call's text.
  void write(const fs::path& p, const std::string& text) { std::ofstream(p, std::ios::binary) << text; }

  // Runs `fn` with standard input reading `text`.
  template <typename F>
  auto with_stdin(const std::string& text, F fn) {
    const fs::path file = dir_ / "stdin.txt";
    write(file, text);
    // Redirection works at the descriptor level: open the file, keep a duplicate of fd 0 in saved,
    // point fd 0 at the file, then close the descriptor that is no longer needed.
    const int fd = open(file.c_str(), O_RDONLY);
    const int saved = dup(STDIN_FILENO);
    dup2(fd, STDIN_FILENO);
    close(fd);
    // Restoring in a destructor puts the real standard input back even when fn throws, which the
    // read-failure test relies on; without it, later reads would keep hitting the temp file.
    struct Restore {
      int saved;
      ~Restore() {
        dup2(saved, STDIN_FILENO);
        close(saved);
      }
    } restore{saved};
    return fn();
  }

  fs::path dir_, old_cwd_;
};

// A real file named "-" exists here, so these cases show that stdin wins: "-" followed by slashes
// or "." parts still means stdin, while "./-" names the file.
TEST_F(MacrosInput, DashIsStandardInputComparedAsAPath) {
  write("-", R"({"from": "file"})");
  EXPECT_EQ(with_stdin("piped", [] { return read_input_file("-"); }), "piped");
  EXPECT_EQ(with_stdin("piped", [] { return read_input_file("-/"); }), "piped");
  EXPECT_EQ(with_stdin("piped", [] { return read_input_file("-/."); }), "piped");
  EXPECT_EQ(with_stdin("piped", [] { return read_input_file("-//./"); }), "piped");
  EXPECT_EQ(with_stdin("piped", [] { return read_input_file("./-"); }), R"({"from": "file"})");
}

TEST_F(MacrosInput, ReadFailuresNameWhatWasRead) {
  write("bad.txt", "a\xff");
  write("notjson.json", "{\"a\": 1} x");
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"missing.json", "read missing.json: "},
      {"bad.txt", "read bad.txt: "},
      {"notjson.json", "notjson.json is not JSON: "},
  };
  for (const auto& [path, message] : cases) {
    SCOPED_TRACE(path);
    try {
      read_graph_json(path);
      ADD_FAILURE();
    } catch (const AppError& e) {
      // rfind(message, 0) is 0 only when what() starts with message, so only the prefix that names
      // what was read is fixed; the system's reason after it may vary.
      EXPECT_EQ(std::string(e.what()).rfind(message, 0), 0u) << e.what();
    }
  }
  // Bytes from standard input that are not valid UTF-8 fail with the source called "stdin", not
  // "-".
  try {
    with_stdin("\xff", [] { return read_input_file("-"); });
    ADD_FAILURE();
  } catch (const AppError& e) {
    EXPECT_EQ(std::string(e.what()).rfind("read stdin: ", 0), 0u) << e.what();
  }
  // Any JSON value, blanks around it.
  EXPECT_EQ(with_stdin(" [1] \n", [] { return read_graph_json("-"); }), json::Value::array({1}));
}

TEST_F(MacrosInput, TargetWords) {
  write("g.json", R"({"version": 1, "nodes": []})");
  // The second EditFlags field is the one later tests set to true for a dry run; here it is false
  // in both values.
  const EditFlags no_file{};
  const EditFlags with_file{"g.json", false};

  // Without --file, the first word is the macro name and only the remaining words are returned.
  auto [t1, rest1] = take_macro_or_file(no_file, {"m", "a", "b"});
  EXPECT_EQ(t1.macro, "m");
  EXPECT_FALSE(t1.graph);
  EXPECT_EQ(rest1, (std::vector<std::string>{"a", "b"}));

  // With --file, the graph is read from disk, no macro is taken, and every word is left for the
  // command.
  auto [t2, rest2] = take_macro_or_file(with_file, {"a", "b"});
  EXPECT_FALSE(t2.macro);
  ASSERT_TRUE(t2.graph);
  EXPECT_TRUE(t2.graph->is_object());
  EXPECT_EQ(rest2.size(), 2u);

  // convert-to-var with a macro alone: no node ids.
  EXPECT_TRUE(take_macro_or_file(no_file, {"m"}).second.empty());

  const auto np = split_node_pin_target(no_file, {"m", "n", "p"});
  EXPECT_EQ(np.target.macro, "m");
  EXPECT_EQ(np.node, "n");
  EXPECT_EQ(np.pin, "p");
  const auto name = split_name_target(with_file, {"speed"});
  EXPECT_EQ(name.second, "speed");

  // The lambda turns an unexpected success into the text "no error", so EXPECT_EQ reports it
  // instead of passing silently.
  const auto message = [](auto fn) {
    try {
      fn();
    } catch (const AppError& e) {
      return std::string(e.what());
    }
    return std::string("no error");
  };
  const std::string node_pin = "give MACRO NODE PIN, or NODE PIN alone with --file";
  const std::string name_only = "give MACRO NAME, or NAME alone with --file";
  // A node-pin target takes exactly three words without --file and exactly two with it; both wrong
  // counts share one message.
  EXPECT_EQ(message([&] { split_node_pin_target(with_file, {"m", "n", "p"}); }), node_pin);
  EXPECT_EQ(message([&] { split_node_pin_target(no_file, {"m", "n"}); }), node_pin);
  EXPECT_EQ(message([&] { split_name_target(no_file, {"m"}); }), name_only);
  EXPECT_EQ(message([&] { split_name_target(no_file, {}); }), "name a macro, or give a graph (--file)");
  // A bad file is reported before the count.
  EXPECT_EQ(message([&] { split_node_pin_target(EditFlags{"absent.json", false}, {"n"}); }).rfind("read absent.json", 0), 0u);
}

// The key is trimmed and must not end up empty. The text after the first "=" becomes a JSON value
// when it parses as JSON, surrounding blanks allowed; otherwise it is kept as raw text, untrimmed.
// So "a= x " keeps " x " and "a=b=c" keeps "b=c".
TEST(MacrosConversions, KeyValuePairs) {
  using ops::parse_key_value_arg;
  const std::vector<std::tuple<std::string, std::string, json::Value>> good = {
      {"a=1", "a", json::Value(1)},
      {" a =true", "a", json::Value(true)},
      {"a= \"x\"", "a", json::Value("x")},
      {"a=[1,2]", "a", json::Value::array({1, 2})},
      {"a=x", "a", json::Value("x")},
      {"a= x ", "a", json::Value(" x ")},
      {"a=", "a", json::Value("")},
      {"a=b=c", "a", json::Value("b=c")},
  };
  for (const auto& [arg, key, value] : good) {
    SCOPED_TRACE(arg);
    const auto [k, v] = parse_key_value_arg(arg);
    EXPECT_EQ(k, key);
    EXPECT_EQ(v, value);
  }
  const std::vector<std::pair<std::string, std::string>> bad = {
      {"b", "b: expected key=value"}, {" =1", " =1: empty option name"}};
  for (const auto& [arg, message] : bad) {
    try {
      parse_key_value_arg(arg);
      ADD_FAILURE() << arg;
    } catch (const AppError& e) {
      EXPECT_EQ(std::string(e.what()), message);
    }
  }
}

// A command prints the edited graph only when it edits a given --file without a dry run. A library
// macro target, a listing and tidy all give false.
TEST(MacrosConversions, WhichCommandsPrintTheEditedGraph) {
  const EditFlags file{"g.json", false};
  const EditFlags dry{"g.json", true};
  const std::vector<std::pair<MacrosCommand, bool>> cases = {
      {mc::Bind{{"n", "p"}, "v", {}, file}, true},
      {mc::Bind{{"n", "p"}, "v", {}, dry}, false},
      {mc::Bind{{"m", "n", "p"}, "v", {}, {}}, false},
      {mc::Unbind{{"n", "p"}, file}, true},
      {mc::ConvertToVar{{"n"}, file}, true},
      {mc::Vars{mc::vars::Set{.target = {"x"}, .edit = file}}, true},
      {mc::Vars{mc::vars::Rm{{"x"}, file}}, true},
      {mc::Vars{mc::vars::List{{}, "g.json"}}, false},
      {mc::Tidy{{}, "g.json", {}, false}, false},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(edits_graph_file(cases[i].first), cases[i].second);
  }
  // parse_on_off maps "on" and "off" to booleans and passes an absent value through as absent.
  EXPECT_EQ(parse_on_off(std::string("on")), true);
  EXPECT_EQ(parse_on_off(std::string("off")), false);
  EXPECT_EQ(parse_on_off(std::nullopt), std::nullopt);
}

// A command runs offline when everything it touches is local, as with a given file or a dry-run
// bind. Naming a macro, even alongside a file as in List{"m", "g.json"}, needs a session, and so
// do tidy with a macro, List and Put.
TEST(MacrosConversions, WhichCommandsRunWithoutASession) {
  const EditFlags file{"g.json", false};
  const EditFlags dry{"g.json", true};
  const std::vector<std::pair<MacrosCommand, bool>> cases = {
      {mc::Nodes{}, true},
      {mc::Validate{"g.json"}, true},
      {mc::Bind{{"n", "p"}, "v", {}, dry}, true},
      {mc::Bind{{"m", "n", "p"}, "v", {}, {}}, false},  // a library macro
      {mc::Unbind{{"n", "p"}, file}, true},
      {mc::ConvertToVar{{"n"}, file}, true},
      {mc::Vars{mc::vars::Set{.target = {"x"}, .edit = file}}, true},
      {mc::Vars{mc::vars::Rm{{"m", "x"}, {}}}, false},
      {mc::Vars{mc::vars::List{{}, "g.json"}}, true},
      {mc::Vars{mc::vars::List{"m", {}}}, false},
      {mc::Vars{mc::vars::List{"m", "g.json"}}, false},
      {mc::Tidy{{}, "g.json", {}, false}, true},
      {mc::Tidy{"m", {}, {}, true}, false},
      {mc::List{}, false},
      {mc::Put{.script = "m", .file = "g.json"}, false},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(runs_offline(cases[i].first), cases[i].second);
  }
}

}  // namespace
}  // namespace jorvanteli::cli
