#pragma once
// One TrueType face for laying out and drawing single lines of text into RGBA images.

#include <cstdint>
#include <expected>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "platform/image/image.h"

namespace qf {

// Owns its own FreeType library and face, so each thread (job) uses a font of its own.
class Font {
 public:
  // Parses the font; the bytes must outlive the Font.
  static std::expected<Font, std::string> load(std::span<const std::uint8_t> bytes,
                                               int face_index = 0);

  Font(Font&&) noexcept;
  Font& operator=(Font&&) noexcept;
  ~Font();

  // The scale is the distance in pixels from the descender line to the ascender line.
  // Advances plus kerning of the UTF-8 line (ill-formed bytes count as U+FFFD), truncated.
  std::int64_t line_width(std::string_view text, float scale) const;
  // The ascender at this scale: the baseline's distance below the top of the line box.
  float ascent(float scale) const;
  // Draws the line anti-aliased in colour, its layout box's top-left corner at (x, y); clipped.
  void draw_line(Image& target, std::string_view text, float scale, std::int64_t x, std::int64_t y,
                 Rgba color) const;

  // From now on, characters this font lacks come from installed sans-serif fonts of its weight
  // (platform/text/fallback.h), at this font's em size on its baseline; each run of one font and
  // one script is shaped on its own, and right-to-left runs are laid out in visual order. Lines
  // this font covers alone and that run left to right are laid out exactly as before. `locale`
  // (a BCP 47 code) picks regional glyph forms and guides shaping. The Font stays usable by one
  // thread at a time: fallback faces are opened per Font, only their bytes are shared.
  void use_fallback(std::string locale);

 private:
  struct State;
  explicit Font(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

}  // namespace qf
