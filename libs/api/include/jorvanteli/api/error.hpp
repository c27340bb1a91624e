#pragma once
// The one error of a service call: a refusal of the service (built from the
// answer's status, Retry-After and body), a transport failure (Network) or
// an answer that does not decode (Decode). Its display text is what users
// see; the front end maps its kind to an error code and an exit status.
#include <cstdint>
#include <exception>
#include <optional>
#include <string>
#include <string_view>

namespace jorvanteli::api {

class ApiError : public std::exception {
 public:
  // The 23 kinds, in this order.
  enum class Kind {
    Unauthorized,
    Forbidden,
    NotFound,
    RateLimited,
    RegistrationLimited,
    ValidationFailed,
    Conflict,
    Refused,
    InsufficientCredits,
    ClusterFull,
    ClusterUnavailable,
    FreshConfirmationRequired,
    EmailCodesUnavailable,
    IncorrectCode,
    CodeExpired,
    ReauthenticationRequired,
    ReauthenticationUnavailable,
    ReauthenticationRejected,
    ProofOfWorkRefused,
    UpgradeRequired,
    Status,
    Network,
    Decode,
  };

  // A kind that carries only its message (any kind; the other fields stay
  // empty). For UpgradeRequired the message is the minimum client version.
  ApiError(Kind kind, std::string message);

  static ApiError rate_limited(std::string message, std::optional<std::uint64_t> retry_after_ms);
  static ApiError registration_limited(std::string message, std::optional<std::uint64_t> retry_after_ms);
  static ApiError validation_failed(std::string message, std::optional<std::uint64_t> max_count);
  // `body`: the whole answer body as text, trimmed, unparsed.
  static ApiError refused(std::uint16_t status, std::string code, std::string message, std::string body);
  static ApiError insufficient_credits(std::int64_t required, std::int64_t balance, std::string message);
  static ApiError cluster_unavailable(std::string message, std::string reason,
                                      std::optional<std::string> snapshot_taken_at);
  static ApiError proof_of_work_refused(std::string code, std::string message, std::optional<std::int64_t> server_time,
                                        std::optional<std::int64_t> skew_secs);
  static ApiError status(std::uint16_t status, std::string message);
  static ApiError network(std::string message);
  static ApiError decode(std::string message);

  Kind kind() const noexcept { return kind_; }
  const std::string& message() const noexcept { return message_; }
  // Refused and Status: the HTTP status (0 for other kinds).
  std::uint16_t http_status() const noexcept { return status_; }
  // Refused and ProofOfWorkRefused: the service's error code.
  const std::string& code() const noexcept { return code_; }
  // Refused: the answer body text.
  const std::string& body() const noexcept { return body_; }
  // RateLimited and RegistrationLimited.
  std::optional<std::uint64_t> retry_after_ms() const noexcept { return retry_after_ms_; }
  // ValidationFailed: the limit the failure names.
  std::optional<std::uint64_t> max_count() const noexcept { return max_count_; }
  // InsufficientCredits.
  std::int64_t required() const noexcept { return required_; }
  std::int64_t balance() const noexcept { return balance_; }
  // ClusterUnavailable.
  const std::string& reason() const noexcept { return reason_; }
  const std::optional<std::string>& snapshot_taken_at() const noexcept { return snapshot_taken_at_; }
  // ProofOfWorkRefused.
  std::optional<std::int64_t> server_time() const noexcept { return server_time_; }
  std::optional<std::int64_t> skew_secs() const noexcept { return skew_secs_; }

  // "unauthorized: {message}", "refused ({code}): {message}", ...
  const std::string& display() const noexcept { return display_; }
  const char* what() const noexcept override { return display_.c_str(); }

 private:
  void render();

  Kind kind_;
  std::string message_;
  std::uint16_t status_ = 0;
  std::string code_;
  std::string body_;
  std::optional<std::uint64_t> retry_after_ms_;
  std::optional<std::uint64_t> max_count_;
  std::int64_t required_ = 0;
  std::int64_t balance_ = 0;
  std::string reason_;
  std::optional<std::string> snapshot_taken_at_;
  std::optional<std::int64_t> server_time_;
  std::optional<std::int64_t> skew_secs_;
  std::string display_;
};

// The kind's name as the type spells it ("RateLimited").
std::string_view kind_name(ApiError::Kind kind) noexcept;

}  // namespace jorvanteli::api
