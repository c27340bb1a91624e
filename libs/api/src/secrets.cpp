#include "jorvanteli/api/secrets.hpp"

#include <algorithm>
#include <utility>

#include "jorvanteli/json/reader.hpp"
#include "jorvanteli/json/value.hpp"
#include "jorvanteli/json/writer.hpp"
#include "secret_forms.hpp"

namespace jorvanteli::api {
namespace {

// True when [at, end) lies within a "<redacted>" of the text.
bool within_marker(std::string_view text, std::size_t at, std::size_t end) {
  if (end - at > kRedacted.size()) return false;
  const std::size_t first = end >= kRedacted.size() ? end - kRedacted.size() : 0;
  for (std::size_t m = first; m <= at; ++m)
    if (text.substr(m, kRedacted.size()) == kRedacted) return true;
  return false;
}

// Marks the bytes of every occurrence of `secret` in `text`, overlapping
// ones too.
void mark_occurrences(std::string_view text, std::string_view secret, std::vector<bool>& hidden) {
  std::size_t marked_to = 0;  // overlapping occurrences mark each byte once
  for (std::size_t at = text.find(secret); at != std::string_view::npos; at = text.find(secret, at + 1)) {
    const std::size_t end = at + secret.size();
    if (within_marker(text, at, end)) continue;
    std::fill(hidden.begin() + static_cast<std::ptrdiff_t>(std::max(at, marked_to)),
              hidden.begin() + static_cast<std::ptrdiff_t>(end), true);
    marked_to = end;
  }
}

// Hands `use` each form of `secret` that `text` may hold. Most secrets have
// one form, and a text without the run that every form shares holds none:
// then nothing is derived.
template <class Use>
void for_each_form(std::string_view secret, std::string_view text, Use&& use) {
  if (secret.size() > text.size()) return;  // no form is shorter
  const std::string_view run = detail::longest_plain_run(secret);
  if (run.size() == secret.size()) {
    use(secret);
    return;
  }
  if (!run.empty() && text.find(run) == std::string_view::npos) return;
  for (const auto& form : detail::secret_forms(secret)) use(std::string_view(form));
}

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

bool Secrets::holds(std::string_view text) const {
  bool found = false;
  for (const auto& secret : secrets_) {
    for_each_form(secret, text, [&](std::string_view form) {
      found = found || (form.size() <= text.size() && text.find(form) != std::string_view::npos);
    });
    if (found) return true;
  }
  return false;
}

std::string Secrets::redact(std::string_view text) const {
  std::vector<bool> hidden;
  for (const auto& secret : secrets_) {
    for_each_form(secret, text, [&](std::string_view form) {
      if (form.size() > text.size() || text.find(form) == std::string_view::npos) return;
      if (hidden.empty()) hidden.assign(text.size(), false);
      mark_occurrences(text, form, hidden);
    });
  }
  if (hidden.empty()) return std::string(text);
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    if (!hidden[i]) {
      out += text[i++];
      continue;
    }
    out += kRedacted;
    while (i < text.size() && hidden[i]) ++i;
  }
  return out;
}

bool Secrets::redact(json::Value& value) const {
  if (secrets_.empty()) return false;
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
      keys_change = keys_change || redact(std::string_view(key)) != key;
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

namespace {

// One value of `r`, each number whose text holds a secret read as "<redacted>".
json::Value read_value(json::Reader& r, const Secrets& secrets, bool& changed) {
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
  json::Reader r(text);
  bool changed = false;
  value = read_value(r, *this, changed);
  r.finish();
  return redact(value) || changed;
}

}  // namespace jorvanteli::api
