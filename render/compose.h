#pragma once
// The AI path: find the flat grey screen that the text-to-image service painted into its device
// frame, paste the user's screenshot there behind the bezel, and export the result.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/image/image.h"
#include "render/screenshot_job.h"

namespace qf {

// The screen area in frame pixels.
struct PlaceholderRect {
  std::uint32_t x = 0;
  std::uint32_t y = 0;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  bool operator==(const PlaceholderRect&) const = default;
};

// Mid greys and slightly tinted ones (channel sum 273..509, channels within 30 of each other);
// alpha does not count.
inline bool is_placeholder_grey(std::uint8_t r, std::uint8_t g, std::uint8_t b) {
  const int sum = r + g + b;
  const auto close = [](int p, int q) { return (p > q ? p - q : q - p) < 30; };
  return sum >= 273 && sum < 510 && close(r, g) && close(r, b) && close(g, b);
}
inline bool is_placeholder_grey(Rgba c) {
  return is_placeholder_grey(c.r, c.g, c.b);
}

// The grey screen, when one big enough is there. Stray grey specks elsewhere do not widen it.
std::optional<PlaceholderRect> find_placeholder_rect(const Image& frame);

// Where the screen is assumed to be when none is found: a centred 55 % x 72 % rectangle.
PlaceholderRect fallback_placeholder_rect(std::uint32_t frame_width, std::uint32_t frame_height);

// Stretches the shot over rect; only the grey pixels inside rect take it, so the bezel, notch and
// rounded corners stay in front.
void composite_screenshot(Image& frame, const Image& shot, const PlaceholderRect& rect);

// Everything one job needs, owned by the job.
struct AiFrameJobInput {
  std::vector<std::uint8_t> frame_bytes;  // as downloaded
  std::string locale;
  Image screenshot;  // decoded by the run
  std::string base;  // the iOS export folder
  std::vector<bool> ios_flags;
  std::vector<bool> android_flags;
  std::uint32_t index = 1;  // 1-based among the locale's sources
  std::uint32_t total = 1;
};

// Decodes the frame, pastes the screenshot, exports the store sizes and picks the preview.
ScreenshotJobResult composite_ai_frame_job(const AiFrameJobInput& input);

}  // namespace qf
