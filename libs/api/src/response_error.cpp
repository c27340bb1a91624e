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

// A member of an object as an integer, when it is one that fits.
std::optional<std::int64_t> int_member(const json::Object* obj, std::string_view key) {
  if (obj == nullptr) return std::nullopt;
  auto it = obj->find(key);
  return it == obj->end() || !it->second.is_integer() ? std::nullopt : it->second.as_i64();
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

}  // namespace

std::optional<std::uint64_t> find_limit_count(const json::Value& value, unsigned depth) {
  const json::Object* obj = value.as_object();
  if (depth > 8 || obj == nullptr) return std::nullopt;
  static constexpr std::array<std::string_view, 6> kKeys = {"max_count",           "maxCount",
                                                            "maximum_count",       "maximumCount",
                                                            "max_creatable_count", "maxCreatableCount"};
  for (auto key : kKeys) {
    auto it = obj->find(key);
    if (it == obj->end()) continue;
    if (auto n = count_of(it->second)) return n;
  }
  for (const auto& [key, member] : *obj) {
    if (auto n = find_limit_count(member, depth + 1)) return n;
  }
  return std::nullopt;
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
  // a key or a code. What it shows is taken from the answer with the
  // exchange's secrets redacted, each string by its text as sent (a secret
  // pasted in unescaped reads as something else): the same member from
  // `redacted` (keys as sent, so that it is found under its key), the body
  // from `shown` (keys redacted too), a body that is no JSON from its
  // redacted text.
  // Where nothing was redacted both are the answer as parsed.
  std::optional<json::Value> redacted_value, shown_value;
  bool any_redacted = false;
  if (parsed && !secrets.empty()) {
    json::Value value;
    if (secrets.parse_redacted(text, value)) {
      shown_value = std::move(value);
      any_redacted = true;
      secrets.parse_redacted(text, value, Secrets::Keys::AsSent);
      redacted_value = std::move(value);
    }
  }
  const json::Value* shown = shown_value ? &*shown_value : parsed ? &*parsed : nullptr;
  const json::Value* redacted = redacted_value ? &*redacted_value : parsed ? &*parsed : nullptr;
  // A body that parses is shown as its own text when that text holds no
  // secret, and otherwise as the redacted value's JSON: a member given twice
  // keeps its last value, so an echo in an earlier one is in the text alone.
  // The text is only looked through, never redacted: that would also match
  // what the JSON writer wrote (null, quotes, escapes).
  const std::string shown_text = !parsed                                  ? secrets.redact(text)
                                 : any_redacted || secrets.holds(text) ? json::to_string(*shown)
                                                                       : std::string(text);
  const json::Object* obj = parsed ? parsed->as_object() : nullptr;
  const json::Object* shown_obj = redacted != nullptr ? redacted->as_object() : nullptr;

  // 3: the message, and whether it came from a text (for the count search).
  // The string chosen in the answer as sent is the same string of `redacted`.
  const std::string* chosen = nullptr;
  if (obj != nullptr) {
    for (std::string_view key : {"message", "error", "detail"})
      if (nonblank_string(parsed->find(key)) != nullptr) {
        chosen = string_member(shown_obj, key);
        break;
      }
    if (chosen == nullptr && obj->size() == 1 && nonblank_string(&obj->begin()->second) != nullptr)
      chosen = shown_obj->begin()->second.as_string();
  }
  if (chosen == nullptr && parsed && nonblank_string(&*parsed) != nullptr) chosen = redacted->as_string();
  std::string message;
  bool textual = true;
  if (chosen != nullptr) {
    message = *chosen;
  } else if (shown != nullptr) {
    message = json::to_string(*shown);
    textual = false;
  } else if (!text.empty()) {
    message = shown_text;
  } else {
    message = std::string(status_phrase(status));
    textual = false;
  }

  // 4-6: the count, the code and the numbers, from the redacted answer: a
  // number that held a secret is a string there, and so no number.
  auto limit_count = [&]() -> std::optional<std::uint64_t> {
    std::optional<std::uint64_t> n = redacted != nullptr ? find_limit_count(*redacted, 0) : std::nullopt;
    if (!n && textual) n = count_from_message(message);
    return n;
  };
  // The code is compared with codes of our own, and only those are shown.
  const std::string* code = string_member(obj, "error");
  auto is_code = [&](std::string_view c) { return code != nullptr && *code == c; };
  auto shown_string = [&](std::string_view key) -> std::optional<std::string> {
    const std::string* s = string_member(shown_obj, key);
    return s != nullptr ? std::optional<std::string>(*s) : std::nullopt;
  };

  // 7: the kind.
  if ((status == 400 || status == 403 || status == 409) && code && is_refusal_code(*code)) {
    return ApiError::refused(status, *code, std::move(message), shown_text);
  }
  switch (status) {
    case 400:
      if (is_code("pow_missing") || is_code("pow_invalid") || is_code("pow_expired") || is_code("pow_reused")) {
        return ApiError::proof_of_work_refused(*code, std::move(message), int_member(shown_obj, "server_time"),
                                               int_member(shown_obj, "skew_secs"));
      }
      [[fallthrough]];
    case 422: {
      auto count = limit_count();
      return ApiError::validation_failed(std::move(message), count);
    }
    case 401:
      return make(K::Unauthorized, std::move(message));
    case 402: {
      return ApiError::insufficient_credits(int_member(shown_obj, "required").value_or(0),
                                            int_member(shown_obj, "balance").value_or(0), std::move(message));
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
