/*
 * Gets a Google Play access token from a service account. read_service_account_key supplies the
 * e-mail address and private key; google_play_access_token signs claims made from them and posts
 * the result to the token endpoint, which answers with the token. The address posted to and the
 * aud claim come from the same function, so replacing the endpoint changes both together. Nothing
 * is cached: each call signs a new assertion.
 */
#include "publish/google_token.h"

#include <fmt/format.h>

#include <nlohmann/json.hpp>

#include "model/file_limits.h"
#include "platform/encoding/encoding.h"
#include "platform/files/files.h"
#include "platform/http/http.h"
#include "platform/jwt/jwt.h"
#include "publish/asc_token.h"
#include "publish/endpoints.h"
#include "publish/json_access.h"

namespace qf {
namespace {

using namespace publish_json;

// Makes a missing member, one that is not a string and an empty string look the same, so the
// caller needs a single emptiness test.
std::string string_or_empty(const Json& value) {
  return as_string(value).value_or("");
}

// Reads the clock for every assertion, and its errors name the step that failed: the clock, the
// key or the encoding.
std::expected<std::string, std::string> signed_assertion(const std::string& client_email,
                                                         const std::string& private_key) {
  const auto now = unix_seconds_now();
  if (!now) return std::unexpected(now.error());
  const std::string claims = google_claims_json(client_email, *now);
  auto key = jwt::parse_private_key_pem(private_key, jwt::Algorithm::RS256);
  if (!key) return std::unexpected(fmt::format("Invalid private key: {}", key.error()));
  // The header goes without a key id, as ServiceAccountKey does not hold one.
  auto token = jwt::encode({jwt::Algorithm::RS256, std::nullopt}, claims, *key);
  if (!token) return std::unexpected(fmt::format("JWT encode error: {}", token.error()));
  return token;
}

}  // namespace

std::expected<ServiceAccountKey, std::string> read_service_account_key(
    const std::filesystem::path& file) {
  // Gives read, encoding and parse failures the same prefix with the path, so the user can tell
  // which file was meant.
  const auto fail = [&](const std::string& why) {
    return std::unexpected(
        fmt::format("Failed to read service-account JSON at {}: {}", path_display(file), why));
  };
  auto text = read_file(file, MAX_KEY_FILE_BYTES);
  if (!text) return fail(text.error());
  // Checked before parsing, so a file in another encoding is reported as such and not as a JSON
  // syntax error.
  if (!is_valid_utf8(*text)) return fail("stream did not contain valid UTF-8");
  auto doc = parse(*text);
  if (!doc) return fail(doc.error());
  ServiceAccountKey key{string_or_empty(member(*doc, "client_email")),
                        string_or_empty(member(*doc, "private_key"))};
  // Both members are needed, one as the issuer and one to sign, so a key that is returned never
  // has an empty field.
  if (key.client_email.empty() || key.private_key.empty()) {
    return std::unexpected("Service-account JSON is missing client_email or private_key.");
  }
  return key;
}

// ordered_json keeps the members as written here, where the default json type would sort them by
// name. With now at 1000, iat is 1000 and exp is 4600.
std::string google_claims_json(const std::string& client_email, std::uint64_t now) {
  const nlohmann::ordered_json claims{{"iss", client_email},
                                      {"scope", ANDROID_PUBLISHER_SCOPE},
                                      {"aud", google_token_url()},
                                      {"iat", now},
                                      {"exp", now + GOOGLE_ASSERTION_LIFETIME_SECONDS}};
  return claims.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::expected<std::string, std::string> google_play_access_token(const std::string& client_email,
                                                                 const std::string& private_key) {
  auto assertion = signed_assertion(client_email, private_key);
  if (!assertion) return std::unexpected(assertion.error());
  http::Request request;
  request.method = http::Method::Post;
  request.url = google_token_url();
  // The endpoint takes form fields, not JSON; the grant type tells it that the assertion is a
  // signed JWT.
  request.form(
      {{"grant_type", "urn:ietf:params:oauth:grant-type:jwt-bearer"}, {"assertion", *assertion}});
  auto response = http::send(request);
  if (!response) return std::unexpected(response.error());
  // The status is not looked at: an error answer has no access_token and shows up whole below.
  auto doc = parse_body(*response);
  if (!doc) return std::unexpected(doc.error());
  if (auto token = as_string(member(*doc, "access_token"))) return *token;
  return std::unexpected(fmt::format("No access_token in response: {}", compact(*doc)));
}

}  // namespace qf
