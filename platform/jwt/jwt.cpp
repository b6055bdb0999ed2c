/*
 * Builds signed compact tokens: encode() serialises the header, joins it to the claims with a dot,
 * has sign() compute the signature over that exact text and appends the result. Keys come in
 * through parse_private_key_pem(), which ties an OpenSSL key to the algorithm that later decides
 * how the signature is laid out. Failures travel as text; parsing and signing first clear
 * OpenSSL's error queue, so that a reason they report belongs to their own calls.
 */
#include "platform/jwt/jwt.h"

#include <openssl/bio.h>
#include <openssl/core_names.h>
#include <openssl/ec.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>

#include <fmt/format.h>
#include <array>
#include <nlohmann/json.hpp>

namespace qf::jwt {
namespace {

template <typename T, void (*F)(T*)>
struct Deleter {
  void operator()(T* p) const { F(p); }
};
using BioPtr = std::unique_ptr<BIO, Deleter<BIO, BIO_free_all>>;
using MdCtxPtr = std::unique_ptr<EVP_MD_CTX, Deleter<EVP_MD_CTX, EVP_MD_CTX_free>>;
using EcdsaSigPtr = std::unique_ptr<ECDSA_SIG, Deleter<ECDSA_SIG, ECDSA_SIG_free>>;

// Takes OpenSSL's error queue, keeping the most specific (first) reason; the queue is left empty
// so that a later call does not report an older failure.
std::string take_openssl_error(std::string_view fallback) {
  std::string text;
  while (unsigned long code = ERR_get_error()) {
    if (!text.empty()) continue;
    const char* reason = ERR_reason_error_string(code);
    if (reason != nullptr) {
      text = reason;
    } else {
      std::array<char, 256> buffer{};
      ERR_error_string_n(code, buffer.data(), buffer.size());
      text = buffer.data();
    }
  }
  return text.empty() ? std::string(fallback) : text;
}

// Never prompt on a terminal for a passphrase: an encrypted key fails to load, and the flag tells
// why.
int refuse_passphrase(char*, int, int, void* asked) {
  *static_cast<bool*>(asked) = true;
  // A negative result tells the PEM reader that no passphrase was given, where other values stand
  // for its length.
  return -1;
}

// The result goes into the token's "alg" member as well as into messages. Whatever is not ES256
// reads as RS256, so a new enumerator needs a branch here.
std::string_view algorithm_name(Algorithm algorithm) {
  return algorithm == Algorithm::ES256 ? "ES256" : "RS256";
}

std::expected<void, std::string> check_key_type(EVP_PKEY* key, Algorithm algorithm) {
  if (algorithm == Algorithm::RS256) {
    if (EVP_PKEY_is_a(key, "RSA")) return {};
    return std::unexpected("the key is not an RSA private key");
  }
  if (!EVP_PKEY_is_a(key, "EC")) return std::unexpected("the key is not an elliptic-curve key");
  std::array<char, 80> group{};
  std::size_t length = 0;
  if (EVP_PKEY_get_utf8_string_param(key, OSSL_PKEY_PARAM_GROUP_NAME, group.data(), group.size(),
                                     &length) != 1) {
    return std::unexpected(take_openssl_error("the key's curve is unknown"));
  }
  std::string_view name(group.data(), length);
  // Both are names of the same curve. Keys on other curves are turned away because their scalars
  // need not fit the 32 bytes that der_to_jose() gives them.
  if (name == "prime256v1" || name == "P-256") return {};
  return std::unexpected(fmt::format("the key is on curve {}, not P-256", name));
}

constexpr std::size_t P256_SCALAR_BYTES = 32;

// OpenSSL writes ECDSA signatures as DER; JWS wants the two scalars as fixed-width big-endian.
std::expected<std::string, std::string> der_to_jose(const std::string& der) {
  const auto* cursor = reinterpret_cast<const unsigned char*>(der.data());
  EcdsaSigPtr sig(d2i_ECDSA_SIG(nullptr, &cursor, static_cast<long>(der.size())));
  if (!sig) return std::unexpected(take_openssl_error("cannot read the ECDSA signature"));
  // ECDSA_SIG_get0 lends r and s without passing ownership: they live as long as sig and must not
  // be freed here.
  const BIGNUM* r = nullptr;
  const BIGNUM* s = nullptr;
  ECDSA_SIG_get0(sig.get(), &r, &s);
  std::string out(2 * P256_SCALAR_BYTES, '\0');
  auto* bytes = reinterpret_cast<unsigned char*>(out.data());
  // DER drops leading zeros, so a scalar may be shorter than 32 bytes. BN_bn2binpad pads on the
  // left: a 31-byte r becomes one zero byte and its 31 bytes, and s still starts at offset 32. A
  // number that is too wide gives -1.
  if (BN_bn2binpad(r, bytes, P256_SCALAR_BYTES) < 0 ||
      BN_bn2binpad(s, bytes + P256_SCALAR_BYTES, P256_SCALAR_BYTES) < 0) {
    return std::unexpected("the ECDSA signature does not fit P-256");
  }
  return out;
}

}  // namespace

// Defined here because the header includes just openssl/types.h, which does not declare
// EVP_PKEY_free.
void PrivateKey::Free::operator()(EVP_PKEY* key) const {
  EVP_PKEY_free(key);
}

std::expected<PrivateKey, std::string> parse_private_key_pem(std::string_view pem,
                                                             Algorithm algorithm) {
  ERR_clear_error();
  if (pem.find("-----BEGIN ") == std::string_view::npos) {
    return std::unexpected("no PEM block found");
  }
  BioPtr bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())));
  if (!bio) return std::unexpected(take_openssl_error("out of memory"));
  bool asked_for_passphrase = false;
  EVP_PKEY* raw =
      PEM_read_bio_PrivateKey(bio.get(), nullptr, refuse_passphrase, &asked_for_passphrase);
  if (raw == nullptr) {
    // OpenSSL's decoders only say "unsupported" here, which tells the user nothing.
    ERR_clear_error();
    if (asked_for_passphrase) return std::unexpected("the key is protected by a passphrase");
    return std::unexpected("the PEM text holds no readable private key");
  }
  // Ownership is taken before the check, so a key of the wrong type is freed on the early return.
  PrivateKey key(algorithm, raw);
  if (auto ok = check_key_type(key.get(), algorithm); !ok) return std::unexpected(ok.error());
  return key;
}

