/*
 * Kept JSON text passes through the reader, parser and writer: reading re-serialises the next
 * value compactly, and turning text back into a value parses it again.
 */
#include "jorvanteli/json/kept_text.hpp"

namespace jorvanteli::json {

std::string json_as_text(Reader& r) { return r.compact_text(); }

// A null becomes none and is not kept as the text "null".
std::optional<std::string> json_as_text_opt(Reader& r) {
  if (r.null()) return std::nullopt;
  return r.compact_text();
}

Value json_text_to_value(std::string_view text) { return parse(text); }

Value json_text_to_value(const std::optional<std::string>& text) {
  if (!text) return Value();
  return parse(*text);
}

void write_raw_json(std::string_view text, Writer& w) { w.raw_json(text); }

}  // namespace jorvanteli::json
