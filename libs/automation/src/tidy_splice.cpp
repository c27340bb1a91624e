/*
 * Rewrites the "pos" members of chosen nodes in a graph's JSON text, keeping every other byte as
 * it was. JsonScanner walks the text forward without building values, yielding member names and
 * value spans. splice_positions walks the root object, splice_nodes the top-level "nodes" array
 * and splice_node each node, and each node whose string "id" has a move adds at most one Edit.
 * Edits arrive in text order and never overlap, so the output is stitched together in one pass.
 */
#include "jorvanteli/automation/tidy_splice.hpp"

#include <algorithm>
#include <cmath>
#include <optional>
#include <unordered_map>

#include "jorvanteli/automation/js_text.hpp"
#include "jorvanteli/automation/layout_model.hpp"
#include "jorvanteli/json/error.hpp"
#include "jorvanteli/json/utf8.hpp"
#include "jorvanteli/json/value.hpp"

namespace jorvanteli::automation {

namespace {

bool is_ws(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

std::string expected_at(char b, std::size_t at) {
  std::string m = "expected '";
  m += b;
  m += "' at byte ";
  m += std::to_string(at);
  return m;
}

}  // namespace

// Each scan fault is a ScanError, which splice_positions turns into its error string.
void JsonScanner::fail(std::string message) const { throw ScanError{std::move(message)}; }

void JsonScanner::skip_whitespace() {
  while (pos_ < text_.size() && is_ws(text_[pos_])) ++pos_;
}

// Consumes whitespace, then gives the next byte as 0..255 without consuming it, or -1 at the end.
int JsonScanner::peek() {
  skip_whitespace();
  return at_end() ? -1 : static_cast<unsigned char>(text_[pos_]);
}

void JsonScanner::expect(char b) {
  skip_whitespace();
  if (at_end() || text_[pos_] != b) fail(expected_at(b, pos_));
  ++pos_;
}

// A body with no backslash, no byte below 0x20 and valid UTF-8 is returned as a view into the
// text. Otherwise json::parse decodes the whole quoted token into decoded_ and the view points
// there, valid only until the next decode, so callers compare or copy it before scanning on.
std::string_view JsonScanner::decode_string(std::size_t open, std::size_t close) {
  const std::string_view body = text_.substr(open + 1, close - open - 1);
  bool plain = true;
  for (const char c : body) {
    if (c == '\\' || static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) >= 0x80) {
      plain = false;
      break;
    }
  }
  if (plain || (body.find('\\') == body.npos && json::is_valid_utf8(body) &&
                std::none_of(body.begin(), body.end(), [](char c) { return static_cast<unsigned char>(c) < 0x20; })))
    return body;
  try {
    const json::Value v = json::parse(text_.substr(open, close - open + 1));
    decoded_ = *v.as_string();
  } catch (const json::DecodeError& e) {
    fail(e.what());
  }
  return decoded_;
}

std::string_view JsonScanner::scan_json_string() {
  skip_whitespace();
  if (at_end() || text_[pos_] != '"') fail("expected a string at byte " + std::to_string(pos_));
  const std::size_t open = pos_;
  std::size_t i = open + 1;
  while (true) {
    if (i >= text_.size()) fail("unterminated string");
    const char c = text_[i];
    // A backslash skips the byte after it, so an escaped quote does not end the string; running
    // past the end is caught on the next turn.
    if (c == '\\') {
      i += 2;
    } else if (c == '"') {
      break;
    } else {
      ++i;
    }
  }
  pos_ = i + 1;
  return decode_string(open, i);
}

// Skips one value of any depth without recursion and gives its span [start, end). open holds the
// kinds of the entered containers; after a '{' or a ',' inside an object the key and ':' are
// consumed first, so each turn starts at a value. For [1,{"a":2}] the turns read 1 and 2, then '}'
// and ']' close, and the span covers all 11 bytes.
std::pair<std::size_t, std::size_t> JsonScanner::skip_json_value() {
  skip_whitespace();
  if (at_end()) fail("unexpected end");
  const std::size_t start = pos_;
  // The open containers, innermost last: '[' or '{'.
  std::string open;
  while (true) {
    // At the first byte of a value (whitespace skipped, not at the end).
    const char c = text_[pos_];
    bool done_value = true;
    if (c == '"') {
      scan_json_string();
    } else if (c == '[' || c == '{') {
      ++pos_;
      const char close = c == '[' ? ']' : '}';
      // An empty container is a whole value, so nothing is pushed.
      if (peek() == close) {
        ++pos_;
      } else {
        open.push_back(c);
        if (c == '{') {
          scan_json_string();
          expect(':');
        }
        done_value = false;
      }
    } else {
      // Other scalars are the run of bytes up to whitespace, a comma or a closing bracket, and
      // their content is not read. An empty run, as at the ']' of [1,], fails.
      const std::size_t from = pos_;
      while (pos_ < text_.size()) {
        const char s = text_[pos_];
        if (is_ws(s) || s == ',' || s == ']' || s == '}') break;
        ++pos_;
      }
      if (pos_ == from) fail("unexpected byte " + std::to_string(pos_));
    }
    // After a value: close every container that ends here.
    while (done_value && !open.empty()) {
      if (peek() == ',') {
        ++pos_;
        if (open.back() == '{') {
          scan_json_string();
          expect(':');
        }
        done_value = false;
        break;
      }
      expect(open.back() == '[' ? ']' : '}');
      open.pop_back();
    }
    if (done_value) return {start, pos_};
    skip_whitespace();
    if (at_end()) fail("unexpected end");
  }
}

namespace {

// One edit: the text [start, end) gives way to replacements[from, to).
struct Edit {
  std::size_t from, to;
  std::size_t start, end;
};

// add writes prefix and then a {"x":..,"y":..} object into the shared buffer, and records that
// slice together with the span of the text it replaces.
struct Edits {
  std::vector<Edit> list;
  std::string replacements;  // every new text, one after another

