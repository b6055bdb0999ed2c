/*
 * Looks up and prepares App Store Connect records through its REST API: an app by bundle ID, then
 * a version of it, then that version's localizations. The identifier returned by one call is the
 * input of the next, and the token is passed each time, so no state is kept between calls.
 * Failures come back as message text in the unexpected side of the result. Calls that must judge
 * the HTTP status use http::send and parse the body themselves; the others work on the document
 * from fetch_json.
 */
#include "publish/asc_client.h"

#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include <algorithm>
#include <array>
#include <string_view>

#include "publish/asc_request.h"

namespace qf {
namespace {

using namespace publish_json;
using http::Method;
using namespace asc_detail;

// Compared whole and case-sensitively. asc_fetch_any_version prefers a version in one of these
// states over a newer one in any other state.
constexpr std::array<std::string_view, 8> EDITABLE_STATES = {
    "PREPARE_FOR_SUBMISSION", "DEVELOPER_REJECTED", "REJECTED",       "METADATA_REJECTED",
    "WAITING_FOR_REVIEW",     "IN_REVIEW",          "INVALID_BINARY", "READY_FOR_REVIEW",
};

// Looks for parts of a code, since codes are dotted: "ENTITY_ERROR.ATTRIBUTE.INVALID" matches
// through its last part. An empty list matches nothing.
bool matches_any(const std::vector<std::string>& codes) {
  return std::any_of(codes.begin(), codes.end(), [](const std::string& code) {
    return code.find("DUPLICATE") != std::string::npos || code.find("INVALID") != std::string::npos;
  });
}

// Assigning through nested keys turns the null Json into objects step by step. The relationship
// ties the new version to its app.
Json create_version_body(const std::string& app_id, const std::string& version) {
  Json body;
  body["data"]["type"] = "appStoreVersions";
  body["data"]["attributes"]["platform"] = "IOS";
  body["data"]["attributes"]["versionString"] = version;
  body["data"]["relationships"]["app"]["data"]["type"] = "apps";
  body["data"]["relationships"]["app"]["data"]["id"] = app_id;
  return body;
}

Json set_name_body(const std::string& localization_id, const std::string& app_name) {
  Json body;
  body["data"]["type"] = "appStoreVersionLocalizations";
  body["data"]["id"] = localization_id;
  body["data"]["attributes"]["name"] = app_name;
  return body;
}

// The service's own explanation in an error document: each error's title and detail.
std::string service_error_detail(const Json& doc) {
  std::string out;
  const Json& errors = member(doc, "errors");
  if (errors.is_array()) {
    for (const Json& error : errors) {
      std::string text = as_string(member(error, "title")).value_or("");
      const std::string detail = as_string(member(error, "detail")).value_or("");
      // The detail is added only if it says something new: title "Not found" with detail "No such
      // app" gives "Not found No such app", while two equal texts appear once. The code is a last
      // resort for an error with neither.
      if (!detail.empty() && detail != text) text += (text.empty() ? "" : " ") + detail;
      if (text.empty()) text = as_string(member(error, "code")).value_or("");
      if (!text.empty()) out += (out.empty() ? "" : "; ") + text;
    }
  }
  // Without any usable error entry the document itself becomes the message, so the reason is never
  // blank.
  return out.empty() ? compact(doc) : out;
}

// An answer outside 200..299: whether the service turned the request down or failed itself.
std::string refusal(long status, const Json& doc) {
  // Everything below 500 that reaches this point reads as refused: 401 and 404 do, while 503 reads
  // as a service that could not answer.
  const std::string_view what =
      status >= 500 ? "could not answer the request" : "refused the request";
  return fmt::format("App Store Connect {} ({}): {}", what, http::status_text(status),
                     service_error_detail(doc));
}

}  // namespace

bool asc_is_editable_state(std::string_view app_store_state) {
  return std::find(EDITABLE_STATES.begin(), EDITABLE_STATES.end(), app_store_state) !=
         EDITABLE_STATES.end();
}

std::expected<std::string, std::string> asc_find_app(const std::string& token,
                                                     const std::string& bundle_id) {
  // Sent directly rather than through fetch_json because the status is needed below to tell a
  // refusal from an empty result.
  auto response = http::send(api(
      Method::Get,
      fmt::format("/v1/apps?filter[bundleId]={}&fields[apps]=bundleId", enc(bundle_id)), token));
  if (!response) return std::unexpected(response.error());
  auto doc = parse_body(*response);
  if (!doc) return std::unexpected(doc.error());
  // A refused token or a failing service is not an app that does not exist.
  if (!response->success()) return std::unexpected(refusal(response->status, *doc));
  // A successful answer with an empty `data` list has no first element and so no id, which leads
  // to the not-found message.
  if (auto id = as_string(member(element(member(*doc, "data"), 0), "id"))) return *id;
  return std::unexpected(
      fmt::format("App with bundle ID '{}' not found in App Store Connect", bundle_id));
}

std::expected<std::optional<std::string>, std::string> asc_fetch_any_version(
    const std::string& token, const std::string& app_id) {
  auto doc = fetch_json(api(
      Method::Get,
      fmt::format("/v1/apps/{}/appStoreVersions?sort=-createdDate&limit=20", enc(app_id)), token));
  if (!doc) return std::unexpected(doc.error());
  const Json& data = member(*doc, "data");
  if (!data.is_array()) return std::optional<std::string>{};
  // The query sorts by descending creation date, so the first match is the newest editable
  // version. With READY_FOR_SALE first and PREPARE_FOR_SUBMISSION second, the second one is
  // returned.
  for (const Json& version : data) {
    const auto state = as_string(path(version, {"attributes", "appStoreState"}));
    const auto id = as_string(member(version, "id"));
    if (state && id && asc_is_editable_state(*state)) return id;
  }
  // Nothing editable: the newest version, whatever its state, rather than creating another.
  return as_string(member(element(data, 0), "id"));
}

std::expected<std::string, std::string> asc_find_or_create_version(const std::string& token,
                                                                   const std::string& app_id,
                                                                   const std::string& version) {
  auto found = asc_fetch_any_version(token, app_id);
  if (!found) return std::unexpected(found.error());
  // The outer result tells whether the lookup worked, the inner optional whether a version exists.
  // Any existing version is taken as it is: asking for "3.0" when the lookup finds 2.1 returns the
  // id of 2.1.
  if (*found) return **found;

  const std::string version_text = version.empty() ? "1.0" : version;
  spdlog::info("No iOS version found; creating v{} via ASC API", version_text);
  auto doc = fetch_json(api_json(Method::Post, "/v1/appStoreVersions", token,
                                 create_version_body(app_id, version_text)));
  if (!doc) return std::unexpected(doc.error());
  // A created version carries its id under `data`; without one, the document is examined for
  // errors instead.
  if (auto id = as_string(path(*doc, {"data", "id"}))) return *id;

  const Json& errors = member(*doc, "errors");
  const auto codes = errors.is_array() ? asc_error_codes(errors) : std::vector<std::string>{};
  // Such a code can mean that the version exists after all, so the lookup is repeated once. If it
  // still finds nothing, the answer to the POST becomes the error message.
  if (matches_any(codes)) {
    spdlog::warn("POST said version exists; retrying GET with no filters");
    auto again = asc_fetch_any_version(token, app_id);
    if (!again) return std::unexpected(again.error());
    if (*again) return **again;
  }
  return std::unexpected(fmt::format("Failed to find or create version: {}", compact(*doc)));
}

// Elements without a string code are skipped, so the result can be shorter than the array and its
// positions need not line up with it.
std::vector<std::string> asc_error_codes(const nlohmann::json& errors) {
  std::vector<std::string> codes;
  if (!errors.is_array()) return codes;
  for (const Json& error : errors) {
    if (auto code = as_string(member(error, "code"))) codes.push_back(std::move(*code));
  }
  return codes;
}

std::expected<AscLocalizationMap, std::string> asc_list_localizations(
    const std::string& token, const std::string& version_id) {
  auto doc = fetch_json(api(Method::Get,
                            fmt::format("/v1/appStoreVersions/{}/appStoreVersionLocalizations"
                                        "?fields[appStoreVersionLocalizations]=locale&limit=50",
                                        enc(version_id)),
                            token));
  if (!doc) return std::unexpected(doc.error());
  AscLocalizationMap map;
  const Json& data = member(*doc, "data");
  if (!data.is_array()) return map;
  for (const Json& localization : data) {
    const auto id = as_string(member(localization, "id"));
    const auto locale = as_string(path(localization, {"attributes", "locale"}));
    // An entry lacking its id or locale is left out; if a locale came twice, the later id would
    // replace the earlier one.
    if (id && locale) map[*locale] = *id;
  }
  return map;
}

std::expected<void, std::string> asc_set_localization_name(const std::string& token,
                                                           const std::string& localization_id,
                                                           const std::string& app_name) {
  auto response = http::send(api_json(
      Method::Patch, fmt::format("/v1/appStoreVersionLocalizations/{}", enc(localization_id)),
      token, set_name_body(localization_id, app_name)));
  if (!response) return std::unexpected(response.error());
  // Success is judged by the status alone, and the body is parsed only after a failure, so a
  // successful answer with an unreadable body still counts.
  if (response->success()) return {};
  auto doc = parse_body(*response);
  if (!doc) return std::unexpected(doc.error());
  return std::unexpected(compact(*doc));
}

}  // namespace qf
