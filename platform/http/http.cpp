/*
 * Sends HTTP requests over libcurl and blocks the calling thread until the answer is in, the
 * request fails or the program abandons it. An exchange turns the request into curl options, then
 * drives them in a loop of its own, while two callbacks gather status, headers and body in a
 * Transfer on the caller's stack. That loop also watches for stalls and for the process-wide
 * abandon flag, which another thread can raise and then wake the waiting transfers. A final head
 * that arrived is returned even when the rest failed, so a response and an error can come
 * together; send reduces that to one or the other.
 */
#include "platform/http/http.h"

#include <curl/curl.h>
#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cctype>
#include <charconv>
#include <memory>
#include <mutex>
#include <optional>

#include "platform/encoding/encoding.h"

namespace qf::http {

namespace {

struct CurlDeleter {
  void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
using CurlHandle = std::unique_ptr<CURL, CurlDeleter>;

struct MultiDeleter {
  void operator()(CURLM* handle) const { curl_multi_cleanup(handle); }
};
using MultiHandle = std::unique_ptr<CURLM, MultiDeleter>;

struct SlistDeleter {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
using HeaderList = std::unique_ptr<curl_slist, SlistDeleter>;

constexpr std::string_view USER_AGENT = "QuiltFrame/0.1";

// curl_global_init is not safe to race with the first easy handle on another thread.
void ensure_curl_initialised() {
  static std::once_flag once;
  // Threads that arrive during the first call wait here until it has finished, so none goes on to
  // create a handle too early.
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

bool iequals(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           // tolower is undefined for negative values, which a plain char above 0x7F can be; hence
           // the casts.
           return std::tolower(static_cast<unsigned char>(x)) ==
                  std::tolower(static_cast<unsigned char>(y));
         });
}

// The result is a view into the argument's bytes. A line of nothing but blanks, such as the CR LF
// that ends a head, comes out empty, and on_header relies on that.
std::string_view trim(std::string_view s) {
  const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  while (!s.empty() && blank(s.front())) s.remove_prefix(1);
  while (!s.empty() && blank(s.back())) s.remove_suffix(1);
  return s;
}

// What the callbacks collect while curl runs. A new status line starts a new answer, so the
// heads of redirects and of "100 Continue" do not leak into the final one.
struct Transfer {
  std::size_t max_body = DEFAULT_MAX_BODY_BYTES;
  // Stays 0 until a status line with a readable number has come in.
  long status = 0;
  // True once the blank line after a status of 200 or more has been seen; exchange returns a
  // response only then.
  bool head_complete = false;
  // Lets failure_text name the size limit instead of the write error that curl reports for the
  // refused chunk.
  bool too_large = false;
  std::uint64_t received = 0;  // every byte of every head and body, for the stall limit
  std::vector<Header> headers;
  std::vector<std::uint8_t> body;
};

// Reads the number after the first blank: "HTTP/1.1 404 Not Found" gives 404, as from_chars stops
// at the next blank. Without a blank or a number the result is 0, which never completes a head.
long parse_status(std::string_view status_line) {
  const auto space = status_line.find(' ');
  if (space == std::string_view::npos) return 0;
  const auto digits = status_line.substr(space + 1);
  long code = 0;
  std::from_chars(digits.data(), digits.data() + digits.size(), code);
  return code;
}

// curl calls this once for each header line, line break included. Any return value other than the
// size it passed would make curl abort the transfer.
std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user) {
  auto& t = *static_cast<Transfer*>(user);
  t.received += size * count;
  const std::string_view line = trim(std::string_view(data, size * count));
  if (line.starts_with("HTTP/")) {
    t.status = parse_status(line);
    t.head_complete = false;
    t.headers.clear();
    t.body.clear();
  } else if (line.empty()) {
    // A 100 leaves this false, a 302 makes it true until the next status line. If the request that
    // follows a redirect gets no answer, the redirect's own answer is therefore what exchange
    // returns beside the error.
    t.head_complete = t.status >= 200;
  } else if (const auto colon = line.find(':'); colon != std::string_view::npos) {
    t.headers.push_back(
        {std::string(trim(line.substr(0, colon))), std::string(trim(line.substr(colon + 1)))});
  }
  return size * count;
}

std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
  auto& t = *static_cast<Transfer*>(user);
  const std::size_t n = size * count;
  t.received += n;
  // Checked before appending, so the body never exceeds the limit: with a limit of 10 and 8 bytes
  // held, 2 more fit, while a chunk of 3 is refused whole and the 8 stay.
  if (t.body.size() + n > t.max_body) {
    t.too_large = true;
    return 0;  // makes curl stop with a write error
  }
  t.body.insert(t.body.end(), data, data + n);
  return n;
}

// Scheme, host and path only: queries and user names may carry secrets.
std::string loggable_url(std::string_view url) {
  // npos is the largest value, so min picks whichever mark comes first, and with neither of them
  // the whole text is kept.
  url = url.substr(0, std::min(url.find('?'), url.find('#')));
  const auto scheme_end = url.find("://");
  if (scheme_end == std::string_view::npos) return std::string(url);
  const auto host_start = scheme_end + 3;
  const auto at = url.find('@', host_start);
  const auto slash = url.find('/', host_start);
  if (at == std::string_view::npos || at > slash) return std::string(url);
  return std::string(url.substr(0, host_start)) + std::string(url.substr(at + 1));
}

// Names match in any letter case, so a caller's "content-type" also keeps header_list from adding
// its own line for it.
bool has_header(const std::vector<Header>& headers, std::string_view name) {
  return std::any_of(headers.begin(), headers.end(),
                     [&](const Header& h) { return iequals(h.name, name); });
}

// A line break in a name or value would let outside text add headers of its own.
std::expected<void, std::string> check_header(const Header& h) {
  const auto bad = [](std::string_view s, bool is_name) {
    // A colon is refused in names only: curl splits at the first one, so a name holding a colon
    // would be sent as a different header. Values may contain colons.
    return s.find_first_of(is_name ? "\r\n:" : "\r\n") != std::string_view::npos;
  };
  if (h.name.empty() || bad(h.name, true) || bad(h.value, false)) {
    // The message shows the name alone, since the value may be a token.
    return std::unexpected(fmt::format("Invalid HTTP header \"{}\"", to_utf8_lossy(h.name)));
  }
  return {};
}

// Turns the request's headers into curl's line format: "X-A" with value "1" becomes "X-A: 1", with
// an empty value "X-A;". One bad header fails the whole request before anything is sent.
std::expected<HeaderList, std::string> header_list(const Request& request) {
  std::vector<std::string> lines;
  for (const auto& h : request.headers) {
    if (auto ok = check_header(h); !ok) return std::unexpected(ok.error());
    // "Name;" is curl's way of sending a header with an empty value.
    lines.push_back(h.value.empty() ? h.name + ";" : h.name + ": " + h.value);
  }
  // curl would label any body as a form ("Name:" takes its default header away). A body without
  // a media type of the caller's goes out without one: the storage behind App Store Connect's
  // upload addresses takes only the headers it asked for.
  if (!has_header(request.headers, "Content-Type")) lines.push_back("Content-Type:");
  // Without this curl waits for "100 Continue" before sending larger bodies.
  if (!has_header(request.headers, "Expect")) lines.push_back("Expect:");
  // The other half of only_given_headers is in set_common_options, which then sets neither a user
  // agent nor accepted encodings.
  if (request.only_given_headers && !has_header(request.headers, "Accept")) {
    lines.push_back("Accept:");
  }
  HeaderList list;
  for (const auto& line : lines) {
    // curl copies the text, so `lines` may go away afterwards. On failure it returns null and
    // leaves the old list alone, which `list` still owns and frees.
    curl_slist* head = curl_slist_append(list.get(), line.c_str());
    if (head == nullptr) return std::unexpected(std::string("Out of memory"));
    // After the first append the head is the same pointer that `list` already holds. A reset
    // without this release would free the list and keep a dangling pointer to it.
    list.release();
    list.reset(head);
  }
  return list;
}

// curl keeps only the pointer to the body, so the request must stay alive and unchanged until the
// transfer is over.
void set_method(CURL* curl, const Request& request) {
  static constexpr char EMPTY[] = "";
  const char* data =
      request.body.empty() ? EMPTY : reinterpret_cast<const char*>(request.body.data());
  const auto size = static_cast<curl_off_t>(request.body.size());
  switch (request.method) {
    case Method::Get:
      // A body set on a GET request is not sent.
      curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
      return;
    case Method::Post:
      curl_easy_setopt(curl, CURLOPT_POST, 1L);
      break;
    case Method::Delete:
      curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, "DELETE");
      // Without a body only the method word changes, and curl sends no body at all. With one, the
      // options below switch curl to sending it under that word.
      if (request.body.empty()) return;
      break;
    case Method::Patch:
    case Method::Put:
      curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, method_name(request.method).data());
      break;
  }
  // The size is given explicitly because curl would otherwise measure the body up to its first
  // zero byte.
  curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, size);
  curl_easy_setopt(curl, CURLOPT_POSTFIELDS, data);
}

