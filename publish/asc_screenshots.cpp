// Screenshot sets of one localisation and the three-step upload: reserve, send the parts the
// service asks for, commit.

#include <fmt/format.h>

#include <cstdint>
#include <limits>

#include "model/file_limits.h"
#include "platform/encoding/encoding.h"
#include "platform/files/files.h"
#include "publish/asc_client.h"
#include "publish/asc_request.h"

namespace qf {
namespace {

using namespace publish_json;
using namespace asc_detail;
using http::Method;

// The POST address names no parent, so the relationship in the body is what ties the new set to
// its localisation.
Json create_set_body(const std::string& localization_id, const std::string& display_type) {
  Json body;
  body["data"]["type"] = "appScreenshotSets";
  body["data"]["attributes"]["screenshotDisplayType"] = display_type;
  auto& target = body["data"]["relationships"]["appStoreVersionLocalization"]["data"];
  target["type"] = "appStoreVersionLocalizations";
  target["id"] = localization_id;
  return body;
}

// The size must be the number of bytes that will really be sent: the caller passes the length of
// the buffer it has read, and read_part checks every upload operation against that same number.
Json reserve_body(const std::string& set_id, const std::string& file_name, std::uint64_t size) {
  Json body;
  body["data"]["type"] = "appScreenshots";
  body["data"]["attributes"]["fileSize"] = size;
  body["data"]["attributes"]["fileName"] = file_name;
  body["data"]["relationships"]["appScreenshotSet"]["data"]["type"] = "appScreenshotSets";
  body["data"]["relationships"]["appScreenshotSet"]["data"]["id"] = set_id;
  return body;
}

Json commit_body(const std::string& screenshot_id) {
  Json body;
  body["data"]["type"] = "appScreenshots";
  body["data"]["id"] = screenshot_id;
  body["data"]["attributes"]["uploaded"] = true;
  return body;
}

// The name ends up in a JSON body, which has to be UTF-8, so a name that is not gives way to a
// fixed one, as do an empty name and the dot entries. A path such as "shots/" has an empty
// filename and is announced as "screenshot.png". Only the announced name changes; the bytes still
// come from the original path.
std::string upload_file_name(const std::filesystem::path& file) {
  const std::string name = file.filename().native();
  if (name.empty() || name == "." || name == ".." || !is_valid_utf8(name)) return "screenshot.png";
  return name;
}

// One byte range of the file and the request that carries it. A Part from read_part has a range
// that lies wholly inside the file, and send_part relies on that.
struct Part {
  std::string url;
  std::uint64_t offset = 0;
  std::uint64_t length = 0;
  std::vector<http::Header> headers;
};

// Turns one upload operation into a Part. Only the url is required: without an offset the part
// starts at 0, and without a length it is as long as the file, so an operation that gives neither
// sends the whole file in one PUT.
std::expected<Part, std::string> read_part(const Json& operation, std::uint64_t file_size) {
  auto url = as_string(member(operation, "url"));
  if (!url) return std::unexpected("Upload operation missing url");
  Part part{std::move(*url),
            as_unsigned(member(operation, "offset")).value_or(0),
            as_unsigned(member(operation, "length")).value_or(file_size),
            {}};
  // The first test keeps the sum in the second from wrapping: offset 2^64-1 with length 2 would
  // add up to 1 and pass. For a file of 1000 bytes, offset 600 with length 400 reaches exactly
  // 1000 and is accepted, while length 401 is refused. An offset of 400 without a length is
  // refused too, as the default length makes the end 1400.
  if (part.offset > std::numeric_limits<std::uint64_t>::max() - part.length ||
      part.offset + part.length > file_size) {
    return std::unexpected(fmt::format("Chunk out of range: offset={} length={} file_size={}",
                                       part.offset, part.length, file_size));
  }
  const Json& headers = member(operation, "requestHeaders");
  if (headers.is_array()) {
    for (const Json& header : headers) {
      auto name = as_string(member(header, "name"));
      auto value = as_string(member(header, "value"));
      // An entry without both a name and a value as strings is left out; the part itself still
      // goes ahead.
      if (name && value) part.headers.push_back({std::move(*name), std::move(*value)});
    }
  }
  return part;
}

// The part goes to the address the service gave, with its headers only, not even the HTTP
// library's usual ones: the bearer token is for the API, not for the storage behind these
// addresses, and that storage may have signed exactly the headers it named.
std::expected<void, std::string> send_part(const Part& part, const std::string& bytes) {
  http::Request request;
  request.method = Method::Put;
  request.url = part.url;
  request.headers = part.headers;
  request.only_given_headers = true;
  // The pointer arithmetic has no check of its own and depends on the range test in read_part.
  // Only this part's slice is copied into the body.
  const auto* begin = reinterpret_cast<const std::uint8_t*>(bytes.data()) + part.offset;
  request.body.assign(begin, begin + part.length);
  auto response = http::send(request);
  if (!response) return std::unexpected(fmt::format("Upload PUT failed: {}", response.error()));
  // A send that worked only means an answer came back, so the status needs its own check.
  if (!response->success()) {
    return std::unexpected(
        fmt::format("Upload PUT returned HTTP {}", http::status_text(response->status)));
  }
  return {};
}

}  // namespace

// Returns the id of the first listed set with this display type, and posts a new set only when
// none matches. An answer to the GET without a data array counts as no match, so it leads to the
// POST as well.
std::expected<std::string, std::string> asc_get_or_create_screenshot_set(
    const std::string& token, const std::string& localization_id, const std::string& display_type) {
  auto doc = fetch_json(api(Method::Get,
                            fmt::format("/v1/appStoreVersionLocalizations/{}/appScreenshotSets"
                                        "?fields[appScreenshotSets]=screenshotDisplayType&limit=40",
                                        enc(localization_id)),
                            token));
  if (!doc) return std::unexpected(doc.error());
  const Json& data = member(*doc, "data");
  if (data.is_array()) {
    for (const Json& set : data) {
      const auto type = as_string(path(set, {"attributes", "screenshotDisplayType"}));
      const auto id = as_string(member(set, "id"));
      // The type is optional here, and an absent one never equals the wanted string, so a set
      // without a type is passed over.
      if (type == display_type && id) return *id;
    }
  }
  auto created = fetch_json(api_json(Method::Post, "/v1/appScreenshotSets", token,
                                     create_set_body(localization_id, display_type)));
  if (!created) return std::unexpected(created.error());
  if (auto id = as_string(path(*created, {"data", "id"}))) return *id;
  return std::unexpected(fmt::format("Failed to create screenshot set: {}", compact(*created)));
}

// Lists up to 50 screenshots of the set and deletes them one request at a time. Only a listing
// that cannot be fetched or parsed is an error; an answer without a data array means there is
// nothing to delete.
std::expected<void, std::string> asc_delete_all_screenshots_in_set(const std::string& token,
                                                                   const std::string& set_id) {
  auto doc = fetch_json(
      api(Method::Get,
          fmt::format(
              "/v1/appScreenshotSets/{}/appScreenshots?fields[appScreenshots]=fileName&limit=50",
              enc(set_id)),
          token));
  if (!doc) return std::unexpected(doc.error());
  const Json& data = member(*doc, "data");
  if (!data.is_array()) return {};
  for (const Json& screenshot : data) {
    if (auto id = as_string(member(screenshot, "id"))) {
      // A screenshot that will not go away is no reason to stop: the new ones still go up.
      (void)http::send(api(Method::Delete, fmt::format("/v1/appScreenshots/{}", enc(*id)), token));
    }
  }
  return {};
}

// Any failure returns before the commit, so a screenshot is marked as uploaded only after every
// part was accepted.
std::expected<void, std::string> asc_upload_screenshot(const std::string& token,
                                                       const std::string& set_id,
                                                       const std::filesystem::path& file) {
  // The file is read once, before the reservation. The announced size and all parts come from this
  // one buffer, so they agree even if the file changes on disk during the upload.
  auto bytes = read_file(file, MAX_IMAGE_FILE_BYTES);
  if (!bytes) return std::unexpected(fmt::format("Read file: {}", bytes.error()));
  const std::uint64_t file_size = bytes->size();

  auto reserved = fetch_json(api_json(Method::Post, "/v1/appScreenshots", token,
                                      reserve_body(set_id, upload_file_name(file), file_size)));
  if (!reserved) return std::unexpected(reserved.error());
  const auto screenshot_id = as_string(path(*reserved, {"data", "id"}));
  if (!screenshot_id) {
    return std::unexpected(
        fmt::format("No screenshot ID in reserve response: {}", compact(*reserved)));
  }
  const Json& operations = path(*reserved, {"data", "attributes", "uploadOperations"});
  if (!operations.is_array()) return std::unexpected("No uploadOperations in reserve response");

  // Parts go out one after another in the order the service listed them, and the first bad or
  // refused one ends the upload.
  for (const Json& operation : operations) {
    auto part = read_part(operation, file_size);
    if (!part) return std::unexpected(part.error());
    if (auto sent = send_part(*part, *bytes); !sent) return sent;
  }

  // Sent directly and not through fetch_json, because here the status decides and the body only
  // serves the error text.
  auto committed =
      http::send(api_json(Method::Patch, fmt::format("/v1/appScreenshots/{}", enc(*screenshot_id)),
                          token, commit_body(*screenshot_id)));
  if (!committed) return std::unexpected(fmt::format("Commit PATCH failed: {}", committed.error()));
  if (!committed->success()) {
    return std::unexpected(fmt::format("Commit failed: {}", body_text(*committed)));
  }
  return {};
}

}  // namespace qf
