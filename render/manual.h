#pragma once
// The manual path: one source screenshot and its caption on a solid canvas, exported to the
// store sizes.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/image/image.h"
#include "platform/text/text.h"
#include "render/screenshot_job.h"

namespace qf {

// Canvas layout, in pixels (origin top-left, y downward).
inline constexpr std::uint32_t CANVAS_WIDTH = 1290;
inline constexpr std::uint32_t CANVAS_HEIGHT = 2796;
inline constexpr float TITLE_SCALE = 120.0f;
inline constexpr std::int64_t TITLE_TOP = 200;
inline constexpr float SUBTITLE_SCALE = 60.0f;
inline constexpr std::int64_t SUBTITLE_TOP = 350;
inline constexpr std::uint32_t FRAME_X = 194;
inline constexpr std::uint32_t FRAME_Y = 698;
inline constexpr std::uint32_t FRAME_WIDTH = 902;
inline constexpr std::uint32_t FRAME_HEIGHT = 1948;

// Everything one job needs, owned by the job.
struct ManualJobInput {
  std::filesystem::path source_path;
  std::string title;
  std::string subtitle;
  std::string locale;
  std::string base;  // the iOS export folder
  std::vector<bool> ios_flags;
  std::vector<bool> android_flags;
  std::uint32_t index = 1;  // 1-based among the locale's sources
  std::uint32_t total = 1;
  Rgba background;
};

// Renders, exports and returns the entries with their preview, or the first failure's message.
ScreenshotJobResult render_manual_screenshot_job(const ManualJobInput& input);

// The caption font, parsed anew, drawing what Roboto lacks from installed fonts for the locale.
std::expected<Font, std::string> load_caption_font(const std::string& locale);

// The caption canvas alone: background, the two centred lines, the screenshot in its frame.
Image render_manual_canvas(const Font& font, const Image& screenshot, const std::string& title,
                           const std::string& subtitle, Rgba background);

// Black on light backgrounds (luminance above 128), white otherwise.
Rgba caption_text_color(Rgba background);

// "#RRGGBB" (any number of leading "#", further pairs ignored) to an opaque colour.
std::optional<Rgba> parse_hex_color(std::string_view text);

}  // namespace qf
