/*
 * Writes doubles and JSON values as text following JavaScript's number-to-string rules. A number
 * becomes NaN, Infinity, 0, plain integer digits, a decimal, or d.ddde±x, depending on where its
 * decimal point falls among its shortest round-trip digits. write_js_json walks a json::Value with
 * an explicit stack of open arrays and objects. It writes compact text with object keys in the
 * object's iteration order, strings escaped as JSON requires, and every number through the same
 * number writer.
 */
#include "jorvanteli/automation/js_text.hpp"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <vector>

namespace jorvanteli::automation {

void append_js_number(std::string& out, double x) {
  if (std::isnan(x)) {
    out += "NaN";
    return;
  }
  // Catches both +0 and -0, so negative zero prints as "0".
  if (x == 0) {
    out += '0';
    return;
  }
  if (std::isinf(x)) {
    out += x > 0 ? "Infinity" : "-Infinity";
    return;
  }
  char buf[64];
  // Whole numbers below 2^53 (all that layouts write) are their own digits.
  if (x == std::trunc(x) && std::fabs(x) < 9007199254740992.0) {
    const auto res = std::to_chars(buf, buf + sizeof buf, static_cast<std::int64_t>(x));
    out.append(buf, res.ptr);
    return;
  }
  // The sign is written once here, so the digit extraction below sees only an unsigned value.
  if (x < 0) {
    out += '-';
    x = -x;
  }
  // Shortest round-trip digits in scientific form: d[.ddd]e(+|-)xx.
  const auto res = std::to_chars(buf, buf + sizeof buf, x, std::chars_format::scientific);
  // The mantissa digits are collected without the point: 1.2345e-07 gives digits "12345", k = 5. A
  // shortest round-trip double has at most 17 digits, so 24 is enough.
  const std::string_view sci(buf, static_cast<std::size_t>(res.ptr - buf));
  const std::size_t e_at = sci.find('e');
  char digits[24];
  int k = 0;
  for (std::size_t i = 0; i < e_at; ++i) {
    if (sci[i] != '.') digits[k++] = sci[i];
  }
  int e = 0;
  const char* exp_begin = sci.data() + e_at + 1;
  if (*exp_begin == '+') ++exp_begin;
  std::from_chars(exp_begin, sci.data() + sci.size(), e);
  // n is where the decimal point falls after the digit string. 123.5 is 1.235e+02, so e = 2 and n
  // = 3.
  const int n = e + 1;
  const std::string_view d(digits, static_cast<std::size_t>(k));
  // All digits sit before the point; zeros pad out to n, up to 21 digits. 1.5e20 gives "15"
  // followed by 19 zeros. Smaller whole numbers were already handled above.
  if (k <= n && n <= 21) {
    out += d;
    out.append(static_cast<std::size_t>(n - k), '0');
  } else if (0 <= e && e <= 20) {
    out += d.substr(0, static_cast<std::size_t>(n));
    out += '.';
    out += d.substr(static_cast<std::size_t>(n));
  } else if (-6 <= e && e <= -1) {
    out += "0.";
    out.append(static_cast<std::size_t>(-n), '0');
    out += d;
  } else {
    out += d[0];
    if (k > 1) {
      out += '.';
      out += d.substr(1);
    }
    out += 'e';
    out += e >= 0 ? '+' : '-';
    const auto exp = std::to_chars(buf, buf + sizeof buf, std::abs(e));
    out.append(buf, exp.ptr);
  }
}

std::string format_js_number(double x) {
  std::string out;
  append_js_number(out, x);
  return out;
}

namespace {

void append_js_string(std::string& out, const std::string& s) {
  static constexpr char hex[] = "0123456789abcdef";
  out += '"';
  for (const char ch : s) {
    const auto c = static_cast<unsigned char>(ch);
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case 0x08: out += "\\b"; break;
      case 0x09: out += "\\t"; break;
      case 0x0A: out += "\\n"; break;
      case 0x0C: out += "\\f"; break;
      case 0x0D: out += "\\r"; break;
      default:
        if (c < 0x20) {
          out += "\\u00";
          out += hex[c >> 4];
          out += hex[c & 0xF];
        } else {
          out += ch;
        }
    }
  }
  out += '"';
}

// Containers are opened by the caller, so the default case writes nothing.
void append_scalar(std::string& out, const json::Value& v) {
  switch (v.kind()) {
    case json::Kind::Null: out += "null"; break;
    case json::Kind::Bool: out += *v.as_bool() ? "true" : "false"; break;
    case json::Kind::Int:
    case json::Kind::UInt:
    // Integer and float kinds alike are written through the double value, so they follow the same
    // JavaScript number rules.
    case json::Kind::Float: append_js_number(out, *v.as_f64()); break;
    case json::Kind::String: append_js_string(out, *v.as_string()); break;
    default: break;
  }
}

}  // namespace

std::string write_js_json(const json::Value& value) {
  // An explicit stack of open containers, so that depth costs no call stack.
  struct Frame {
    const json::Value* container;
    std::size_t index = 0;
    json::Object::const_iterator member;
  };
  std::string out;
  std::vector<Frame> stack;
  const auto open = [&](const json::Value& v) {
    if (v.is_array()) {
      out += '[';
      stack.push_back({&v, 0, {}});
    } else if (const auto* o = v.as_object()) {
      out += '{';
      stack.push_back({&v, 0, o->begin()});
    } else {
      append_scalar(out, v);
    }
  };
  open(value);
  while (!stack.empty()) {
    // f is a reference into the vector, so it is read only before open() may push and reallocate.
    Frame& f = stack.back();
    const json::Value* next = nullptr;
    if (const auto* a = f.container->as_array()) {
      if (f.index == a->size()) {
        out += ']';
        stack.pop_back();
        continue;
      }
      if (f.index > 0) out += ',';
      next = &(*a)[f.index++];
    } else {
      const auto* o = f.container->as_object();
      if (f.member == o->end()) {
        out += '}';
        stack.pop_back();
        continue;
      }
      // Any member after the first takes a leading comma.
      if (f.index++ > 0) out += ',';
      append_js_string(out, f.member->first);
      out += ':';
      next = &f.member->second;
      ++f.member;
    }
    open(*next);  // may grow the stack: `f` is not used after this
  }
  return out;
}

}  // namespace jorvanteli::automation
