/*
 * Checks the caption and screenshot canvas by its pixels, then the job that renders one and
 * exports it to files. The helpers build on each other: ink() boxes whatever differs from the
 * background, clusters() splits caption ink into connected patches, and boxes_in() compares those
 * with the missing-glyph box to find characters the font could not draw. The layout, colour and
 * script tests work on canvases in memory, while the ManualJob tests run the whole job in a
 * temporary folder. The caption checks rely on the text sitting above row 698, where the
 * screenshot frame begins.
 */
#include "render/manual.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <fstream>
#include <iterator>
#include <map>

#include "render/caption_font.h"
#include "tests/support/temp_dir.h"

namespace qf {
namespace {

namespace fs = std::filesystem;

constexpr Rgba WHITE{255, 255, 255, 255};
constexpr Rgba BLACK{0, 0, 0, 255};
constexpr Rgba BLUE{59, 130, 246, 255};  // #3B82F6

// Starts inside out, with left and top at the maximum and right and bottom at -1, so the first
// pixel fed through min and max sets all four sides. right < 0 therefore means no pixel was found,
// and the sides say nothing until empty() is ruled out.
struct Box {
  std::int64_t left = INT64_MAX, top = INT64_MAX, right = -1, bottom = -1;  // inclusive
  bool empty() const { return right < 0; }
};

// Pixels that differ from the background within rows [y0, y1).
Box ink(const Image& im, Rgba background, std::uint32_t y0, std::uint32_t y1) {
  Box b;
  for (std::uint32_t y = y0; y < y1; ++y)
    for (std::uint32_t x = 0; x < im.width; ++x)
      if (im.at(x, y) != background) {
        b.left = std::min<std::int64_t>(b.left, x), b.right = std::max<std::int64_t>(b.right, x);
        b.top = std::min<std::int64_t>(b.top, y), b.bottom = std::max<std::int64_t>(b.bottom, y);
      }
  return b;
}

bool has_pixel(const Image& im, Rgba c, std::uint32_t y0, std::uint32_t y1) {
  for (std::uint32_t y = y0; y < y1; ++y)
    for (std::uint32_t x = 0; x < im.width; ++x)
      if (im.at(x, y) == c) return true;
  return false;
}

// Four solid quadrants, so the stretched frame's corners can be told apart.
Image quadrants(std::uint32_t w, std::uint32_t h) {
  Image im(w, h);
  for (std::uint32_t y = 0; y < h; ++y)
    for (std::uint32_t x = 0; x < w; ++x)
      im.set(x, y,
             y < h / 2 ? (x < w / 2 ? Rgba{255, 0, 0, 255} : Rgba{0, 255, 0, 255})
                       : (x < w / 2 ? Rgba{0, 0, 255, 255} : Rgba{250, 250, 0, 255}));
  return im;
}

class ManualCanvas : public ::testing::Test {
 protected:
  Font font_ = *load_caption_font("en-US");
};

TEST_F(ManualCanvas, CaptionAndScreenshotLandWhereTheLayoutSays) {
  const Image canvas =
      render_manual_canvas(font_, quadrants(600, 1000), "Track it all", "Smart. Fast.", WHITE);
  ASSERT_EQ(canvas.width, 1290u);
  ASSERT_EQ(canvas.height, 2796u);
  // Title box: rows 200..319 with the baseline 95 px down (no descenders in these captions, round
  // letters overshoot it by a pixel at most); the subtitle's baseline is 47.5 px below 350.
  const Box title = ink(canvas, WHITE, 0, 340);
  ASSERT_FALSE(title.empty());
  EXPECT_GE(title.top, 200);
  EXPECT_LE(title.top, 200 + 30);
  // The baseline is at 200 + 95 = 295, so the last row of ink above it is 294.
  EXPECT_NEAR(title.bottom, 294, 1);
  EXPECT_NEAR((title.left + title.right) / 2.0, 645, 6);  // centred
  const Box subtitle = ink(canvas, WHITE, 340, 698);
  ASSERT_FALSE(subtitle.empty());
  EXPECT_GE(subtitle.top, 350);
  EXPECT_NEAR(subtitle.bottom, 397, 1);
  EXPECT_NEAR((subtitle.left + subtitle.right) / 2.0, 645, 6);
  EXPECT_LT(subtitle.right - subtitle.left, title.right - title.left);
  // Black text on white; the rest of the canvas is background or screenshot.
  EXPECT_TRUE(has_pixel(canvas, BLACK, 200, 320));
  EXPECT_TRUE(ink(canvas, WHITE, 320, 350).empty());
  EXPECT_TRUE(ink(canvas, WHITE, 410, 698).empty());
  EXPECT_TRUE(ink(canvas, WHITE, 2646, 2796).empty());
  // The 600 x 1000 shot fills the 902 x 1948 frame at (194, 698), aspect not kept.
  EXPECT_EQ(canvas.at(194, 698), (Rgba{255, 0, 0, 255}));
  // The last column is 194 + 902 - 1 = 1095 and the last row 698 + 1948 - 1 = 2645, so a frame one
  // pixel too small would show in these corners.
  EXPECT_EQ(canvas.at(1095, 698), (Rgba{0, 255, 0, 255}));
  EXPECT_EQ(canvas.at(194, 2645), (Rgba{0, 0, 255, 255}));
  EXPECT_EQ(canvas.at(1095, 2645), (Rgba{250, 250, 0, 255}));
  // One pixel outside the frame on the left, right, top and bottom.
  for (auto [x, y] : {std::pair{193u, 698u}, {1096u, 698u}, {194u, 697u}, {194u, 2646u}})
    EXPECT_EQ(canvas.at(x, y), WHITE) << x << "," << y;
}

TEST_F(ManualCanvas, DarkBackgroundGetsWhiteTextAndEmptyCaptionsDrawNothing) {
  const Image shot(10, 10, {9, 9, 9, 255});
  const Image blue = render_manual_canvas(font_, shot, "Hello", "", BLUE);
  EXPECT_TRUE(has_pixel(blue, WHITE, 200, 320));
  EXPECT_TRUE(ink(blue, BLUE, 330, 698).empty());  // no subtitle
  const Image bare = render_manual_canvas(font_, shot, "", "", BLUE);
  EXPECT_TRUE(ink(bare, BLUE, 0, 698).empty());
  EXPECT_EQ(bare.at(645, 1500), (Rgba{9, 9, 9, 255}));
}

TEST_F(ManualCanvas, TextWiderThanTheCanvasIsClippedOnBothSides) {
  const std::string wide(60, 'W');
  const Image canvas = render_manual_canvas(font_, Image(4, 4, WHITE), wide, wide, BLUE);
  // Sixty W's are wider than 1290 px. Centred text runs off both sides, so ink has to reach the
  // first and the last column.
  const Box title = ink(canvas, BLUE, 0, 340);
  EXPECT_EQ(title.left, 0);
  EXPECT_EQ(title.right, 1289);
}

TEST_F(ManualCanvas, TransparentScreenshotShowsTheBackground) {
  Image shot(100, 100, {255, 0, 0, 255});
  for (std::uint32_t y = 0; y < 100; ++y)
    for (std::uint32_t x = 50; x < 100; ++x) shot.set(x, y, {0, 0, 0, 0});
  const Image canvas = render_manual_canvas(font_, shot, "", "", BLUE);
  // The shot's halves meet at x = 194 + 451 = 645, so 300 falls in the red half and 1000 in the
  // transparent one.
  EXPECT_EQ(canvas.at(300, 1500), (Rgba{255, 0, 0, 255}));
  EXPECT_EQ(canvas.at(1000, 1500), BLUE);
}

TEST(CaptionTextColor, BlackOnlyAboveLuminance128) {
  struct Case {
    Rgba background, text;
  };
  // Weighting red, green and blue by 0.2126, 0.7152 and 0.0722 puts (12, 175, 4) at exactly 128,
  // which still gets white text, and (129, 128, 128) at 128.2126, which gets black. The last row
  // is bright yellow with alpha 0: alpha plays no part in the choice.
  for (const Case c : {Case{BLUE, WHITE},
                       {WHITE, BLACK},
                       {{128, 128, 128, 255}, WHITE},
                       {{12, 175, 4, 255}, WHITE},
                       {{129, 128, 128, 255}, BLACK},
                       {{0, 0, 0, 255}, WHITE},
                       {{255, 255, 0, 0}, BLACK}}) {
    SCOPED_TRACE(::testing::Message() << int{c.background.r} << "," << int{c.background.g} << ","
                                      << int{c.background.b});
    EXPECT_EQ(caption_text_color(c.background), c.text);
  }
}

TEST(ParseHexColor, Table) {
  const std::optional<Rgba> blue = BLUE;
  // Letter case does not matter, the leading # may be missing or doubled, and eight digits are
  // accepted with the last two dropped, so the result stays opaque. Those two are still checked,
  // as #3B82F6G0 fails. Three- and four-digit forms and stray spaces are refused.
  const std::pair<const char*, std::optional<Rgba>> cases[] = {
      {"#3B82F6", blue},           {"3b82f6", blue},           {"##3B82F6", blue},
      {"#3B82F680", blue},         {"#000000", BLACK},         {"#FFF", std::nullopt},
      {"#FFFF", std::nullopt},     {"", std::nullopt},         {"#", std::nullopt},
      {"#GG0000", std::nullopt},   {" #3B82F6", std::nullopt}, {"#3B82F6 ", std::nullopt},
      {"#3B82F6G0", std::nullopt},
  };
  for (const auto& [text, expected] : cases) {
    SCOPED_TRACE(text);
    EXPECT_EQ(parse_hex_color(text), expected);
  }
}

// ---- captions in every script of the language table ------------------------------------------

// Rows of the title line, with room for marks above the box top and descenders below it.
constexpr std::uint32_t BAND_TOP = 150, BAND_BOTTOM = 345;

// One 8-connected patch of ink (pixels far from the background, so anti-aliased fringes do not
// bridge neighbours): its box and its mask (1 = ink), row by row within the box.
struct Cluster {
  Box box;
  std::vector<std::uint8_t> mask;
  std::size_t area = 0;
  std::int64_t width() const { return box.right - box.left + 1; }
  std::int64_t height() const { return box.bottom - box.top + 1; }
};

int distance(Rgba a, Rgba b) {
  return std::abs(int{a.r} - int{b.r}) + std::abs(int{a.g} - int{b.g}) +
         std::abs(int{a.b} - int{b.b});
}

// Nearer the caption's colour than the background's.
bool inked(const Image& im, Rgba bg, std::uint32_t x, std::uint32_t y) {
  // More than halfway from background to text colour. Black on white spans 765, so grey 127
  // (distance 384, doubled 768) counts as ink and grey 128 (381, doubled 762) does not.
  return 2 * distance(im.at(x, y), bg) > distance(caption_text_color(bg), bg);
}

std::vector<Cluster> clusters(const Image& im, Rgba bg, std::uint32_t y0 = BAND_TOP,
                              std::uint32_t y1 = BAND_BOTTOM) {
  const std::uint32_t w = im.width, h = y1 - y0;
  // -1 marks a pixel not yet taken; otherwise the entry is the index of its patch in members. Rows
  // are counted from y0 here, not from the top of the canvas.
  std::vector<int> label(static_cast<std::size_t>(w) * h, -1);
  std::vector<std::vector<std::pair<std::uint32_t, std::uint32_t>>> members;
  for (std::uint32_t y = 0; y < h; ++y)
    for (std::uint32_t x = 0; x < w; ++x) {
      if (label[y * w + x] >= 0 || !inked(im, bg, x, y0 + y)) continue;
      const int id = static_cast<int>(members.size());
      members.emplace_back();
      std::vector<std::pair<std::uint32_t, std::uint32_t>> stack{{x, y}};
      // Labelled when pushed, not when popped: otherwise several neighbours could push the same
      // pixel and it would be counted more than once in area.
      label[y * w + x] = id;
      while (!stack.empty()) {
        const auto [px, py] = stack.back();
        stack.pop_back();
        members[id].push_back({px, py});
        for (int dy = -1; dy <= 1; ++dy)
          for (int dx = -1; dx <= 1; ++dx) {
            // Signed arithmetic, so that column 0 minus 1 becomes -1 and is caught by the next
            // line instead of wrapping round.
            const std::int64_t nx = std::int64_t{px} + dx, ny = std::int64_t{py} + dy;
            if (nx < 0 || ny < 0 || nx >= w || ny >= h) continue;
            const auto at = static_cast<std::size_t>(ny) * w + static_cast<std::size_t>(nx);
            if (label[at] >= 0 || !inked(im, bg, nx, y0 + ny)) continue;
            label[at] = id;
            stack.push_back({static_cast<std::uint32_t>(nx), static_cast<std::uint32_t>(ny)});
          }
      }
    }
  std::vector<Cluster> out;
  for (const auto& points : members) {
    Cluster c;
    for (const auto& [x, y] : points) {
      c.box.left = std::min<std::int64_t>(c.box.left, x);
      c.box.right = std::max<std::int64_t>(c.box.right, x);
      c.box.top = std::min<std::int64_t>(c.box.top, y0 + y);
      c.box.bottom = std::max<std::int64_t>(c.box.bottom, y0 + y);
    }
    c.mask.assign(static_cast<std::size_t>(c.width() * c.height()), 0);
    for (const auto& [x, y] : points)
      c.mask[static_cast<std::size_t>((y0 + y - c.box.top) * c.width() + (x - c.box.left))] = 1;
    c.area = points.size();
    out.push_back(std::move(c));
  }
  // The scan finds patches by their topmost row; sorting by left edge gives callers the order
  // along the line.
  std::sort(out.begin(), out.end(),
            [](const Cluster& a, const Cluster& b) { return a.box.left < b.box.left; });
  return out;
}

// How alike two masks are, laid over each other at their top-left corners (1 = the same).
double likeness(const std::vector<std::uint8_t>& a, std::int64_t aw, std::int64_t ah,
                const std::vector<std::uint8_t>& b, std::int64_t bw, std::int64_t bh) {
  // Shared ink divided by combined ink. A full 2 x 1 mask over a full 1 x 1 mask shares one pixel
  // of two and scores 0.5, so a difference in size lowers the score too.
  std::size_t both = 0, either = 0;
  for (std::int64_t y = 0; y < std::max(ah, bh); ++y)
    for (std::int64_t x = 0; x < std::max(aw, bw); ++x) {
      // The range checks come first, so positions outside a mask count as blank and are not read.
      const bool pa = x < aw && y < ah && a[static_cast<std::size_t>(y * aw + x)];
      const bool pb = x < bw && y < bh && b[static_cast<std::size_t>(y * bw + x)];
      both += pa && pb;
      either += pa || pb;
    }
  return either == 0 ? 1.0 : static_cast<double>(both) / static_cast<double>(either);
}

// Roboto's missing-glyph box, as a private-use character that no font has draws it.
const Cluster& missing_glyph_box() {
  // Rendered on the first call and kept for later ones. If no ink is found, the result is an empty
  // cluster with area 0.
  static const Cluster box = [] {
    const Image canvas =
        render_manual_canvas(*load_caption_font("en-US"), Image(4, 4, WHITE), "\uE000", "", WHITE);
    auto found = clusters(canvas, WHITE);
    EXPECT_EQ(found.size(), 1u);
    return found.empty() ? Cluster{} : found.front();
  }();
  return box;
}

// A patch is taken for the box when width and height agree within 2 px and the masks score above
// 0.7. The slack allows for a box drawn at another fraction of a pixel.
std::size_t boxes_in(const std::vector<Cluster>& found) {
  const Cluster& box = missing_glyph_box();
  return static_cast<std::size_t>(std::count_if(found.begin(), found.end(), [&](const Cluster& c) {
    return std::abs(c.width() - box.width()) <= 2 && std::abs(c.height() - box.height()) <= 2 &&
           likeness(c.mask, c.width(), c.height(), box.mask, box.width(), box.height()) > 0.7;
  }));
}

// White on white makes the screenshot vanish, and the empty subtitle leaves just the title's black
// ink.
Image caption_canvas(const std::string& locale, const std::string& title) {
  return render_manual_canvas(*load_caption_font(locale), Image(4, 4, WHITE), title, "", WHITE);
}

TEST(CaptionScripts, EveryLanguageDrawsRealGlyphs) {
  struct Case {
    const char* locale;
    const char* title;
    std::size_t letters;  // letters that join into fewer patches of ink; 0: not a joining script
  };
  // The patch count must stay below letters: four Arabic letters left separate would give at least
  // four patches, joined ones fewer. Zero skips the check.
  const Case cases[] = {
      {"en-US", "Track it all", 0},
      {"ar-SA", "\u0645\u062D\u0645\u062F", 4},  // mhmd
      {"ur", "\u0645\u062D\u0644\u06C1", 4},     // mhlh, with heh goal
      {"hi", "\u0928\u092E\u0915", 3},           // namak: one headline
      {"zh-Hans", "\u6B22\u8FCE\u4F7F\u7528\uFF0C\u4E2D\u6587\u6807\u9898", 0},  // with a comma
  };
  // Has to hold first: without a template box, boxes_in() has nothing to compare with and the zero
  // counts below would prove nothing.
  ASSERT_GT(missing_glyph_box().area, 0u);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.locale);
    const auto found = clusters(caption_canvas(c.locale, c.title), WHITE);
    ASSERT_FALSE(found.empty());
    EXPECT_EQ(boxes_in(found), 0u);
    if (c.letters > 0) {
      EXPECT_LT(found.size(), c.letters);
    }
  }
  // The detector does see boxes: an unknown character next to letters still draws one.
  EXPECT_EQ(boxes_in(clusters(caption_canvas("zh-Hans", "\u4E2D\uE001\u6587"), WHITE)), 1u);
}

