/*
 * Looks up values in parsed JSON, and parses text or an HTTP body with failures given as strings.
 * Lookups return references into the caller's document or to one shared null, so they chain
 * without copies and a miss shows only at as_string or as_unsigned. The document must outlive
 * whatever a lookup returned from it. When parsing fails, describe cuts the input's own text out
 * of the library's message, and parse_body puts the HTTP status in front.
 */
#include "publish/json_access.h"

#include <fmt/format.h>

#include "platform/encoding/encoding.h"

namespace qf::publish_json {
namespace {

const Json& null_value() {
  static const Json null;
  return null;
}

// nlohmann's messages start with an internal tag and quote the text read last; keep the position
// and the reason only.
std::string describe(const nlohmann::json::parse_error& e) {
  std::string text = e.what();
  if (text.starts_with("[json.exception.")) {
    const auto end = text.find("] ");
    if (end != std::string::npos) text.erase(0, end + 2);
  }
  const auto last = text.find("; last read: ");
  if (last == std::string::npos) return text;
  // What follows "last read" is file content up to an optional "; expected <token kind>".
  static constexpr std::string_view KINDS[] = {
      "true literal",
      "false literal",
      "null literal",
      "string literal",
      "number literal",
      "'['",
      "'{'",
      "']'",
      "'}'",
      "':'",
      "','",
      "end of input",
      "'[', '{', or a literal",
  };
  std::string expected;
  // The quoted content may itself contain "; expected ", so the search runs from the end, and the
  // 11 characters of that marker are skipped. The rest is kept only when it equals a listed kind
  // in full, which keeps file text out of the message.
  if (const auto at = text.rfind("; expected "); at != std::string::npos && at > last) {
    const std::string_view kind = std::string_view(text).substr(at + 11);
    for (std::string_view k : KINDS) {
      if (kind == k) expected = text.substr(at);
    }
  }
  text.erase(last);
  return text + expected;
}

}  // namespace

const Json& member(const Json& value, std::string_view name) {
  if (!value.is_object()) return null_value();
  const auto it = value.find(name);
  return it == value.end() ? null_value() : *it;
}

const Json& element(const Json& value, std::size_t index) {
  if (!value.is_array() || index >= value.size()) return null_value();
  return value[index];
}

// A miss part way makes current the shared null, which is not an object, so the remaining names
// give null too. An empty list returns value itself.
const Json& path(const Json& value, std::initializer_list<std::string_view> names) {
  const Json* current = &value;
  for (std::string_view name : names) current = &member(*current, name);
  return *current;
}

std::optional<std::string> as_string(const Json& value) {
  if (!value.is_string()) return std::nullopt;
  return value.get<std::string>();
}

// Parsed text stores 5 as unsigned, but a Json built in code from a signed int 5 gives none here.
std::optional<std::uint64_t> as_unsigned(const Json& value) {
  if (!value.is_number_unsigned()) return std::nullopt;
  return value.get<std::uint64_t>();
}

// With the replace handler, ill-formed UTF-8 in a string becomes U+FFFD; the default handler would
// throw.
std::string compact(const Json& value) {
  return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::expected<Json, std::string> parse(std::string_view text) {
  try {
    return Json::parse(text);
  } catch (const nlohmann::json::parse_error& e) {
    return std::unexpected(describe(e));
  }
}

std::expected<Json, std::string> parse_body(const http::Response& response) {
  const auto body =
      std::string_view(reinterpret_cast<const char*>(response.body.data()), response.body.size());
  auto json = parse(body);
  // The status first: for an error page or a proxy's text it says more than the parse position.
  if (!json) {
    return std::unexpected(fmt::format("HTTP {}: error decoding response body: {}",
                                       http::status_text(response.status), json.error()));
  }
  return json;
}

std::string body_text(const http::Response& response) {
  return to_utf8_lossy(
      std::string_view(reinterpret_cast<const char*>(response.body.data()), response.body.size()));
}

}  // namespace qf::publish_json