  void add(std::size_t start, std::size_t end, std::string_view prefix, const LayoutPoint& p) {
    const std::size_t from = replacements.size();
    replacements += prefix;
    replacements += "{\"x\":";
    append_js_number(replacements, p.x);
    replacements += ",\"y\":";
    append_js_number(replacements, p.y);
    replacements += '}';
    list.push_back({from, replacements.size(), start, end});
  }
};

using Moves = std::unordered_map<std::string_view, LayoutPoint>;

// The value a span holds, or none when it does not read.
std::optional<json::Value> read_span(std::string_view span) {
  try {
    return json::parse(span);
  } catch (const json::DecodeError&) {
    return std::nullopt;
  }
}

// A member value that is a string, decoded; none for any other value.
std::optional<std::string> string_value(std::string_view span) {
  // An id that is not a string, such as a number, gives nullopt, so that node is never moved.
  if (span.empty() || span.front() != '"') return std::nullopt;
  JsonScanner token(span);  // a whole token, already checked
  return std::string(token.scan_json_string());
}

// A repeated key keeps its last value. A node whose position already reads as the target x and y
// gets no edit, and a "pos" of any other shape is replaced whole. A node without "pos" gets
// ,"pos":{...} inserted right after its last value, before any whitespace and the '}'.
void splice_node(JsonScanner& s, std::string_view text, const Moves& moves, Edits& edits) {
  s.expect('{');
  if (s.peek() == '}') {
    s.expect('}');
    return;
  }
  std::optional<std::string> id;
  std::optional<std::pair<std::size_t, std::size_t>> pos;
  std::size_t last_end = 0;
  while (true) {
    const std::string_view key = s.scan_json_string();
    const bool is_pos = key == "pos", is_id = key == "id";
    s.expect(':');
    const auto span = s.skip_json_value();
    last_end = span.second;
    if (is_pos) {
      pos = span;
    } else if (is_id) {
      id = string_value(text.substr(span.first, span.second - span.first));
    }
    if (s.peek() == ',') {
      s.expect(',');
      continue;
    }
    s.expect('}');
    break;
  }
  if (!id || moves.empty()) return;
  const auto move = moves.find(*id);
  if (move == moves.end()) return;
  const LayoutPoint& to = move->second;
  if (pos) {
    const auto v = read_span(text.substr(pos->first, pos->second - pos->first));
    const auto xy = v ? read_pos_xy(*v) : std::nullopt;
    if (xy && xy->x == to.x && xy->y == to.y) return;
    edits.add(pos->first, pos->second, "", to);
  } else {
    edits.add(last_end, last_end, ",\"pos\":", to);
  }
}

void splice_nodes(JsonScanner& s, std::string_view text, const Moves& moves, Edits& edits) {
  s.expect('[');
  if (s.peek() == ']') {
    s.expect(']');
    return;
  }
  while (true) {
    if (s.peek() == '{') {
      splice_node(s, text, moves, edits);
    } else {
      s.skip_json_value();
    }
    if (s.peek() == ',') {
      s.expect(',');
      continue;
    }
    s.expect(']');
    return;
  }
}

}  // namespace

// A later move for an id replaces an earlier one, and only the kept move is checked: for node a,
// NaN followed by 1,2 passes, while 1,2 followed by NaN fails. Every root member named "nodes"
// whose value is an array is spliced.
std::variant<SpliceResult, std::string> splice_positions(std::string_view text, const std::vector<PositionMove>& moves) {
  Moves by_id;
  by_id.reserve(moves.size());
  for (const PositionMove& m : moves) by_id.insert_or_assign(m.id, LayoutPoint{m.x, m.y});
  for (const auto& [id, to] : by_id) {
    if (!std::isfinite(to.x) || !std::isfinite(to.y))
      return "the new position of node " + std::string(id) + " is not a finite number";
  }
  Edits edits;
  JsonScanner s(text);
  try {
    s.expect('{');
    if (s.peek() == '}') {
      s.expect('}');
    } else {
      while (true) {
        const bool nodes = s.scan_json_string() == "nodes";
        s.expect(':');
        if (nodes && s.peek() == '[') {
          splice_nodes(s, text, by_id, edits);
        } else {
          s.skip_json_value();
        }
        if (s.peek() == ',') {
          s.expect(',');
          continue;
        }
        s.expect('}');
        break;
      }
    }
    s.skip_whitespace();
    if (!s.at_end()) return std::string("trailing characters after the graph");
  } catch (const ScanError& e) {
    return e.message;
  }
  // The reserve is an upper bound, since each edit removes its span and adds its slice.
  SpliceResult result;
  result.edits = edits.list.size();
  result.text.reserve(text.size() + edits.replacements.size());
  std::size_t at = 0;
  const std::string_view replacements = edits.replacements;
  for (const Edit& e : edits.list) {
    result.text.append(text.substr(at, e.start - at));
    result.text.append(replacements.substr(e.from, e.to - e.from));
    at = e.end;
  }
  result.text.append(text.substr(at));
  return result;
}

}  // namespace jorvanteli::automation