TEST(CaptionScripts, ArabicScriptReadsRightToLeftAndLatinKeepsItsOrder) {
  // Sheen carries three dots, meem and seen none: the dots mark where the first letter stands.
  for (const char* locale : {"ar-SA", "ur"}) {
    SCOPED_TRACE(locale);
    const auto found = clusters(caption_canvas(locale, "\u0634\u0645\u0633 Io"), WHITE);
    ASSERT_GE(found.size(), 4u);
    // Left to right on the canvas: I, o, then the word with the dots at its right end.
    const Cluster& i = found[0];
    const Cluster& o = found[1];
    EXPECT_GT(i.height(), 3 * i.width());
    EXPECT_LT(o.height(), 2 * o.width());
    const auto body = std::max_element(found.begin() + 2, found.end(),
                                       [](auto& a, auto& b) { return a.area < b.area; });
    const double middle = (body->box.left + body->box.right) / 2.0;
    std::size_t dots = 0;
    for (auto it = found.begin() + 2; it != found.end(); ++it) {
      if (it == body) continue;
      ++dots;
      // Sheen is the word's first letter, so in right-to-left order its dots lie in the right
      // half; a word laid out left to right would have them in the left half.
      EXPECT_GT(it->box.left, middle) << "a dot left of the word's middle";
    }
    // The three dots may merge into fewer patches, but with none the loop would have checked
    // nothing.
    EXPECT_GE(dots, 1u);
    EXPECT_GT(body->box.left, o.box.right);
  }
}

