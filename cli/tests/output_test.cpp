/*
 * Checks the terminal output helpers. render_table and render_fields align columns by characters
 * shown rather than bytes, escape control characters and trim trailing blanks; make_output encodes
 * a record into the JSON answer. The printers are run with file descriptor 1 pointed at a pipe, at
 * /dev/full or at a pipe with no reader. Text printers throw io_error when a write fails;
 * write_stdout returns the error code instead.
 */
#include "output.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <csignal>

#include <cstdio>
#include <string>
#include <vector>

namespace {

namespace cli = jorvanteli::cli;
namespace json = jorvanteli::json;

TEST(Output, Tables) {
  struct Case {
    std::vector<std::string_view> headers;
    std::vector<std::vector<std::string>> rows;
    std::string want;
  };
  const Case cases[] = {
      // No rows: the empty text alone.
      {{"ID", "NAME"}, {}, "No phones."},
      // Widths from the widest cell; the last column and empty trailing cells leave no blanks.
      {{"NAME", "ID"}, {{"a", "1"}, {"bb", "22"}}, "NAME  ID\na     1\nbb    22"},
      {{"ID", "NAME", "STATE"}, {{"p1", "", ""}, {"p2", "web", "running"}}, "ID  NAME  STATE\np1\np2  web   running"},
      // A middle cell ending in blanks keeps them.
      {{"A", "B"}, {{"x  ", "y"}}, "A    B\nx    y"},
      // Widths count characters, not bytes.
      {{"NAME", "ID"}, {{"\xE4\xB8\xAD\xE6\x96\x87\xE5\xAD\x97", "1"}}, "NAME  ID\n\xE4\xB8\xAD\xE6\x96\x87\xE5\xAD\x97   1"},
      // Extra cells print after two blanks each and change no width; short rows end early.
      {{"A", "B"}, {{"1", "2", "extra", "more"}, {"3"}}, "A  B\n1  2  extra  more\n3"},
      // Trailing Unicode white space is trimmed too.
      {{"A", "B"}, {{"1", "\xE3\x80\x80"}}, "A  B\n1"},
      // Control characters show escaped, and count as shown.
      {{"NAME", "ID"}, {{"a\x1b[2J\nb", "1"}, {"c", "2"}}, "NAME         ID\na\\x1b[2J\\nb  1\nc            2"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(cli::render_table(c.headers, c.rows, "No phones."), c.want);
  }
}

TEST(Output, FieldsAndDash) {
  // Labels are padded to the widest label plus two blanks; an empty value still keeps the padding
  // ("NOTE  "), and "été" counts as three characters.
  EXPECT_EQ(cli::render_fields({}), "");
  EXPECT_EQ(cli::render_fields({{"ID", "p1"}, {"NAME", "web"}, {"NOTE", ""}}), "ID    p1\nNAME  web\nNOTE  ");
  EXPECT_EQ(cli::render_fields({{"\xC3\xA9t\xC3\xA9", "1"}, {"ab", "2"}}), "\xC3\xA9t\xC3\xA9  1\nab   2");
  EXPECT_EQ(cli::render_fields({{"name", "x\ry\x07"}}), "name  x\\ry\\x07");
  // An absent or empty value becomes "-", but blanks count as text.
  EXPECT_EQ(cli::text_or_dash(std::optional<std::string>()), "-");
  EXPECT_EQ(cli::text_or_dash(std::optional<std::string>("")), "-");
  EXPECT_EQ(cli::text_or_dash(std::optional<std::string>("  ")), "  ");
  EXPECT_EQ(cli::text_or_dash("x"), "x");
}

struct Answer {
  std::string id;
  std::optional<json::JsonText> graph;
};

// Describes Answer's JSON members, with id required and graph optional; built once as a
// function-local static.
const json::Record<Answer>& json_record(const Answer*) {
  static const json::Record<Answer> r("Answer", {json::required<&Answer::id>("id"), json::field<&Answer::graph>("graph")});
  return r;
}

TEST(Output, MakeOutput) {
  // The JsonText graph is embedded as parsed JSON, so its keys come out sorted.
  cli::CommandOutput out = cli::make_output("Saved.", Answer{"s", json::JsonText{"{\"b\":1,\"a\":[]}"}});
  EXPECT_EQ(out.text, "Saved.");
  EXPECT_FALSE(out.png);
  EXPECT_EQ(json::to_string(out.json), R"({"graph":{"a":[],"b":1},"id":"s"})");
  try {
    cli::make_output("Saved.", Answer{"s", json::JsonText{"{"}});
    FAIL();
  } catch (const cli::AppError& e) {
    EXPECT_EQ(cli::error_code(e), "decode_failed");
    // A broken JsonText surfaces as decode_failed, with the encoding step named inside the
    // message.
    EXPECT_EQ(e.message(), "decode: encode answer: EOF while parsing an object at line 1 column 1");
  }
}

// Runs `print` with standard output sent into a pipe; answers what arrived.
template <typename F>
std::string capture(F print) {
  // Flushes before redirecting, so earlier buffered output does not end up in the pipe.
  std::fflush(stdout);
  int fds[2];
  EXPECT_EQ(pipe(fds), 0);
  int saved = dup(1);
  dup2(fds[1], 1);
  // Closing the original write end leaves fd 1 as its only holder, so restoring fd 1 lets the read
  // loop reach end of file.
  close(fds[1]);
  print();
  std::fflush(stdout);
  dup2(saved, 1);
  close(saved);
  std::string got;
  char buf[4096];
  ssize_t n;
  while ((n = read(fds[0], buf, sizeof buf)) > 0) got.append(buf, static_cast<std::size_t>(n));
  close(fds[0]);
  return got;
}

TEST(Output, Printers) {
  json::Value v = json::parse(R"({"b": 1, "a": [], "c": {"d": "\u00e9"}})");
  // Pretty JSON uses sorted keys and two-space indents, writes é as raw UTF-8, and ends with a
  // newline.
  EXPECT_EQ(capture([&] { cli::print_json(v); }),
            "{\n  \"a\": [],\n  \"b\": 1,\n  \"c\": {\n    \"d\": \"\xC3\xA9\"\n  }\n}\n");
  EXPECT_EQ(capture([] { cli::print_line(cli::render_fields({})); }), "\n");
  cli::CommandOutput out{"text", std::nullopt, json::Value::object({{"k", true}})};
  // The flag picks between the text and the pretty JSON.
  EXPECT_EQ(capture([&] { cli::emit_output(out, false); }), "text\n");
  EXPECT_EQ(capture([&] { cli::emit_output(out, true); }), "{\n  \"k\": true\n}\n");
  // Nine bytes including a NUL pass through unchanged; an empty error code means success.
  const std::string png("\x89PNG\r\n\x1a\n\0", 9);
  EXPECT_EQ(capture([&] { EXPECT_FALSE(cli::write_stdout(png)); }), png);
}

TEST(Output, AFullDiskFailsThePrintedAnswer) {
  std::fflush(stdout);
  // Every write to /dev/full fails with ENOSPC.
  const int full = open("/dev/full", O_WRONLY);
  ASSERT_GE(full, 0);
  const int saved = dup(1);
  dup2(full, 1);
  close(full);
  std::vector<std::string> failures;
  const auto failure_of = [&](auto print) {
    try {
      print();
      failures.emplace_back("none");
    } catch (const cli::AppError& e) {
      failures.emplace_back(std::string(cli::error_code(e)) + " " + e.what());
    }
  };
  failure_of([] { cli::print_line("lost"); });
  failure_of([] { cli::print_json(json::Value::array({1})); });
  failure_of([] { cli::print_raw("{}"); });
  const std::error_code picture = cli::write_stdout("\x89PNG");
  // Restores stdout before asserting, so test failures still reach the terminal.
  dup2(saved, 1);
  close(saved);
  const std::string want = "io_error write stdout: No space left on device";
  EXPECT_EQ(failures, (std::vector<std::string>{want, want, want}));
  EXPECT_EQ(picture, std::errc::no_space_on_device);
}

TEST(Output, ClosedPipeIsIgnored) {
  std::fflush(stdout);
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  close(fds[0]);
  int saved = dup(1);
  dup2(fds[1], 1);
  close(fds[1]);
  // Ignoring SIGPIPE makes writes fail with EPIPE instead of ending the process; the two text
  // printers must return without throwing.
  auto old = signal(SIGPIPE, SIG_IGN);
  cli::print_line("nobody reads this");
  cli::print_json(json::Value::array({1, 2}));
  // A picture whose bytes are lost is a failure to report.
  EXPECT_EQ(cli::write_stdout(std::string("\x89PNG\r\n", 6)), std::errc::broken_pipe);
  signal(SIGPIPE, old);
  dup2(saved, 1);
  close(saved);
}

}  // namespace
