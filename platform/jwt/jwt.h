#pragma once
// Compact JSON Web Tokens signed with ES256 (EC P-256) or RS256 (RSA), straight on OpenSSL's EVP.
// The caller hands in the claim set as JSON text so that its exact bytes (member order included)
// are what gets signed.

#include <openssl/types.h>

#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace qf::jwt {

enum class Algorithm { ES256, RS256 };

// A parsed private key, ready for one algorithm.
class PrivateKey {
 public:
  Algorithm algorithm() const { return algorithm_; }
  EVP_PKEY* get() const { return key_.get(); }

 private:
  struct Free {
    void operator()(EVP_PKEY* key) const;
  };
  PrivateKey(Algorithm algorithm, EVP_PKEY* key) : algorithm_(algorithm), key_(key) {}
  friend std::expected<PrivateKey, std::string> parse_private_key_pem(std::string_view pem,
                                                                      Algorithm algorithm);

  Algorithm algorithm_;
  std::unique_ptr<EVP_PKEY, Free> key_;
};

// Reads a PEM private key (PKCS#8 "PRIVATE KEY", or the traditional "EC PRIVATE KEY" /
// "RSA PRIVATE KEY" forms) and checks that it suits the algorithm: a P-256 key for ES256, an RSA
// key for RS256. Encrypted keys are refused rather than prompting for a passphrase. The error is
// the parser's description of what is wrong; it never contains key material.
std::expected<PrivateKey, std::string> parse_private_key_pem(std::string_view pem,
                                                             Algorithm algorithm);

struct Header {
  Algorithm algorithm = Algorithm::ES256;
  std::optional<std::string> kid;  // written, even when empty, whenever it is set
};

// {"alg":"ES256","typ":"JWT"} plus "kid" when the header has one; compact, JSON-escaped.
std::string header_json(const Header& header);

// Base64url without padding (RFC 7515 section 2).
std::string base64url_encode(std::string_view bytes);

// The signature over `signing_input` in the JWS form: r||s (64 bytes) for ES256, the PKCS#1 v1.5
// signature for RS256. The error is the signer's description.
std::expected<std::string, std::string> sign(std::string_view signing_input, const PrivateKey& key);

// header.claims.signature, each part base64url-encoded. The header's algorithm must match the
// key's; a mismatch is a signing error.
std::expected<std::string, std::string> encode(const Header& header, std::string_view claims_json,
                                               const PrivateKey& key);

}  // namespace qf::jwt
