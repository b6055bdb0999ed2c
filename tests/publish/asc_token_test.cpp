/*
 * Checks the JSON Web Tokens minted for the App Store Connect API. Each minting test makes a fresh
 * key and passes its PEM text to asc_mint_jwt; the successful ones split the result into parts and
 * compare the decoded JSON as exact text, so member order and spacing count too. One test also
 * verifies the signature against the same key. The claims builder is tested apart with a fixed
 * time, which needs no key or clock.
 */
#include "publish/asc_token.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "tests/platform/jwt/test_keys.h"

namespace qf {
namespace {

using ::testing::StartsWith;

TEST(AscMintJwt, TokenCarriesKeyIdIssuerAndTwentyMinuteLifetime) {
  const auto key = qf::testing::make_ec_key();
  // The clock is read before and after minting, so iat can be bounded by the two readings without
  // a fake clock.
  const auto before = *unix_seconds_now();
  auto token = asc_mint_jwt("KEY123", "issuer-uuid", key.private_pem);
  const auto after = *unix_seconds_now();
  ASSERT_TRUE(token) << token.error();

  auto parts = qf::testing::split_token(*token);
  ASSERT_TRUE(parts);
  EXPECT_EQ(parts->header, R"({"alg":"ES256","typ":"JWT","kid":"KEY123"})");
  EXPECT_TRUE(qf::testing::verify(*parts, key.key.get(), true));

  // Only iat is unknown beforehand. It is parsed out and put back into the expected text, with exp
  // 1200 seconds (20 minutes) later.
  const auto claims = nlohmann::json::parse(parts->claims);
  const auto iat = claims.at("iat").get<std::uint64_t>();
  EXPECT_GE(iat, before);
  EXPECT_LE(iat, after);
  EXPECT_EQ(parts->claims, R"({"iss":"issuer-uuid","iat":)" + std::to_string(iat) + R"(,"exp":)" +
                               std::to_string(iat + 1200) + R"(,"aud":"appstoreconnect-v1"})");
}

TEST(AscMintJwt, EscapesQuotesAndBackslashesInIdentifiers) {
  const auto key = qf::testing::make_ec_key();
  auto token = asc_mint_jwt("k\"1", "iss\\2", key.private_pem);
  ASSERT_TRUE(token);
  auto parts = qf::testing::split_token(*token);
  ASSERT_TRUE(parts);
  EXPECT_EQ(parts->header, R"({"alg":"ES256","typ":"JWT","kid":"k\"1"})");
  EXPECT_THAT(parts->claims, StartsWith(R"({"iss":"iss\\2","iat":)"));
}

TEST(AscMintJwt, EmptyKeyIdIsStillWritten) {
  auto token = asc_mint_jwt("", "iss", qf::testing::make_ec_key().private_pem);
  ASSERT_TRUE(token);
  EXPECT_EQ(qf::testing::split_token(*token)->header, R"({"alg":"ES256","typ":"JWT","kid":""})");
}

TEST(AscMintJwt, UnusableKeysFailBeforeSigning) {
  // The two inputs stop at different checks: the first has no PEM block, while the RSA key is
  // readable PEM of the wrong key type.
  const std::pair<std::string, std::string> cases[] = {
      {"not a key at all", "Invalid .p8 key: no PEM block found"},
      {qf::testing::make_rsa_key(1024).private_pem,
       "Invalid .p8 key: the key is not an elliptic-curve key"},
  };
  for (const auto& [pem, expected] : cases) {
    SCOPED_TRACE(expected);
    auto token = asc_mint_jwt("k", "i", pem);
    ASSERT_FALSE(token);
    EXPECT_EQ(token.error(), expected);
  }
}

TEST(AscClaims, SameSecondGivesTheSameClaims) {
  // With the time passed in, the output is fully determined: 1700000000 + 1200 gives the exp of
  // 1700001200.
  EXPECT_EQ(asc_claims("i", 1700000000).to_json(), asc_claims("i", 1700000000).to_json());
  EXPECT_EQ(asc_claims("i", 1700000000).to_json(),
            R"({"iss":"i","iat":1700000000,"exp":1700001200,"aud":"appstoreconnect-v1"})");
}

}  // namespace
}  // namespace qf