std::string header_json(const Header& header) {
  // ordered_json keeps insertion order, so "alg" comes first and "kid" last; the plain json type
  // would sort the keys.
  nlohmann::ordered_json json{{"alg", algorithm_name(header.algorithm)}, {"typ", "JWT"}};
  if (header.kid) json["kid"] = *header.kid;
  // The indent of -1 gives the compact form. With the replace handler, invalid UTF-8 in kid
  // becomes U+FFFD, where the default handler would throw.
  return json.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::string base64url_encode(std::string_view bytes) {
  static constexpr std::string_view ALPHABET =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  std::size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    const auto n = static_cast<unsigned char>(bytes[i]) << 16 |
                   static_cast<unsigned char>(bytes[i + 1]) << 8 |
                   static_cast<unsigned char>(bytes[i + 2]);
    for (int shift : {18, 12, 6, 0}) out += ALPHABET[(n >> shift) & 63];
  }
  const std::size_t rest = bytes.size() - i;
  if (rest > 0) {
    // One or two leftover bytes are shifted to the same top position and give two or three
    // characters, with zero bits filling up the last: "M" becomes "TQ" and "Ma" becomes "TWE".
    unsigned n = static_cast<unsigned char>(bytes[i]) << 16;
    if (rest == 2) n |= static_cast<unsigned char>(bytes[i + 1]) << 8;
    out += ALPHABET[(n >> 18) & 63];
    out += ALPHABET[(n >> 12) & 63];
    if (rest == 2) out += ALPHABET[(n >> 6) & 63];
  }
  return out;
}

std::expected<std::string, std::string> sign(std::string_view signing_input,
                                             const PrivateKey& key) {
  ERR_clear_error();
  MdCtxPtr ctx(EVP_MD_CTX_new());
  if (!ctx) return std::unexpected(take_openssl_error("out of memory"));
  if (EVP_DigestSignInit(ctx.get(), nullptr, EVP_sha256(), nullptr, key.get()) != 1) {
    return std::unexpected(take_openssl_error("cannot start signing"));
  }
  const auto* data = reinterpret_cast<const unsigned char*>(signing_input.data());
  std::size_t length = 0;
  // Without an output buffer this call just reports the largest size the signature may take;
  // nothing is signed yet.
  if (EVP_DigestSign(ctx.get(), nullptr, &length, data, signing_input.size()) != 1) {
    return std::unexpected(take_openssl_error("cannot size the signature"));
  }
  std::string signature(length, '\0');
  if (EVP_DigestSign(ctx.get(), reinterpret_cast<unsigned char*>(signature.data()), &length, data,
                     signing_input.size()) != 1) {
    return std::unexpected(take_openssl_error("signing failed"));
  }
  // An ECDSA signature in DER varies in length and can be shorter than the reported maximum, so
  // the unused tail is cut off.
  signature.resize(length);
  if (key.algorithm() == Algorithm::ES256) return der_to_jose(signature);
  return signature;
}

std::expected<std::string, std::string> encode(const Header& header, std::string_view claims_json,
                                               const PrivateKey& key) {
  if (header.algorithm != key.algorithm()) {
    return std::unexpected(fmt::format("a {} key cannot sign a {} token",
                                       algorithm_name(key.algorithm()),
                                       algorithm_name(header.algorithm)));
  }
  std::string token = base64url_encode(header_json(header));
  token += '.';
  token += base64url_encode(claims_json);
  // At this point token is exactly header.claims, the signing input; the second dot must not be
  // added before signing.
  auto signature = sign(token, key);
  if (!signature) return std::unexpected(signature.error());
  token += '.';
  token += base64url_encode(*signature);
  return token;
}

}  // namespace qf::jwt
