/*
 * Drives one Google Play edit over HTTP. Creating an edit yields the id that the other calls put
 * in their paths; images are deleted and uploaded inside that edit, which is then either committed
 * or deleted. No state is kept here, so the caller passes the token, package and edit id each time
 * and keeps the order. Failures come back as text ready to show, except for the deletion of an
 * edit, which reports nothing.
 */
#include "publish/google_play_client.h"

#include <fmt/format.h>

#include "model/file_limits.h"
#include "platform/encoding/encoding.h"
#include "platform/files/files.h"
#include "platform/http/http.h"
#include "publish/endpoints.h"
#include "publish/json_access.h"

namespace qf {
namespace {

using namespace publish_json;
using http::Method;

// Package names, edit ids and locale codes become path segments; encoding keeps any "/" or "?"
// in them from addressing another resource. Ordinary values pass unchanged.
std::string enc(std::string_view text) {
  return percent_encode(text);
}

// Root of the calls that carry JSON or no body. Package "a/b" stays one path segment because its
// slash is encoded.
std::string api_base(const std::string& package) {
  return fmt::format("{}/androidpublisher/v3/applications/{}", google_play_base_url(),
                     enc(package));
}

// Image bytes go to a separate root that starts with "/upload"; the rest of the path is the same,
// so listing_path serves both.
std::string upload_base(const std::string& package) {
  return fmt::format("{}/upload/androidpublisher/v3/applications/{}", google_play_base_url(),
                     enc(package));
}

// Starts with a slash and is appended to either base. Deleting addresses all images of this type
// for the locale, and uploading adds one under the same path.
std::string listing_path(const std::string& edit_id, const std::string& locale,
                         const std::string& image_type) {
  return fmt::format("/edits/{}/listings/{}/{}", enc(edit_id), enc(locale), enc(image_type));
}

http::Request request(Method method, std::string url, const std::string& token) {
  http::Request r;
  r.method = method;
  r.url = std::move(url);
  r.bearer(token);
  return r;
}

std::string http_error(const http::Response& response, const std::string& detail) {
  return fmt::format("HTTP {}: {}", http::status_text(response.status), detail);
}

// Picks the most helpful text for a failed edit creation, and the order of the cases matters. A
// disabled API can be answered with 403, so the activation link is looked for first; the general
// 401/403 text would otherwise hide it.
std::string create_edit_error(long status, const Json& answer) {
  const Json& error = member(answer, "error");
  const Json& details = member(error, "details");
  if (details.is_array()) {
    for (const Json& detail : details) {
      if (auto url = as_string(path(detail, {"metadata", "activationUrl"}))) {
        return fmt::format(
            "Google Play Android Developer API is disabled.\nEnable it here, wait ~1 min, then "
            "retry:\n{}",
            *url);
      }
    }
  }
  // From here on each text includes the service's own message, or "unknown error" when there is
  // none as a string.
  const std::string message = as_string(member(error, "message")).value_or("unknown error");
  // A token the service does not take (or that lacks the app's permission).
  if (status == 401 || status == 403) {
    return fmt::format("Google Play refused the request ({}): {}", http::status_text(status),
                       message);
  }
  // Status and text must both match. A 404 with "Package not found: x" gets the hint about
  // creating the app, while a 404 with another message falls through to the plain HTTP line.
  if (status == 404 && message.find("Package not found") != std::string::npos) {
    return fmt::format(
        "{}\n\nThe app must exist in Google Play Console before the API can manage it.\nGo to {} "
        "and create the app, then upload\nat least one APK/AAB manually (even as a draft internal "
        "release).\nAfter that, this upload will work.",
        message, play_console_url());
  }
  return fmt::format("HTTP {}: {}", http::status_text(status), message);
}

}  // namespace

std::expected<std::string, std::string> google_play_create_edit(const std::string& token,
                                                                const std::string& package) {
  auto r = request(Method::Post, api_base(package) + "/edits", token);
  // The edit needs no settings, so the body is an empty JSON object.
  r.json("{}");
  auto response = http::send(r);
  if (!response) return std::unexpected(response.error());
  // Parsed before the status is checked, because create_edit_error needs the JSON of an error
  // answer. A body that is not JSON is therefore reported as a parse error, whatever the status
  // was.
  auto answer = parse_body(*response);
  if (!answer) return std::unexpected(answer.error());
  if (!response->success()) return std::unexpected(create_edit_error(response->status, *answer));
  if (auto id = as_string(member(*answer, "id"))) return *id;
  return std::unexpected(fmt::format("No edit id in response: {}", compact(*answer)));
}

std::expected<void, std::string> google_play_delete_images(const std::string& token,
                                                           const std::string& package,
                                                           const std::string& edit_id,
                                                           const std::string& locale,
                                                           const std::string& image_type) {
  auto response = http::send(request(
      Method::Delete, api_base(package) + listing_path(edit_id, locale, image_type), token));
  if (!response) return std::unexpected(response.error());
  if (response->success() || response->status == 404) return {};
  return std::unexpected(fmt::format("Delete images HTTP {}: {}",
                                     http::status_text(response->status), body_text(*response)));
}

std::expected<void, std::string> google_play_upload_image(
    const std::string& token, const std::string& package, const std::string& edit_id,
    const std::string& locale, const std::string& image_type, const std::filesystem::path& file) {
  // The file is read before any request is built, so an unreadable or oversized one costs no
  // network call.
  auto bytes = read_file(file, MAX_IMAGE_FILE_BYTES);
  if (!bytes) return std::unexpected(fmt::format("Read {}: {}", path_display(file), bytes.error()));
  auto r = request(
      Method::Post,
      upload_base(package) + listing_path(edit_id, locale, image_type) + "?uploadType=media",
      token);
  // The type is fixed and not derived from the file, so callers must pass PNG files. The span
  // points into bytes, which lives until after the send.
  r.bytes({reinterpret_cast<const std::uint8_t*>(bytes->data()), bytes->size()}, "image/png");
  auto response = http::send(r);
  if (!response) return std::unexpected(response.error());
  if (response->success()) return {};
  return std::unexpected(http_error(*response, body_text(*response)));
}

std::expected<void, std::string> google_play_commit_edit(const std::string& token,
                                                         const std::string& package,
                                                         const std::string& edit_id) {
  // The ":commit" suffix is part of the path syntax and stands outside enc, so that only the edit
  // id is encoded and the colon stays as it is.
  auto r = request(Method::Post, fmt::format("{}/edits/{}:commit", api_base(package), enc(edit_id)),
                   token);
  r.json("{}");
  auto response = http::send(r);
  if (!response) return std::unexpected(response.error());
  if (response->success()) return {};
  return std::unexpected(http_error(*response, body_text(*response)));
}

// Returns nothing, so it can be called while another error is being handled without replacing that
// error.
void google_play_delete_edit(const std::string& token, const std::string& package,
                             const std::string& edit_id) {
  (void)http::send(
      request(Method::Delete, fmt::format("{}/edits/{}", api_base(package), enc(edit_id)), token));
}

}  // namespace qf
