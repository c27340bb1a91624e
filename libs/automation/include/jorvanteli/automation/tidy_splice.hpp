#pragma once
// Writing new node positions into a graph's JSON text without touching any
// other byte: the text is scanned with byte offsets, and only the "pos"
// members of moved nodes are replaced (or inserted).
#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace jorvanteli::automation {

// The scanner's failure: the message alone ("expected '}' at byte 12").
struct ScanError {
  std::string message;
};

// A forward scanner over JSON text. It checks the structure of containers
// and strings but not the spelling of scalars (tru, 1e and -- pass), and
// works without recursion. Every operation skips leading whitespace
// (space, tab, line feed, carriage return) and throws ScanError.
class JsonScanner {
 public:
  explicit JsonScanner(std::string_view text) : text_(text) {}

  std::size_t offset() const { return pos_; }
  bool at_end() const { return pos_ >= text_.size(); }
  void skip_whitespace();
  // The next byte after whitespace, or -1 at the end.
  int peek();
  // Consumes `b` after whitespace or fails with "expected 'b' at byte N".
  void expect(char b);
  // One string token, decoded; the view lives until the next scan. Fails
  // with "expected a string at byte N", "unterminated string" or the JSON
  // reader's message for the token.
  std::string_view scan_json_string();
  // One value of any kind; its [start, end) offsets.
  std::pair<std::size_t, std::size_t> skip_json_value();

 private:
  // The decoded text of the token text_[open..close].
  std::string_view decode_string(std::size_t open, std::size_t close);
  [[noreturn]] void fail(std::string message) const;

  std::string_view text_;
  std::size_t pos_ = 0;
  std::string decoded_;  // a token's text when it has escapes
};

struct PositionMove {
  std::string id;
  double x = 0;
  double y = 0;
};

struct SpliceResult {
  std::string text;
  std::size_t edits = 0;  // node objects whose "pos" was replaced or inserted
};

// The text with the "pos" member of every node object named by a move
// rewritten as {"x":X,"y":Y} (or inserted after its last member), unless it
// already holds those numbers. A later move of an id wins. Fails with the
// scanner's message, or when a move is not finite.
std::variant<SpliceResult, std::string> splice_positions(std::string_view text, const std::vector<PositionMove>& moves);

}  // namespace jorvanteli::automation
