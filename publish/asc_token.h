#pragma once
// The short-lived bearer token every App Store Connect request carries, minted from an API key.

#include <cstdint>
#include <expected>
#include <string>

namespace qf {

inline constexpr std::uint64_t ASC_TOKEN_LIFETIME_SECONDS = 1200;

struct AscClaims {
  std::string iss;
  std::uint64_t iat = 0;
  std::uint64_t exp = 0;
  std::string aud = "appstoreconnect-v1";

  // Compact, members in the order iss, iat, exp, aud.
  std::string to_json() const;
};

// The claim set for a token issued at `now` (seconds since the Unix epoch).
AscClaims asc_claims(std::string issuer_id, std::uint64_t now);

// An ES256 token with the key identifier as "kid", signed with the .p8 key's text as it was read.
// Errors: "Invalid .p8 key: ...", "JWT encode error: ...", or the clock's own complaint.
std::expected<std::string, std::string> asc_mint_jwt(const std::string& key_id,
                                                     const std::string& issuer_id,
                                                     const std::string& private_key);

// Whole seconds since the Unix epoch, or a description when the clock reads earlier.
std::expected<std::uint64_t, std::string> unix_seconds_now();

}  // namespace qf
