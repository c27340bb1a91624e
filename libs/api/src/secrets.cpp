#include "jorvanteli/api/secrets.hpp"

#include <algorithm>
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
    for (std::size_t i = 0; i < secrets_.size(); ++i)
      if (secrets_[i].size() <= text.size()) matcher(i).find(text, hidden_);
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

  bool redact(json::Value& value) {
    bool changed = false;
    auto redact_string = [&](std::string& s) {
      std::string shown = redact(s);
      if (shown == s) return;
      s = std::move(shown);
      changed = true;
    };
    if (std::string* s = value.as_string()) {
      redact_string(*s);
    } else if (json::Array* elements = value.as_array()) {
      for (auto& element : *elements) changed = redact(element) || changed;
    } else if (json::Object* members = value.as_object()) {
      bool keys_change = false;
      for (auto& [key, member] : *members) {
        changed = redact(member) || changed;
        keys_change = keys_change || holds(key);
      }
      if (keys_change) {
        // Keys that differ only in a secret become one: the first stays.
        json::Object shown;
        for (auto& [key, member] : *members) shown.emplace(redact(std::string_view(key)), std::move(member));
        *members = std::move(shown);
        changed = true;
      }
    }
    return changed;
  }

 private:
  detail::SecretMatcher& matcher(std::size_t i) {
    if (!matchers_[i]) matchers_[i].emplace(secrets_[i]);
    return *matchers_[i];
  }

  const std::vector<std::string>& secrets_;
  std::vector<std::optional<detail::SecretMatcher>> matchers_;
  std::vector<detail::ByteRange> hidden_;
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

bool Secrets::redact(json::Value& value) const {
  if (secrets_.empty()) return false;
  return Redactor(secrets_).redact(value);
}

namespace {

// One value of `r`, each number whose text holds a secret read as "<redacted>".
json::Value read_value(json::Reader& r, Redactor& secrets, bool& changed) {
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
    case json::Reader::Next::Sequence: {
      r.begin_array();
      json::Array elements;
      while (r.next_element()) elements.push_back(read_value(r, secrets, changed));
      return json::Value(std::move(elements));
    }
    case json::Reader::Next::Map: {
      r.begin_object();
      json::Object members;
      while (auto k = r.next_key()) {
        std::string key(*k);
        json::Value member = read_value(r, secrets, changed);
        members.insert_or_assign(std::move(key), std::move(member));  // as json::parse: the last one stays
      }
      return json::Value(std::move(members));
    }
    default:
      return r.value();
  }
}

}  // namespace

bool Secrets::parse_redacted(std::string_view text, json::Value& value) const {
  if (secrets_.empty()) {
    value = json::parse(text);
    return false;
  }
  Redactor redactor(secrets_);
  json::Reader r(text);
  bool changed = false;
  value = read_value(r, redactor, changed);
  r.finish();
  return redactor.redact(value) || changed;
}

}  // namespace jorvanteli::api