// Where the ink lies in a region, on a coarse 8 x 8 grid over the region's own ink box, so that
// the same shape drawn a fraction of a pixel apart gives nearly the same signature.
std::array<double, 64> ink_signature(const Image& im, Rgba bg, std::int64_t x0, std::int64_t x1) {
  const Box b = [&] {
    Box r;
    for (std::uint32_t y = BAND_TOP; y < BAND_BOTTOM; ++y)
      for (auto x = x0; x < x1; ++x)
        if (inked(im, bg, static_cast<std::uint32_t>(x), y)) {
          r.left = std::min(r.left, x), r.right = std::max(r.right, x);
          r.top = std::min<std::int64_t>(r.top, y), r.bottom = std::max<std::int64_t>(r.bottom, y);
        }
    return r;
  }();
  std::array<double, 64> cells{};
  std::array<double, 64> counts{};
  if (b.empty()) return cells;
  const double w = static_cast<double>(b.right - b.left + 1),
               h = static_cast<double>(b.bottom - b.top + 1);
  for (auto y = b.top; y <= b.bottom; ++y)
    for (auto x = b.left; x <= b.right; ++x) {
      // Scales the offset to 0..7. In a box 80 rows high, row offset 79 gives 79 * 8 / 80 = 7.9,
      // cut to 7, so the index stays below 64.
      const auto cell = static_cast<std::size_t>(static_cast<int>((y - b.top) * 8 / h) * 8 +
                                                 static_cast<int>((x - b.left) * 8 / w));
      counts[cell] += 1;
      cells[cell] += inked(im, bg, static_cast<std::uint32_t>(x), static_cast<std::uint32_t>(y));
    }
  // Cells can hold different numbers of pixels, so the sums become shares from 0 to 1. A box under
  // 8 px across leaves some cells without pixels, and the check on counts keeps those from
  // dividing by zero.
  for (std::size_t i = 0; i < 64; ++i) cells[i] = counts[i] > 0 ? cells[i] / counts[i] : 0;
  return cells;
}

