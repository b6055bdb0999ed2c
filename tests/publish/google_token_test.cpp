#include "publish/google_token.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "platform/http/http.h"
#include "publish/asc_token.h"
#include "tests/platform/jwt/test_keys.h"
#include "tests/publish/fake_store.h"
#include "tests/support/temp_dir.h"

namespace qf {
namespace {

using qf::testing::FakeStore;
using qf::testing::Reply;
using qf::testing::ScopedEnv;
using qf::testing::TempDir;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

const qf::testing::TestKey& rsa_key() {
  static const auto key = qf::testing::make_rsa_key();
  return key;
}

TEST(ServiceAccountKey, ReadsEmailAndKeyAndIgnoresTheRest) {
  TempDir dir;
  const auto file = dir.write("sa.json", R"({"type":"service_account","client_email":"a@b.test",
      "private_key":"-----BEGIN PRIVATE KEY-----\nMII\n-----END PRIVATE KEY-----\n"}
  )");
  auto key = read_service_account_key(file);
  ASSERT_TRUE(key) << key.error();
  EXPECT_EQ(key->client_email, "a@b.test");
  EXPECT_EQ(key->private_key, "-----BEGIN PRIVATE KEY-----\nMII\n-----END PRIVATE KEY-----\n");
}

TEST(ServiceAccountKey, MissingMembersAndBrokenFilesAreReported) {
  TempDir dir;
  const std::string missing = "Service-account JSON is missing client_email or private_key.";
  const auto read_prefix = [&](const std::string& name) {
    return "Failed to read service-account JSON at " + (dir / name).string() + ": ";
  };
  struct Case {
    std::string name;
    std::string content;
    std::string expected_prefix;  // whole message when it equals `missing`
  };
  const Case cases[] = {
      {"array.json", "[1,2]", missing},
      {"no-email.json", R"({"private_key":"k"})", missing},
      {"number-email.json", R"({"client_email":5,"private_key":"k"})", missing},
      {"empty-key.json", R"({"client_email":"e","private_key":""})", missing},
      {"two-values.json", R"({"client_email":"e","private_key":"k"} {})",
       read_prefix("two-values.json")},
      {"not-utf8.json", "{\"client_email\":\"\xff\",\"private_key\":\"k\"}",
       read_prefix("not-utf8.json")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto key = read_service_account_key(dir.write(c.name, c.content));
    ASSERT_FALSE(key);
    if (c.expected_prefix == missing) {
      EXPECT_EQ(key.error(), missing);
    } else {
      EXPECT_THAT(key.error(), StartsWith(c.expected_prefix));
      EXPECT_GT(key.error().size(), c.expected_prefix.size());
    }
  }
  auto gone = read_service_account_key(dir / "absent.json");
  ASSERT_FALSE(gone);
  EXPECT_EQ(gone.error(), read_prefix("absent.json") + "No such file or directory");
}

TEST(ServiceAccountKey, AParseErrorNeverQuotesTheKeyText) {
  TempDir dir;
  // A raw line break inside the key string makes the file invalid right in the secret.
  const auto file =
      dir.write("sa.json",
                "{\"client_email\":\"e\",\"private_key\":\"-----BEGIN PRIVATE KEY-----\n"
                "SECRETKEYMATERIAL\n-----END PRIVATE KEY-----\"}");
  auto key = read_service_account_key(file);
  ASSERT_FALSE(key);
  EXPECT_THAT(key.error(), Not(HasSubstr("SECRET")));
  EXPECT_THAT(key.error(), Not(HasSubstr("BEGIN")));
}

class GoogleTokenTest : public ::testing::Test {
 protected:
  FakeStore google;
  ScopedEnv endpoint{"QUILTFRAME_GOOGLE_TOKEN_URL", google.url("/token")};
};

TEST_F(GoogleTokenTest, ExchangesASignedAssertionForTheAccessToken) {
  google.on("POST", "/token", Reply{200, R"({"access_token":"ya29.abc","expires_in":3599})"});
  const auto before = *unix_seconds_now();
  auto token = google_play_access_token("svc@proj.iam.test", rsa_key().private_pem);
  ASSERT_TRUE(token) << token.error();
  EXPECT_EQ(*token, "ya29.abc");

  const auto seen = google.seen();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].header("Content-Type"), "application/x-www-form-urlencoded");
  EXPECT_FALSE(seen[0].has_header("Authorization"));
  httplib::Params form;
  httplib::detail::parse_query_text(seen[0].body, form);
  ASSERT_EQ(form.size(), 2u);
  EXPECT_THAT(
      seen[0].body,
      StartsWith("grant_type=urn%3Aietf%3Aparams%3Aoauth%3Agrant-type%3Ajwt-bearer&assertion="));
  EXPECT_EQ(form.find("grant_type")->second, "urn:ietf:params:oauth:grant-type:jwt-bearer");

  auto parts = qf::testing::split_token(form.find("assertion")->second);
  ASSERT_TRUE(parts);
  EXPECT_EQ(parts->header, R"({"alg":"RS256","typ":"JWT"})");
  EXPECT_TRUE(qf::testing::verify(*parts, rsa_key().key.get(), false));
  const auto claims = nlohmann::json::parse(parts->claims);
  const auto iat = claims.at("iat").get<std::uint64_t>();
  EXPECT_GE(iat, before);
  EXPECT_EQ(parts->claims, R"({"iss":"svc@proj.iam.test",)"
                           R"("scope":"https://www.googleapis.com/auth/androidpublisher",)"
                           R"("aud":")" +
                               google.url("/token") + R"(","iat":)" + std::to_string(iat) +
                               R"(,"exp":)" + std::to_string(iat + 3600) + "}");
}

TEST_F(GoogleTokenTest, AnswersWithoutATokenAreShownWhole) {
  const std::string refusal = R"({"error":"invalid_grant","error_description":"Invalid JWT"})";
  google.on("POST", "/token", Reply{400, refusal});
  auto token = google_play_access_token("e@x.test", rsa_key().private_pem);
  ASSERT_FALSE(token);
  EXPECT_EQ(token.error(), "No access_token in response: " + refusal);

  google.on("POST", "/token", Reply{503, "<html>down</html>", "text/html"});
  auto broken = google_play_access_token("e@x.test", rsa_key().private_pem);
  ASSERT_FALSE(broken);
  EXPECT_THAT(broken.error(),
              StartsWith("HTTP 503 Service Unavailable: error decoding response body: "));
}

TEST_F(GoogleTokenTest, KeysThatAreNotRsaFailBeforeAnyRequest) {
  const std::pair<std::string, std::string> cases[] = {
      {qf::testing::make_ec_key().private_pem,
       "Invalid private key: the key is not an RSA private key"},
      {"garbage", "Invalid private key: no PEM block found"},
  };
  for (const auto& [pem, expected] : cases) {
    SCOPED_TRACE(expected);
    auto token = google_play_access_token("e@x.test", pem);
    ASSERT_FALSE(token);
    EXPECT_EQ(token.error(), expected);
  }
  EXPECT_TRUE(google.seen().empty());
}

}  // namespace
}  // namespace qf
