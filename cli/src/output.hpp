#pragma once
// What commands answer (CommandOutput), how it reaches standard output, and
// the text renderers of human output: column tables, label/value blocks.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "error.hpp"
#include "jorvanteli/json/record.hpp"
#include "jorvanteli/json/value.hpp"

namespace jorvanteli::cli {

struct CommandOutput {
  std::string text;                // the human rendering; print_line adds the final line feed
  std::optional<std::string> png;  // a PNG picture (screen commands only)
  json::Value json;                // the machine answer (--json, MCP)
};

// The output of a command: its text and its answer as a JSON value. An
// answer that cannot be turned into JSON fails with the Decode error
// "encode answer: {}".
template <typename T>
CommandOutput make_output(std::string text, const T& answer) {
  json::Value value;
  try {
    value = json::to_value(answer);
  } catch (const json::DecodeError& e) {
    throw AppError::decode("encode answer: " + std::string(e.what()));
  }
  return CommandOutput{std::move(text), std::nullopt, std::move(value)};
}

// Standard output. Every write takes the one process-wide lock and is
// flushed. A failed write throws AppError io "write stdout", except a closed
// pipe (the reader has gone, as with `| head`), which is quiet.
void print_line(std::string_view text);
// One pretty JSON document (two-space indent, sorted keys) and a line feed.
void print_json(const json::Value& value);
// Bytes as they are (a PNG picture, a file's text), no line feed added.
void print_raw(std::string_view bytes);
// Bytes as they are, under the same lock, flushed; every failed write or
// flush, a closed pipe included, is answered (the error). For output whose
// loss is always a failure (a picture written to standard output, the MCP
// server's answers).
std::error_code write_stdout(std::string_view bytes);
// The output's JSON with `json`, else its text.
void emit_output(const CommandOutput& output, bool json);

// A table: upper-case headers, each column as wide as its widest cell in
// characters, two blanks between columns, no trailing blanks, no final
// line feed. No rows: `empty` alone. Cells are shown with their control
// characters escaped (platform::escape_controls) and measured that way.
std::string render_table(const std::vector<std::string_view>& headers,
                         const std::vector<std::vector<std::string>>& rows, std::string_view empty);
// Appends one line of a table (used by render_table).
void render_table_row(const std::vector<std::size_t>& widths, std::string& out, const std::vector<std::string>& cells);
// Label/value lines: labels padded to the widest, two blanks, the value
// with its control characters escaped.
std::string render_fields(const std::vector<std::pair<std::string_view, std::string>>& fields);
// The text, or "-" when it is absent or empty.
std::string text_or_dash(const std::optional<std::string>& text);

}  // namespace jorvanteli::cli
