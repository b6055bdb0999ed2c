#include "platform/http/http.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/x509.h>

#include <memory>
#include <thread>

#include "platform/async/pool.h"
#include "tests/platform/http/loopback_server.h"
#include "tests/platform/http/raw_server.h"

namespace qf::http {
namespace {

using qf::testing::HeadRecorder;
using qf::testing::LoopbackServer;
using qf::testing::ShortTimeLimits;
using qf::testing::SilentServer;

// The zero bytes at the start and in the middle would cut the body short if it were ever handled
// as a C string. The length, 6, is what the recorded Content-Length is compared with further down.
std::vector<std::uint8_t> raw_bytes() {
  return {0, 1, 2, 255, 0, 'x'};
}

// Answers every method on /echo with 201, the request body echoed and a header of its own.
void echo_routes(httplib::Server& s, LoopbackServer<>& self) {
  // Runs on the server's side, and remembers the request before the answer goes out, so once the
  // client has its response the request is already in seen().
  const auto echo = [&self](const httplib::Request& req, httplib::Response& res) {
    self.remember(req);
    res.status = 201;
    res.set_header("X-Reply", "yes");
    res.set_content(req.body, "application/octet-stream");
  };
  s.Get("/echo", echo);
  s.Post("/echo", echo);
  s.Patch("/echo", echo);
  s.Put("/echo", echo);
  s.Delete("/echo", echo);
}

TEST(Http, EachMethodSendsItsBodyAndMediaType) {
  LoopbackServer<> server(echo_routes);
  const std::vector<std::uint8_t> raw = {0, 1, 2, 255, 0, 'x'};
  struct Case {
    Request request;
    std::string method, body, content_type;
  };
  // All cases share one path; the method alone picks the route.
  const std::string url = server.url("/echo");
  // A body with no media type of the caller's goes out with none.
  Request raw_put{Method::Put, url};
  // Setting the field directly, instead of through bytes(), leaves the media type unset.
  raw_put.body = raw;
  std::vector<Case> cases = {
      {Request{Method::Get, url}, "GET", "", ""},
      {Request{Method::Post, url}.json(R"({"a":1})"), "POST", R"({"a":1})", "application/json"},
      {Request{Method::Patch, url}.json("[]"), "PATCH", "[]", "application/json"},
      {Request{Method::Put, url}.bytes(raw, "image/png"), "PUT",
       std::string(raw.begin(), raw.end()), "image/png"},
      {Request{Method::Delete, url}, "DELETE", "", ""},
      {Request{Method::Post, url}.form({{"grant type", "a&b=c"}}), "POST", "grant%20type=a%26b%3Dc",
       "application/x-www-form-urlencoded"},
      {Request{Method::Post, url}, "POST", "", ""},
      {raw_put, "PUT", std::string(raw.begin(), raw.end()), ""},
  };
  // The index is needed as well as the case: it names the case in a failure, where methods repeat,
  // and gives the number of requests the server should have seen.
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.method + " " + std::to_string(i));
    auto response = send(c.request);
    ASSERT_TRUE(response) << response.error();
    EXPECT_EQ(response->status, 201);
    EXPECT_EQ(response->text(), c.body);
    const auto seen = server.seen();
    // One server takes all cases, so its list grows by one each time: 1 after case 0, 8 after the
    // last. A request sent twice would show here.
    ASSERT_EQ(seen.size(), i + 1);
    EXPECT_EQ(seen.back().method, c.method);
    EXPECT_EQ(seen.back().body, c.body);
    EXPECT_EQ(seen.back().header("Content-Type"), c.content_type);
    // header() returns an empty string for a missing header too, so the count is what tells "not
    // sent" from "sent empty".
    EXPECT_EQ(seen.back().headers.count("Content-Type") > 0, !c.content_type.empty());
    // libcurl can add "Expect: 100-continue" to uploads by itself; an empty string here means no
    // such header, or an empty one, arrived.
    EXPECT_EQ(seen.back().header("Expect"), "");
  }
}

TEST(Http, HeadersGoOutAndComeBack) {
  LoopbackServer<> server(echo_routes);
  // The custom value holds a colon of its own, which must survive because only the first colon of
  // a header line ends the name.
  auto response = send(Request{Method::Get, server.url("/echo")}.bearer("tok.en").header(
      "X-Custom", "value with: colon"));
  ASSERT_TRUE(response) << response.error();
  const auto seen = server.seen().at(0);
  EXPECT_EQ(seen.header("Authorization"), "Bearer tok.en");
  EXPECT_EQ(seen.header("X-Custom"), "value with: colon");
  // The server wrote "X-Reply"; both lookups differ from it in case, since header names are
  // compared without regard to case.
  EXPECT_EQ(response->header("x-reply"), "yes");
  EXPECT_EQ(response->header("X-REPLY"), "yes");
  EXPECT_EQ(response->header("X-Missing"), std::nullopt);
}

