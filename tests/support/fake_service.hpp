#pragma once
// The fake service (tests/fake_service) as a child process, for C++ tests.
//
// One process serves HTTP and HTTPS on 127.0.0.1; the tests script it through
// its control plane (/_fake/...) with a small blocking HTTP/1.1 client, so this
// helper does not depend on the project's own HTTP client.
//
//   #include "support/fake_service.hpp"
//   auto& fake = jorvanteli::test::shared_fake_service();  // one per test binary
//   fake.reset();                                          // at the start of each test
//   fake.queue("GET", "/v1/me", {.status = 200, .body = R"({"id":"u"})"});
//   ... point the code under test at fake.https_url(), trusting fake.ca_file() ...
//   auto got = fake.requests("GET", "/v1/me");
#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace jorvanteli::test {

using HeaderList = std::vector<std::pair<std::string, std::string>>;

// One scripted answer.
struct Answer {
  int status = 200;
  HeaderList headers;  // sent in this order
  std::string body;    // raw bytes
  bool close = false;  // drop the connection instead of answering
  double delay = 0;    // seconds to wait before answering (or dropping)
};

// A request as the fake service received it.
struct RecordedRequest {
  int seq = 0;
  std::string method;
  std::string path;       // percent-decoded
  std::string raw_path;   // as sent, without the query
  std::string raw_query;  // as sent, without '?'
  HeaderList query;       // decoded pairs, in order
  HeaderList headers;     // in order, names spelled as sent
  std::string body;       // raw bytes
  std::string scheme;     // "http" or "https"
  std::string answered_by;  // "queue", "route" or "unrouted"

  // The first header of that name (any letter case).
  std::optional<std::string> header(std::string_view name) const;
};

struct HttpReply {
  int status = 0;
  HeaderList headers;
  std::string body;
};

// One blocking HTTP/1.1 exchange with an http:// URL (no TLS), Connection: close.
// Throws std::runtime_error on a transport failure.
HttpReply http_exchange(std::string_view method, std::string_view url, std::string_view body = {},
                        const HeaderList& headers = {});

class FakeService {
 public:
  // Starts the process and waits for its URLs; throws std::runtime_error.
  FakeService();
  ~FakeService();  // closes the process's standard input and waits for it
  FakeService(const FakeService&) = delete;
  FakeService& operator=(const FakeService&) = delete;

  const std::string& http_url() const { return http_url_; }
  const std::string& https_url() const { return https_url_; }
  // The CA certificate to trust (for example through SSL_CERT_FILE).
  const std::string& ca_file() const { return ca_file_; }

  // Queues an answer for (method, path without query); FIFO per route.
  // times: how many requests it answers; 0 answers every request for ever.
  void queue(std::string_view method, std::string_view path, const Answer& answer, int times = 1);
  // Recorded requests in arrival order; empty method/path match all.
  std::vector<RecordedRequest> requests(std::string_view method = {},
                                        std::string_view path = {}) const;
  // Waits until `count` matching requests have arrived; throws on time-out.
  std::vector<RecordedRequest> wait_for(std::string_view method, std::string_view path,
                                        int count = 1,
                                        std::chrono::milliseconds timeout = std::chrono::seconds(10));
  // Queued answers not yet taken.
  int pending() const;
  // Forgets queued answers and recorded requests and reseeds the state.
  void reset();
  // The route modules' state as JSON text; merge_state replaces top-level keys.
  std::string state() const;
  void merge_state(std::string_view json_object);
  // URL of an extra HTTPS endpoint: "expired", "not_yet_valid", "wrong_host",
  // "self_signed", "unknown_ca" or "tls1_1" (TLS 1.1 only, good certificate).
  std::string tls_url(std::string_view variant);

 private:
  void stop();
  HttpReply control(std::string_view method, std::string_view name, std::string_view body = {}) const;

  int pid_ = -1;
  int stdin_fd_ = -1;
  std::string http_url_, https_url_, ca_file_;
};

// A fake service shared by the whole test binary, started on first use.
FakeService& shared_fake_service();

}  // namespace jorvanteli::test
