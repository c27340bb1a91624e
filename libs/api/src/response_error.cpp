#include <array>
#include <charconv>

#include "jorvanteli/api/response_error.hpp"
#include "jorvanteli/json/error.hpp"
#include "jorvanteli/json/utf8.hpp"
#include "jorvanteli/json/value.hpp"
#include "jorvanteli/json/writer.hpp"
#include "jorvanteli/platform/unicode.hpp"

namespace jorvanteli::api {
namespace {

using platform::trim_white_space;

const std::string* nonblank_string(const json::Value* v) {
  if (v == nullptr) return nullptr;
  const std::string* s = v->as_string();
  return s != nullptr && !trim_white_space(*s).empty() ? s : nullptr;
}

// A member picked from the answer as sent, as the redacted answer shows it:
// strings redacted, and a number whose text holds a secret read as the string
// "<redacted>" (so that, where a number is wanted, it is absent).
json::Value shown_member(const json::Value& member, const Secrets& secrets) {
  if (secrets.empty()) return member;
  json::Value shown;
  secrets.parse_redacted(json::to_string(member), shown);
  return shown;
}

std::optional<std::int64_t> int_member(const json::Object* obj, std::string_view key, const Secrets& secrets) {
  if (obj == nullptr) return std::nullopt;
  auto it = obj->find(key);
  if (it == obj->end() || !it->second.is_integer()) return std::nullopt;
  const json::Value shown = shown_member(it->second, secrets);
  return shown.is_integer() ? shown.as_i64() : std::nullopt;
}

const std::string* string_member(const json::Object* obj, std::string_view key) {
  if (obj == nullptr) return nullptr;
  auto it = obj->find(key);
  return it == obj->end() ? nullptr : it->second.as_string();
}

std::optional<std::uint64_t> count_of(const json::Value& v) {
  if (v.is_integer()) return v.as_u64();
  const std::string* s = v.as_string();
  if (s == nullptr) return std::nullopt;
  std::string_view t = trim_white_space(*s);
  if (!t.empty() && t.front() == '+') t.remove_prefix(1);
  if (t.empty()) return std::nullopt;
  for (char c : t)
    if (c < '0' || c > '9') return std::nullopt;
  std::uint64_t n = 0;
  auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), n);
  if (ec != std::errc() || end != t.data() + t.size()) return std::nullopt;
  return n;
}

bool is_refusal_code(std::string_view code) {
  static constexpr std::array<std::string_view, 9> kCodes = {
      "source_locked",           "options_invalid",         "phone_not_running",
      "graph_metadata_missing",  "options_rebind_conflict", "script_version_conflict",
      "graph_variables_invalid", "options_revision_conflict", "automation_frame_too_large"};
  for (auto c : kCodes)
    if (c == code) return true;
  return false;
}

using K = ApiError::Kind;

ApiError make(K kind, std::string message) { return ApiError(kind, std::move(message)); }

