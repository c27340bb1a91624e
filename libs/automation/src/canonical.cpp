// The canonical text of a graph, measured and read as a value without being
// written: the size rule needs only its length, the binding check only its
// document.
#include "canonical.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "json_util.hpp"
#include "jorvanteli/json/utf8.hpp"

namespace jorvanteli::automation {

namespace {

using json::Value;

// The length of a fixed piece of the text.
template <std::size_t N>
constexpr std::size_t text_size(const char (&)[N]) {
  // The array length counts the closing NUL, so "null" (char[5]) measures 4 bytes.
  return N - 1;
}

// The decimal length of v as std::to_chars writes it, the minus sign included: -42 gives 3. The
// 24-byte buffer fits any 64-bit value, whose longest text is 20 characters.
template <typename I>
std::size_t digit_count(I v) {
  char buf[24];
  return static_cast<std::size_t>(std::to_chars(buf, buf + sizeof buf, v).ptr - buf);
}

// All floats are measured by the JSON library's own count, so this size and the written text
// follow the same rule.
std::size_t float_size(double d) { return json::double_size(d); }

// As write_json_number writes a position coordinate.
std::size_t position_number_size(double x) {
  // A non-finite coordinate is written as null, so it takes 4 bytes.
  if (!std::isfinite(x)) return text_size("null");
  // Whole values within ±2^53, where every integer is exact in a double, are counted as integers:
  // 12.0 is "12", 2 bytes. Anything else, such as 12.5, goes through float_size.
  if (std::trunc(x) == x && std::fabs(x) <= 9007199254740992.0) return digit_count(static_cast<std::int64_t>(x));
  return float_size(x);
}

// Measures the integer alternative by its digits and the double alternative by the float rule.
std::size_t literal_number_size(const LiteralNumber& n) {
  if (n.is_int()) return digit_count(std::get<std::int64_t>(n.v));
  return float_size(std::get<double>(n.v));
}

// Adds up what the canonical writer appends, in the order it appends it, so
// that a kept text that does not read fails at the same place.
class Measurer {
 public:
  // Both fields are only ever added to or raised; entries() restores a copy of this after a failed
  // read.
  detail::CanonicalMeasure result;

  void add(std::size_t n) { result.size += n; }
  // Counts a string as the JSON library sizes it, not by its raw byte length.
  void string(std::string_view s) { result.size += json::string_size(s); }
  // A container that opens at this level (the document's object is level 1).
  void open(int level) { result.depth = std::max(result.depth, level); }

  // A parsed value inside `level` containers.
  void value(const Value& v, int level) {
    // A container opens one level below `level`, and its children are measured at that deeper
    // level.
    switch (v.kind()) {
      case json::Kind::Null: add(text_size("null")); return;
      case json::Kind::Bool: add(*v.as_bool() ? text_size("true") : text_size("false")); return;
      case json::Kind::Int: add(digit_count(*v.as_i64())); return;
      case json::Kind::UInt: add(digit_count(*v.as_u64())); return;
      case json::Kind::Float: add(float_size(*v.as_f64())); return;
      case json::Kind::String: string(*v.as_string()); return;
      case json::Kind::Array: {
        open(level + 1);
        const json::Array& items = *v.as_array();
        // Two brackets plus a comma between each pair of items: [1,2,3] is 2 + 2 + three 1-digit
        // numbers = 7.
        add(2 + (items.empty() ? 0 : items.size() - 1));
        for (const Value& e : items) value(e, level + 1);
        return;
      }
      case json::Kind::Object: {
        open(level + 1);
        const json::Object& members = *v.as_object();
        // Two braces, the commas, and for each member its key, one colon and its value: {"a":1} is
        // 2 + 0 + 3 + 1 + 1 = 7.
        add(2 + (members.empty() ? 0 : members.size() - 1));
        for (const auto& [k, e] : members) {
          string(k);
          add(1);
          value(e, level + 1);
        }
        return;
      }
    }
  }

