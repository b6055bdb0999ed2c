/*
 * Builds App Store Connect requests and turns their answers into JSON: api_json adds a body to
 * what api makes, and fetch_json sends either.
 */
#include "publish/asc_request.h"

#include "platform/encoding/encoding.h"
#include "publish/endpoints.h"

namespace qf::asc_detail {

std::string enc(std::string_view text) {
  return percent_encode(text);
}

http::Request api(http::Method method, const std::string& path, const std::string& token) {
  http::Request request;
  request.method = method;
  // The base carries no trailing slash, so path must start with one.
  request.url = asc_base_url() + path;
  request.bearer(token);
  return request;
}

http::Request api_json(http::Method method, const std::string& path, const std::string& token,
                       const publish_json::Json& body) {
  http::Request request = api(method, path, token);
  request.json(publish_json::compact(body));
  return request;
}

std::expected<publish_json::Json, std::string> fetch_json(const http::Request& request) {
  auto response = http::send(request);
  // Only a failed send stops here; an HTTP error answer still goes on to the parser.
  if (!response) return std::unexpected(response.error());
  return publish_json::parse_body(*response);
}

}  // namespace qf::asc_detail
