#pragma once
// A session context over the fake service with a clock the test sets.
#include <atomic>
#include <memory>
#include <string>

#include "app_error_support.hpp"
#include "jorvanteli/api/clock.hpp"
#include "runtime.hpp"
#include "session.hpp"
#include "store_fakes.hpp"
#include "support/fake_service.hpp"

namespace jorvanteli::cli::test {

struct ManualClock : api::Clock {
  std::atomic<std::uint64_t> now{1'700'000'000'000};
  std::string fmt() const override { return "ManualClock"; }
  std::uint64_t now_ms() const override { return now; }
  std::uint64_t now_s() const { return now / 1000; }
};

inline jorvanteli::test::FakeService& fake() {
  static auto& f = jorvanteli::test::shared_fake_service();
  return f;
}

// A profile "work" in a temporary folder, speaking to the fake service over
// plain http (loopback), with a manual clock.
struct SessionFixture {
  TempDir tmp;
  Runtime runtime{1};
  std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
  std::shared_ptr<MemoryKeyring> keyring = std::make_shared<MemoryKeyring>();

  SessionFixture() { fake().reset(); }

  SessionContext context(StoreMode mode = StoreMode::File, std::string profile = "work",
                         std::string origin = fake().http_url()) {
    auto store = session_store_new(profile, tmp.path / "config", mode, keyring);
    auto tokens = std::make_shared<SessionTokens>(store, origin, clock);
    auto client = api::api_client_with_clock(runtime.workers(), api::client_config(origin), tokens, clock);
    return SessionContext{origin, profile, std::nullopt, client, tokens};
  }

  // A stored session of the fake's seeded user (access-1 / refresh-1).
  StoredSession stored(std::uint64_t expires_at, std::string origin = fake().http_url()) const {
    return StoredSession{std::move(origin), "access-1", "refresh-1", expires_at, clock->now,
                         StoredUser{"u-1", "ada@example.test", "Ada"}};
  }

  template <typename T>
  T run(Awaitable<T> task) {
    return runtime.block_on(std::move(task));
  }
};

}  // namespace jorvanteli::cli::test
