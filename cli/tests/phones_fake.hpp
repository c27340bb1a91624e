#pragma once
// The phone, credit and autoclicker commands against the fake service: an
// API client signed in as the fake's seeded user over plain loopback HTTP,
// queued answers and the recorded requests.
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <boost/asio/awaitable.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_future.hpp>

#include "error.hpp"
#include "jorvanteli/api/client.hpp"
#include "jorvanteli/api/tokens.hpp"
#include "jorvanteli/json/value.hpp"
#include "jorvanteli/json/writer.hpp"
#include "output.hpp"
#include "support/fake_service.hpp"

namespace jorvanteli::cli::testing {

inline test::Answer json_answer(std::string body, int status = 200) {
  return test::Answer{status, {{"Content-Type", "application/json"}}, std::move(body)};
}

// {"error": code, "message": message, ...extra members}, as the service refuses.
inline test::Answer refusal(int status, std::string_view code, std::string_view extra = {}) {
  std::string body = "{\"error\":\"" + std::string(code) + "\",\"message\":\"refused\"";
  if (!extra.empty()) body += "," + std::string(extra);
  return json_answer(body + "}", status);
}

// A phone record of the service with the given id and name, other fields
// plain; `extra` adds or replaces members (JSON members without braces).
inline std::string phone_json(std::string_view id, std::string_view name, std::string_view extra = {}) {
  json::Value phone = json::parse(
      R"({"desired_state":"running","current_state":"running","tier":1,"region":"eu-west",)"
      R"("cluster_online":true,"boot_completed":true,"apps_installed":true,"plan":"monthly",)"
      R"("paid_until":"2030-01-01","auto_renews":true,"created_at":"2024-01-01"})");
  phone.insert("id", json::Value(id));
  phone.insert("name", json::Value(name));
  if (!extra.empty()) {
    const json::Value more = json::parse("{" + std::string(extra) + "}");
    for (const auto& [k, v] : *more.as_object()) phone.insert(k, v);
  }
  return json::to_string(phone);
}

inline std::string page_json(const std::vector<std::string>& phones, std::optional<long long> total) {
  std::string s = "{\"phones\":[";
  for (std::size_t i = 0; i < phones.size(); ++i) s += (i ? "," : "") + phones[i];
  s += "]";
  if (total) s += ",\"total\":" + std::to_string(*total);
  return s + "}";
}

class FakeServiceTest : public ::testing::Test {
 protected:
  FakeServiceTest() : fake(test::shared_fake_service()) {
    fake.reset();
    client.emplace(api::api_client_new(io.get_executor(), api::client_config(fake.http_url()),
                                       api::make_fixed_pair(api::TokenPair{"access-1", "refresh-1", 3600})));
  }

  // Runs one coroutine to its end; its exception is rethrown here.
  template <typename F>
  auto run(F&& make) {
    auto fut = boost::asio::co_spawn(io, std::forward<F>(make)(), boost::asio::use_future);
    io.restart();
    io.run();
    return fut.get();
  }

  // The AppError that the coroutine ends with (a failure when it succeeds).
  template <typename F>
  AppError failure(F&& make) {
    try {
      run(std::forward<F>(make));
    } catch (const AppError& e) {
      return e;
    }
    ADD_FAILURE() << "the command did not fail";
    return AppError::invalid_argument("no failure");
  }

  // Queues the same JSON list for the phone list of one page.
  void queue_phones(const std::vector<std::string>& phones) {
    fake.queue("GET", "/phones", json_answer(page_json(phones, static_cast<long long>(phones.size()))));
  }

  std::vector<test::RecordedRequest> sent(std::string_view method, std::string_view path = {}) const {
    return fake.requests(method, path);
  }

  test::FakeService& fake;
  boost::asio::io_context io;
  std::optional<api::ApiClient> client;
};

inline std::string pretty(const json::Value& v) { return json::to_pretty(v); }

inline std::string compact(const json::Value& v) { return json::to_string(v); }

}  // namespace jorvanteli::cli::testing
