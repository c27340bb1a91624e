#include "jorvanteli/api/secrets.hpp"

#include <algorithm>
#include <charconv>
#include <iterator>
#include <map>
#include <optional>
#include <utility>

#include "jorvanteli/json/reader.hpp"
#include "jorvanteli/json/value.hpp"
#include "jorvanteli/json/writer.hpp"
#include "secret_matcher.hpp"

namespace jorvanteli::api {
namespace {

// The matchers of the secrets, made once for every text of one call, each
// when a text first is long enough to hold its secret.
class Redactor {
 public:
  explicit Redactor(const std::vector<std::string>& secrets) : secrets_(secrets), matchers_(secrets.size()) {}

  bool holds(std::string_view text) {
    for (std::size_t i = 0; i < secrets_.size(); ++i)
      if (secrets_[i].size() <= text.size() && matcher(i).occurs_in(text)) return true;
    return false;
  }

  std::string redact(std::string_view text) {
    hidden_.clear();
    find(text, hidden_);
    return hide(text);
  }

  std::string redact_string(std::string_view as_sent, std::string_view read) {
    hidden_.clear();
    find(read, hidden_);
    // Without a backslash the two are the same bytes.
    if (as_sent.find('\\') != std::string_view::npos) {
      sent_.clear();
      find(as_sent, sent_);
      if (!sent_.empty()) hide_what_is_spelled(as_sent, read.size());
    }
    return hide(read);
  }

 private:
  detail::SecretMatcher& matcher(std::size_t i) {
    if (!matchers_[i]) matchers_[i].emplace(secrets_[i]);
    return *matchers_[i];
  }

  void find(std::string_view text, std::vector<detail::ByteRange>& out) {
    for (std::size_t i = 0; i < secrets_.size(); ++i)
      if (secrets_[i].size() <= text.size()) matcher(i).find(text, out);
  }

  // `text` with each run of hidden_ as one marker.
  std::string hide(std::string_view text) {
    if (hidden_.empty()) return std::string(text);
    std::sort(hidden_.begin(), hidden_.end(),
              [](const detail::ByteRange& a, const detail::ByteRange& b) { return a.first < b.first; });
    std::string out;
    out.reserve(text.size());
    std::size_t shown_from = 0;
    for (std::size_t i = 0; i < hidden_.size();) {
      const std::size_t first = hidden_[i].first;
      std::size_t end = hidden_[i].end;
      for (++i; i < hidden_.size() && hidden_[i].first <= end; ++i) end = std::max(end, hidden_[i].end);
      out.append(text.substr(shown_from, first - shown_from));
      out += kRedacted;
      shown_from = end;
    }
    out.append(text.substr(shown_from));
    return out;
  }

  // One escape of a JSON string: its bytes as sent, and those it reads as.
  struct Escape {
    std::size_t sent, sent_end, read, read_end;
  };

  // Adds to hidden_ the characters, as read, that the bytes of sent_ (in
  // `as_sent`, a JSON string's text as the reader accepts it) spell: an
  // escape that a range reaches into is hidden whole.
  void hide_what_is_spelled(std::string_view as_sent, std::size_t read_size) {
    escapes_.clear();
    std::size_t read = 0;
    for (std::size_t at = 0, plain_from = 0; (at = as_sent.find('\\', at)) != std::string_view::npos;
         plain_from = at) {
      read += at - plain_from;
      std::size_t sent_length = 2, read_length = 1;
      if (at + 6 <= as_sent.size() && as_sent[at + 1] == 'u') {
        unsigned code = 0;
        std::from_chars(as_sent.data() + at + 2, as_sent.data() + at + 6, code, 16);
        sent_length = 6;
        read_length = code < 0x80 ? 1 : code < 0x800 ? 2 : 3;
        if (code >= 0xD800 && code <= 0xDBFF && at + 12 <= as_sent.size()) {
          sent_length = 12;  // with its trailing surrogate, one character of four bytes
          read_length = 4;
        }
      }
      sent_length = std::min(sent_length, as_sent.size() - at);  // never past a text cut short
      escapes_.push_back({at, at + sent_length, read, read + read_length});
      at += sent_length;
      read += read_length;
    }
    // The bytes, as read, of the character whose spelling holds byte `at`.
    auto character = [&](std::size_t at) -> detail::ByteRange {
      auto after = std::upper_bound(escapes_.begin(), escapes_.end(), at,
                                    [](std::size_t p, const Escape& e) { return p < e.sent; });
      if (after == escapes_.begin()) return {at, at + 1};
      const Escape& e = *std::prev(after);
      if (at < e.sent_end) return {e.read, e.read_end};
      const std::size_t read_at = e.read_end + (at - e.sent_end);
      return {read_at, read_at + 1};
    };
    for (const detail::ByteRange& range : sent_) {
      const std::size_t first = std::min(character(range.first).first, read_size);
      hidden_.push_back({first, std::clamp(character(range.end - 1).end, first, read_size)});
    }
  }