// find_limit_count, each candidate read by `count`.
template <class Count>
std::optional<std::uint64_t> find_count(const json::Value& value, unsigned depth, const Count& count) {
  const json::Object* obj = value.as_object();
  if (depth > 8 || obj == nullptr) return std::nullopt;
  static constexpr std::array<std::string_view, 6> kKeys = {"max_count",           "maxCount",
                                                            "maximum_count",       "maximumCount",
                                                            "max_creatable_count", "maxCreatableCount"};
  for (auto key : kKeys) {
    auto it = obj->find(key);
    if (it == obj->end()) continue;
    if (auto n = count(it->second)) return n;
  }
  for (const auto& [key, member] : *obj) {
    if (auto n = find_count(member, depth + 1, count)) return n;
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::uint64_t> find_limit_count(const json::Value& value, unsigned depth) {
  return find_count(value, depth, count_of);
}

ApiError network_error(std::string_view failure) { return ApiError::network(std::string(failure)); }

ApiError api_error_from_response(std::uint16_t status, const std::optional<std::string>& retry_after,
                                 std::string_view body, const Clock& clock, const Secrets& secrets) {
  // 1-2: the body as text, and as JSON when it is one value.
  const std::string_view text = json::is_valid_utf8(body) ? trim_white_space(body) : std::string_view();
  std::optional<json::Value> parsed;
  if (!text.empty()) {
    try {
      parsed = json::parse(text);
    } catch (const json::DecodeError&) {
    }
  }
  // What the error means (its kind, its code, which member holds its message)
  // is read from the answer as it was sent: a secret, redacted, could change
  // a key or a code. What it shows comes from the answer with the exchange's
  // secrets redacted: from the redacted value (strings, keys, and numbers
  // whose text held a secret), a body that is no JSON from its redacted text.
  std::optional<json::Value> redacted;
  if (parsed && !secrets.empty()) {
    json::Value value;
    if (secrets.parse_redacted(text, value)) redacted = std::move(value);
  }
  const json::Value* shown = redacted ? &*redacted : parsed ? &*parsed : nullptr;
  // A body that parses is shown as its own text when that text holds no
  // secret, and otherwise as the redacted value's JSON: a member given twice
  // keeps its last value, so an echo in an earlier one is in the text alone.
  // The text is only looked through, never redacted: that would also match
  // what the JSON writer wrote (null, quotes, escapes).
  const std::string shown_text =
      !parsed ? secrets.redact(text) : redacted || secrets.holds(text) ? json::to_string(*shown) : std::string(text);
  const json::Object* obj = parsed ? parsed->as_object() : nullptr;

  // 3: the message, and whether it came from a text (for the count search).
  const std::string* chosen = nullptr;
  if (obj != nullptr) {
    for (std::string_view key : {"message", "error", "detail"})
      if ((chosen = nonblank_string(parsed->find(key))) != nullptr) break;
    if (chosen == nullptr && obj->size() == 1) chosen = nonblank_string(&obj->begin()->second);
  }
  if (chosen == nullptr && parsed) chosen = nonblank_string(&*parsed);
  std::string message;
  bool textual = true;
  if (chosen != nullptr) {
    message = secrets.redact(*chosen);
  } else if (shown != nullptr) {
    message = json::to_string(*shown);
    textual = false;
  } else if (!text.empty()) {
    message = shown_text;
  } else {
    message = std::string(status_phrase(status));
    textual = false;
  }

  // 4-6: the count, the code and the numbers.
  auto limit_count = [&]() -> std::optional<std::uint64_t> {
    auto shown_count = [&](const json::Value& v) -> std::optional<std::uint64_t> {
      return v.is_integer() || v.is_string() ? count_of(shown_member(v, secrets)) : std::nullopt;
    };
    std::optional<std::uint64_t> n = parsed ? find_count(*parsed, 0, shown_count) : std::nullopt;
    if (!n && textual) n = count_from_message(message);
    return n;
  };
  // The code is compared with codes of our own, and only those are shown.
  const std::string* code = string_member(obj, "error");
  auto is_code = [&](std::string_view c) { return code != nullptr && *code == c; };
  auto shown_string = [&](std::string_view key) -> std::optional<std::string> {
    const std::string* s = string_member(obj, key);
    return s != nullptr ? std::optional<std::string>(secrets.redact(*s)) : std::nullopt;
  };

  // 7: the kind.
  if ((status == 400 || status == 403 || status == 409) && code && is_refusal_code(*code)) {
    return ApiError::refused(status, *code, std::move(message), shown_text);
  }
  switch (status) {
    case 400:
      if (is_code("pow_missing") || is_code("pow_invalid") || is_code("pow_expired") || is_code("pow_reused")) {
        return ApiError::proof_of_work_refused(*code, std::move(message), int_member(obj, "server_time", secrets),
                                               int_member(obj, "skew_secs", secrets));
      }
      [[fallthrough]];
    case 422: {
      auto count = limit_count();
      return ApiError::validation_failed(std::move(message), count);
    }
    case 401:
      return make(K::Unauthorized, std::move(message));
    case 402: {
      return ApiError::insufficient_credits(int_member(obj, "required", secrets).value_or(0),
                                            int_member(obj, "balance", secrets).value_or(0), std::move(message));
    }
    case 403:
      if (is_code("reauthentication_required")) return make(K::ReauthenticationRequired, std::move(message));
      if (is_code("reauthentication_unavailable")) {
        return make(K::ReauthenticationUnavailable, std::move(message));
      }
      return make(K::Forbidden, std::move(message));
    case 404:
      return make(K::NotFound, std::move(message));
    case 409:
      if (is_code("fresh_confirmation_required")) {
        return make(K::FreshConfirmationRequired, std::move(message));
      }
      if (is_code("cluster_unavailable")) {
        return ApiError::cluster_unavailable(std::move(message), shown_string("reason").value_or(""),
                                             shown_string("snapshot_taken_at"));
      }
      if (is_code("cluster_full")) return make(K::ClusterFull, std::move(message));
      return make(K::Conflict, std::move(message));
    case 426:
      return make(K::UpgradeRequired, std::move(message));
    case 429: {
      std::optional<std::uint64_t> wait;
      if (retry_after) wait = retry_after_ms(*retry_after, clock.now_ms());
      if (is_code("registration_ip_limited")) return ApiError::registration_limited(std::move(message), wait);
      return ApiError::rate_limited(std::move(message), wait);
    }
    default: {
      return ApiError::status(status, std::move(message));
    }
  }
}

}  // namespace jorvanteli::api
