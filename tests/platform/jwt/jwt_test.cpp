#include "platform/jwt/jwt.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include "tests/platform/jwt/test_keys.h"

namespace qf::jwt {
namespace {

using qf::testing::make_ec_key;
using qf::testing::make_rsa_key;
using qf::testing::split_token;
using qf::testing::TestKey;
using qf::testing::verify;

// RSA generation is slow enough to do once.
const TestKey& rsa_key() {
  static const TestKey key = make_rsa_key();
  return key;
}
const TestKey& ec_key() {
  static const TestKey key = make_ec_key();
  return key;
}

TEST(JwtBase64Url, EncodesWithoutPaddingInTheUrlAlphabet) {
  const std::pair<std::string, std::string> cases[] = {
      {"", ""},           {"f", "Zg"},          {"fo", "Zm8"},          {"foo", "Zm9v"},
      {"foob", "Zm9vYg"}, {"fooba", "Zm9vYmE"}, {"foobar", "Zm9vYmFy"}, {"\xfb\xff\xfe", "-__-"},
      {"\xff", "_w"},
  };
  for (const auto& [input, expected] : cases) {
    SCOPED_TRACE(expected);
    EXPECT_EQ(base64url_encode(input), expected);
  }
}

TEST(JwtHeaderJson, WritesAlgorithmTypeAndKeyIdentifier) {
  const std::pair<Header, std::string> cases[] = {
      {{Algorithm::ES256, "ABC123"}, R"({"alg":"ES256","typ":"JWT","kid":"ABC123"})"},
      {{Algorithm::ES256, ""}, R"({"alg":"ES256","typ":"JWT","kid":""})"},
      {{Algorithm::ES256, "a\"b\\c"}, R"({"alg":"ES256","typ":"JWT","kid":"a\"b\\c"})"},
      {{Algorithm::RS256, std::nullopt}, R"({"alg":"RS256","typ":"JWT"})"},
  };
  for (const auto& [header, expected] : cases) {
    SCOPED_TRACE(expected);
    EXPECT_EQ(header_json(header), expected);
  }
}

TEST(JwtEncode, Es256TokenCarriesExactBytesAndVerifies) {
  auto key = parse_private_key_pem(ec_key().private_pem, Algorithm::ES256);
  ASSERT_TRUE(key) << key.error();
  const std::string claims = R"({"iss":"x","iat":1,"exp":1201,"aud":"a"})";
  auto token = encode({Algorithm::ES256, "KID"}, claims, *key);
  ASSERT_TRUE(token) << token.error();

  auto parts = split_token(*token);
  ASSERT_TRUE(parts);
  EXPECT_EQ(parts->header, R"({"alg":"ES256","typ":"JWT","kid":"KID"})");
  EXPECT_EQ(parts->claims, claims);
  EXPECT_EQ(parts->signature.size(), 64u);
  EXPECT_TRUE(verify(*parts, ec_key().key.get(), true));

  // A different key's public half must not accept it.
  EXPECT_FALSE(verify(*parts, make_ec_key().key.get(), true));
}

TEST(JwtEncode, Es256SignaturesKeepLeadingZeroBytesOfRAndS) {
  // Some r or s values have leading zero bytes; a DER conversion that drops them would break
  // about one token in a hundred. Sign until we have met some (one in 128 tokens has one, so
  // 20,000 tries never run out in practice) and check every token verifies.
  auto key = parse_private_key_pem(ec_key().private_pem, Algorithm::ES256);
  ASSERT_TRUE(key);
  int short_scalars = 0;
  for (int i = 0; i < 20000 && (i < 400 || short_scalars < 2); ++i) {
    auto token = encode({Algorithm::ES256, "k"}, "{\"n\":" + std::to_string(i) + "}", *key);
    ASSERT_TRUE(token);
    auto parts = split_token(*token);
    ASSERT_TRUE(parts);
    ASSERT_EQ(parts->signature.size(), 64u);
    ASSERT_TRUE(verify(*parts, ec_key().key.get(), true)) << i;
    if (parts->signature[0] == '\0' || parts->signature[32] == '\0') ++short_scalars;
  }
  EXPECT_GT(short_scalars, 0);
}

TEST(JwtEncode, Rs256TokenVerifiesWithThePublicKey) {
  auto key = parse_private_key_pem(rsa_key().private_pem, Algorithm::RS256);
  ASSERT_TRUE(key) << key.error();
  const std::string claims = R"({"iss":"svc@example.test","exp":3601})";
  auto token = encode({Algorithm::RS256, std::nullopt}, claims, *key);
  ASSERT_TRUE(token) << token.error();
  auto parts = split_token(*token);
  ASSERT_TRUE(parts);
  EXPECT_EQ(parts->header, R"({"alg":"RS256","typ":"JWT"})");
  EXPECT_EQ(parts->claims, claims);
  EXPECT_EQ(parts->signature.size(), 256u);
  EXPECT_TRUE(verify(*parts, rsa_key().key.get(), false));
  // RS256 is deterministic: the same input gives the same token.
  EXPECT_EQ(encode({Algorithm::RS256, std::nullopt}, claims, *key), token);
}

TEST(JwtEncode, RefusesAHeaderForAnotherAlgorithm) {
  auto key = parse_private_key_pem(ec_key().private_pem, Algorithm::ES256);
  ASSERT_TRUE(key);
  auto token = encode({Algorithm::RS256, std::nullopt}, "{}", *key);
  ASSERT_FALSE(token);
  EXPECT_EQ(token.error(), "a ES256 key cannot sign a RS256 token");
}

TEST(JwtParseKey, RejectsUnsuitableKeysWithADescription) {
  const std::string encrypted =
      qf::testing::pem_of(ec_key().key.get(), EVP_aes_256_cbc(), "secret");
  const std::string p384 = make_ec_key("P-384").private_pem;
  std::string corrupted = ec_key().private_pem;
  corrupted[40] = corrupted[40] == 'A' ? 'B' : 'A';
  corrupted.erase(60, 20);

  struct Case {
    std::string name;
    std::string pem;
    Algorithm algorithm;
    std::string expected;
  };
  const Case cases[] = {
      {"empty", "", Algorithm::ES256, "no PEM block found"},
      {"no PEM block", "just some text\n", Algorithm::ES256, "no PEM block found"},
      {"RSA key for ES256", rsa_key().private_pem, Algorithm::ES256,
       "the key is not an elliptic-curve key"},
      {"EC key for RS256", ec_key().private_pem, Algorithm::RS256,
       "the key is not an RSA private key"},
      {"P-384 key for ES256", p384, Algorithm::ES256, "the key is on curve secp384r1, not P-256"},
      {"damaged base64", corrupted, Algorithm::ES256, "the PEM text holds no readable private key"},
      {"only a header line", "-----BEGIN PRIVATE KEY-----\n", Algorithm::ES256,
       "the PEM text holds no readable private key"},
      {"encrypted, no prompt", encrypted, Algorithm::ES256, "the key is protected by a passphrase"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto key = parse_private_key_pem(c.pem, c.algorithm);
    ASSERT_FALSE(key);
    EXPECT_EQ(key.error(), c.expected);
  }
}

TEST(JwtParseKey, AcceptsTheKeyWithSurroundingText) {
  // A .p8 file read as it is, trailing line break and all.
  auto key = parse_private_key_pem("\n" + ec_key().private_pem + "\n\n", Algorithm::ES256);
  EXPECT_TRUE(key) << key.error();
}

}  // namespace
}  // namespace qf::jwt