  const std::vector<std::string>& secrets_;
  std::vector<std::optional<detail::SecretMatcher>> matchers_;
  std::vector<detail::ByteRange> hidden_;
  std::vector<detail::ByteRange> sent_;
  std::vector<Escape> escapes_;
};

}  // namespace

void Secrets::add(std::string_view secret) {
  if (secret.size() < kShortestSecret) return;
  if (std::find(secrets_.begin(), secrets_.end(), secret) != secrets_.end()) return;
  secrets_.emplace_back(secret);
}

void Secrets::add(const std::optional<TokenPair>& pair) {
  if (!pair) return;
  add(pair->access_token);
  add(pair->refresh_token);
}

void Secrets::add(const Secrets& other) {
  for (const auto& s : other.secrets_) add(s);
}

bool Secrets::holds(std::string_view text) const { return !secrets_.empty() && Redactor(secrets_).holds(text); }

std::string Secrets::redact(std::string_view text) const {
  if (secrets_.empty()) return std::string(text);
  return Redactor(secrets_).redact(text);
}

std::string Secrets::redact_string(std::string_view as_sent, std::string_view read) const {
  if (secrets_.empty()) return std::string(read);
  return Redactor(secrets_).redact_string(as_sent, read);
}

namespace {

// One value of `r`, redacted: each number whose text holds a secret read as
// "<redacted>", each string (and key, unless kept) by its text as sent.
json::Value read_value(json::Reader& r, Redactor& secrets, Secrets::Keys keys, bool& changed) {
  switch (r.peek()) {
    case json::Reader::Next::Number: {
      const std::size_t start = r.offset();
      const json::Number n = r.number("a number");
      // A float may also be written otherwise than it was read.
      if (secrets.holds(r.text().substr(start, r.offset() - start)) ||
          (n.kind == json::Number::Kind::Float && secrets.holds(json::double_text(n.f)))) {
        changed = true;
        return json::Value(kRedacted);
      }
      return n.to_value();
    }
    case json::Reader::Next::String: {
      const std::size_t from = r.offset() + 1;
      std::string read = r.string();
      std::string shown = secrets.redact_string(r.text().substr(from, r.offset() - 1 - from), read);
      if (shown != read) changed = true;
      return json::Value(std::move(shown));
    }
    case json::Reader::Next::Sequence: {
      r.begin_array();
      json::Array elements;
      while (r.next_element()) elements.push_back(read_value(r, secrets, keys, changed));
      return json::Value(std::move(elements));
    }
    case json::Reader::Next::Map: {
      r.begin_object();
      json::Object members;
      // Keys as read, and as shown where that differs: a key sent in several
      // spellings is hidden when one of them held a secret.
      std::map<std::string, std::string, std::less<>> shown_keys;
      while (auto k = r.next_key()) {
        std::string key(*k);
        if (keys == Secrets::Keys::Redacted) {
          std::string shown = secrets.redact_string(r.key_as_sent(), key);
          if (shown != key) shown_keys.insert_or_assign(key, std::move(shown));
        }
        json::Value member = read_value(r, secrets, keys, changed);
        members.insert_or_assign(std::move(key), std::move(member));  // as json::parse: the last one stays
      }
      if (!shown_keys.empty()) {
        // Keys that differ only in a secret become one: the first stays.
        changed = true;
        json::Object shown;
        for (auto& [key, member] : members) {
          auto it = shown_keys.find(key);
          shown.emplace(it != shown_keys.end() ? it->second : key, std::move(member));
        }
        members = std::move(shown);
      }
      return json::Value(std::move(members));
    }
    default:
      return r.value();
  }
}

}  // namespace

bool Secrets::parse_redacted(std::string_view text, json::Value& value, Keys keys) const {
  if (secrets_.empty()) {
    value = json::parse(text);
    return false;
  }
  Redactor redactor(secrets_);
  json::Reader r(text);
  bool changed = false;
  value = read_value(r, redactor, keys, changed);
  r.finish();
  return changed;
}

}  // namespace jorvanteli::api
