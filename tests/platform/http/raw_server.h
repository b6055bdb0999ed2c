#pragma once
// Bare TCP peers on 127.0.0.1 for what cpp-httplib cannot play: one that takes connections and
// never answers (or falls silent after a first few bytes), and one that keeps each request's head
// byte for byte. Plus the short time limits that let a test meet a silent peer in a second or two.

#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <chrono>
#include <cstddef>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/http/http.h"
#include "tests/platform/http/loopback_server.h"

namespace qf::testing {

// Every later request of the process works with short limits until the guard goes.
class ShortTimeLimits {
 public:
  static constexpr http::TimeLimits LIMITS{std::chrono::milliseconds(200),
                                           std::chrono::milliseconds(300),
                                           std::chrono::milliseconds(700)};
  ShortTimeLimits() { http::set_time_limits_for_tests(LIMITS); }
  ~ShortTimeLimits() { http::set_time_limits_for_tests(http::DEFAULT_TIME_LIMITS); }
  ShortTimeLimits(const ShortTimeLimits&) = delete;
  ShortTimeLimits& operator=(const ShortTimeLimits&) = delete;
};

// Listens on a free loopback port and hands each accepted connection to `serve` on its own
// accept thread, one connection after the other.
class RawListener {
 public:
  RawListener() : fd_(bound_loopback_socket(port_)) { ::listen(fd_, 16); }
  virtual ~RawListener() = default;
  RawListener(const RawListener&) = delete;
  RawListener& operator=(const RawListener&) = delete;

  int port() const { return port_; }
  std::string url(const std::string& path, const std::string& scheme = "http") const {
    return scheme + "://127.0.0.1:" + std::to_string(port_) + path;
  }
  std::size_t connections() const { return connections_; }
  // Waits (a bounded while) until at least n connections were accepted.
  bool wait_for_connections(std::size_t n) const {
    for (int i = 0; i < 30'000 && connections_ < n; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return connections_ >= n;
  }

 protected:
  // The derived class calls start() once it is fully built and stop() first in its destructor.
  void start() {
    thread_ = std::thread([this] {
      for (;;) {
        const int client = ::accept(fd_, nullptr, nullptr);
        if (client < 0) return;  // the listener was shut down
        ++connections_;
        serve(client);
      }
    });
  }
  void stop() {
    ::shutdown(fd_, SHUT_RDWR);  // wakes the blocked accept
    thread_.join();
    ::close(fd_);
  }
  virtual void serve(int client) = 0;

 private:
  int port_ = 0;  // before fd_: binding the socket sets it
  int fd_ = -1;
  std::atomic<std::size_t> connections_ = 0;
  std::thread thread_;
};

// Accepts, writes `first_bytes` (possibly none) and then says nothing more, keeping every
// connection open until it goes away.
class SilentServer : public RawListener {
 public:
  explicit SilentServer(std::string first_bytes = "") : first_bytes_(std::move(first_bytes)) {
    start();
  }
  ~SilentServer() override {
    stop();
    for (int fd : open_) ::close(fd);
  }

 private:
  void serve(int client) override {
    if (!first_bytes_.empty()) (void)::send(client, first_bytes_.data(), first_bytes_.size(), 0);
    open_.push_back(client);  // only the accept thread touches it until stop() joined it
  }
  std::string first_bytes_;
  std::vector<int> open_;
};

// Keeps each request's head exactly as it arrived, reads the body its Content-Length announces,
// and answers "200 OK" with an empty body, one connection per request.
class HeadRecorder : public RawListener {
 public:
  HeadRecorder() { start(); }
  ~HeadRecorder() override { stop(); }

  std::vector<std::string> heads() const {
    std::lock_guard lock(mutex_);
    return heads_;
  }

 private:
  void serve(int client) override {
    std::string data;
    char buffer[4096];
    std::size_t head_end = std::string::npos;
    std::size_t wanted = 0;
    for (;;) {
      if (head_end == std::string::npos) {
        head_end = data.find("\r\n\r\n");
        if (head_end != std::string::npos) wanted = head_end + 4 + content_length(data, head_end);
      }
      if (head_end != std::string::npos && data.size() >= wanted) break;
      const ssize_t n = ::recv(client, buffer, sizeof buffer, 0);
      if (n <= 0) break;
      data.append(buffer, static_cast<std::size_t>(n));
    }
    {
      std::lock_guard lock(mutex_);
      heads_.push_back(data.substr(0, head_end == std::string::npos ? data.size() : head_end + 2));
    }
    static constexpr std::string_view ANSWER =
        "HTTP/1.1 200 OK\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
    (void)::send(client, ANSWER.data(), ANSWER.size(), 0);
    ::close(client);
  }

  static std::size_t content_length(const std::string& data, std::size_t head_end) {
    for (std::size_t at = data.find("\r\n"); at < head_end; at = data.find("\r\n", at + 2)) {
      const std::string line = data.substr(at + 2, data.find("\r\n", at + 2) - at - 2);
      std::string lower;
      for (char c : line) lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      if (lower.starts_with("content-length:")) return std::stoul(line.substr(15));
    }
    return 0;
  }

  mutable std::mutex mutex_;
  std::vector<std::string> heads_;
};

}  // namespace qf::testing