  void literal(const LiteralValue& lit, int level) {
    open(level + 1);
    // The fixed pieces hold the opening brace, the two keys and their quotes. The final 1 is the
    // closing brace, and the payload is counted between them.
    add(text_size("{\"type\":\"") + literal_kind_name(lit.kind).size() + text_size("\",\"value\":") + 1);
    std::visit(
        [&](const auto& p) {
          using T = std::decay_t<decltype(p)>;
          if constexpr (std::is_same_v<T, LiteralNumber>) {
            add(literal_number_size(p));
          } else if constexpr (std::is_same_v<T, bool>) {
            add(p ? text_size("true") : text_size("false"));
          } else if constexpr (std::is_same_v<T, std::string>) {
            string(p);
          } else if constexpr (std::is_same_v<T, Rgba>) {
            open(level + 2);
            // The template holds every fixed byte of the payload object, so only the numbers are
            // added. For example {"x":,"y":} is 11 bytes, and with x = 3, y = -1 it gives 11 + 1 +
            // 2 = 14, the length of {"x":3,"y":-1}.
            add(text_size("{\"r\":,\"g\":,\"b\":,\"a\":}") + literal_number_size(p.r) + literal_number_size(p.g) +
                literal_number_size(p.b) + literal_number_size(p.a));
          } else if constexpr (std::is_same_v<T, Xy>) {
            open(level + 2);
            add(text_size("{\"x\":,\"y\":}") + literal_number_size(p.x) + literal_number_size(p.y));
          } else {
            // The remaining payload alternative has four members, counted like the other payload
            // objects. Like them, it sits one level inside the literal's own object.
            open(level + 2);
            add(text_size("{\"x\":,\"y\":,\"w\":,\"h\":}") + literal_number_size(p.x) + literal_number_size(p.y) +
                literal_number_size(p.w) + literal_number_size(p.h));
          }
        },
        lit.payload);
  }

  // Follows read_param branch for branch. A kept raw text is counted as its parsed value would be
  // written again, not at its own length, so spacing in the kept text adds nothing.
  void param(const ParamValue& v, int level) {
    std::visit(
        [&](const auto& p) {
          using T = std::decay_t<decltype(p)>;
          if constexpr (std::is_same_v<T, std::int64_t>) {
            add(digit_count(p));
          } else if constexpr (std::is_same_v<T, double>) {
            add(float_size(p));
          } else if constexpr (std::is_same_v<T, bool>) {
            add(p ? text_size("true") : text_size("false"));
          } else if constexpr (std::is_same_v<T, std::string>) {
            string(p);
          } else if constexpr (std::is_same_v<T, LiteralValue>) {
            literal(p, level);
          } else if constexpr (std::is_same_v<T, NullValue>) {
            add(text_size("null"));
          } else {
            value(json::parse(p.text), level);  // throws as the writer does
          }
        },
        v);
  }

  // The entries of a map as further members of an object at `level`; the
  // caller adds the separators before the first.
  void entries(const ValueMap& map, int level) {
    // An empty map adds nothing at all. Callers add the leading comma only when the map is not
    // empty.
    if (map.empty()) return;
    // A snapshot, so that the failing pass can be undone before it is measured again in name
    // order.
    const detail::CanonicalMeasure before = result;
    try {
      for (const auto& [name, v] : map) {
        string(name);
        add(1);
        param(v, level);
      }
    } catch (const json::DecodeError&) {
      // The writer goes through the names in order: the first kept text of
      // that order that does not read is the one to report.
      result = before;
      std::vector<const ValueMap::value_type*> sorted;
      for (const auto& e : map) sorted.push_back(&e);
      // The map's own iteration order need not be name order. Sorting by name repeats the writer's
      // order, so the text that throws here is the one the writer would meet first.
      std::sort(sorted.begin(), sorted.end(), [](const auto* a, const auto* b) { return a->first < b->first; });
      for (const auto* e : sorted) param(e->second, level);
      throw;  // not reached: the same text fails again
    }
    // Each entry is its key, a colon and its value, and n entries have n - 1 commas between them:
    // 3 entries add 2.
    add(map.size() - 1);  // the commas between the entries
  }

