#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <optional>
#include <thread>

#include "platform/text/fallback.h"
#include "platform/text/text.h"

namespace qf {
namespace {

std::vector<std::uint8_t> font_file() {
  std::ifstream in(QF_TEST_FONT, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

class FontTest : public ::testing::Test {
 protected:
  std::vector<std::uint8_t> bytes_ = font_file();
  Font font_ = *Font::load(bytes_);
};

struct Box {
  std::int64_t left = INT64_MAX, top = INT64_MAX, right = -1, bottom = -1;  // inclusive
};

// The bounding box of every pixel that differs from the background.
std::optional<Box> ink(const Image& im, Rgba background) {
  Box b;
  for (std::uint32_t y = 0; y < im.height; ++y)
    for (std::uint32_t x = 0; x < im.width; ++x)
      if (im.at(x, y) != background) {
        b.left = std::min<std::int64_t>(b.left, x), b.right = std::max<std::int64_t>(b.right, x);
        b.top = std::min<std::int64_t>(b.top, y), b.bottom = std::max<std::int64_t>(b.bottom, y);
      }
  if (b.right < 0) return std::nullopt;
  return b;
}

TEST_F(FontTest, GlyphsStandOnTheBaselineOneAscentBelowTheTop) {
  // Roboto: ascender 1900, descender -500 units, so scale 120 puts the baseline 95 px down; the
  // capital H (1456 units high) reaches 72.8 px above it.
  const Rgba white{255, 255, 255, 255};
  Image im(400, 200, white);
  font_.draw_line(im, "H", 120, 50, 30, {0, 0, 0, 255});
  EXPECT_FLOAT_EQ(font_.ascent(120), 95.0f);
  auto box = ink(im, white);
  ASSERT_TRUE(box);
  EXPECT_EQ(box->bottom, 30 + 95 - 1);
  EXPECT_NEAR(box->top, 30 + 95 - 72.8, 1.0);
  EXPECT_GE(box->left, 50);
  EXPECT_LE(box->right, 50 + font_.line_width("H", 120));
}

TEST_F(FontTest, WidthIsAdvancesPlusKerningTruncated) {
  EXPECT_EQ(font_.line_width("", 120), 0);
  const auto w120 = font_.line_width("Hello World", 120);
  const auto w240 = font_.line_width("Hello World", 240);
  EXPECT_GT(w120, 400);
  EXPECT_NEAR(w240, 2 * w120, 1);
  // Pair kerning tucks the o under the T (by about 10 px at this scale).
  EXPECT_LT(font_.line_width("To", 120),
            font_.line_width("T", 120) + font_.line_width("o", 120) - 6);
  // Widths add up along the line apart from the truncation.
  EXPECT_NEAR(font_.line_width("HH", 60), 2 * font_.line_width("H", 60), 1);
}

TEST_F(FontTest, CoverageBlendsTheColourOverTheBackground) {
  const Rgba blue{20, 40, 200, 255};
  Image im(300, 160, blue);
  const Rgba orange{250, 140, 10, 255};
  font_.draw_line(im, "I", 120, 100, 10, orange);
  bool solid = false;
  for (std::uint32_t y = 0; y < im.height; ++y)
    for (std::uint32_t x = 0; x < im.width; ++x) {
      const Rgba c = im.at(x, y);
      solid |= c == orange;
      // Every pixel lies on the line between background and text colour.
      EXPECT_GE(c.r, blue.r);
      EXPECT_LE(c.b, blue.b);
      EXPECT_EQ(c.a, 255);
    }
  EXPECT_TRUE(solid);
}

TEST_F(FontTest, DrawsClippedAndSurvivesOddText) {
  const Rgba white{255, 255, 255, 255};
  Image im(100, 60, white);
  font_.draw_line(im, "Wide text far to the left", 60, -400, 0, {0, 0, 0, 255});
  font_.draw_line(im, "off the right", 60, 95, -20, {0, 0, 0, 255});
  font_.draw_line(im, "far away", 60, 100000, 100000, {0, 0, 0, 255});
  EXPECT_TRUE(ink(im, white));
  Image other(200, 100, white);
  font_.draw_line(other, std::string("bad \xC3\x28 \xFF bytes\n\ttabs"), 30, 0, 0, {0, 0, 0, 255});
  EXPECT_TRUE(ink(other, white));
  EXPECT_GT(font_.line_width(std::string("\xE2\x82"), 30), 0);  // a replacement glyph
}

TEST_F(FontTest, CharactersNoInstalledFontHasStillDrawTheFontsBox) {
  // Private-use characters: no installed font has them, so the fallback draws what the font
  // alone draws, its missing-glyph box, quickly and without a message.
  Font fallback = *Font::load(bytes_);
  fallback.use_fallback("en-US");
  const Rgba white{255, 255, 255, 255};
  for (const char* text : {"\uE000", "A\uE001\uE002 b", "\uF8FF\U000F0000"}) {
    SCOPED_TRACE(text);
    Image alone(600, 160, white), with_fallback(600, 160, white);
    font_.draw_line(alone, text, 120, 10, 10, {0, 0, 0, 255});
    fallback.draw_line(with_fallback, text, 120, 10, 10, {0, 0, 0, 255});
    EXPECT_TRUE(ink(alone, white));
    EXPECT_EQ(with_fallback.pixels, alone.pixels);
    EXPECT_EQ(fallback.line_width(text, 120), font_.line_width(text, 120));
  }
}

TEST_F(FontTest, DevanagariConjunctsAreShapedAsOne) {
  // Ka, virama, ssa make the conjunct ksha, narrower than the ka with its virama shown beside ssa.
  Font font = *Font::load(bytes_);
  font.use_fallback("hi");
  const auto joined = font.line_width("\u0915\u094D\u0937", 120);
  const auto apart = font.line_width("\u0915\u094D", 120) + font.line_width("\u0937", 120);
  EXPECT_GT(joined, 0);
  EXPECT_LT(joined, apart * 9 / 10);
}

TEST_F(FontTest, FallbackFontsServeManyThreadsAtOnce) {
  // Each thread has its own Font (and faces); only the font look-ups and file bytes are shared.
  const std::string line = "Caf\u00E9 \u4E2D\u6587 \u0645\u062D\u0645\u062F \u0928\u092E\u0915";
  const auto draw = [&] {
    Font font = *Font::load(bytes_);
    font.use_fallback("zh-Hans");
    Image im(900, 140, {255, 255, 255, 255});
    font.draw_line(im, line, 100, 0, 10, {0, 0, 0, 255});
    return im.pixels;
  };
  std::vector<std::vector<std::uint8_t>> results(6);
  std::vector<std::thread> threads;
  for (auto& r : results) threads.emplace_back([&r, &draw] { r = draw(); });
  for (auto& t : threads) t.join();
  const auto alone = draw();
  for (const auto& r : results) EXPECT_EQ(r, alone);
}

TEST(FallbackLanguage, TheLocaleNamesRegionalFormsOnlyForItsOwnScript) {
  struct Case {
    const char* locale;
    const char* script;
    const char* language;
  };
  for (const Case& c : {Case{"zh-Hans", "Hani", "zh-cn"},
                        {"zh-Hant", "Hani", "zh-tw"},
                        {"ja", "Hani", "ja-jp"},
                        {"ar-SA", "Arab", "ar-sa"},
                        {"ur", "Arab", "ur-pk"},
                        {"hi", "Deva", "hi-in"},
                        {"en-US", "Hani", ""},
                        {"ar-SA", "Deva", ""},
                        {"", "Arab", ""},
                        {"hi", "", ""}}) {
    SCOPED_TRACE(::testing::Message() << c.locale << " " << c.script);
    EXPECT_EQ(fallback_language(c.locale, c.script), c.language);
  }
}

TEST(Font, RefusesBytesThatAreNoFont) {
  const std::vector<std::uint8_t> junk(1000, 0x42);
  auto font = Font::load(junk);
  ASSERT_FALSE(font);
  EXPECT_NE(font.error().find("the font cannot be parsed"), std::string::npos) << font.error();
}

}  // namespace
}  // namespace qf