// What the process-wide settings hold: the limits (tests shorten them), whether requests are
// abandoned, and the transfers in flight, so that abandoning can wake each one up.
struct Registry {
  // Guards `limits` and `active`.
  std::mutex mutex;
  TimeLimits limits = DEFAULT_TIME_LIMITS;
  // Atomic because perform reads it in every round without taking the mutex.
  std::atomic<bool> abandoned = false;
  // Not owned: a handle is listed only during the lifetime of its Registration.
  std::vector<CURLM*> active;
};

// Never destroyed: workers may still finish a request while the program's statics go away.
Registry& registry() {
  static Registry* r = new Registry;
  return *r;
}

// Returns a copy, so one request works with the same limits from start to end, even if they are
// changed meanwhile.
TimeLimits current_limits() {
  Registry& r = registry();
  std::lock_guard lock(r.mutex);
  return r.limits;
}

void set_time_limits(CURL* curl, const Request& request, const TimeLimits& limits) {
  curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(limits.connect.count()));
  // curl's overall limit counts from the start and includes connecting and redirects. Without this
  // option curl sets no such limit.
  if (request.deadline == Deadline::Overall) {
    curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, static_cast<long>(limits.overall.count()));
  }
}

// Name lookup, connecting and the TLS handshake are over: the request can go out.
bool connection_ready(CURL* curl) {
  // curl reports 0 until this point has been reached.
  curl_off_t ready = 0;
  curl_easy_getinfo(curl, CURLINFO_PRETRANSFER_TIME_T, &ready);
  return ready > 0;
}

