/*
 * Runs a Python fake HTTP service as a child process and drives it over a small blocking HTTP/1.1
 * client. The constructor spawns python3 with the child's stdin and stdout on pipes, then reads
 * the first stdout line as JSON to learn the HTTP URL, the HTTPS URL and the CA file. Every
 * scripting and inspection method builds a JSON body and sends it through control() to
 * "/_fake/<name>" on the HTTP URL. Answer and request bodies travel base64-encoded so that
 * arbitrary bytes survive JSON. stop() closes the child's stdin and waits for it to exit.
 */
#include "support/fake_service.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstring>
#include <stdexcept>

// Boost.JSON header-only, compiled into this one file.
#include <boost/json/src.hpp>

// Passed to posix_spawn so the child inherits the test binary's current environment.
extern char** environ;

namespace jorvanteli::test {
namespace {

namespace json = boost::json;

// Every error raised in this file is a std::runtime_error whose message starts with this prefix.
[[noreturn]] void fail(const std::string& what) {
  throw std::runtime_error("fake service: " + what);
}

[[noreturn]] void fail_errno(const std::string& what) {
  fail(what + ": " + std::strerror(errno));
}

// ASCII-only case folding, independent of locale, used for HTTP header names.
bool iequal(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

constexpr std::string_view kB64 = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Emits four characters per started 3-byte group, which is why the reserve is exact. For "abcd",
// one full group gives four characters, and the last byte gives two characters plus "==".
std::string base64_encode(std::string_view in) {
  std::string out;
  out.reserve((in.size() + 2) / 3 * 4);
  std::size_t i = 0;
  // "i + 2 < size" guarantees that three bytes remain, so the tail of 1 or 2 bytes is handled
  // below.
  for (; i + 2 < in.size(); i += 3) {
    unsigned v = (unsigned char)in[i] << 16 | (unsigned char)in[i + 1] << 8 | (unsigned char)in[i + 2];
    for (int s : {18, 12, 6, 0}) out += kB64[(v >> s) & 63];
  }
  if (i < in.size()) {
    unsigned v = (unsigned char)in[i] << 16;
    if (i + 1 < in.size()) v |= (unsigned char)in[i + 1] << 8;
    out += kB64[(v >> 18) & 63];
    out += kB64[(v >> 12) & 63];
    // One leftover byte ends in "==", two leftover bytes end in a single "=".
    out += i + 1 < in.size() ? kB64[(v >> 6) & 63] : '=';
    out += '=';
  }
  return out;
}

// Collects 6 bits per alphabet character and emits a byte whenever 8 have gathered. Fewer than 8
// leftover bits at the end are dropped, so padding needs no special case. Only the low 14 bits of
// v are ever read.
std::string base64_decode(std::string_view in) {
  std::string out;
  unsigned v = 0;
  int bits = 0;
  for (char c : in) {
    auto at = kB64.find(c);
    if (at == std::string_view::npos) continue;  // '=' and line breaks
    v = v << 6 | unsigned(at);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out += char((v >> bits) & 0xff);
    }
  }
  return out;
}

HeaderList pairs(const json::value& v) {
  HeaderList out;
  for (const auto& p : v.as_array()) {
    const auto& a = p.as_array();
    out.emplace_back(std::string(a.at(0).as_string()), std::string(a.at(1).as_string()));
  }
  return out;
}

// Expects {"requests": [...]} with every field present. Boost.JSON throws on a missing field or a
// wrong type.
std::vector<RecordedRequest> parse_requests(const std::string& body) {
  std::vector<RecordedRequest> out;
  const auto doc = json::parse(body);
  for (const auto& item : doc.at("requests").as_array()) {
    const auto& o = item.as_object();
    RecordedRequest r;
    r.seq = int(o.at("seq").as_int64());
    r.method = o.at("method").as_string();
    r.path = o.at("path").as_string();
    r.raw_path = o.at("raw_path").as_string();
    r.raw_query = o.at("raw_query").as_string();
    r.query = pairs(o.at("query"));
    r.headers = pairs(o.at("headers"));
    r.body = base64_decode(o.at("body_b64").as_string());
    r.scheme = o.at("scheme").as_string();
    r.answered_by = o.at("answered_by").as_string();
    out.push_back(std::move(r));
  }
  return out;
}

// Percent-encodes every byte except letters, digits and "-_.~/" with uppercase hex. "/v1/a b&c"
// becomes "/v1/a%20b%26c", so a path cannot split the control query.
std::string query_escape(std::string_view s) {
  static constexpr char hex[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : s) {
    if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~' || c == '/') {
      out += char(c);
    } else {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out;
}

// Owns a descriptor and closes it on scope exit, including when an exception unwinds. Copying is
// disabled so the descriptor is never closed twice.
struct Fd {
  int fd = -1;
  explicit Fd(int f) : fd(f) {}
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
};

}  // namespace

// Linear scan: the first header whose name matches in any letter case wins.
std::optional<std::string> RecordedRequest::header(std::string_view name) const {
  for (const auto& [k, v] : headers)
    if (iequal(k, name)) return v;
  return std::nullopt;
}

HttpReply http_exchange(std::string_view method, std::string_view url, std::string_view body,
                        const HeaderList& headers) {
  constexpr std::string_view scheme = "http://";
  if (url.substr(0, scheme.size()) != scheme) fail("only http:// URLs: " + std::string(url));
  auto rest = url.substr(scheme.size());
  auto slash = rest.find('/');
  auto authority = rest.substr(0, slash);
  std::string target(slash == std::string_view::npos ? "/" : rest.substr(slash));
  // The last colon separates the port.
  auto colon = authority.rfind(':');
  if (colon == std::string_view::npos) fail("URL without a port: " + std::string(url));
  std::string host(authority.substr(0, colon));
  int port = std::stoi(std::string(authority.substr(colon + 1)));

  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(uint16_t(port));
  // Accepts IPv4 literals only, with "localhost" mapped to 127.0.0.1.
  if (::inet_pton(AF_INET, host == "localhost" ? "127.0.0.1" : host.c_str(), &addr.sin_addr) != 1)
    fail("not an IPv4 address: " + host);
  Fd sock(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (sock.fd < 0) fail_errno("socket");
  if (::connect(sock.fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0)
    fail_errno("connect " + std::string(authority));

  // Because of "Connection: close" the server ends the stream after its answer, so the end of the
  // reply is found by reading to EOF. Content-Length is always sent, even when it is 0.
  std::string request = std::string(method) + " " + target + " HTTP/1.1\r\nHost: " +
                        std::string(authority) + "\r\nConnection: close\r\n";
  for (const auto& [k, v] : headers) request += k + ": " + v + "\r\n";
  request += "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n";
  request += body;
  for (std::size_t sent = 0; sent < request.size();) {
    // Loops over partial sends. MSG_NOSIGNAL turns a closed peer into an EPIPE error instead of a
    // SIGPIPE that would kill the test binary.
    auto n = ::send(sock.fd, request.data() + sent, request.size() - sent, MSG_NOSIGNAL);
    if (n < 0) {
      if (errno == EINTR) continue;
      fail_errno("send");
    }
    sent += std::size_t(n);
  }

  std::string raw;
  char buf[16384];
  for (;;) {
    auto n = ::recv(sock.fd, buf, sizeof buf, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      fail_errno("recv");
    }
    if (n == 0) break;
    raw.append(buf, std::size_t(n));
  }

  // The status is read from the three characters after "HTTP/1.1 ", so "HTTP/1.1 404 Not Found"
  // gives 404.
  auto head_end = raw.find("\r\n\r\n");
  if (raw.compare(0, 9, "HTTP/1.1 ") != 0 || head_end == std::string::npos)
    fail("malformed answer from " + std::string(url));
  HttpReply reply;
  reply.status = std::stoi(raw.substr(9, 3));
  // Walks the header lines between the status line and the blank line. Lines without a colon are
  // skipped, names keep their spelling, and leading spaces are trimmed from values.
  std::size_t line = raw.find("\r\n") + 2;
  while (line < head_end) {
    auto eol = raw.find("\r\n", line);
    auto sep = raw.find(':', line);
    if (sep < eol) {
      auto value = raw.substr(sep + 1, eol - sep - 1);
      value.erase(0, value.find_first_not_of(' '));
      reply.headers.emplace_back(raw.substr(line, sep - line), value);
    }
    line = eol + 2;
  }
  reply.body = raw.substr(head_end + 4);
  // A Content-Length shorter than the received body cuts the body to that length.
  for (const auto& [k, v] : reply.headers)
    if (iequal(k, "content-length")) reply.body.resize(std::min(reply.body.size(), std::stoul(v)));
  return reply;
}

// O_CLOEXEC keeps the parent's pipe ends out of the child. Only the dup2 copies on descriptors 0
// and 1 survive exec.
FakeService::FakeService() {
  int in[2], out[2];
  if (::pipe2(in, O_CLOEXEC) != 0) fail_errno("pipe");
  if (::pipe2(out, O_CLOEXEC) != 0) {
    ::close(in[0]);
    ::close(in[1]);
    fail_errno("pipe");
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in[0], 0);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  const char* argv[] = {"/usr/bin/python3", JV_FAKE_SERVICE_MAIN, nullptr};
  pid_t pid = -1;
  // posix_spawn returns an error number rather than setting errno, hence the "errno = rc" before
  // reporting.
  int rc = ::posix_spawn(&pid, argv[0], &actions, nullptr, const_cast<char**>(argv), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(in[0]);
  ::close(out[1]);
  // Owning the read end here closes it whether the constructor returns or throws.
  Fd from_child(out[0]);
  if (rc != 0) {
    ::close(in[1]);
    errno = rc;
    fail_errno("start " JV_FAKE_SERVICE_MAIN);
  }
  // These are set before the wait so that stop() can reap the child if startup fails below.
  pid_ = pid;
  stdin_fd_ = in[1];

  // The first line: {"http_url": ..., "https_url": ..., "ca_file": ...}.
  std::string line;
  // Each poll waits up to 30 s. A time-out, a read error or EOF makes n non-positive, which stops
  // the child and throws.
  while (line.find('\n') == std::string::npos) {
    pollfd p{from_child.fd, POLLIN, 0};
    int ready = ::poll(&p, 1, 30000);
    if (ready < 0 && errno == EINTR) continue;
    char buf[1024];
    auto n = ready > 0 ? ::read(from_child.fd, buf, sizeof buf) : -1;
    if (n <= 0) {
      stop();
      fail("the process ended or hung before printing its URLs");
    }
    line.append(buf, std::size_t(n));
  }
  // Anything after the first newline is ignored.
  auto info = json::parse(line.substr(0, line.find('\n'))).as_object();
  http_url_ = info.at("http_url").as_string();
  https_url_ = info.at("https_url").as_string();
  ca_file_ = info.at("ca_file").as_string();
}

FakeService::~FakeService() { stop(); }

// Idempotent: the fields are reset, so a second call does nothing.
void FakeService::stop() {
  if (stdin_fd_ >= 0) ::close(stdin_fd_);
  stdin_fd_ = -1;
  if (pid_ > 0) {
    int status = 0;
    // waitpid is retried when a signal interrupts it.
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
  }
  pid_ = -1;
}

// A 408 is passed back so wait_for can report its own time-out. Any other non-200 status throws
// with the reply body.
HttpReply FakeService::control(std::string_view method, std::string_view name,
                               std::string_view body) const {
  auto reply = http_exchange(method, http_url_ + "/_fake/" + std::string(name), body,
                             {{"Content-Type", "application/json"}});
  if (reply.status != 200 && reply.status != 408)
    fail("control " + std::string(name) + " answered " + std::to_string(reply.status) + ": " +
         reply.body);
  return reply;
}

// A positive times is sent as a count. 0 or a negative value is sent as null, which the header
// documents as answering for ever.
void FakeService::queue(std::string_view method, std::string_view path, const Answer& answer,
                        int times) {
  json::array headers;
  for (const auto& [k, v] : answer.headers) headers.push_back(json::array{json::string(k), json::string(v)});
  json::object o{{"method", json::string(method)},
                 {"path", json::string(path)},
                 {"status", answer.status},
                 {"headers", std::move(headers)},
                 {"body_b64", base64_encode(answer.body)},
                 {"close", answer.close},
                 {"delay", answer.delay}};
  if (times > 0)
    o["times"] = times;
  else
    o["times"] = nullptr;
  control("POST", "queue", json::serialize(o));
}

// ("POST", "/v1/x") yields "requests?method=POST&path=/v1/x". With only a method a trailing "&"
// remains, and with neither filter the name is "requests?".
std::vector<RecordedRequest> FakeService::requests(std::string_view method,
                                                   std::string_view path) const {
  std::string name = "requests?";
  if (!method.empty()) name += "method=" + query_escape(method) + "&";
  if (!path.empty()) name += "path=" + query_escape(path);
  return parse_requests(control("GET", name).body);
}

std::vector<RecordedRequest> FakeService::wait_for(std::string_view method, std::string_view path,
                                                   int count, std::chrono::milliseconds timeout) {
  // The time-out is sent in seconds as a double: 50 ms becomes 0.05.
  json::object o{{"count", count}, {"timeout", double(timeout.count()) / 1000.0}};
  if (!method.empty()) o["method"] = json::string(method);
  if (!path.empty()) o["path"] = json::string(path);
  auto reply = control("POST", "wait", json::serialize(o));
  if (reply.status == 408)
    fail("timed out waiting for " + std::to_string(count) + " x " + std::string(method) + " " +
         std::string(path));
  return parse_requests(reply.body);
}

int FakeService::pending() const {
  // Counts the entries of the "pending" array.
  return int(json::parse(control("GET", "pending").body).at("pending").as_array().size());
}

void FakeService::reset() { control("POST", "reset", "{}"); }

std::string FakeService::state() const { return control("GET", "state").body; }

void FakeService::merge_state(std::string_view json_object) { control("POST", "state", json_object); }

std::string FakeService::tls_url(std::string_view variant) {
  // An unknown variant gets a non-200 status, so control() throws.
  auto reply = control("POST", "tls", json::serialize(json::object{{"variant", json::string(variant)}}));
  return std::string(json::parse(reply.body).at("url").as_string());
}

// A function-local static is built once on first call, even across threads. It is destroyed at
// program exit, which stops the child.
FakeService& shared_fake_service() {
  static FakeService service;
  return service;
}

}  // namespace jorvanteli::test
