#pragma once
// The Google Play access token: a service account's RS256 assertion exchanged at Google's OAuth
// 2.0 token endpoint.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>

namespace qf {

inline constexpr std::uint64_t GOOGLE_ASSERTION_LIFETIME_SECONDS = 3600;

// The two members of a service-account key file that matter. `private_key` is a secret.
struct ServiceAccountKey {
  std::string client_email;
  std::string private_key;
};

// Reads the key file (UTF-8, exactly one JSON document). Errors:
// "Failed to read service-account JSON at {path}: {why}" and
// "Service-account JSON is missing client_email or private_key.".
std::expected<ServiceAccountKey, std::string> read_service_account_key(
    const std::filesystem::path& file);

// Compact claims in the order iss, scope, aud, iat, exp.
std::string google_claims_json(const std::string& client_email, std::uint64_t now);

// Blocking: signs the assertion and posts it to the token endpoint; the answer's `access_token`.
std::expected<std::string, std::string> google_play_access_token(const std::string& client_email,
                                                                 const std::string& private_key);

}  // namespace qf
