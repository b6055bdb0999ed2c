/*
 * Mints the App Store Connect token: asc_mint_jwt reads the clock, builds the claims for that
 * second, parses the key and signs the serialized claims, stopping at the first step that fails.
 * Nothing is cached, so each call that succeeds yields a token with its own lifetime.
 */
#include "publish/asc_token.h"

#include <fmt/format.h>

#include <chrono>
#include <nlohmann/json.hpp>

#include "platform/jwt/jwt.h"

namespace qf {

std::string AscClaims::to_json() const {
  const nlohmann::ordered_json json{{"iss", iss}, {"iat", iat}, {"exp", exp}, {"aud", aud}};
  // An indent of -1 gives one compact line, and the replace handler turns invalid UTF-8 into
  // U+FFFD where dump would otherwise throw.
  return json.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

AscClaims asc_claims(std::string issuer_id, std::uint64_t now) {
  // aud keeps its default. Issued at 1000, the token expires at 2200.
  return AscClaims{std::move(issuer_id), now, now + ASC_TOKEN_LIFETIME_SECONDS};
}

std::expected<std::uint64_t, std::string> unix_seconds_now() {
  const auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
  // Checked before the cast, which would turn a negative count into a huge unsigned time.
  if (since_epoch.count() < 0) return std::unexpected("system clock is set before the Unix epoch");
  return static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::seconds>(since_epoch).count());
}

std::expected<std::string, std::string> asc_mint_jwt(const std::string& key_id,
                                                     const std::string& issuer_id,
                                                     const std::string& private_key) {
  const auto now = unix_seconds_now();
  if (!now) return std::unexpected(now.error());
  const AscClaims claims = asc_claims(issuer_id, *now);
  const jwt::Header header{jwt::Algorithm::ES256, key_id};
  auto key = jwt::parse_private_key_pem(private_key, jwt::Algorithm::ES256);
  if (!key) return std::unexpected(fmt::format("Invalid .p8 key: {}", key.error()));
  auto token = jwt::encode(header, claims.to_json(), *key);
  if (!token) return std::unexpected(fmt::format("JWT encode error: {}", token.error()));
  return token;
}

}  // namespace qf
