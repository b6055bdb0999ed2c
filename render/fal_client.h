#pragma once
// The text-to-image service ("flux/dev" on fal): the prompt for a themed device frame, the
// request, and the download of the painted image. The calls block; runs await them on the pool.

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

namespace qf {

// The service as the interface names it, and where its keys are made.
inline constexpr std::string_view FAL_SERVICE_NAME = "fal.ai";
inline constexpr std::string_view FAL_KEYS_PAGE = "fal.ai/dashboard/keys";
inline constexpr std::string_view FAL_DEFAULT_BASE_URL = "https://fal.run";
inline constexpr std::string_view FAL_BASE_URL_VARIABLE = "QUILTFRAME_FAL_BASE_URL";
inline constexpr std::string_view FAL_TEXT_TO_IMAGE_PATH = "/fal-ai/flux/dev";

struct FalImageSize {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

struct FalTextToImageRequest {
  std::string prompt;
  FalImageSize image_size;
  std::uint32_t num_inference_steps = 28;
  float guidance_scale = 3.5f;
  std::uint32_t num_images = 1;
  std::string output_format = "png";
};

struct FalImage {
  std::string url;
};

struct FalResponse {
  std::vector<FalImage> images;
};

// The prompt for frame i of n; the theme and style go in as given.
std::string build_prompt(std::string_view theme, std::string_view style, std::uint32_t i,
                         std::uint32_t n);

// The compact JSON body, members in the service's documented order.
std::string fal_request_json(const FalTextToImageRequest& request);

// Strict reading of an answer: required members, no key twice, only blanks after the value.
std::expected<FalResponse, std::string> parse_fal_response(std::string_view body);

// The service's address: QUILTFRAME_FAL_BASE_URL when set, else the real host.
std::string fal_base_url();

// The URL of the first painted image, or the message of what went wrong (the key never appears).
std::expected<std::string, std::string> call_fal_text_to_image(const std::string& key,
                                                               const std::string& prompt,
                                                               std::uint32_t width,
                                                               std::uint32_t height,
                                                               std::uint32_t steps);

// Whatever body the URL answers with, whatever its status.
std::expected<std::vector<std::uint8_t>, std::string> download_image(const std::string& url);

}  // namespace qf