TEST(CaptionScripts, HanCharactersDifferFromOneAnother) {
  const int count = 4;
  const Image canvas = caption_canvas("zh-Hans", "\u4E2D\u6587\u6807\u9898");
  const Box all = ink(canvas, WHITE, BAND_TOP, BAND_BOTTOM);
  ASSERT_FALSE(all.empty());
  // Equal advances: the ink splits into one slice per character, where boxes would look alike.
  const double slice = static_cast<double>(all.right - all.left + 1) / count;
  std::vector<std::array<double, 64>> shapes;
  // Neighbouring slices share a rounded boundary, so no column is lost or used twice. An ink width
  // of 470 gives slices of 117.5 and cuts at 0, 118, 235, 353 and 470.
  for (int k = 0; k < count; ++k)
    shapes.push_back(ink_signature(canvas, WHITE, all.left + std::lround(k * slice),
                                   all.left + std::lround((k + 1) * slice)));
  for (int a = 0; a < count; ++a)
    for (int b = a + 1; b < count; ++b) {
      double distance = 0;
      // Mean difference per cell, 0 for equal shapes and at most 1. Four missing-glyph boxes would
      // stay close to 0.
      for (std::size_t i = 0; i < 64; ++i) distance += std::abs(shapes[a][i] - shapes[b][i]) / 64;
      EXPECT_GT(distance, 0.1) << a << " vs " << b;
    }
}