TEST(Http, ErrorStatusesAndRedirectsAreAnswers) {
  LoopbackServer<> server([](httplib::Server& s, LoopbackServer<>&) {
    s.Get("/missing", [](const httplib::Request&, httplib::Response& res) {
      res.status = 404;
      res.set_content("<html>nope</html>", "text/html");
    });
    // The redirect carries a body and a header of its own, so that anything left over from this
    // hop can be told from the final answer.
    s.Get("/old", [](const httplib::Request&, httplib::Response& res) {
      res.status = 302;
      res.set_header("Location", "/new");
      res.set_header("X-Hop", "first");
      res.set_content("redirect body", "text/plain");
    });
    s.Get("/new", [](const httplib::Request&, httplib::Response& res) {
      res.set_content("arrived", "text/plain");
    });
  });
  auto missing = send(Request{Method::Get, server.url("/missing")});
  ASSERT_TRUE(missing) << missing.error();
  EXPECT_EQ(missing->status, 404);
  // A 404 still makes send() return a response; success() is where the status counts.
  EXPECT_FALSE(missing->success());
  EXPECT_EQ(missing->text(), "<html>nope</html>");

  auto moved = send(Request{Method::Get, server.url("/old")});
  ASSERT_TRUE(moved) << moved.error();
  EXPECT_EQ(moved->status, 200);
  EXPECT_EQ(moved->text(), "arrived");
  EXPECT_EQ(moved->header("X-Hop"), std::nullopt);  // the redirect's own head is gone
}

TEST(Http, NoAnswerGivesCurlsDescription) {
  // The port was bound and released just before, so the connection should be refused at once
  // rather than time out.
  const int port = qf::testing::unused_port();
  Exchange result =
      exchange(Request{Method::Get, "http://127.0.0.1:" + std::to_string(port) + "/"});
  EXPECT_FALSE(result.response);
  // Leaves out the first letter so that both "Connect" and "connect" match.
  EXPECT_NE(result.error.find("onnect"), std::string::npos) << result.error;
  EXPECT_NE(result.error.find(std::to_string(port)), std::string::npos) << result.error;

  // A URL scheme other than HTTP must fail with a message that names it, and must not read the
  // local file.
  auto file = send(Request{Method::Get, "file:///etc/hostname"});
  ASSERT_FALSE(file);
  EXPECT_NE(file.error().find("file"), std::string::npos) << file.error();
}

