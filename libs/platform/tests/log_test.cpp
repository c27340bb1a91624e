/*
 * Tests the log module. set_filter parses a comma-separated spec of levels and target=level
 * directives, enabled answers for a level and a target, and install_logger reads JORVANTELI_LOG.
 * write and the log:: helpers print one timestamped line per event to stderr. The filter is shared
 * process-wide state, so each test sets it first, and stderr is captured through gtest and split
 * into lines.
 */
#include "jorvanteli/platform/log.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <regex>
#include <sstream>
#include <thread>
#include <vector>

namespace jorvanteli::log {
namespace {

using testing::internal::CaptureStderr;
using testing::internal::GetCapturedStderr;

// A trailing newline adds no empty entry, so the line count equals the event count.
std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

// Which of a fixed set of events each filter lets through.
TEST(LogFilter, DirectivesLevelsAndLongestTarget) {
  struct Event {
    Level level;
    const char* target;
  };
  const Event events[] = {
      {Level::Info, "jorvanteli_cli::store"},       // 0
      {Level::Warn, "jorvanteli_cli::store"},       // 1
      {Level::Debug, "jorvanteli_cli::update"},     // 2
      {Level::Warn, "jorvanteli_cli::update"},      // 3
      {Level::Error, "hullbase_stream::session"},   // 4
      {Level::Trace, "jorvanteli_cli::session"},    // 5
      {Level::Debug, "jorvanteli_client::x"},       // 6
      {Level::Debug, "jorvanteli_cli"},             // 7
  };
  struct Case {
    const char* spec;
    bool parses;
    const char* passing;  // indexes of the events that pass
  };
  const Case cases[] = {
      {"warn", true, "1 3 4"},
      {"debug", true, "0 1 2 3 4 6 7"},
      {"jorvanteli_cli::update=debug", true, "2 3"},
      {"warn,", true, "1 3 4"},
      {",,warn,,", true, "1 3 4"},
      {" info , hullbase_stream = off ", true, "0 1 3"},
      {"error,jorvanteli_cli=debug,jorvanteli_cli::store=error", true, "2 3 4 7"},
      {"jorvanteli_cli", true, "0 1 2 3 5 7"},  // a target alone: every level
      {"TRACE,jorvanteli_cli::session=Off", true, "0 1 2 3 4 6 7"},
      {"info,debug", true, "0 1 2 3 4 6 7"},  // the later directive for a target wins
      {"off", true, ""},
      {"", true, ""},
      {",", true, ""},
      {"debug,jorvanteli_cli::store=verbose", false, "1 3 4"},
      {"=debug", false, "1 3 4"},
      {"jorvanteli_cli=", false, "1 3 4"},
      {"a=b=c", false, "1 3 4"},
      {"[span]=debug", false, "1 3 4"},
      {"jorvanteli cli", false, "1 3 4"},
  };
  // The cases share one global filter and run in order. Each spec that fails to parse passes
  // exactly what "warn" passes, even right after the empty filter.
  for (const auto& c : cases) {
    EXPECT_EQ(set_filter(c.spec), c.parses) << c.spec;
    std::string got;
    for (std::size_t i = 0; i < std::size(events); ++i)
      if (enabled(events[i].level, events[i].target)) got += (got.empty() ? "" : " ") + std::to_string(i);
    EXPECT_EQ(got, c.passing) << "JORVANTELI_LOG=\"" << c.spec << "\"";
  }
}

TEST(LogFilter, InstallReadsTheEnvironment) {
  struct Case {
    const char* value;  // nullptr: unset
    bool debug_passes, warn_passes;
  };
  const Case cases[] = {
      {nullptr, false, true},
      {"debug", true, true},
      {"", false, false},
      {"debug,\xff", false, true},       // not valid UTF-8
      {"debug,\xed\xa0\x80", false, true},  // an encoded surrogate
      {"debug,x=loud", false, true},
  };
  for (const auto& c : cases) {
    if (c.value)
      ::setenv("JORVANTELI_LOG", c.value, 1);
    else
      ::unsetenv("JORVANTELI_LOG");
    // Each install reads the variable again. Unset gives the warn result, empty turns everything
    // off, and an invalid or non-UTF-8 value falls back to the warn result.
    install_logger();
    EXPECT_EQ(enabled(Level::Debug, "jorvanteli_cli::store"), c.debug_passes) << (c.value ? c.value : "unset");
    EXPECT_EQ(enabled(Level::Warn, "jorvanteli_cli::store"), c.warn_passes) << (c.value ? c.value : "unset");
  }
  ::unsetenv("JORVANTELI_LOG");
}

TEST(LogLine, FormatFieldsAndEscapes) {
  set_filter("trace");
  CaptureStderr();
  write(Level::Info, "jorvanteli_cli::store", "saved", {{"path", "/tmp/a b"}, {"n", "2"}});
  log::warn("t", "two\nlines\r and \x1b[31mred\x1b[0m {}", "\xc2\x9b!");
  log::error("t", "{}", 42);
  log::debug("t", "d");
  log::trace("t", "t");
  auto out = lines(GetCapturedStderr());
  ASSERT_EQ(out.size(), 5u);
  // Each line starts with a UTC timestamp to microseconds, then "Z" and a space. The group
  // captures everything after that.
  const std::regex stamp(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{6}Z (.*))");
  std::vector<std::string> rest;
  for (const auto& l : out) {
    std::smatch m;
    ASSERT_TRUE(std::regex_match(l, m, stamp)) << l;
    rest.push_back(m[1]);
  }
  // Levels are right-aligned to five characters, hence the leading space before INFO and WARN.
  // Fields follow the message as key=value pairs separated by spaces.
  EXPECT_EQ(rest[0], " INFO jorvanteli_cli::store: saved path=/tmp/a b n=2");
  // Controls are escaped both in the format text and in the argument, so the event stays on one
  // line.
  EXPECT_EQ(rest[1], " WARN t: two\\nlines\\r and \\x1b[31mred\\x1b[0m \\u{9b}!");
  EXPECT_EQ(rest[2], "ERROR t: 42");
  EXPECT_EQ(rest[3], "DEBUG t: d");
  EXPECT_EQ(rest[4], "TRACE t: t");
}

TEST(LogLine, FilteredEventsWriteNothingAndFormatNothing) {
  set_filter("warn");
  CaptureStderr();
  log::info("t", "{}", "hidden");
  write(Level::Debug, "t", "hidden", {{"error", "x"}});
  EXPECT_EQ(GetCapturedStderr(), "");
}

TEST(LogLine, ConcurrentEventsStayWholeLines) {
  set_filter("info");
  const std::string payload(3000, 'x');  // beyond one atomic pipe write when combined
  CaptureStderr();
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t)
    threads.emplace_back([&, t] {
      for (int i = 0; i < 50; ++i) log::info("jorvanteli_cli::session", "thread {} event {} {}", t, i, payload);
    });
  for (auto& th : threads) th.join();
  auto out = lines(GetCapturedStderr());
  // 8 threads times 50 events gives 400 lines. A torn write would show up as extra or malformed
  // lines.
  ASSERT_EQ(out.size(), 400u);
  // Each line must be one whole event, with all 3000 x characters and nothing from another thread.
  const std::regex line(R"(\S+Z  INFO jorvanteli_cli::session: thread \d event \d+ x{3000})");
  for (const auto& l : out) ASSERT_TRUE(std::regex_match(l, line)) << l.substr(0, 120);
}

}  // namespace
}  // namespace jorvanteli::log
