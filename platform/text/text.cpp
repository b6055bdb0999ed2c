// Single-line text with FreeType, unhinted and at exact fractional sizes and positions: outlines
// are loaded in font units and scaled here, so widths and shapes do not snap to the pixel grid.

#include "platform/text/text.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H

#include <hb.h>

namespace qf {

struct Font::State {
  FT_Library library = nullptr;
  FT_Face face = nullptr;
  hb_font_t* shaper = nullptr;
  ~State() {
    if (shaper) hb_font_destroy(shaper);
    if (face) FT_Done_Face(face);
    if (library) FT_Done_FreeType(library);
  }
};

Font::Font(std::unique_ptr<State> state) : state_(std::move(state)) {}
Font::Font(Font&&) noexcept = default;
Font& Font::operator=(Font&&) noexcept = default;
Font::~Font() = default;

namespace {

std::string ft_error_text(FT_Error error) {
  const char* text = FT_Error_String(error);
  return text ? text : "FreeType error " + std::to_string(error);
}

// One glyph of a laid-out line: its index and its origin in pixels from the line start (y
// downward).
struct Placed {
  unsigned glyph;
  float x, y;
};

struct Layout {
  std::vector<Placed> glyphs;
  float width = 0;
};

float units_to_pixels(FT_Face face, float scale) {
  return scale / static_cast<float>(face->ascender - face->descender);
}

struct BufferFree {
  void operator()(hb_buffer_t* b) const { hb_buffer_destroy(b); }
};

// HarfBuzz places the glyphs: advances plus the font's pair kerning (which modern fonts keep in
// GPOS, out of FreeType's reach). Ligatures stay off so that every character keeps its glyph.
Layout layout_line(hb_font_t* font, float k, std::string_view text) {
  std::unique_ptr<hb_buffer_t, BufferFree> buffer(hb_buffer_create());
  const int length = static_cast<int>(std::min<std::size_t>(text.size(), INT32_MAX));
  hb_buffer_add_utf8(buffer.get(), text.data(), length, 0, length);
  hb_buffer_guess_segment_properties(buffer.get());
  static const hb_feature_t features[] = {
      {HB_TAG('l', 'i', 'g', 'a'), 0, HB_FEATURE_GLOBAL_START, HB_FEATURE_GLOBAL_END},
      {HB_TAG('c', 'l', 'i', 'g'), 0, HB_FEATURE_GLOBAL_START, HB_FEATURE_GLOBAL_END},
      {HB_TAG('c', 'a', 'l', 't'), 0, HB_FEATURE_GLOBAL_START, HB_FEATURE_GLOBAL_END},
  };
  hb_shape(font, buffer.get(), features, std::size(features));
  unsigned count = 0;
  const hb_glyph_info_t* info = hb_buffer_get_glyph_infos(buffer.get(), &count);
  const hb_glyph_position_t* pos = hb_buffer_get_glyph_positions(buffer.get(), &count);
  Layout line;
  line.glyphs.reserve(count);
  std::int64_t pen = 0;  // font units
  for (unsigned i = 0; i < count; ++i) {
    line.glyphs.push_back({info[i].codepoint, static_cast<float>(pen + pos[i].x_offset) * k,
                           static_cast<float>(-pos[i].y_offset) * k});
    pen += pos[i].x_advance;
  }
  line.width = static_cast<float>(pen) * k;
  return line;
}

// Coverage of one rendered glyph; row 0 is the top, at target row `top`, column 0 at `left`.
struct Coverage {
  std::vector<std::uint8_t> gray;
  int width = 0, rows = 0;
  std::int64_t left = 0, top = 0;
};

// Renders the glyph with its origin at (ox, oy) in target pixels (y downward); false if it has
// no outline or lies wholly outside the target.
bool render_glyph(FT_Library lib, FT_Face face, FT_UInt glyph, float k, double ox, double oy,
                  const Image& target, Coverage& cov) {
  if (FT_Load_Glyph(face, glyph, FT_LOAD_NO_SCALE | FT_LOAD_NO_BITMAP) != 0) return false;
  if (face->glyph->format != FT_GLYPH_FORMAT_OUTLINE) return false;
  FT_Outline& outline = face->glyph->outline;
  if (outline.n_points == 0) return false;
  // Font units to 26.6 pixels, y still upward; the origin sits at (ox, -oy).
  const auto m = static_cast<FT_Fixed>(std::lround(k * 64.0 * 65536.0));
  FT_Matrix matrix{m, 0, 0, m};
  FT_Outline_Transform(&outline, &matrix);
  FT_Outline_Translate(&outline, std::lround(ox * 64), std::lround(-oy * 64));
  FT_BBox box;
  FT_Outline_Get_CBox(&outline, &box);
  const std::int64_t col0 = box.xMin >> 6, col1 = (box.xMax + 63) >> 6;
  const std::int64_t row0 = box.yMin >> 6, row1 = (box.yMax + 63) >> 6;
  cov.left = col0;
  cov.top = -row1;  // canvas row y covers upward rows [-y - 1, -y)
  if (cov.left >= std::int64_t{target.width} || col1 <= 0 ||
      cov.top >= std::int64_t{target.height} || -row0 <= 0 || col1 <= col0 || row1 <= row0)
    return false;
  cov.width = static_cast<int>(col1 - col0);
  cov.rows = static_cast<int>(row1 - row0);
  cov.gray.assign(static_cast<std::size_t>(cov.width) * cov.rows, 0);
  FT_Outline_Translate(&outline, -col0 * 64, -row0 * 64);
  FT_Bitmap bitmap{};
  bitmap.width = static_cast<unsigned>(cov.width);
  bitmap.rows = static_cast<unsigned>(cov.rows);
  bitmap.pitch = cov.width;
  bitmap.buffer = cov.gray.data();
  bitmap.pixel_mode = FT_PIXEL_MODE_GRAY;
  bitmap.num_grays = 256;
  return FT_Outline_Get_Bitmap(lib, &outline, &bitmap) == 0;
}

// Source-over of the colour at the given coverage onto one straight-alpha pixel.
void blend(std::uint8_t* dst, Rgba color, std::uint8_t coverage) {
  const float as = coverage / 255.0f * (color.a / 255.0f);
  const float ad = dst[3] / 255.0f;
  const float ao = as + ad * (1.0f - as);
  if (ao <= 0.0f) return;
  const std::uint8_t src[3] = {color.r, color.g, color.b};
  for (int c = 0; c < 3; ++c) {
    const float v = (src[c] * as + dst[c] * ad * (1.0f - as)) / ao;
    dst[c] = static_cast<std::uint8_t>(std::clamp(v + 0.5f, 0.0f, 255.0f));
  }
  dst[3] = static_cast<std::uint8_t>(std::clamp(ao * 255.0f + 0.5f, 0.0f, 255.0f));
}

void paint(Image& target, const Coverage& cov, Rgba color) {
  for (int r = 0; r < cov.rows; ++r) {
    const std::int64_t y = cov.top + r;
    if (y < 0 || y >= std::int64_t{target.height}) continue;
    for (int c = 0; c < cov.width; ++c) {
      const std::int64_t x = cov.left + c;
      const std::uint8_t g = cov.gray[static_cast<std::size_t>(r) * cov.width + c];
      if (g == 0 || x < 0 || x >= std::int64_t{target.width}) continue;
      blend(&target.pixels[(static_cast<std::size_t>(y) * target.width + x) * 4], color, g);
    }
  }
}

}  // namespace

std::expected<Font, std::string> Font::load(std::span<const std::uint8_t> bytes, int face_index) {
  auto state = std::make_unique<State>();
  if (FT_Error e = FT_Init_FreeType(&state->library))
    return std::unexpected("FreeType: " + ft_error_text(e));
  if (FT_Error e = FT_New_Memory_Face(state->library, bytes.data(),
                                      static_cast<FT_Long>(bytes.size()), face_index, &state->face))
    return std::unexpected("the font cannot be parsed: " + ft_error_text(e));
  const FT_Face face = state->face;
  if (!FT_IS_SCALABLE(face) || face->ascender - face->descender <= 0)
    return std::unexpected("the font has no usable outlines or line metrics");
  // HarfBuzz reads the same bytes; its default scale is the font's own units.
  hb_blob_t* blob = hb_blob_create_or_fail(reinterpret_cast<const char*>(bytes.data()),
                                           static_cast<unsigned>(bytes.size()),
                                           HB_MEMORY_MODE_READONLY, nullptr, nullptr);
  if (!blob) return std::unexpected("the font cannot be parsed for layout");
  hb_face_t* hb_face = hb_face_create(blob, static_cast<unsigned>(face_index));
  hb_blob_destroy(blob);
  state->shaper = hb_font_create(hb_face);
  hb_face_destroy(hb_face);
  return Font(std::move(state));
}

std::int64_t Font::line_width(std::string_view text, float scale) const {
  const float k = units_to_pixels(state_->face, scale);
  return static_cast<std::int64_t>(layout_line(state_->shaper, k, text).width);
}

float Font::ascent(float scale) const {
  return static_cast<float>(state_->face->ascender) * units_to_pixels(state_->face, scale);
}

void Font::draw_line(Image& target, std::string_view text, float scale, std::int64_t x,
                     std::int64_t y, Rgba color) const {
  const FT_Face face = state_->face;
  const float k = units_to_pixels(face, scale);
  const double baseline = static_cast<double>(y) + ascent(scale);
  Coverage cov;
  for (const Placed& g : layout_line(state_->shaper, k, text).glyphs)
    if (render_glyph(state_->library, face, g.glyph, k, static_cast<double>(x) + g.x,
                     baseline + g.y, target, cov))
      paint(target, cov, color);
}

}  // namespace qf