// Watches the bytes that move either way once connected: the transfer has stalled when, over a
// whole stretch as long as the limit, less than one byte per second of it moved.
class StallWatch {
 public:
  using Clock = std::chrono::steady_clock;

  StallWatch(CURL* curl, const Transfer& transfer, std::optional<std::chrono::milliseconds> limit)
      : curl_(curl), transfer_(transfer), limit_(limit) {
    // Bytes needed per stretch, one for each second begun: 2500 ms gives (2500 + 999) / 1000 = 3,
    // and 250 ms gives 1.
    if (limit_) needed_ = std::max<std::uint64_t>(1, (limit_->count() + 999) / 1000);
    restart();
  }

  // Asked in every round of perform. With a limit of 30 s, the 30th byte arriving after 12 s
  // starts a new stretch there, while 29 bytes in 30 s are a stall. Until the connection is ready
  // the stretch keeps restarting, as the connection limit covers that time.
  bool stalled() {
    if (!limit_) return false;
    if (!connection_ready(curl_) || moved() - start_bytes_ >= needed_) {
      restart();
      return false;
    }
    return Clock::now() - start_ >= *limit_;
  }

  // How long a wait for the peer may last before the watch must look again.
  std::chrono::milliseconds next_look() const {
    constexpr std::chrono::milliseconds MOST{1000};
    if (!limit_) return MOST;
    // Rounded up, so that the wait does not end a fraction of a millisecond before the stretch
    // does.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(start_ + *limit_ - Clock::now());
    // With 400 ms left the wait is 400 ms, with 12 s left it is 1000 ms. A stretch already over
    // gives 1 ms, as curl_multi_poll refuses a negative time.
    return std::clamp(left, std::chrono::milliseconds(1), MOST);
  }

