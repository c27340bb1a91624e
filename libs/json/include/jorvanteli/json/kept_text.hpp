#pragma once
// Kept JSON text: a JSON value that a record carries without interpreting
// it, held as canonical compact text (no whitespace, object keys in
// ascending byte order, a repeated key's last value, integers as written,
// other numbers in the shortest float form, minimal string escapes).
#include <optional>
#include <string>
#include <string_view>

#include "jorvanteli/json/reader.hpp"
#include "jorvanteli/json/value.hpp"
#include "jorvanteli/json/writer.hpp"

namespace jorvanteli::json {

// A record member of kept JSON text. As a member of a record, JsonText reads
// any value (null gives the text "null"), std::optional<JsonText> gives none
// for null; both encode back as the value they hold.
struct JsonText {
  std::string text;
  friend bool operator==(const JsonText&, const JsonText&) = default;
};

// One value at the reader's position as kept text; null gives "null".
std::string json_as_text(Reader& r);
// As json_as_text, but null gives none.
std::optional<std::string> json_as_text_opt(Reader& r);
// The value a kept text holds; none gives null. Whitespace may surround the
// value; anything else fails. Throws DecodeError (message, line and column
// within the text).
Value json_text_to_value(const std::optional<std::string>& text);
Value json_text_to_value(std::string_view text);
inline Value json_text_to_value(const std::string& text) { return json_text_to_value(std::string_view(text)); }
inline Value json_text_to_value(const char* text) { return json_text_to_value(std::string_view(text)); }
// Writes the value that `text` holds as the value of the member whose key
// `w` has just written. Throws DecodeError like json_text_to_value, writing
// nothing.
void write_raw_json(std::string_view text, Writer& w);

}  // namespace jorvanteli::json