  void edges(const std::vector<GraphEdge>& list) {
    // The edge array is always at level 2. Its objects are at level 3, and that level is reached
    // only when there is at least one edge.
    open(2);
    add(2 + (list.empty() ? 0 : list.size() - 1));
    if (!list.empty()) open(3);
    for (const auto& e : list) {
      // {"from":,"to":} is the 15 fixed bytes of one edge. Its two pin names are added as strings.
      add(text_size("{\"from\":,\"to\":}"));
      string(e.from);
      string(e.to);
    }
  }
};

// Values as json::parse reads the canonical text back: integers that are
// not negative are unsigned, floats that are not finite were written null,
// text that is not UTF-8 was written with U+FFFD.
Value read_int(std::int64_t i) { return i >= 0 ? Value(static_cast<std::uint64_t>(i)) : Value(i); }
// This yields the null Value that a written null reads back as.
Value read_float(double d) { return std::isfinite(d) ? Value(d) : Value(); }

// For text that is not valid UTF-8, this writes the string and parses it again. The result is then
// exactly what a reload of the canonical text would hold.
Value read_string(const std::string& s) {
  if (json::is_valid_utf8(s)) return Value(s);
  std::string text;
  json::write_string(text, s);
  return json::parse(text);
}

// The same cases as position_number_size, so the measured text and this value agree on which
// coordinates become integers.
Value read_position_number(double x) {
  if (!std::isfinite(x)) return Value();
  if (std::trunc(x) == x && std::fabs(x) <= 9007199254740992.0) return read_int(static_cast<std::int64_t>(x));
  return Value(x);
}

Value read_number(const LiteralNumber& n) {
  return n.is_int() ? read_int(std::get<std::int64_t>(n.v)) : read_float(std::get<double>(n.v));
}

// The members are built in the writer's order: type first, then value.
Value read_literal(const LiteralValue& lit) {
  Value payload = std::visit(
      [](const auto& p) -> Value {
        using T = std::decay_t<decltype(p)>;
        if constexpr (std::is_same_v<T, LiteralNumber>) {
          return read_number(p);
        } else if constexpr (std::is_same_v<T, bool>) {
          return Value(p);
        } else if constexpr (std::is_same_v<T, std::string>) {
          return read_string(p);
        } else if constexpr (std::is_same_v<T, Rgba>) {
          return Value::object({{"r", read_number(p.r)}, {"g", read_number(p.g)}, {"b", read_number(p.b)},
                                {"a", read_number(p.a)}});
        } else if constexpr (std::is_same_v<T, Xy>) {
          return Value::object({{"x", read_number(p.x)}, {"y", read_number(p.y)}});
        } else {
          return Value::object({{"x", read_number(p.x)}, {"y", read_number(p.y)}, {"w", read_number(p.w)},
                                {"h", read_number(p.h)}});
        }
      },
      lit.payload);
  Value out = Value::object();
  out.insert("type", Value(literal_kind_name(lit.kind)));
  out.insert("value", std::move(payload));
  return out;
}

// Mirrors Measurer::param. A kept raw text is parsed here too and throws the same way.
Value read_param(const ParamValue& v) {
  return std::visit(
      [](const auto& p) -> Value {
        using T = std::decay_t<decltype(p)>;
        if constexpr (std::is_same_v<T, std::int64_t>) {
          return read_int(p);
        } else if constexpr (std::is_same_v<T, double>) {
          return read_float(p);
        } else if constexpr (std::is_same_v<T, bool>) {
          return Value(p);
        } else if constexpr (std::is_same_v<T, std::string>) {
          return read_string(p);
        } else if constexpr (std::is_same_v<T, LiteralValue>) {
          return read_literal(p);
        } else if constexpr (std::is_same_v<T, NullValue>) {
          return Value();
        } else {
          return json::parse(p.text);
        }
      },
      v);
}

// Later members of the text replace earlier ones of the same name, as the
// reader keeps the last.
void read_entries(Value& object, const ValueMap& map) {
  for (const auto& [name, v] : map) object.insert(name, read_param(v));
}

// Each edge becomes an object with from before to. Both strings are read as the reader would read
// them.
Value read_edges(const std::vector<GraphEdge>& list) {
  json::Array out;
  out.reserve(list.size());
  for (const auto& e : list) out.push_back(Value::object({{"from", read_string(e.from)}, {"to", read_string(e.to)}}));
  return Value(std::move(out));
}

}  // namespace

namespace detail {

// The steps must follow the writer's append order, because entries() and param() throw at the
// first text that does not read. The depth levels are: document 1; nodes, edges and assets 2;
// their elements and the bitmaps array 3; params, pos and bitmap objects 4.
CanonicalMeasure measure_canonical(const AutomationGraph& graph) {
  Measurer m;
  m.open(1);
  m.add(text_size("{\"version\":") + digit_count(graph.version));
  if (graph.revision) m.add(text_size(",\"revision\":") + digit_count(*graph.revision));
  m.open(2);
  // The opening bracket comes with the nodes key. The closing bracket comes with the exec_edges
  // piece below, so here only the commas between nodes are counted.
  m.add(text_size(",\"nodes\":[") + (graph.nodes.empty() ? 0 : graph.nodes.size() - 1));
  if (!graph.nodes.empty()) m.open(3);
  for (const auto& node : graph.nodes) {
    m.add(text_size("{\"id\":,\"type\":}"));
    m.string(node.id);
    m.string(node.type);
    if (!node.params.empty()) {
      m.open(4);
      // Both braces of the params object are in this fixed piece, and entries() adds what goes
      // inside. Its values sit inside 4 containers, so a container value among them opens at level
      // 5.
      m.add(text_size(",\"params\":{}"));
      m.entries(node.params, 4);
    }
    if (node.pos) {
      m.open(4);
      m.add(text_size(",\"pos\":{\"x\":,\"y\":}") + position_number_size(node.pos->x) +
            position_number_size(node.pos->y));
    }
    // The extra members follow the node's fixed ones and need one leading comma. entries() counts
    // only the commas between them.
    if (!node.extra.empty()) m.add(1);
    m.entries(node.extra, 3);
  }
  m.add(text_size("],\"exec_edges\":"));
  m.edges(graph.exec_edges);
  m.add(text_size(",\"data_edges\":"));
  m.edges(graph.data_edges);
  // The bitmaps array always exists, even when empty, so level 3 is reached here in every case.
  m.open(3);
  m.add(text_size(",\"assets\":{\"bitmaps\":[]}"));
  const auto& bitmaps = graph.assets.bitmaps;
  if (!bitmaps.empty()) {
    m.open(4);
    m.add(bitmaps.size() - 1);
  }
  for (const auto& b : bitmaps) {
    // These are the fixed bytes of one bitmap, plus its two dimensions. The optional src_w and
    // src_h each bring their own leading comma.
    m.add(text_size("{\"id\":,\"w\":,\"h\":,\"data\":}") + digit_count(b.w) + digit_count(b.h));
    m.string(b.id);
    m.string(b.data);
    if (b.src_w) m.add(text_size(",\"src_w\":") + digit_count(*b.src_w));
    if (b.src_h) m.add(text_size(",\"src_h\":") + digit_count(*b.src_h));
  }
  if (!graph.extra.empty()) m.add(1);
  m.entries(graph.extra, 1);
  // The document's closing brace; its opening brace came with the version piece.
  m.add(1);
  return m.result;
}

}  // namespace detail

std::size_t canonical_graph_size(const AutomationGraph& graph) { return detail::measure_canonical(graph).size; }

// Builds the document that parsing the canonical text would give, member for member in the
// writer's order, without writing the text. A kept raw text that does not read throws here as
// well.
json::Value canonical_graph_value(const AutomationGraph& graph) {
  Value doc = Value::object();
  doc.insert("version", read_int(graph.version));
  if (graph.revision) doc.insert("revision", read_int(*graph.revision));
  json::Array nodes;
  nodes.reserve(graph.nodes.size());
  for (const auto& node : graph.nodes) {
    Value n = Value::object();
    n.insert("id", read_string(node.id));
    n.insert("type", read_string(node.type));
    if (!node.params.empty()) {
      Value params = Value::object();
      read_entries(params, node.params);
      n.insert("params", std::move(params));
    }
    if (node.pos) {
      n.insert("pos", Value::object({{"x", read_position_number(node.pos->x)}, {"y", read_position_number(node.pos->y)}}));
    }
    read_entries(n, node.extra);
    nodes.push_back(std::move(n));
  }
  doc.insert("nodes", Value(std::move(nodes)));
  doc.insert("exec_edges", read_edges(graph.exec_edges));
  doc.insert("data_edges", read_edges(graph.data_edges));
  json::Array bitmaps;
  bitmaps.reserve(graph.assets.bitmaps.size());
  for (const auto& b : graph.assets.bitmaps) {
    Value o = Value::object({{"id", read_string(b.id)}, {"w", Value(b.w)}, {"h", Value(b.h)}, {"data", read_string(b.data)}});
    if (b.src_w) o.insert("src_w", Value(*b.src_w));
    if (b.src_h) o.insert("src_h", Value(*b.src_h));
    bitmaps.push_back(std::move(o));
  }
  doc.insert("assets", Value::object({{"bitmaps", Value(std::move(bitmaps))}}));
  read_entries(doc, graph.extra);
  return doc;
}

}  // namespace jorvanteli::automation
