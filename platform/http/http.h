#pragma once
// Blocking HTTP(S) requests over libcurl: one fresh connection per call, TLS verified against the
// system's certificate store, time limits so that a silent peer cannot hold a run forever, no
// retries. Callers run these on the worker pool.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace qf::http {

enum class Method { Get, Post, Patch, Put, Delete };

std::string_view method_name(Method method);

struct Header {
  std::string name;
  std::string value;
  bool operator==(const Header&) const = default;
};

// A generous bound on what one answer may hold, so a misbehaving server cannot exhaust memory.
inline constexpr std::size_t DEFAULT_MAX_BODY_BYTES = std::size_t{512} << 20;

// How long a request may wait on its peer. Every request has the connection limit (name lookup
// and TLS included); after that either the stall limit or the overall limit applies.
struct TimeLimits {
  std::chrono::milliseconds connect;
  // The transfer ends when less than 1 byte/s has moved, either way, for this long.
  std::chrono::milliseconds stall;
  // The whole exchange, for requests that the peer may rightly hold for minutes.
  std::chrono::milliseconds overall;
};

inline constexpr TimeLimits DEFAULT_TIME_LIMITS{std::chrono::seconds(30), std::chrono::seconds(60),
                                                std::chrono::minutes(10)};

enum class Deadline { Stall, Overall };

struct Request {
  Method method = Method::Get;
  std::string url;
  std::vector<Header> headers;
  std::vector<std::uint8_t> body;
  std::size_t max_body_bytes = DEFAULT_MAX_BODY_BYTES;
  Deadline deadline = Deadline::Stall;
  // Only the caller's headers (and Host, Content-Length): none of the library's defaults such as
  // Accept, Accept-Encoding or User-Agent. For addresses that take exactly the headers they named.
  bool only_given_headers = false;

  Request& header(std::string name, std::string value);
  // "Authorization: Bearer <token>".
  Request& bearer(std::string_view token);
  // The body as it is, with "Content-Type: application/json".
  Request& json(std::string_view text);
  // "application/x-www-form-urlencoded" of the pairs, in order.
  Request& form(const std::vector<std::pair<std::string, std::string>>& fields);
  // Raw bytes with their media type.
  Request& bytes(std::span<const std::uint8_t> data, std::string_view content_type);
};

struct Response {
  long status = 0;
  std::vector<Header> headers;  // of the final answer, after any redirects
  std::vector<std::uint8_t> body;

  bool success() const { return status >= 200 && status <= 299; }
  // The first header of that name, compared without regard to case.
  std::optional<std::string> header(std::string_view name) const;
  std::string text() const { return std::string(body.begin(), body.end()); }
};

// The whole exchange as it went: `response` once a status line and its headers arrived,
// `error` (curl's own description) when the transfer failed, before or after that point.
struct Exchange {
  std::optional<Response> response;
  std::string error;
  bool complete() const { return response.has_value() && error.empty(); }
};

Exchange exchange(const Request& request);

// The response when the transfer went through whole, whatever its status; else curl's description.
std::expected<Response, std::string> send(const Request& request);

// Ends every request in flight at once and fails every later one: for a program that is closing
// and must not wait on a worker stuck with a silent peer. Safe to call from any thread.
void abandon_pending();

// For tests only: the limits that later requests work with in place of DEFAULT_TIME_LIMITS, and
// requests allowed again after abandon_pending.
void set_time_limits_for_tests(const TimeLimits& limits);
void allow_requests_for_tests();

// "401 Unauthorized": the code and its standard reason phrase (the code alone when it has none).
std::string status_text(long status);

// "application/x-www-form-urlencoded" encoding of the pairs.
std::string form_encode(const std::vector<std::pair<std::string, std::string>>& fields);

}  // namespace qf::http
