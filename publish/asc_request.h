#pragma once
// What every App Store Connect request shares: the base address, the bearer token, compact JSON
// bodies and JSON answers.

#include <expected>
#include <string>
#include <string_view>

#include "platform/http/http.h"
#include "publish/json_access.h"

namespace qf::asc_detail {

// Identifiers come back from the service and the bundle identifier from the project; encoding
// them keeps a stray "/", "?" or "&" from changing which resource a request addresses. Ordinary
// identifiers pass through unchanged.
std::string enc(std::string_view text);

http::Request api(http::Method method, const std::string& path, const std::string& token);
http::Request api_json(http::Method method, const std::string& path, const std::string& token,
                       const publish_json::Json& body);

// Sends the request and reads its answer as JSON, whatever the status.
std::expected<publish_json::Json, std::string> fetch_json(const http::Request& request);

}  // namespace qf::asc_detail