 private:
  // Sent bytes count too, so a long upload is not taken for a stall while the server has yet to
  // answer. Should the sum ever fall below start_bytes_, the unsigned difference in stalled()
  // wraps to a huge number and restarts the stretch.
  std::uint64_t moved() const {
    curl_off_t sent = 0;
    curl_easy_getinfo(curl_, CURLINFO_SIZE_UPLOAD_T, &sent);
    return transfer_.received + static_cast<std::uint64_t>(sent);
  }
  void restart() {
    start_ = Clock::now();
    start_bytes_ = moved();
  }

  CURL* curl_;
  const Transfer& transfer_;
  std::optional<std::chrono::milliseconds> limit_;
  std::uint64_t needed_ = 0;
  Clock::time_point start_;
  std::uint64_t start_bytes_ = 0;
};

// curl stores the addresses of `transfer` and `errors`, so both must stay in place while the
// transfer runs.
void set_common_options(CURL* curl, const Request& request, Transfer& transfer, char* errors) {
  curl_easy_setopt(curl, CURLOPT_URL, request.url.c_str());
  // Keeps a URL, or a redirect chosen by a server, from reaching curl's other protocols, such as
  // local files.
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(curl, CURLOPT_MAXREDIRS, 10L);
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
  // Stops curl from using signals for its timeouts, which would disturb a program with several
  // threads.
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  if (!request.only_given_headers) {
    curl_easy_setopt(curl, CURLOPT_ACCEPT_ENCODING, "");
    curl_easy_setopt(curl, CURLOPT_USERAGENT, USER_AGENT.data());
  }
  curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, errors);
  curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, on_header);
  curl_easy_setopt(curl, CURLOPT_HEADERDATA, &transfer);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, on_body);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &transfer);
}

