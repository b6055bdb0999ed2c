#pragma once
// Reading the stores' answers as untyped JSON: a missing member, or indexing into something that
// is not an object or array, gives null instead of throwing, so every shape test is one lookup.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "platform/http/http.h"

namespace qf::publish_json {

using Json = nlohmann::json;

const Json& member(const Json& value, std::string_view name);
const Json& element(const Json& value, std::size_t index);

// Follows a chain of member names, e.g. path(doc, {"data", "attributes", "locale"}).
const Json& path(const Json& value, std::initializer_list<std::string_view> names);

std::optional<std::string> as_string(const Json& value);
// A JSON integer that is not negative; floats and everything else give none.
std::optional<std::uint64_t> as_unsigned(const Json& value);

// Compact, members in ascending byte order of their names (nlohmann::json keeps them sorted).
std::string compact(const Json& value);

// The text as one JSON document, or a description of where and why it is not one. The text itself
// is never quoted back: a key file's contents must not end up in a message.
std::expected<Json, std::string> parse(std::string_view text);
// An answer's body as JSON; a body that is not JSON fails with
// "HTTP 502 Bad Gateway: error decoding response body: ...".
std::expected<Json, std::string> parse_body(const http::Response& response);

// The body as text, ill-formed UTF-8 replaced.
std::string body_text(const http::Response& response);

}  // namespace qf::publish_json
