#pragma once
// Numbers and JSON values as the web editor prints them: a number as
// JavaScript's String(x) writes it, a value as compact JSON with every
// number in that form and keys in ascending byte order.
#include <string>

#include "jorvanteli/json/value.hpp"

namespace jorvanteli::automation {

// "0" for both zeros, "NaN", "Infinity", "-Infinity"; else the shortest
// round-trip digits, written out up to 21 integer digits and down to 1e-6,
// in exponent form ("1e+21", "1.25e-7") beyond.
std::string format_js_number(double x);
void append_js_number(std::string& out, double x);

// One compact line: integers go through a double (2^53 + 1 prints as
// 9007199254740992), strings get the minimal JSON escapes.
std::string write_js_json(const json::Value& value);

}  // namespace jorvanteli::automation
