/*
 * Talks to the text-to-image service: it words the prompt, posts the JSON request and reads the
 * image URL out of the answer, while a separate call fetches the bytes behind that URL. An answer
 * is first parsed with duplicate keys refused, then checked member by member, so a wrong shape
 * yields a message that names the problem. Transport, status and parse failures each get their own
 * prefix and come back as strings in std::expected. No state is kept between calls, and the base
 * address is read from the environment for each request.
 */
#include "render/fal_client.h"

#include <fmt/format.h>

#include <cstdlib>
#include <nlohmann/json.hpp>
#include <span>

#include "platform/encoding/encoding.h"
#include "platform/http/http.h"
#include "platform/json/json.h"

namespace qf {

namespace {

using nlohmann::json;

// A set of one has nothing to match, so it adds no text. The leading space separates the sentence
// from the end of the prompt it is appended to.
std::string frame_suffix(std::uint32_t i, std::uint32_t n) {
  if (n < 2) return {};
  return fmt::format(
      " This is frame {} of {} in a set. ALL frames MUST share the exact same visual theme: same "
      "background style, same color palette, same decorative elements, same lighting and mood.",
      i, n);
}

// How a value is named in a type error.
std::string_view kind_of(const json& value) {
  switch (value.type()) {
    case json::value_t::null:
      return "null";
    case json::value_t::boolean:
      return "boolean";
    case json::value_t::string:
      return "string";
    case json::value_t::array:
      return "sequence";
    case json::value_t::object:
      return "map";
    case json::value_t::binary:
      return "bytes";
    // Signed, unsigned and floating-point values share one name here.
    default:
      return "number";
  }
}

std::string invalid_type(const json& value, std::string_view expected) {
  return fmt::format("invalid type: {}, expected {}", kind_of(value), expected);
}

// Members other than the URL are ignored, so additional ones do not make an image invalid.
std::expected<FalImage, std::string> read_image(const json& value) {
  if (!value.is_object()) return std::unexpected(invalid_type(value, "struct FalImage"));
  const auto url = value.find("url");
  if (url == value.end()) return std::unexpected(std::string("missing field `url`"));
  if (!url->is_string()) return std::unexpected(invalid_type(*url, "a string"));
  return FalImage{url->get<std::string>()};
}

std::expected<FalResponse, std::string> read_response(const json& value) {
  if (!value.is_object()) return std::unexpected(invalid_type(value, "struct FalResponse"));
  const auto images = value.find("images");
  if (images == value.end()) return std::unexpected(std::string("missing field `images`"));
  if (!images->is_array()) return std::unexpected(invalid_type(*images, "a sequence"));
  FalResponse response;
  // One malformed image rejects the whole answer, even when those before it were fine. An empty
  // array passes here and is turned down later by call_fal_text_to_image.
  for (const json& item : *images) {
    auto image = read_image(item);
    if (!image) return std::unexpected(image.error());
    response.images.push_back(std::move(*image));
  }
  return response;
}

}  // namespace

// The style describes the device and the theme the background, so the arguments are placed in the
// opposite order to the parameters. The requested #808080 has a channel sum of 384 and equal
// channels, which is_placeholder_grey accepts; changing the colour here means checking that range
// too.
std::string build_prompt(std::string_view theme, std::string_view style, std::uint32_t i,
                         std::uint32_t n) {
  return fmt::format(
      "Generate a beautiful app store screenshot presentation frame. Show a {} device in a "
      "front-facing view, centered in the image. The device screen area must be filled with a "
      "perfectly uniform solid grey color exactly #808080 with absolutely no texture, gradient, "
      "reflections, or content inside it \u2014 just a flat solid grey rectangle with crisp sharp "
      "edges. The background around the device should be themed in the style of: {}. Make the "
      "background beautiful, decorative, and eye-catching. The device frame/bezel should look "
      "realistic and premium. High quality, photorealistic, app store marketing material.{}",
      style, theme, frame_suffix(i, n));
}

std::string fal_request_json(const FalTextToImageRequest& request) {
  // The ordered variant keeps members in the order of insertion; plain nlohmann::json would sort
  // them by name.
  nlohmann::ordered_json body;
  body["prompt"] = request.prompt;
  body["image_size"]["width"] = request.image_size.width;
  body["image_size"]["height"] = request.image_size.height;
  body["num_inference_steps"] = request.num_inference_steps;
  body["guidance_scale"] = request.guidance_scale;
  body["num_images"] = request.num_images;
  body["output_format"] = request.output_format;
  // A broken UTF-8 sequence in a typed theme must not make the request impossible.
  return body.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

std::expected<FalResponse, std::string> parse_fal_response(std::string_view body) {
  // The answer must not name a key twice (nlohmann alone would keep the last one silently);
  // members other than the images and their URLs are skipped unread.
  const auto read = [](std::span<const std::string> path) {
    // A path of one key passes only for "images" and a path of two only when it ends in "url"; the
    // other depths pass unfiltered. A new field in FalImage or FalResponse needs its key admitted
    // here, or read_image and read_response will not find it.
    return path.size() == 1 ? path[0] == "images" : path.size() != 2 || path[1] == "url";
  };
  auto parsed = parse_json_strict(body, read);
  if (!parsed) return std::unexpected(parsed.error());
  return read_response(*parsed);
}

std::string fal_base_url() {
  // getenv needs a terminated string. data() provides one because the constant views a whole
  // string literal.
  const char* value = std::getenv(FAL_BASE_URL_VARIABLE.data());
  // An empty variable counts as unset. Trailing slashes are then stripped, since
  // FAL_TEXT_TO_IMAGE_PATH brings its own leading slash.
  std::string base = value != nullptr && *value != '\0' ? value : std::string(FAL_DEFAULT_BASE_URL);
  while (base.ends_with('/')) base.pop_back();
  return base;
}

std::expected<std::string, std::string> call_fal_text_to_image(const std::string& key,
                                                               const std::string& prompt,
                                                               std::uint32_t width,
                                                               std::uint32_t height,
                                                               std::uint32_t steps) {
  http::Request request{http::Method::Post, fal_base_url() + std::string(FAL_TEXT_TO_IMAGE_PATH)};
  request.header("Authorization", "Key " + key);
  // Guidance scale, image count and output format are left at the defaults of
  // FalTextToImageRequest: 3.5, one image, PNG.
  request.json(fal_request_json(
      {.prompt = prompt, .image_size = {width, height}, .num_inference_steps = steps}));
  // The service holds the connection silently while it paints, rightly for minutes: no stall
  // limit, a limit on the whole exchange instead.
  request.deadline = http::Deadline::Overall;
  const http::Exchange answer = http::exchange(request);
  // A missing response means the exchange failed before there was a status to report. A response
  // together with an error means that the body broke off, which is handled further down.
  if (!answer.response) return std::unexpected("HTTP request failed: " + answer.error);
  const http::Response& response = *answer.response;
  // The status is judged before the broken-off body, so a refused request is reported as such even
  // when its explanation was cut short.
  if (!response.success()) {
    // A body that broke off counts as none.
    const std::string body = answer.error.empty() ? to_utf8_lossy(response.text()) : "";
    return std::unexpected(
        fmt::format("API returned {}: {}", http::status_text(response.status), body));
  }
  // A truncated body is refused outright instead of being handed to the parser, which would report
  // a misleading syntax error.
  if (!answer.error.empty()) return std::unexpected("Failed to parse response: " + answer.error);
  auto parsed = parse_fal_response(response.text());
  if (!parsed) return std::unexpected("Failed to parse response: " + parsed.error());
  if (parsed->images.empty()) return std::unexpected(std::string("No images in response"));
  return std::move(parsed->images.front().url);
}

// Only a missing response or a cut-off body is a failure here. The status is not examined, so an
// error page comes back as ordinary bytes and the caller has to decode them to find out.
std::expected<std::vector<std::uint8_t>, std::string> download_image(const std::string& url) {
  http::Exchange answer = http::exchange(http::Request{http::Method::Get, url});
  if (!answer.response) return std::unexpected("Download failed: " + answer.error);
  if (!answer.error.empty()) return std::unexpected("Read bytes failed: " + answer.error);
  return std::move(answer.response->body);
}

}  // namespace qf