// "30 s", "10 min", "250 ms".
std::string duration_text(std::chrono::milliseconds limit) {
  const auto ms = limit.count();
  // Minutes are used from two upwards: 120'000 gives "2 min", but 60'000 gives "60 s" and 90'000
  // "90 s". 1500 gives "1500 ms".
  if (ms % 60'000 == 0 && ms >= 120'000) return fmt::format("{} min", ms / 60'000);
  if (ms % 1000 == 0) return fmt::format("{} s", ms / 1000);
  return fmt::format("{} ms", ms);
}

// Which of curl's limits ended the transfer: without an overall limit only the connection limit
// can have; with one, the connection limit only before the connection was ready (and when it is
// the shorter of the two).
std::string timeout_text(CURL* curl, const Request& request, const TimeLimits& limits) {
  // With 30 s to connect and 10 s overall, a request that never connects was ended by the overall
  // limit, and the text must say 10 s.
  const bool connecting = !connection_ready(curl) && limits.connect <= limits.overall;
  if (request.deadline != Deadline::Overall || connecting) {
    return fmt::format("Connection timed out after {}", duration_text(limits.connect));
  }
  return fmt::format("Request timed out after {}", duration_text(limits.overall));
}

struct Outcome {
  CURLcode code = CURLE_OK;
  std::string multi_error;  // when curl's own machinery failed
  bool stalled = false;
};

// A transfer that abandon_pending can find and wake up while it waits for its peer.
class Registration {
 public:
  // The destructor waits for the mutex that abandon_pending holds while it wakes the handles, so a
  // handle cannot be freed in the middle of a wake-up.
  explicit Registration(CURLM* multi) : multi_(multi) {
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    r.active.push_back(multi_);
  }
  ~Registration() {
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    std::erase(r.active, multi_);
  }
  // A copy's destructor would take the handle off the list while the original still needs it
  // there.
  Registration(const Registration&) = delete;
  Registration& operator=(const Registration&) = delete;

 private:
  CURLM* multi_;
};

// What curl_easy_perform does, on a multi handle of our own so that the wait can be woken and
// the stall limit watched.
Outcome perform(CURL* curl, StallWatch& watch) {
  MultiHandle multi(curl_multi_init());
  if (!multi) return {CURLE_OUT_OF_MEMORY, {}};
  if (CURLMcode added = curl_multi_add_handle(multi.get(), curl); added != CURLM_OK) {
    return {CURLE_FAILED_INIT, curl_multi_strerror(added)};
  }
  Outcome outcome;
  {
    // Registered before the flag is first read: an abandon before this point is seen by the check
    // below, a later one finds the handle in the list. The inner block ends the registration
    // before the multi handle is freed.
    Registration registration(multi.get());
    for (;;) {
      if (registry().abandoned) {
        outcome.code = CURLE_ABORTED_BY_CALLBACK;
        break;
      }
      int running = 0;
      CURLMcode step = curl_multi_perform(multi.get(), &running);
      if (step == CURLM_OK && running == 0) {
        int left = 0;
        // The multi handle has a single transfer, so one message is all there is to read. The
        // message belongs to curl and is lost once the transfer is removed, so its result is
        // copied here.
        const CURLMsg* message = curl_multi_info_read(multi.get(), &left);
        outcome.code = message ? message->data.result : CURLE_OK;
        break;
      }
      // Looked at only after the check for the end, so a transfer that finished in this very round
      // is not reported as stalled.
      if (step == CURLM_OK && watch.stalled()) {
        outcome.stalled = true;
        break;
      }
      if (step == CURLM_OK) {
        // Returns on network activity, on a wake-up or when the time is over. curl remembers a
        // wake-up sent between the flag check and this call, and the wait then ends at once.
        step = curl_multi_poll(multi.get(), nullptr, 0, static_cast<int>(watch.next_look().count()),
                               nullptr);
      }
      if (step != CURLM_OK) {
        outcome = {CURLE_FAILED_INIT, curl_multi_strerror(step)};
        break;
      }
    }
  }
  // Must come before either handle is cleaned up. The easy handle stays usable, and exchange and
  // timeout_text still query it.
  curl_multi_remove_handle(multi.get(), curl);
  return outcome;
}

// A stall leaves the code at CURLE_OK, so the code alone cannot tell.
bool failed(const Outcome& outcome) {
  return outcome.code != CURLE_OK || !outcome.multi_error.empty() || outcome.stalled;
}

// The order of the checks matters: the causes this code set itself come first, as curl knows them
// only as a write error, an abort or not at all.
std::string failure_text(CURL* curl, const Request& request, const TimeLimits& limits,
                         const Outcome& outcome, const char* errors, const Transfer& transfer) {
  if (transfer.too_large) {
    return fmt::format("Response body larger than {} bytes", transfer.max_body);
  }
  if (registry().abandoned) return "Request abandoned: the program is closing";
  if (outcome.stalled) {
    return fmt::format("Request timed out after {} without data", duration_text(limits.stall));
  }
  if (!outcome.multi_error.empty()) return outcome.multi_error;
  if (outcome.code == CURLE_OPERATION_TIMEDOUT) return timeout_text(curl, request, limits);
  // curl's error buffer has the more precise text; the general one serves when curl left the
  // buffer blank.
  return errors[0] != '\0' ? std::string(errors) : std::string(curl_easy_strerror(outcome.code));
}

}  // namespace

