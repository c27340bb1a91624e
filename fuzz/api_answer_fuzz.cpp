// Feeds arbitrary service answers to the client's readers: the error built
// from a refused answer (every status class, with the bytes also as a
// Retry-After value, and with secrets to redact), the records of every area,
// the 401 and device-poll checks and the voucher link reader. Any exception
// other than the expected DecodeError or ApiError, and any sanitizer report,
// is a finding.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "jorvanteli/api/endpoints/auth.hpp"
#include "jorvanteli/api/endpoints/credits.hpp"
#include "jorvanteli/api/records/automations.hpp"
#include "jorvanteli/api/records/credits.hpp"
#include "jorvanteli/api/records/phone.hpp"
#include "jorvanteli/api/records/scripts.hpp"
#include "jorvanteli/api/request.hpp"
#include "jorvanteli/api/response_error.hpp"

namespace api = jorvanteli::api;
namespace json = jorvanteli::json;

namespace {

struct Clock : api::Clock {
  std::string fmt() const override { return "Clock"; }
  std::uint64_t now_ms() const override { return 784111777000; }
};

// As the commands read an answer: its decode errors quote it with the secrets hidden.
template <class T>
void decode(const api::AnswerBody& body) {
  try {
    T value = api::decode_answer<T>(body);
    (void)json::to_string(json::to_value(value));
  } catch (const api::ApiError&) {
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view body(reinterpret_cast<const char*>(data), size);
  Clock clock;
  // Secrets cut from the answer itself, so that the redaction finds them,
  // overlapping or inside escapes and keys (four bytes: a shorter one is none).
  api::Secrets secrets;
  secrets.add(body.substr(0, 4));
  secrets.add(body.substr(body.size() / 2, 4));
  for (std::uint16_t status : {400, 401, 402, 403, 404, 409, 422, 426, 429, 500}) {
    (void)api::api_error_from_response(status, std::string(body.substr(0, 64)), body, clock, {}).display();
    (void)api::api_error_from_response(status, std::nullopt, body, clock, secrets).display();
  }
  (void)api::retry_after_ms(body, clock.now_ms());
  (void)api::skip_refresh_for_401(body);
  (void)api::parse_device_poll_error(body);
  (void)api::voucher_code_from_link(body);
  const api::AnswerBody answer{std::string(body), secrets};
  try {
    (void)json::decode<api::SessionGrant>(body);
  } catch (const json::DecodeError&) {
  }
  decode<api::Phone>(answer);
  decode<api::PhoneListResponse>(answer);
  decode<api::CreditsInfo>(answer);
  decode<api::CreditLedgerPage>(answer);
  decode<api::ScriptDetail>(answer);
  decode<api::PublishedListResponse>(answer);
  decode<api::AutomationListResponse>(answer);
  decode<api::AutomationOptionsResponse>(answer);
  decode<api::DesiredStateResponse>(answer);
  return 0;
}