TEST(Http, OversizedBodyStopsTheTransfer) {
  LoopbackServer<> server([](httplib::Server& s, LoopbackServer<>&) {
    s.Get("/big", [](const httplib::Request&, httplib::Response& res) {
      res.set_content(std::string(100'000, 'x'), "text/plain");
    });
  });
  Request request{Method::Get, server.url("/big")};
  // The server offers 100,000 bytes, a hundred times this limit.
  request.max_body_bytes = 1000;
  Exchange result = exchange(request);
  // The status and headers came in before the body passed the limit, so exchange() keeps them next
  // to the error, while send() below reports the error alone.
  ASSERT_TRUE(result.response);
  EXPECT_EQ(result.response->status, 200);
  EXPECT_EQ(result.error, "Response body larger than 1000 bytes");
  auto strict = send(request);
  ASSERT_FALSE(strict);
  EXPECT_EQ(strict.error(), "Response body larger than 1000 bytes");
}

TEST(Http, LineBreaksInHeadersAreRefused) {
  LoopbackServer<> server(echo_routes);
  // A line break in the value would start a second header line, here X-Injected. The others break
  // the name: a line feed, a colon that would end it early, and no name at all.
  for (const Header& bad : {Header{"X-A", "1\r\nX-Injected: 2"}, Header{"X-B\n", "1"},
                            Header{"X:C", "1"}, Header{"", "1"}}) {
    SCOPED_TRACE(bad.name);
    Request request{Method::Get, server.url("/echo")};
    request.headers.push_back(bad);
    auto response = send(request);
    ASSERT_FALSE(response);
    EXPECT_TRUE(response.error().starts_with("Invalid HTTP header")) << response.error();
  }
  // The refusal has to come before anything is sent, so the server must not have seen even one of
  // the four requests.
  EXPECT_TRUE(server.seen().empty());
}

TEST(HttpTimeLimits, ASilentPeerEndsTheRequestWithAMessageNamingTheLimit) {
  // Sets 200 ms for connecting, 300 ms without data and 700 ms overall; the expected messages
  // below repeat these numbers, so they change together.
  ShortTimeLimits limits;
  // A status line and headers, then nothing of the announced body.
  SilentServer half_answer("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\nfirst bytes");
  SilentServer silent;
  struct Case {
    std::string name;
    Request request;
    std::string error;
    // True once a status line and headers have arrived, even if the body never completes.
    bool has_response;
  };
  // The peer is silent from the start, so the 300 ms stall limit would fire first if it still
  // applied; the 700 ms message shows that the overall limit replaces it.
  Request overall{Method::Post, silent.url("/fal")};
  overall.deadline = Deadline::Overall;
  // Connecting keeps its own 200 ms limit under an overall deadline, and the handshake never
  // finishes, so that limit is reached well before 700 ms.
  Request tls_overall{Method::Get, silent.url("/", "https")};
  tls_overall.deadline = Deadline::Overall;
  const Case cases[] = {
      {"no answer", Request{Method::Get, silent.url("/")},
       "Request timed out after 300 ms without data", false},
      {"body breaks off", Request{Method::Get, half_answer.url("/")},
       "Request timed out after 300 ms without data", true},
      {"upload unanswered", Request{Method::Put, silent.url("/")}.bytes(raw_bytes(), "image/png"),
       "Request timed out after 300 ms without data", false},
      // The TLS handshake is part of connecting: the silent peer never sends its hello.
      {"handshake unanswered", Request{Method::Get, silent.url("/", "https")},
       "Connection timed out after 200 ms", false},
      {"overall instead of stall", overall, "Request timed out after 700 ms", false},
      {"connecting under an overall limit", tls_overall, "Connection timed out after 200 ms",
       false},
  };
  // Each case waits out its limit twice, once per call: 300 + 300 + 300 + 200 + 700 + 200 ms,
  // doubled, makes about 4 seconds.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Exchange result = exchange(c.request);
    EXPECT_EQ(result.error, c.error);
    EXPECT_EQ(result.response.has_value(), c.has_response);
    auto strict = send(c.request);
    ASSERT_FALSE(strict);
    EXPECT_EQ(strict.error(), c.error);
  }
}

// What closing the window does: the worker stuck on a silent peer comes back, so the pool that
// waits for it at exit does not wait for the peer.
TEST(HttpAbandon, EndsARequestInFlightAndRefusesLaterOnes) {
  // Requests are allowed again and the usual limits back however the test ends.
  struct Restore {
    // A destructor also runs when an ASSERT returns early, so later tests in the process are not
    // left with requests refused.
    ~Restore() {
      allow_requests_for_tests();
      set_time_limits_for_tests(DEFAULT_TIME_LIMITS);
    }
  } restore;
  // Abandoning ends the request at once; limits of a few seconds only end it, with another
  // message, when abandoning does not, so such a fault fails here instead of hanging the run.
  set_time_limits_for_tests(
      {std::chrono::seconds(5), std::chrono::seconds(5), std::chrono::seconds(5)});
  SilentServer silent;
  // Declared outside the block so that it outlives the pool: the worker writes it, and the test
  // reads it only after the pool's destructor has joined the worker.
  Exchange stuck;
  bool reached = false;
  {
    async::WorkerPool pool(1);
    pool.submit([&] { stuck = exchange(Request{Method::Get, silent.url("/")}); });
    // Without this wait, abandoning could come before the request has connected and would test the
    // refusal of a new one instead. The result is only stored, because an ASSERT here would leave
    // the block with the worker still stuck.
    reached = silent.wait_for_connections(1);
    abandon_pending();
  }  // joins the worker
  ASSERT_TRUE(reached);
  EXPECT_EQ(stuck.error, "Request abandoned: the program is closing");
  EXPECT_FALSE(stuck.response);

  // Abandoning stays in force: a new request gets the same message without connecting, so the
  // count stays at the one connection made before.
  auto later = send(Request{Method::Get, silent.url("/")});
  ASSERT_FALSE(later);
  EXPECT_EQ(later.error(), "Request abandoned: the program is closing");
  EXPECT_EQ(silent.connections(), 1u);
}

TEST(HttpHeaders, OnlyGivenHeadersLeavesOutTheLibrarysDefaults) {
  HeadRecorder recorder;
  Request bare{Method::Put, recorder.url("/part?sig=1")};
  bare.headers = {{"Content-Type", "image/png"}, {"x-amz-acl", "private"}};
  bare.body = raw_bytes();
  // Leaves just the two headers above, in the order given, plus Host and Content-Length.
  bare.only_given_headers = true;
  ASSERT_TRUE(send(bare));
  Request usual{Method::Get, recorder.url("/api")};
  ASSERT_TRUE(send(usual));

  const auto heads = recorder.heads();
  // Stops the test before the indexing below if a head is missing.
  ASSERT_EQ(heads.size(), 2u);
  // Compared as a whole, so an extra header, another order or a lost query string fails. The
  // recorder keeps the last header's line break but not the blank line that ends the head.
  EXPECT_EQ(heads[0],
            "PUT /part?sig=1 HTTP/1.1\r\n"
            "Host: 127.0.0.1:" +
                std::to_string(recorder.port()) +
                "\r\n"
                "Content-Type: image/png\r\n"
                "x-amz-acl: private\r\n"
                "Content-Length: 6\r\n");
  // Requests of the program's own keep their agent, Accept and compression.
  EXPECT_NE(heads[1].find("\r\nUser-Agent: QuiltFrame/"), std::string::npos) << heads[1];
  // The line break in front ties the match to the start of a header line.
  EXPECT_NE(heads[1].find("\r\nAccept: */*\r\n"), std::string::npos) << heads[1];
  EXPECT_NE(heads[1].find("\r\nAccept-Encoding: "), std::string::npos) << heads[1];
}

// Deleter types for unique_ptr, so the OpenSSL objects are released by their own free functions
// however a test ends.
struct PkeyFree {
  void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
};
struct X509Free {
  void operator()(X509* c) const { X509_free(c); }
};

// A certificate for 127.0.0.1 that no authority signed.
std::pair<std::unique_ptr<X509, X509Free>, std::unique_ptr<EVP_PKEY, PkeyFree>> self_signed() {
  std::unique_ptr<EVP_PKEY, PkeyFree> key(EVP_EC_gen("P-256"));
  std::unique_ptr<X509, X509Free> cert(X509_new());
  // The field counts from zero, so 2 stands for X.509 version 3.
  X509_set_version(cert.get(), 2);
  ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), 1);
  // Valid from a minute ago to an hour ahead, so the dates are not the reason for the refusal.
  X509_gmtime_adj(X509_getm_notBefore(cert.get()), -60);
  X509_gmtime_adj(X509_getm_notAfter(cert.get()), 3600);
  X509_set_pubkey(cert.get(), key.get());
  // This name still belongs to the certificate, so the entry added below changes it in place and
  // nothing here frees it.
  X509_NAME* name = X509_get_subject_name(cert.get());
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                             reinterpret_cast<const unsigned char*>("127.0.0.1"), -1, -1, 0);
  // Issuer equal to subject, signed with the certificate's own key, is what makes it self-signed.
  // Signing comes last because the signature covers the fields set before it.
  X509_set_issuer_name(cert.get(), name);
  X509_sign(cert.get(), key.get(), EVP_sha256());
  return {std::move(cert), std::move(key)};
}

