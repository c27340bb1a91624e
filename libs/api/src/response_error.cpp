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

std::optional<std::int64_t> int_member(const json::Object* obj, std::string_view key) {
  if (obj == nullptr) return std::nullopt;
  auto it = obj->find(key);
  if (it == obj->end() || !it->second.is_integer()) return std::nullopt;
  return it->second.as_i64();
}

std::optional<std::string> string_member(const json::Object* obj, std::string_view key) {
  if (obj == nullptr) return std::nullopt;
  auto it = obj->find(key);
  if (it == obj->end() || !it->second.is_string()) return std::nullopt;
  return *it->second.as_string();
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
  std::string_view text = json::is_valid_utf8(body) ? trim_white_space(body) : std::string_view();
  // Everything below reads the body with the exchange's secrets redacted: in
  // the parsed value (strings, where an escape may have hidden one from the
  // text, and numbers) and in the text. A body whose value held one is kept
  // as the redacted value's JSON, which still parses; that text gets a pass
  // too, for a secret that spans members.
  std::optional<json::Value> parsed;
  bool value_redacted = false;
  if (!text.empty()) {
    try {
      json::Value value;
      value_redacted = secrets.parse_redacted(text, value);
      parsed = std::move(value);
    } catch (const json::DecodeError&) {
    }
  }
  const std::string shown_text = value_redacted ? secrets.redact(json::to_string(*parsed)) : secrets.redact(text);
  text = shown_text;
  const json::Object* obj = parsed ? parsed->as_object() : nullptr;

  // 3: the message, and whether it came from a text (for the count search).
  std::string message;
  bool textual = true;
  if (const std::string* s = obj ? nonblank_string(parsed->find("message")) : nullptr) {
    message = *s;
  } else if (const std::string* e = obj ? nonblank_string(parsed->find("error")) : nullptr) {
    message = *e;
  } else if (const std::string* d = obj ? nonblank_string(parsed->find("detail")) : nullptr) {
    message = *d;
  } else if (const std::string* only = obj && obj->size() == 1 ? nonblank_string(&obj->begin()->second) : nullptr) {
    message = *only;
  } else if (const std::string* str = parsed ? nonblank_string(&*parsed) : nullptr) {
    message = *str;
  } else if (parsed) {
    message = secrets.redact(json::to_string(*parsed));  // a secret may span members
    textual = false;
  } else if (!text.empty()) {
    message = std::string(text);
  } else {
    message = std::string(status_phrase(status));
    textual = false;
  }

  // 4-6: the count, the code and the numbers.
  auto limit_count = [&]() -> std::optional<std::uint64_t> {
    std::optional<std::uint64_t> n = parsed ? find_limit_count(*parsed, 0) : std::nullopt;
    if (!n && textual) n = count_from_message(message);
    return n;
  };
  std::optional<std::string> code = string_member(obj, "error");
  auto is_code = [&](std::string_view c) { return code && *code == c; };

  // 7: the kind.
  if ((status == 400 || status == 403 || status == 409) && code && is_refusal_code(*code)) {
    return ApiError::refused(status, *code, std::move(message), std::string(text));
  }
  switch (status) {
    case 400:
      if (is_code("pow_missing") || is_code("pow_invalid") || is_code("pow_expired") || is_code("pow_reused")) {
        return ApiError::proof_of_work_refused(*code, std::move(message), int_member(obj, "server_time"),
                                               int_member(obj, "skew_secs"));
      }
      [[fallthrough]];
    case 422: {
      auto count = limit_count();
      return ApiError::validation_failed(std::move(message), count);
    }
    case 401:
      return make(K::Unauthorized, std::move(message));
    case 402: {
      return ApiError::insufficient_credits(int_member(obj, "required").value_or(0),
                                            int_member(obj, "balance").value_or(0), std::move(message));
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
        return ApiError::cluster_unavailable(std::move(message), string_member(obj, "reason").value_or(""),
                                             string_member(obj, "snapshot_taken_at"));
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
