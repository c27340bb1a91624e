/*
 * Binds a listener to a kernel-chosen loopback port and runs one acceptor thread, which starts a
 * new thread for each accepted connection. Each connection thread reads the request head and logs
 * it under the shared mutex. It then either sends the configured refusal, or dials the target and
 * copies bytes both ways until a side closes or the proxy stops. The mutex guards the head log,
 * the refusal text and the thread list. The destructor sets the stop flag, shuts the listener to
 * wake the acceptor, then joins the acceptor and every tunnel thread.
 */
#pragma once
// A small HTTP CONNECT proxy on 127.0.0.1 for tests: it records the head of
// every CONNECT request and splices the tunnel to the named target, or
// refuses it with the status line it was told.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace jorvanteli::api::testing {

class ConnectProxy {
 public:
  // The port stays zero from value-initialization, so bind picks a free port; getsockname reads it
  // back before the acceptor starts, so url() and port() are valid as soon as construction
  // returns.
  ConnectProxy() {
    listen_fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(listen_fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(listen_fd_, 64) != 0) {
      throw std::runtime_error("proxy: cannot listen");
    }
    socklen_t len = sizeof addr;
    ::getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    acceptor_ = std::thread([this] { accept_loop(); });
  }

  // The flag is set before shutdown so the acceptor loop exits, and tunnel loops see it within one
  // 200 ms poll timeout, which lets every join below return.
  ~ConnectProxy() {
    stopping_ = true;
    ::shutdown(listen_fd_, SHUT_RDWR);
    ::close(listen_fd_);
    acceptor_.join();
    // Joining the acceptor first means tunnels_ can no longer grow while this loop walks it.
    for (auto& t : tunnels_) t.join();
  }

  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_); }
  int port() const { return port_; }

  // Returns a copy taken under the lock, so callers can read it while tunnel threads keep
  // appending.
  std::vector<std::string> heads() const {
    std::lock_guard lock(mutex_);
    return heads_;
  }

  // From now on every tunnel is refused with "HTTP/1.1 {status_line}".
  void refuse_with(std::string status_line) {
    std::lock_guard lock(mutex_);
    refusal_ = std::move(status_line);
  }

 private:
  // A failed accept, including the one woken by shutdown in the destructor, ends the loop.
  void accept_loop() {
    while (!stopping_) {
      int fd = ::accept(listen_fd_, nullptr, nullptr);
      if (fd < 0) return;
      std::lock_guard lock(mutex_);
      tunnels_.emplace_back([this, fd] { serve(fd); });
    }
  }

  void serve(int client) {
    std::string head;
    char buf[4096];
    while (head.find("\r\n\r\n") == std::string::npos) {
      ssize_t n = ::recv(client, buf, sizeof buf, 0);
      // A client that closes or errors before a full head is closed without its head being
      // recorded.
      if (n <= 0) return (void)::close(client);
      head.append(buf, static_cast<std::size_t>(n));
    }
    std::string told;
    {
      std::lock_guard lock(mutex_);
      // The stored head stops before the blank line, e.g. "CONNECT h:1 HTTP/1.1\r\nHost: h:1".
      heads_.push_back(head.substr(0, head.find("\r\n\r\n")));
      // Copied under the lock so a concurrent refuse_with cannot change the text mid-reply; an
      // empty refusal means tunnel.
      told = refusal_;
    }
    if (!told.empty()) {
      const std::string answer = "HTTP/1.1 " + told + "\r\nContent-Length: 0\r\n\r\n";
      ::send(client, answer.data(), answer.size(), MSG_NOSIGNAL);
      return (void)::close(client);
    }
    // "CONNECT 127.0.0.1:port HTTP/1.1"
    auto sp1 = head.find(' ');
    auto sp2 = head.find(' ', sp1 + 1);
    std::string target = head.substr(sp1 + 1, sp2 - sp1 - 1);
    auto colon = target.rfind(':');
    int upstream = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(std::stoi(target.substr(colon + 1))));
    ::inet_pton(AF_INET, target.substr(0, colon).c_str(), &addr.sin_addr);
    // A method other than CONNECT and a failed upstream connect both get the same 502.
    if (head.rfind("CONNECT ", 0) != 0 || ::connect(upstream, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
      const char* refusal = "HTTP/1.1 502 Bad Gateway\r\nContent-Length: 0\r\n\r\n";
      ::send(client, refusal, std::strlen(refusal), MSG_NOSIGNAL);
      ::close(upstream);
      ::close(client);
      return;
    }
    // Nagle is turned off on both ends so small writes cross the tunnel without waiting to be
    // coalesced.
    int one = 1;
    ::setsockopt(client, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    ::setsockopt(upstream, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    const char* ok = "HTTP/1.1 200 Connection established\r\n\r\n";
    ::send(client, ok, std::strlen(ok), MSG_NOSIGNAL);
    // The 200 ms timeout makes the loop recheck stopping_ even on an idle tunnel.
    pollfd fds[2] = {{client, POLLIN, 0}, {upstream, POLLIN, 0}};
    while (!stopping_) {
      if (::poll(fds, 2, 200) < 0) break;
      bool done = false;
      for (int i = 0; i < 2 && !done; ++i) {
        // Hangup and error also lead to recv, whose zero or negative result ends the tunnel.
        if (fds[i].revents & (POLLIN | POLLHUP | POLLERR)) {
          ssize_t n = ::recv(fds[i].fd, buf, sizeof buf, 0);
          // End of stream, a read error or a short send on either side stops forwarding in both
          // directions.
          if (n <= 0 || ::send(fds[1 - i].fd, buf, static_cast<std::size_t>(n), MSG_NOSIGNAL) != n) done = true;
        }
      }
      if (done) break;
    }
    ::close(upstream);
    ::close(client);
  }

  int listen_fd_ = -1;
  int port_ = 0;
  // Atomic because the destructor writes it while the acceptor and tunnel threads read it.
  std::atomic<bool> stopping_{false};
  std::thread acceptor_;
  // Mutable so the const heads() can lock it.
  mutable std::mutex mutex_;
  std::vector<std::thread> tunnels_;
  std::vector<std::string> heads_;
  std::string refusal_;
};

}  // namespace jorvanteli::api::testing