std::string_view method_name(Method method) {
  // Indexed by the enum's value, so the order must match Method. The entries are literals and thus
  // end in a zero byte, which set_method needs when it passes data() to curl.
  static constexpr std::array<std::string_view, 5> NAMES = {"GET", "POST", "PATCH", "PUT",
                                                            "DELETE"};
  return NAMES[static_cast<std::size_t>(method)];
}

// Appends without looking for an earlier entry of that name. The body setters below replace the
// body but add their Content-Type through here, so calling two of them leaves two such entries.
Request& Request::header(std::string name, std::string value) {
  headers.push_back({std::move(name), std::move(value)});
  return *this;
}

Request& Request::bearer(std::string_view token) {
  return header("Authorization", "Bearer " + std::string(token));
}

Request& Request::json(std::string_view text) {
  body.assign(text.begin(), text.end());
  return header("Content-Type", "application/json");
}

Request& Request::form(const std::vector<std::pair<std::string, std::string>>& fields) {
  const std::string text = form_encode(fields);
  body.assign(text.begin(), text.end());
  return header("Content-Type", "application/x-www-form-urlencoded");
}

Request& Request::bytes(std::span<const std::uint8_t> data, std::string_view content_type) {
  body.assign(data.begin(), data.end());
  return header("Content-Type", std::string(content_type));
}

// Gives a copy of the first match only; for a header that may repeat, such as Set-Cookie, go
// through `headers`.
std::optional<std::string> Response::header(std::string_view name) const {
  for (const auto& h : headers) {
    if (iequals(h.name, name)) return h.value;
  }
  return std::nullopt;
}

// If the body breaks off after a complete head, the result holds the response with the bytes so
// far and the error as well.
Exchange exchange(const Request& request) {
  ensure_curl_initialised();
  Exchange result;
  CurlHandle curl(curl_easy_init());
  if (!curl) {
    result.error = "Could not create an HTTP client";
    return result;
  }
  auto headers = header_list(request);
  if (!headers) {
    result.error = headers.error();
    return result;
  }
  Transfer transfer;
  transfer.max_body = request.max_body_bytes;
  char errors[CURL_ERROR_SIZE] = {};
  const TimeLimits limits = current_limits();
  set_common_options(curl.get(), request, transfer, errors);
  set_time_limits(curl.get(), request, limits);
  // curl does not copy the list, so `headers` must outlive perform.
  curl_easy_setopt(curl.get(), CURLOPT_HTTPHEADER, headers->get());
  set_method(curl.get(), request);

  StallWatch watch(
      curl.get(), transfer,
      request.deadline == Deadline::Stall ? std::optional(limits.stall) : std::nullopt);
  const Outcome outcome = perform(curl.get(), watch);
  if (transfer.head_complete) {
    long status = transfer.status;
    curl_easy_getinfo(curl.get(), CURLINFO_RESPONSE_CODE, &status);
    // The moves empty only the headers and the body; failure_text below still reads too_large and
    // max_body from `transfer`.
    result.response = Response{status, std::move(transfer.headers), std::move(transfer.body)};
  }
  if (failed(outcome)) {
    result.error = failure_text(curl.get(), request, limits, outcome, errors, transfer);
  }
  spdlog::debug("{} {} -> {}", method_name(request.method), loggable_url(request.url),
                result.response ? std::to_string(result.response->status) : result.error);
  return result;
}

// For callers that need a whole answer: an incomplete exchange gives its error, and a partial
// response is dropped.
std::expected<Response, std::string> send(const Request& request) {
  Exchange result = exchange(request);
  if (!result.complete()) return std::unexpected(std::move(result.error));
  return std::move(*result.response);
}