// FNV-1a over the caption rows (everything above the screenshot frame).
std::uint64_t caption_hash(const Image& canvas) {
  std::uint64_t h = 1469598103934665603ull;
  const std::size_t bytes = std::size_t{CANVAS_WIDTH} * FRAME_Y * 4;
  for (std::size_t i = 0; i < bytes; ++i) h = (h ^ canvas.pixels[i]) * 1099511628211ull;
  return h;
}

TEST(CaptionScripts, LatinCaptionsKeepTheirPixels) {
  struct Case {
    const char* title;
    const char* subtitle;
    Rgba background;
    std::uint64_t hash;  // of the caption rows as Roboto alone drew them
  };
  // The second row brings in accents, curly quotes, a dash, the euro sign and letter runs such as
  // To, Wa, fi and ffl, where spacing or joined forms could change. The hashes cover exact pixels,
  // so a deliberate change of font or text drawing needs new values.
  const Case cases[] = {
      {"Track it all", "Smart. Fast. Private.", WHITE, 0x1f1906410489d87full},
      {"Caf\u00E9 \u201C\u00D6l\u201D \u2014 To Wave, fi ffl",
       "\u00C7a va? 12:45 \u00B7 \u20AC9,99 \u00F1", BLUE, 0x5d9e3e8bda1ec014ull},
  };
  const Font plain = *Font::load(caption_font_bytes());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    // Latin text must come out the same whichever language picked the font, also for languages
    // written in another script.
    for (const char* locale : {"en-US", "zh-Hans", "ar-SA"}) {
      const Image canvas = render_manual_canvas(*load_caption_font(locale), Image(4, 4, WHITE),
                                                c.title, c.subtitle, c.background);
      EXPECT_EQ(caption_hash(canvas), c.hash) << locale;
    }
    const Image roboto =
        render_manual_canvas(plain, Image(4, 4, WHITE), c.title, c.subtitle, c.background);
    EXPECT_EQ(caption_hash(roboto), c.hash);
  }
}

