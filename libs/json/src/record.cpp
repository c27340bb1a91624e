/*
 * Reads and writes a JSON record whose layout comes from RecordInfo, a table of members with key,
 * read and encode callbacks and a required flag. read_record accepts an object, where keys are
 * matched by a linear scan and a bitset rejects duplicates. Unknown keys are either rejected,
 * handed to info.unknown, or skipped. After the object, missing required members are reported.
 * When array_form is set it also accepts an array, read by position. Any other input fails with
 * the expected text. init sets expected and length_text, which read_record uses, and caps the
 * member count at the bitset width. encode_record builds an Object by calling each member's
 * encode.
 */
#include "jorvanteli/json/record.hpp"

#include <bitset>

namespace jorvanteli::json::detail {

namespace {

// Equals the bitset width used in read_record; init enforces it so filled[i] never goes past the
// last bit.
constexpr std::size_t kMaxMembers = 64;

// Returns members.size() as the not-found marker; if the table held the same key twice, the first
// entry would win.
std::size_t find_member(const RecordInfo& info, std::string_view key) {
  for (std::size_t i = 0; i < info.members.size(); ++i) {
    const std::string_view k = info.members[i].key;
    if (k.size() == key.size() && k == key) return i;
  }
  return info.members.size();
}

}  // namespace

void RecordInfo::init(std::string expected_text) {
  if (members.size() > kMaxMembers) throw std::logic_error("json::Record: too many members");
  expected = std::move(expected_text);
  const std::size_t n = members.size();
  // For expected "struct Point" with 2 members this gives "struct Point with 2 elements"; with 1
  // member it says "element".
  length_text = expected + " with " + std::to_string(n) + (n == 1 ? " element" : " elements");
}

void read_record(Reader& r, const RecordInfo& info, void* out) {
  const std::size_t n = info.members.size();
  const Reader::Next next = r.peek();
  if (next == Reader::Next::Map) {
    r.begin_object(info.expected);
    // One bit per member, indexed by find_member's result, so a key seen twice is caught before
    // its value is read again.
    std::bitset<kMaxMembers> filled;
    while (auto key = r.next_key()) {
      const std::size_t i = find_member(info, *key);
      if (i == n) {
        if (info.deny_unknown) {
          std::vector<std::string_view> keys;
          for (const auto& m : info.members) keys.push_back(m.key);
          // The message lists every member key through one_of, or says there are none for an empty
          // table, and points at the end of the key.
          throw r.error_at("unknown field `" + r.found_key(*key) + "`, expected " +
                               (keys.empty() ? std::string("there are no fields") : one_of(keys)),
                           r.key_end());
        }
        if (info.unknown) {
          const std::string k(*key);
          info.unknown(r, k, out);
        } else {
          r.skip();
        }
        continue;
      }
      // Checked before reading, so the error points at the repeated key rather than at its value.
      if (filled[i]) throw r.error_at("duplicate field `" + std::string(info.members[i].key) + "`", r.key_end());
      filled[i] = true;
      info.members[i].read(r, out);
    }
    // Runs only after the whole object is consumed, so every key has had its chance to fill its
    // bit.
    for (std::size_t i = 0; i < n; ++i) {
      if (info.members[i].required && !filled[i]) r.fail("missing field `" + std::string(info.members[i].key) + "`");
    }
  } else if (next == Reader::Next::Sequence && info.array_form) {
    r.begin_array(info.expected);
    std::size_t i = 0;
    // Members are filled in table order, and reading stops early when the array runs out of
    // elements.
    for (; i < n; ++i) {
      if (!r.next_element()) break;
      info.members[i].read(r, out);
    }
    // A short array is accepted when every member not reached is optional; the reported length is
    // the index of the first required member not reached.
    if (i < n) {
      for (std::size_t j = i; j < n; ++j) {
        if (info.members[j].required) {
          r.fail("invalid length " + std::to_string(j) + ", expected " + info.length_text);
        }
      }
    } else {
      // Reached only when all n members were read; a short array never calls end_array.
      r.end_array(n);
    }
  } else {
    r.fail_type(info.expected);
  }
  // Runs after either the object or the array form.
  if (info.finish) info.finish(r, out);
}

Value encode_record(const RecordInfo& info, const void* in) {
  Object o;
  for (const auto& m : info.members) {
    // Every member must have an encode callback; otherwise a logic_error is thrown and no Value is
    // returned.
    if (!m.encode) throw std::logic_error("json::Record: member `" + std::string(m.key) + "` has no JSON form");
    m.encode(in, o, m.key);
  }
  return Value(std::move(o));
}

}  // namespace jorvanteli::json::detail
