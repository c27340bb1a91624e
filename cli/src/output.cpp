/*
 * Puts command answers on standard output and renders the human tables and field blocks. Every
 * write goes through write_locked under one process-wide mutex and is flushed. print_line and
 * print_raw turn any failure other than a broken pipe into an AppError, while write_stdout returns
 * the failure instead. render_table measures columns by the escaped text, and render_table_row
 * pads and escapes each cell the same way, so the columns line up.
 */
#include "output.hpp"

#include <cerrno>
#include <cstdio>
#include <mutex>

#include "jorvanteli/json/writer.hpp"
#include "jorvanteli/platform/control_escape.hpp"
#include "jorvanteli/platform/unicode.hpp"

namespace jorvanteli::cli {

namespace {

std::mutex& stdout_lock() {
  // One mutex for the whole process, built on first use and shared by every write below.
  static std::mutex m;
  return m;
}

// Writes and flushes under the lock; answers the first failure.
std::error_code write_locked(std::string_view bytes, bool line_feed) {
  std::lock_guard<std::mutex> lock(stdout_lock());
  std::error_code failure;
  // Only the first failure is kept, with errno read at the moment it is noted.
  auto note = [&failure] {
    if (!failure) failure = std::error_code(errno ? errno : EIO, std::generic_category());
  };
  // errno is cleared so that a failure which leaves it unset is reported as EIO rather than as a
  // stale error.
  errno = 0;
  if (!bytes.empty() && std::fwrite(bytes.data(), 1, bytes.size(), stdout) != bytes.size()) note();
  if (line_feed && std::fputc('\n', stdout) == EOF) note();
  // The flush runs even after a failed write.
  if (std::fflush(stdout) != 0) note();
  // Clears the stream's sticky error and end-of-file flags so the next write starts fresh.
  std::clearerr(stdout);
  return failure;
}

// A printed answer that did not arrive fails the command, unless nobody is
// reading any more (a closed pipe, as with `| head`).
void check_printed(std::error_code failure) {
  if (failure && failure != std::errc::broken_pipe) throw AppError::io("write stdout", failure);
}

}  // namespace

std::error_code write_stdout(std::string_view bytes) { return write_locked(bytes, false); }

void print_line(std::string_view text) { check_printed(write_locked(text, true)); }

void print_raw(std::string_view bytes) { check_printed(write_locked(bytes, false)); }

void print_json(const json::Value& value) {
  std::string doc;
  doc.reserve(128);
  json::write_value(doc, value, json::Style::Pretty);
  print_line(doc);
}

void emit_output(const CommandOutput& output, bool json) {
  if (json) {
    print_json(output.json);
  } else {
    print_line(output.text);
  }
}

void render_table_row(const std::vector<std::size_t>& widths, std::string& out, const std::vector<std::string>& cells) {
  std::string line;
  for (std::size_t i = 0; i < cells.size(); ++i) {
    if (i > 0) line += "  ";
    const std::size_t start = line.size();
    platform::append_escaped_controls(line, cells[i]);
    // Cells beyond the known widths are not padded.
    const std::size_t width = i < widths.size() ? widths[i] : 0;
    const std::size_t chars = platform::char_count(std::string_view(line).substr(start));
    if (chars < width) line.append(width - chars, ' ');
  }
  // Trimming the line's end drops the padding of the last column, along with any white space
  // ending the last cell.
  out += platform::trim_end_white_space(line);
  out += '\n';
}

std::string render_table(const std::vector<std::string_view>& headers,
                         const std::vector<std::vector<std::string>>& rows, std::string_view empty) {
  if (rows.empty()) return std::string(empty);
  // Cells are measured as they will be shown: with their control characters
  // escaped, so that text from the service can neither drive the terminal nor
  // break a row.
  std::vector<std::size_t> widths;
  widths.reserve(headers.size());
  for (std::string_view h : headers) widths.push_back(platform::char_count(h));
  for (const auto& row : rows) {
    // Cells beyond the header count never widen a column.
    for (std::size_t i = 0; i < row.size() && i < widths.size(); ++i) {
      // Escaping here is done only when needed; the cell is escaped again when its row is drawn.
      const std::size_t chars = platform::has_controls(row[i])
                                    ? platform::char_count(platform::escape_controls(row[i]))
                                    : platform::char_count(row[i]);
      widths[i] = std::max(widths[i], chars);
    }
  }
  std::string out;
  render_table_row(widths, out, std::vector<std::string>(headers.begin(), headers.end()));
  for (const auto& row : rows) render_table_row(widths, out, row);
  // Removes the line feed of the last row, which is always there because rows is not empty.
  out.pop_back();  // the last line feed
  return out;
}

std::string render_fields(const std::vector<std::pair<std::string_view, std::string>>& fields) {
  std::size_t width = 0;
  for (const auto& [label, value] : fields) width = std::max(width, platform::char_count(label));
  std::string out;
  for (std::size_t i = 0; i < fields.size(); ++i) {
    const auto& [label, value] = fields[i];
    if (i > 0) out += '\n';
    out += label;
    // With the labels package and pay here the width is 8, so price gets three blanks of padding,
    // then the two separating ones.
    out.append(width - platform::char_count(label), ' ');
    out += "  ";
    platform::append_escaped_controls(out, value);
  }
  return out;
}

std::string text_or_dash(const std::optional<std::string>& text) {
  // An empty string counts as absent.
  return text && !text->empty() ? *text : std::string("-");
}

}  // namespace jorvanteli::cli