// Returns without waiting for the requests to end. The flag stays up, so later requests also fail,
// in perform's first round and before anything is sent.
void abandon_pending() {
  Registry& r = registry();
  std::lock_guard lock(r.mutex);
  // Raised before the wake-ups, or a woken loop could find it still down and go back to waiting.
  r.abandoned = true;
  for (CURLM* multi : r.active) curl_multi_wakeup(multi);
}

// Requests already running keep the copy they took at their start.
void set_time_limits_for_tests(const TimeLimits& limits) {
  Registry& r = registry();
  std::lock_guard lock(r.mutex);
  r.limits = limits;
}

void allow_requests_for_tests() {
  registry().abandoned = false;
}

// 404 gives "404 Not Found"; a code without an entry, such as 299, gives just "299".
std::string status_text(long status) {
  struct Reason {
    long code;
    std::string_view text;
  };
  static constexpr Reason REASONS[] = {
      {100, "Continue"},
      {101, "Switching Protocols"},
      {102, "Processing"},
      {103, "Early Hints"},
      {200, "OK"},
      {201, "Created"},
      {202, "Accepted"},
      {203, "Non-Authoritative Information"},
      {204, "No Content"},
      {205, "Reset Content"},
      {206, "Partial Content"},
      {207, "Multi-Status"},
      {208, "Already Reported"},
      {226, "IM Used"},
      {300, "Multiple Choices"},
      {301, "Moved Permanently"},
      {302, "Found"},
      {303, "See Other"},
      {304, "Not Modified"},
      {305, "Use Proxy"},
      {307, "Temporary Redirect"},
      {308, "Permanent Redirect"},
      {400, "Bad Request"},
      {401, "Unauthorized"},
      {402, "Payment Required"},
      {403, "Forbidden"},
      {404, "Not Found"},
      {405, "Method Not Allowed"},
      {406, "Not Acceptable"},
      {407, "Proxy Authentication Required"},
      {408, "Request Timeout"},
      {409, "Conflict"},
      {410, "Gone"},
      {411, "Length Required"},
      {412, "Precondition Failed"},
      {413, "Payload Too Large"},
      {414, "URI Too Long"},
      {415, "Unsupported Media Type"},
      {416, "Range Not Satisfiable"},
      {417, "Expectation Failed"},
      {418, "I'm a teapot"},
      {421, "Misdirected Request"},
      {422, "Unprocessable Entity"},
      {423, "Locked"},
      {424, "Failed Dependency"},
      {425, "Too Early"},
      {426, "Upgrade Required"},
      {428, "Precondition Required"},
      {429, "Too Many Requests"},
      {431, "Request Header Fields Too Large"},
      {451, "Unavailable For Legal Reasons"},
      {500, "Internal Server Error"},
      {501, "Not Implemented"},
      {502, "Bad Gateway"},
      {503, "Service Unavailable"},
      {504, "Gateway Timeout"},
      {505, "HTTP Version Not Supported"},
      {506, "Variant Also Negotiates"},
      {507, "Insufficient Storage"},
      {508, "Loop Detected"},
      {510, "Not Extended"},
      {511, "Network Authentication Required"},
  };
  for (const auto& r : REASONS) {
    if (r.code == status) return fmt::format("{} {}", status, r.text);
  }
  return std::to_string(status);
}

// Keeps the order and any repeated names. The fields a = "1 2" and b = "x&y" give
// "a=1%202&b=x%26y"; a blank becomes "%20", not "+".
std::string form_encode(const std::vector<std::pair<std::string, std::string>>& fields) {
  std::string out;
  for (const auto& [name, value] : fields) {
    // Every field adds at least its "=", so `out` is empty only before the first one, even when
    // names and values are empty.
    if (!out.empty()) out += '&';
    out += percent_encode(name);
    out += '=';
    out += percent_encode(value);
  }
  return out;
}

}  // namespace qf::http
