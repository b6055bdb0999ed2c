/*
 * Renders one caption and screenshot onto a fixed-size canvas and hands that canvas to the
 * exporter. A job loads the font, reads and decodes the source, draws, exports and then picks the
 * preview; the first step that fails ends it with a message that says where. Jobs share no mutable
 * state here, as each loads its own font and owns its images.
 */
#include "render/manual.h"

#include <span>

#include <fmt/format.h>

#include "model/file_limits.h"
#include "platform/files/files.h"
#include "render/caption_font.h"
#include "render/export.h"

namespace qf {
namespace {

// One caption line, centred on the canvas with its box top at `top`. Too wide a line starts left
// of the canvas and is clipped on both sides.
void draw_centred(Image& canvas, const Font& font, const std::string& text, float scale,
                  std::int64_t top, Rgba color) {
  if (text.empty()) return;
  const std::int64_t x = (std::int64_t{CANVAS_WIDTH} - font.line_width(text, scale)) / 2;
  font.draw_line(canvas, text, scale, x, top, color);
}

}  // namespace

Rgba caption_text_color(Rgba bg) {
  // The weights are the Rec. 709 ones, applied directly to the stored channel values; alpha is
  // ignored. Pure red gives about 54 and gets white text, pure green about 182 and gets black.
  float l = 0.2126f * static_cast<float>(bg.r);
  l += 0.7152f * static_cast<float>(bg.g);
  l += 0.0722f * static_cast<float>(bg.b);
  return l > 128.0f ? Rgba{0, 0, 0, 255} : Rgba{255, 255, 255, 255};
}

std::expected<Font, std::string> load_caption_font(const std::string& locale) {
  auto font = Font::load(caption_font_bytes());
  // Scripts Roboto has no glyphs for (Arabic, Devanagari, Han) come from installed fonts.
  if (font) font->use_fallback(locale);
  return font;
}

Image render_manual_canvas(const Font& font, const Image& screenshot, const std::string& title,
                           const std::string& subtitle, Rgba background) {
  Image canvas(CANVAS_WIDTH, CANVAS_HEIGHT, background);
  const Rgba text = caption_text_color(background);
  draw_centred(canvas, font, title, TITLE_SCALE, TITLE_TOP, text);
  draw_centred(canvas, font, subtitle, SUBTITLE_SCALE, SUBTITLE_TOP, text);
  // Drawn last, so the screenshot covers a caption that reaches into its area. The frame is
  // centred: 194 + 902 leaves 194 pixels on the right.
  overlay(canvas, resize_lanczos3(screenshot, FRAME_WIDTH, FRAME_HEIGHT), FRAME_X, FRAME_Y);
  return canvas;
}

ScreenshotJobResult render_manual_screenshot_job(const ManualJobInput& in) {
  auto font = load_caption_font(in.locale);
  if (!font)
    return std::unexpected(fmt::format("Failed to load the caption font: {}", font.error()));
  auto bytes = read_file(in.source_path, MAX_IMAGE_FILE_BYTES);
  if (!bytes)
    return std::unexpected(fmt::format("Failed to read image {}: {}", in.index, bytes.error()));
  auto shot =
      decode_image(std::span(reinterpret_cast<const std::uint8_t*>(bytes->data()), bytes->size()));
  if (!shot)
    return std::unexpected(fmt::format("Failed to decode image {}: {}", in.index, shot.error()));
  // The encoded file is not needed after decoding. clear() alone keeps the capacity, so
  // shrink_to_fit asks for the memory back before the export allocates its images.
  bytes->clear();
  bytes->shrink_to_fit();
  const Image canvas = render_manual_canvas(*font, *shot, in.title, in.subtitle, in.background);
  // The canvas goes to the exporter as it is: a PNG round trip would cost time and change nothing.
  auto entries = export_to_targets(canvas, in.index, in.total, in.locale, in.base, in.ios_flags,
                                   in.android_flags);
  if (!entries)
    return std::unexpected(
        fmt::format("Resize failed for [{}] screen {}: {}", in.locale, in.index, entries.error()));
  ScreenshotOutput out{std::move(*entries), std::nullopt};
  // Reads the entries from their new home, because the exporter's result has just been moved from.
  out.preview = pick_preview(out.entries);
  return out;
}

// "#1A2B3C" gives 26, 43, 60. An odd digit count such as "#abc" fails, and so does empty text,
// which yields fewer than three bytes. Pairs after the third are dropped but must still be valid
// hex.
std::optional<Rgba> parse_hex_color(std::string_view text) {
  const std::size_t hashes = text.find_first_not_of('#');
  const std::string_view hex = hashes == std::string_view::npos ? "" : text.substr(hashes);
  if (hex.size() % 2 != 0) return std::nullopt;
  const auto digit = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  std::vector<std::uint8_t> bytes;
  for (std::size_t i = 0; i < hex.size(); i += 2) {
    const int hi = digit(hex[i]), lo = digit(hex[i + 1]);
    if (hi < 0 || lo < 0) return std::nullopt;
    bytes.push_back(static_cast<std::uint8_t>(hi * 16 + lo));
  }
  if (bytes.size() < 3) return std::nullopt;
  return Rgba{bytes[0], bytes[1], bytes[2], 255};
}

}  // namespace qf
