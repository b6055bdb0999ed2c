#pragma once
// Keys made on the spot and a verifier, for tests that check tokens the program signs.

#include <openssl/bio.h>
#include <openssl/ec.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>

#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace qf::testing {

struct PkeyFree {
  void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
};
using PkeyPtr = std::unique_ptr<EVP_PKEY, PkeyFree>;

struct TestKey {
  PkeyPtr key;
  std::string private_pem;  // PKCS#8, as App Store Connect and Google hand them out
};

inline std::string pem_of(EVP_PKEY* key, const EVP_CIPHER* cipher = nullptr,
                          const char* passphrase = nullptr) {
  std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new(BIO_s_mem()), &BIO_free);
  const int pass_len = passphrase ? static_cast<int>(std::string_view(passphrase).size()) : 0;
  if (PEM_write_bio_PKCS8PrivateKey(bio.get(), key, cipher, passphrase, pass_len, nullptr,
                                    nullptr) != 1) {
    throw std::runtime_error("cannot write the test key");
  }
  char* data = nullptr;
  const long size = BIO_get_mem_data(bio.get(), &data);
  return std::string(data, static_cast<std::size_t>(size));
}

inline TestKey make_ec_key(const char* curve = "P-256") {
  TestKey k{PkeyPtr(EVP_EC_gen(curve)), {}};
  if (!k.key) throw std::runtime_error("cannot generate an EC key");
  k.private_pem = pem_of(k.key.get());
  return k;
}

inline TestKey make_rsa_key(unsigned bits = 2048) {
  TestKey k{PkeyPtr(EVP_RSA_gen(bits)), {}};
  if (!k.key) throw std::runtime_error("cannot generate an RSA key");
  k.private_pem = pem_of(k.key.get());
  return k;
}

inline std::optional<std::string> base64url_decode(std::string_view text) {
  auto value = [](char c) -> int {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '-') return 62;
    if (c == '_') return 63;
    return -1;
  };
  std::string out;
  unsigned buffer = 0;
  int bits = 0;
  for (char c : text) {
    const int v = value(c);
    if (v < 0) return std::nullopt;
    buffer = (buffer << 6) | static_cast<unsigned>(v);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out += static_cast<char>((buffer >> bits) & 0xFF);
    }
  }
  return out;
}

struct TokenParts {
  std::string header;     // decoded JSON bytes
  std::string claims;     // decoded JSON bytes
  std::string signature;  // decoded raw signature
  std::string signing_input;
};

inline std::optional<TokenParts> split_token(std::string_view token) {
  const auto first = token.find('.');
  const auto second = token.find('.', first == std::string_view::npos ? 0 : first + 1);
  if (first == std::string_view::npos || second == std::string_view::npos) return std::nullopt;
  if (token.find('=') != std::string_view::npos) return std::nullopt;
  auto h = base64url_decode(token.substr(0, first));
  auto c = base64url_decode(token.substr(first + 1, second - first - 1));
  auto s = base64url_decode(token.substr(second + 1));
  if (!h || !c || !s) return std::nullopt;
  return TokenParts{*h, *c, *s, std::string(token.substr(0, second))};
}

// Verifies an ES256 (r||s) or RS256 signature with the key's public half.
inline bool verify(const TokenParts& parts, EVP_PKEY* key, bool es256) {
  std::string der = parts.signature;
  if (es256) {
    if (parts.signature.size() != 64) return false;
    const auto* raw = reinterpret_cast<const unsigned char*>(parts.signature.data());
    ECDSA_SIG* sig = ECDSA_SIG_new();
    ECDSA_SIG_set0(sig, BN_bin2bn(raw, 32, nullptr), BN_bin2bn(raw + 32, 32, nullptr));
    unsigned char* out = nullptr;
    const int len = i2d_ECDSA_SIG(sig, &out);
    der.assign(reinterpret_cast<char*>(out), static_cast<std::size_t>(len));
    OPENSSL_free(out);
    ECDSA_SIG_free(sig);
  }
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
  if (EVP_DigestVerifyInit(ctx.get(), nullptr, EVP_sha256(), nullptr, key) != 1) return false;
  return EVP_DigestVerify(ctx.get(), reinterpret_cast<const unsigned char*>(der.data()), der.size(),
                          reinterpret_cast<const unsigned char*>(parts.signing_input.data()),
                          parts.signing_input.size()) == 1;
}

}  // namespace qf::testing
