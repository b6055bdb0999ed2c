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
#include <unicode/ubidi.h>
#include <unicode/uchar.h>
#include <unicode/uscript.h>
#include <unicode/ustring.h>
#include <unicode/utf16.h>
#include <unicode/utf8.h>

#include "platform/text/fallback.h"

namespace qf {
namespace {

// One glyph of a laid-out line: its index, its face (0 the font's own, i the fallback i - 1) and
// its origin in pixels from the line start (y downward).
struct Placed {
  unsigned glyph;
  float x, y;
  std::size_t face = 0;
};

struct Layout {
  std::vector<Placed> glyphs;
  float width = 0;
};

// A face opened from a fallback font's shared bytes, for this Font's thread alone.
struct FallbackFace {
  FontFile file;
  FT_Face face = nullptr;
  hb_font_t* shaper = nullptr;
  ~FallbackFace() {
    if (shaper) hb_font_destroy(shaper);
    if (face) FT_Done_Face(face);
  }
};

}  // namespace

struct Font::State {
  FT_Library library = nullptr;
  FT_Face face = nullptr;
  hb_font_t* shaper = nullptr;
  bool fallback = false;
  std::string locale;
  std::vector<std::unique_ptr<FallbackFace>> fallbacks;  // opened as lines need them

  Layout layout(std::string_view text, float scale);
  bool covers_alone(std::string_view text) const;
  std::size_t open_fallback(const FontFile& file);
  std::vector<std::size_t> assign_faces(const std::u16string& text,
                                        const std::vector<UScriptCode>& scripts);
  float shape_segment(const std::u16string& text, std::size_t start, std::size_t length, bool rtl,
                      UScriptCode script, std::size_t face_index, float k, float pen, Layout& line);
  ~State() {
    fallbacks.clear();  // before the library that owns their faces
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

float units_to_pixels(FT_Face face, float scale) {
  return scale / static_cast<float>(face->ascender - face->descender);
}

struct BufferFree {
  void operator()(hb_buffer_t* b) const { hb_buffer_destroy(b); }
};

// Ligatures stay off in the font's own runs so that every character keeps its glyph; fallback
// runs shape with everything their script needs.
const hb_feature_t OWN_FEATURES[] = {
    {HB_TAG('l', 'i', 'g', 'a'), 0, HB_FEATURE_GLOBAL_START, HB_FEATURE_GLOBAL_END},
    {HB_TAG('c', 'l', 'i', 'g'), 0, HB_FEATURE_GLOBAL_START, HB_FEATURE_GLOBAL_END},
    {HB_TAG('c', 'a', 'l', 't'), 0, HB_FEATURE_GLOBAL_START, HB_FEATURE_GLOBAL_END},
};

// HarfBuzz places the glyphs: advances plus the font's pair kerning (which modern fonts keep in
// GPOS, out of FreeType's reach).
Layout layout_line(hb_font_t* font, float k, std::string_view text) {
  std::unique_ptr<hb_buffer_t, BufferFree> buffer(hb_buffer_create());
  const int length = static_cast<int>(std::min<std::size_t>(text.size(), INT32_MAX));
  hb_buffer_add_utf8(buffer.get(), text.data(), length, 0, length);
  hb_buffer_guess_segment_properties(buffer.get());
  hb_shape(font, buffer.get(), OWN_FEATURES, std::size(OWN_FEATURES));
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

hb_font_t* make_shaper(std::span<const std::uint8_t> bytes, int face_index) {
  hb_blob_t* blob = hb_blob_create_or_fail(reinterpret_cast<const char*>(bytes.data()),
                                           static_cast<unsigned>(bytes.size()),
                                           HB_MEMORY_MODE_READONLY, nullptr, nullptr);
  if (!blob) return nullptr;
  // The high half of a fontconfig index names a variable font's instance (1-based).
  hb_face_t* face = hb_face_create(blob, static_cast<unsigned>(face_index) & 0xFFFFu);
  hb_blob_destroy(blob);
  hb_font_t* font = hb_font_create(face);
  hb_face_destroy(face);
  if (const unsigned instance = static_cast<unsigned>(face_index) >> 16; instance > 0)
    hb_font_set_var_named_instance(font, instance - 1);
  return font;
}

// Characters that need no glyph of their own: controls and invisible format characters.
bool is_invisible(UChar32 c) {
  return (U_GET_GC_MASK(c) & (U_GC_CC_MASK | U_GC_CF_MASK | U_GC_ZL_MASK | U_GC_ZP_MASK)) != 0 ||
         u_hasBinaryProperty(c, UCHAR_DEFAULT_IGNORABLE_CODE_POINT);
}

// Marks and joiners belong with the letter before them.
bool follows_base(UChar32 c) {
  return (U_GET_GC_MASK(c) & U_GC_M_MASK) != 0 || is_invisible(c);
}

bool is_right_to_left(UChar32 c) {
  switch (u_charDirection(c)) {
    case U_RIGHT_TO_LEFT:
    case U_RIGHT_TO_LEFT_ARABIC:
    case U_RIGHT_TO_LEFT_EMBEDDING:
    case U_RIGHT_TO_LEFT_OVERRIDE:
    case U_RIGHT_TO_LEFT_ISOLATE:
      return true;
    default:
      return false;
  }
}

std::u16string to_utf16(std::string_view text) {
  UErrorCode err = U_ZERO_ERROR;
  int32_t length = 0;
  const auto n = static_cast<int32_t>(std::min<std::size_t>(text.size(), INT32_MAX / 4));
  u_strFromUTF8WithSub(nullptr, 0, &length, text.data(), n, 0xFFFD, nullptr, &err);
  std::u16string out(static_cast<std::size_t>(length), u'\0');
  err = U_ZERO_ERROR;
  u_strFromUTF8WithSub(out.data(), length, &length, text.data(), n, 0xFFFD, nullptr, &err);
  if (U_FAILURE(err)) return {};
  return out;
}

// The script of every code unit, with common and inherited characters (spaces, digits, marks)
// taking the script of their neighbours so that they shape with the words around them.
std::vector<UScriptCode> resolve_scripts(const std::u16string& text) {
  std::vector<UScriptCode> scripts(text.size(), USCRIPT_COMMON);
  UScriptCode last = USCRIPT_COMMON;
  for (std::size_t i = 0; i < text.size();) {
    const std::size_t start = i;
    UChar32 c;
    U16_NEXT(text.data(), i, text.size(), c);
    UErrorCode err = U_ZERO_ERROR;
    UScriptCode sc = uscript_getScript(c, &err);
    if (sc == USCRIPT_COMMON || sc == USCRIPT_INHERITED) sc = last;
    last = sc;
    std::fill(scripts.begin() + start, scripts.begin() + i, sc);
  }
  // Leading common characters take the first real script.
  const auto first = std::find_if(scripts.begin(), scripts.end(),
                                  [](UScriptCode sc) { return sc != USCRIPT_COMMON; });
  if (first != scripts.end()) std::fill(scripts.begin(), first, *first);
  return scripts;
}

struct BidiFree {
  void operator()(UBiDi* b) const { ubidi_close(b); }
};

hb_script_t hb_script_of(UScriptCode sc) {
  if (sc == USCRIPT_COMMON || sc == USCRIPT_INHERITED || sc == USCRIPT_UNKNOWN)
    return HB_SCRIPT_INVALID;
  return hb_script_from_string(uscript_getShortName(sc), -1);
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
  state->shaper = make_shaper(bytes, face_index);
  if (!state->shaper) return std::unexpected("the font cannot be parsed for layout");
  return Font(std::move(state));
}

bool Font::State::covers_alone(std::string_view text) const {
  const auto n = static_cast<int32_t>(std::min<std::size_t>(text.size(), INT32_MAX));
  for (int32_t i = 0; i < n;) {
    UChar32 c;
    U8_NEXT(text.data(), i, n, c);
    if (c < 0) c = 0xFFFD;
    if (is_right_to_left(c) || (!is_invisible(c) && FT_Get_Char_Index(face, c) == 0)) return false;
  }
  return true;
}

std::size_t Font::State::open_fallback(const FontFile& file) {
  for (std::size_t i = 0; i < fallbacks.size(); ++i)
    if (fallbacks[i]->file.path == file.path && fallbacks[i]->file.face_index == file.face_index)
      return i + 1;
  auto fb = std::make_unique<FallbackFace>();
  fb->file = file;
  const std::span<const std::uint8_t> bytes = file.bytes;
  if (FT_New_Memory_Face(library, bytes.data(), static_cast<FT_Long>(bytes.size()), file.face_index,
                         &fb->face) != 0 ||
      !FT_IS_SCALABLE(fb->face) || fb->face->units_per_EM == 0)
    return 0;
  fb->shaper = make_shaper(bytes, file.face_index);
  if (!fb->shaper) return 0;
  fallbacks.push_back(std::move(fb));
  return fallbacks.size();
}

std::vector<std::size_t> Font::State::assign_faces(const std::u16string& text,
                                                   const std::vector<UScriptCode>& scripts) {
  struct Char {
    std::size_t at;
    UChar32 c;
    bool lacking, mark;
  };
  std::vector<Char> chars;
  for (std::size_t i = 0; i < text.size();) {
    const std::size_t at = i;
    UChar32 c;
    U16_NEXT(text.data(), i, text.size(), c);
    const bool invisible = is_invisible(c);
    chars.push_back({at, c, !invisible && FT_Get_Char_Index(face, c) == 0, follows_base(c)});
  }
  std::vector<std::size_t> faces(text.size(), 0);
  // Per stretch of one script, one lookup: the characters this font lacks, and the marks on them.
  for (std::size_t b = 0; b < chars.size();) {
    std::size_t e = b;
    while (e < chars.size() && scripts[chars[e].at] == scripts[chars[b].at]) ++e;
    std::u32string wanted;
    std::vector<std::size_t> which;
    bool base_lacking = false;
    for (std::size_t i = b; i < e; ++i) {
      const Char& ch = chars[i];
      if (!ch.mark) base_lacking = ch.lacking;
      if (ch.lacking || (ch.mark && base_lacking && !is_invisible(ch.c))) {
        wanted.push_back(static_cast<char32_t>(ch.c));
        which.push_back(i);
      }
    }
    if (!wanted.empty()) {
      const char* script = uscript_getShortName(scripts[chars[b].at]);
      FallbackQuery query{script ? script : "", "", (face->style_flags & FT_STYLE_FLAG_BOLD) != 0};
      query.language = fallback_language(locale, query.script);
      const FallbackChoice choice = choose_fallback_fonts(wanted, query);
      std::vector<std::size_t> opened(choice.fonts.size(), 0);
      for (std::size_t f = 0; f < choice.fonts.size(); ++f)
        opened[f] = open_fallback(choice.fonts[f]);
      for (std::size_t w = 0; w < which.size(); ++w) {
        const int f = choice.font_of[w];
        const std::size_t at = chars[which[w]].at;
        const std::size_t end = which[w] + 1 < chars.size() ? chars[which[w] + 1].at : text.size();
        std::fill(faces.begin() + at, faces.begin() + end, f < 0 ? 0 : opened[f]);
      }
    }
    b = e;
  }
  // Joiners and other invisible characters go with the character before them.
  for (std::size_t i = 1; i < chars.size(); ++i)
    if (is_invisible(chars[i].c)) {
      const std::size_t end = i + 1 < chars.size() ? chars[i + 1].at : text.size();
      std::fill(faces.begin() + chars[i].at, faces.begin() + end, faces[chars[i - 1].at]);
    }
  return faces;
}

float Font::State::shape_segment(const std::u16string& text, std::size_t start, std::size_t length,
                                 bool rtl, UScriptCode script, std::size_t face_index, float k,
                                 float pen, Layout& line) {
  hb_font_t* font = face_index == 0 ? shaper : fallbacks[face_index - 1]->shaper;
  const FT_Face f = face_index == 0 ? face : fallbacks[face_index - 1]->face;
  const float kf = k * static_cast<float>(face->units_per_EM) / f->units_per_EM;
  std::unique_ptr<hb_buffer_t, BufferFree> buffer(hb_buffer_create());
  // The whole line goes in as context, so letters join across a change of font.
  hb_buffer_add_utf16(buffer.get(), reinterpret_cast<const std::uint16_t*>(text.data()),
                      static_cast<int>(text.size()), static_cast<unsigned>(start),
                      static_cast<int>(length));
  hb_buffer_set_direction(buffer.get(), rtl ? HB_DIRECTION_RTL : HB_DIRECTION_LTR);
  if (const hb_script_t sc = hb_script_of(script); sc != HB_SCRIPT_INVALID)
    hb_buffer_set_script(buffer.get(), sc);
  if (!locale.empty())
    hb_buffer_set_language(buffer.get(), hb_language_from_string(locale.c_str(), -1));
  hb_buffer_guess_segment_properties(buffer.get());
  if (face_index == 0)
    hb_shape(font, buffer.get(), OWN_FEATURES, std::size(OWN_FEATURES));
  else
    hb_shape(font, buffer.get(), nullptr, 0);
  unsigned count = 0;
  const hb_glyph_info_t* info = hb_buffer_get_glyph_infos(buffer.get(), &count);
  const hb_glyph_position_t* pos = hb_buffer_get_glyph_positions(buffer.get(), &count);
  std::int64_t units = 0;
  for (unsigned i = 0; i < count; ++i) {
    line.glyphs.push_back({info[i].codepoint,
                           pen + static_cast<float>(units + pos[i].x_offset) * kf,
                           static_cast<float>(-pos[i].y_offset) * kf, face_index});
    units += pos[i].x_advance;
  }
  return pen + static_cast<float>(units) * kf;
}

Layout Font::State::layout(std::string_view text, float scale) {
  const float k = units_to_pixels(face, scale);
  if (!fallback || covers_alone(text)) return layout_line(shaper, k, text);
  const std::u16string u16 = to_utf16(text);
  std::unique_ptr<UBiDi, BidiFree> bidi(ubidi_open());
  UErrorCode err = U_ZERO_ERROR;
  // The paragraph's direction is that of its first strong character; left to right without one.
  ubidi_setPara(bidi.get(), u16.data(), static_cast<int32_t>(u16.size()), UBIDI_DEFAULT_LTR,
                nullptr, &err);
  const int32_t runs = ubidi_countRuns(bidi.get(), &err);
  if (U_FAILURE(err)) return layout_line(shaper, k, text);
  const std::vector<UScriptCode> scripts = resolve_scripts(u16);
  const std::vector<std::size_t> faces = assign_faces(u16, scripts);
  Layout line;
  float pen = 0;
  for (int32_t r = 0; r < runs; ++r) {
    int32_t start = 0, length = 0;
    const bool rtl = ubidi_getVisualRun(bidi.get(), r, &start, &length) == UBIDI_RTL;
    // Pieces of one face and one script in reading order; a right-to-left run shows them reversed.
    std::vector<std::pair<std::size_t, std::size_t>> pieces;
    const auto end = static_cast<std::size_t>(start + length);
    for (auto i = static_cast<std::size_t>(start); i < end;) {
      std::size_t j = i + 1;
      while (j < end && faces[j] == faces[i] && scripts[j] == scripts[i]) ++j;
      pieces.emplace_back(i, j - i);
      i = j;
    }
    if (rtl) std::reverse(pieces.begin(), pieces.end());
    for (const auto& [at, n] : pieces)
      pen = shape_segment(u16, at, n, rtl, scripts[at], faces[at], k, pen, line);
  }
  line.width = pen;
  return line;
}

std::int64_t Font::line_width(std::string_view text, float scale) const {
  return static_cast<std::int64_t>(state_->layout(text, scale).width);
}

float Font::ascent(float scale) const {
  return static_cast<float>(state_->face->ascender) * units_to_pixels(state_->face, scale);
}

void Font::use_fallback(std::string locale) {
  state_->fallback = true;
  state_->locale = std::move(locale);
}

void Font::draw_line(Image& target, std::string_view text, float scale, std::int64_t x,
                     std::int64_t y, Rgba color) const {
  const FT_Face face = state_->face;
  const float k = units_to_pixels(face, scale);
  const double baseline = static_cast<double>(y) + ascent(scale);
  Coverage cov;
  for (const Placed& g : state_->layout(text, scale).glyphs) {
    const FT_Face f = g.face == 0 ? face : state_->fallbacks[g.face - 1]->face;
    const float kf = k * static_cast<float>(face->units_per_EM) / f->units_per_EM;
    if (render_glyph(state_->library, f, g.glyph, kf, static_cast<double>(x) + g.x, baseline + g.y,
                     target, cov))
      paint(target, cov, color);
  }
}

}  // namespace qf
