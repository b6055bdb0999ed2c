#include "render/manual.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "render/caption_font.h"
#include "tests/support/temp_dir.h"

namespace qf {
namespace {

namespace fs = std::filesystem;

constexpr Rgba WHITE{255, 255, 255, 255};
constexpr Rgba BLACK{0, 0, 0, 255};
constexpr Rgba BLUE{59, 130, 246, 255};  // #3B82F6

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
  Font font_ = *Font::load(caption_font_bytes());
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
  EXPECT_EQ(canvas.at(1095, 698), (Rgba{0, 255, 0, 255}));
  EXPECT_EQ(canvas.at(194, 2645), (Rgba{0, 0, 255, 255}));
  EXPECT_EQ(canvas.at(1095, 2645), (Rgba{250, 250, 0, 255}));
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
  const Box title = ink(canvas, BLUE, 0, 340);
  EXPECT_EQ(title.left, 0);
  EXPECT_EQ(title.right, 1289);
}

TEST_F(ManualCanvas, TransparentScreenshotShowsTheBackground) {
  Image shot(100, 100, {255, 0, 0, 255});
  for (std::uint32_t y = 0; y < 100; ++y)
    for (std::uint32_t x = 50; x < 100; ++x) shot.set(x, y, {0, 0, 0, 0});
  const Image canvas = render_manual_canvas(font_, shot, "", "", BLUE);
  EXPECT_EQ(canvas.at(300, 1500), (Rgba{255, 0, 0, 255}));
  EXPECT_EQ(canvas.at(1000, 1500), BLUE);
}

TEST(CaptionTextColor, BlackOnlyAboveLuminance128) {
  struct Case {
    Rgba background, text;
  };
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

class ManualJob : public ::testing::Test {
 protected:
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
  EXPECT_EQ(result->entries[1].path, big);
  ASSERT_TRUE(result->preview);
  EXPECT_NE(result->preview->find("iPhone%206.7%22%20Display-01.png"), std::string::npos);
  std::ifstream in(big, std::ios::binary);
  auto file = decode_image(std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {}));
  ASSERT_TRUE(file);
  EXPECT_EQ(file->at(10, 10), BLUE);  // the canvas at its own size
  EXPECT_EQ(file->at(194, 698), (Rgba{255, 0, 0, 255}));
  EXPECT_TRUE(has_pixel(*file, WHITE, 200, 320));
}

TEST_F(ManualJob, FailuresNameTheImage) {
  ManualJobInput missing = input(dir_ / "nope.png");
  missing.index = 3;
  auto read = render_manual_screenshot_job(missing);
  ASSERT_FALSE(read);
  EXPECT_EQ(read.error(), "Failed to read image 3: No such file or directory");

  std::ofstream(dir_ / "notes.png") << "not an image";
  ManualJobInput text = input(dir_ / "notes.png");
  text.index = 2;
  auto decode = render_manual_screenshot_job(text);
  ASSERT_FALSE(decode);
  EXPECT_EQ(decode.error(), "Failed to decode image 2: The image format could not be determined");

  ASSERT_TRUE(save_png(Image(8, 8, WHITE), PngColor::Rgb, dir_ / "ok.png"));
  std::ofstream(dir_ / "fastlane") << "a file where a folder should be";
  auto resize = render_manual_screenshot_job(input(dir_ / "ok.png"));
  ASSERT_FALSE(resize);
  EXPECT_EQ(resize.error(),
            "Resize failed for [en-US] screen 1: Failed to create output dir: Not a directory");
}

}  // namespace
}  // namespace qf