class ManualJob : public ::testing::Test {
 protected:
  // ios_flags and android_flags keep their defaults; with these the first test gets six entries,
  // as many as the four iOS and two Android rows together.
  ManualJobInput input(const fs::path& source) const {
    ManualJobInput in;
    in.source_path = source;
    in.title = "Plan";
    in.subtitle = "Every day";
    in.locale = "en-US";
    in.base = (dir_ / "fastlane/screenshots/ios").string();
    in.index = 1;
    in.total = 1;
    in.background = BLUE;
    return in;
  }

  // Declared before dir_, which is initialised from it.
  qf::testing::TempDir tmp_;
  const fs::path dir_ = tmp_.path();
};

TEST_F(ManualJob, RendersExportsAndPicksThePreview) {
  const fs::path source = dir_ / "shot.png";
  ASSERT_TRUE(save_png(quadrants(600, 1000), PngColor::Rgba, source));
  auto result = render_manual_screenshot_job(input(source));
  ASSERT_TRUE(result) << result.error();
  ASSERT_EQ(result->entries.size(), 6u);
  const fs::path big = dir_ / "fastlane/screenshots/ios/en-US/iPhone 6.7\" Display-01.png";
  // Entry 1 is the second iOS row, whose export has the canvas's own 1290 x 2796 size, so the
  // checks below can compare exact colours.
  EXPECT_EQ(result->entries[1].path, big);
  ASSERT_TRUE(result->preview);
  // The preview is a URL, so the space and the inch sign of the file name appear as %20 and %22.
  EXPECT_NE(result->preview->find("iPhone%206.7%22%20Display-01.png"), std::string::npos);
  std::ifstream in(big, std::ios::binary);
  auto file = decode_image(std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {}));
  ASSERT_TRUE(file);
  EXPECT_EQ(file->at(10, 10), BLUE);  // the canvas at its own size
  EXPECT_EQ(file->at(194, 698), (Rgba{255, 0, 0, 255}));
  EXPECT_TRUE(has_pixel(*file, WHITE, 200, 320));
}