TEST(Http, SelfSignedCertificateIsRefused) {
  auto [cert, key] = self_signed();
  // Declared before the server, whose handler holds a reference to it, so it is still there until
  // the server's thread has been joined.
  bool reached = false;
  LoopbackServer<httplib::SSLServer> server(
      [&reached](httplib::SSLServer& s, LoopbackServer<httplib::SSLServer>&) {
        s.Get("/", [&reached](const httplib::Request&, httplib::Response& res) {
          reached = true;
          res.set_content("secret", "text/plain");
        });
      },
      cert.get(), key.get());
  Exchange result = exchange(Request{Method::Get, server.url("/", "https")});
  EXPECT_FALSE(result.response);
  EXPECT_NE(result.error.find("certificate"), std::string::npos) << result.error;
  // The certificate is checked during the handshake, so the request itself must never be sent.
  EXPECT_FALSE(reached);
}

TEST(Http, StatusText) {
  // A code without a known phrase, 599 here, gives the bare number with no trailing space.
  const std::pair<long, std::string> cases[] = {
      {200, "200 OK"},
      {401, "401 Unauthorized"},
      {404, "404 Not Found"},
      {422, "422 Unprocessable Entity"},
      {429, "429 Too Many Requests"},
      {500, "500 Internal Server Error"},
      {599, "599"},
  };
  for (const auto& [code, text] : cases) EXPECT_EQ(status_text(code), text);
}

TEST(Http, FormEncoding) {
  // A space becomes %20, not "+", and a real "+" becomes %2B. The two UTF-8 bytes of é are escaped
  // one by one, and an empty value keeps its "=".
  EXPECT_EQ(form_encode({{"a", "1"}, {"b c", "x/y+z\xC3\xA9"}, {"empty", ""}}),
            "a=1&b%20c=x%2Fy%2Bz%C3%A9&empty=");
}

}  // namespace
}  // namespace qf::http
