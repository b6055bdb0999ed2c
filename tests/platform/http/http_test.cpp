#include "platform/http/http.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/x509.h>

#include <memory>

#include "tests/platform/http/loopback_server.h"

namespace qf::http {
namespace {

using qf::testing::LoopbackServer;

// Answers every method on /echo with 201, the request body echoed and a header of its own.
void echo_routes(httplib::Server& s, LoopbackServer<>& self) {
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
  const std::string url = server.url("/echo");
  // A body with no media type of the caller's goes out with none.
  Request raw_put{Method::Put, url};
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
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.method + " " + std::to_string(i));
    auto response = send(c.request);
    ASSERT_TRUE(response) << response.error();
    EXPECT_EQ(response->status, 201);
    EXPECT_EQ(response->text(), c.body);
    const auto seen = server.seen();
    ASSERT_EQ(seen.size(), i + 1);
    EXPECT_EQ(seen.back().method, c.method);
    EXPECT_EQ(seen.back().body, c.body);
    EXPECT_EQ(seen.back().header("Content-Type"), c.content_type);
    EXPECT_EQ(seen.back().headers.count("Content-Type") > 0, !c.content_type.empty());
    EXPECT_EQ(seen.back().header("Expect"), "");
  }
}

TEST(Http, HeadersGoOutAndComeBack) {
  LoopbackServer<> server(echo_routes);
  auto response = send(Request{Method::Get, server.url("/echo")}.bearer("tok.en").header(
      "X-Custom", "value with: colon"));
  ASSERT_TRUE(response) << response.error();
  const auto seen = server.seen().at(0);
  EXPECT_EQ(seen.header("Authorization"), "Bearer tok.en");
  EXPECT_EQ(seen.header("X-Custom"), "value with: colon");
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
  EXPECT_FALSE(missing->success());
  EXPECT_EQ(missing->text(), "<html>nope</html>");

  auto moved = send(Request{Method::Get, server.url("/old")});
  ASSERT_TRUE(moved) << moved.error();
  EXPECT_EQ(moved->status, 200);
  EXPECT_EQ(moved->text(), "arrived");
  EXPECT_EQ(moved->header("X-Hop"), std::nullopt);  // the redirect's own head is gone
}

TEST(Http, NoAnswerGivesCurlsDescription) {
  const int port = qf::testing::unused_port();
  Exchange result =
      exchange(Request{Method::Get, "http://127.0.0.1:" + std::to_string(port) + "/"});
  EXPECT_FALSE(result.response);
  EXPECT_NE(result.error.find("onnect"), std::string::npos) << result.error;
  EXPECT_NE(result.error.find(std::to_string(port)), std::string::npos) << result.error;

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
  request.max_body_bytes = 1000;
  Exchange result = exchange(request);
  ASSERT_TRUE(result.response);
  EXPECT_EQ(result.response->status, 200);
  EXPECT_EQ(result.error, "Response body larger than 1000 bytes");
  auto strict = send(request);
  ASSERT_FALSE(strict);
  EXPECT_EQ(strict.error(), "Response body larger than 1000 bytes");
}

TEST(Http, LineBreaksInHeadersAreRefused) {
  LoopbackServer<> server(echo_routes);
  for (const Header& bad : {Header{"X-A", "1\r\nX-Injected: 2"}, Header{"X-B\n", "1"},
                            Header{"X:C", "1"}, Header{"", "1"}}) {
    SCOPED_TRACE(bad.name);
    Request request{Method::Get, server.url("/echo")};
    request.headers.push_back(bad);
    auto response = send(request);
    ASSERT_FALSE(response);
    EXPECT_TRUE(response.error().starts_with("Invalid HTTP header")) << response.error();
  }
  EXPECT_TRUE(server.seen().empty());
}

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
  X509_set_version(cert.get(), 2);
  ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), 1);
  X509_gmtime_adj(X509_getm_notBefore(cert.get()), -60);
  X509_gmtime_adj(X509_getm_notAfter(cert.get()), 3600);
  X509_set_pubkey(cert.get(), key.get());
  X509_NAME* name = X509_get_subject_name(cert.get());
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                             reinterpret_cast<const unsigned char*>("127.0.0.1"), -1, -1, 0);
  X509_set_issuer_name(cert.get(), name);
  X509_sign(cert.get(), key.get(), EVP_sha256());
  return {std::move(cert), std::move(key)};
}

TEST(Http, SelfSignedCertificateIsRefused) {
  auto [cert, key] = self_signed();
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
  EXPECT_FALSE(reached);
}

TEST(Http, StatusText) {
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
  EXPECT_EQ(form_encode({{"a", "1"}, {"b c", "x/y+z\xC3\xA9"}, {"empty", ""}}),
            "a=1&b%20c=x%2Fy%2Bz%C3%A9&empty=");
}

}  // namespace
}  // namespace qf::http