TEST_F(ManualJob, CaptionsOfTheLocaleReachTheExportedFileInTheirScript) {
  const fs::path source = dir_ / "shot.png";
  ASSERT_TRUE(save_png(quadrants(60, 100), PngColor::Rgba, source));
  ManualJobInput in = input(source);
  in.locale = "zh-Hans";
  in.title = "\u6B22\u8FCE\u4F7F\u7528";
  in.subtitle = "";
  auto result = render_manual_screenshot_job(in);
  ASSERT_TRUE(result) << result.error();
  std::ifstream file(dir_ / "fastlane/screenshots/ios/zh-Hans/iPhone 6.7\" Display-01.png",
                     std::ios::binary);
  auto png = decode_image(std::vector<std::uint8_t>(std::istreambuf_iterator<char>(file), {}));
  ASSERT_TRUE(png);
  const auto found = clusters(*png, BLUE);
  // Four characters that do not join give at least one patch each.
  EXPECT_GE(found.size(), 4u);
  EXPECT_EQ(boxes_in(found), 0u);
}

TEST_F(ManualJob, FailuresNameTheImage) {
  ManualJobInput missing = input(dir_ / "nope.png");
  missing.index = 3;
  auto read = render_manual_screenshot_job(missing);
  ASSERT_FALSE(read);
  EXPECT_EQ(read.error(), "Failed to read image 3: No such file or directory");

  // The temporary stream is closed at the end of the statement, so the text is in the file before
  // the job reads it.
  std::ofstream(dir_ / "notes.png") << "not an image";
  ManualJobInput text = input(dir_ / "notes.png");
  text.index = 2;
  auto decode = render_manual_screenshot_job(text);
  ASSERT_FALSE(decode);
  EXPECT_EQ(decode.error(), "Failed to decode image 2: The image format could not be determined");

  // A readable image takes the job past reading and decoding; the plain file named fastlane then
  // blocks the output folder.
  ASSERT_TRUE(save_png(Image(8, 8, WHITE), PngColor::Rgb, dir_ / "ok.png"));
  std::ofstream(dir_ / "fastlane") << "a file where a folder should be";
  auto resize = render_manual_screenshot_job(input(dir_ / "ok.png"));
  ASSERT_FALSE(resize);
  EXPECT_EQ(resize.error(),
            "Resize failed for [en-US] screen 1: Failed to create output dir: Not a directory");
}

}  // namespace
}  // namespace qf
