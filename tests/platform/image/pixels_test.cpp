/*
 * Checks the pixel operations against small hand-worked values, and the PNG writer by decoding
 * what it wrote. Flattening, overlaying and cropping need only pictures in memory. The file tests
 * share a fixture that gives each test a directory of its own and removes it afterwards.
 */
#include <gtest/gtest.h>

#include <unistd.h>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "platform/image/image.h"
#include "tests/platform/image/test_images.h"

namespace qf {
namespace {

namespace fs = std::filesystem;

// Truncation shows at alpha 200 and channel 10: 7.84 + 55 = 62.84 gives 62, where rounding would
// give 63. The result is opaque whatever alpha went in.
TEST(Flatten, PutsColoursOnWhiteWithTheSinglePrecisionFormula) {
  struct Case {
    std::uint8_t alpha, channel, expected;
  };
  // Expected values are c * a + (1 - a) * 255 in float, truncated.
  const Case cases[] = {
      {0, 0, 255}, {0, 77, 255}, {255, 77, 77},  {255, 0, 0},   {128, 100, 177},
      {1, 0, 254}, {3, 0, 252},  {64, 200, 241}, {200, 10, 62}, {254, 255, 255},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "alpha " << int{c.alpha} << " channel " << int{c.channel});
    Image im(1, 1, {c.channel, c.channel, c.channel, c.alpha});
    flatten_onto_white(im);
    EXPECT_EQ(im.at(0, 0), (Rgba{c.expected, c.expected, c.expected, 255}));
  }
}

TEST(Overlay, BlendsByAlphaAndClipsAtEveryEdge) {
  Image base(4, 3, {10, 20, 30, 255});
  Image top(3, 3, {200, 100, 0, 255});
  top.set(1, 1, {0, 0, 0, 0});          // leaves the base
  top.set(2, 1, {250, 250, 250, 128});  // half over the base
  // A pixel (x, y) of top lands on (x + 2, y - 1) of base, so the clear pixel (1, 1) falls on (3,
  // 0).
  overlay(base, top, 2, -1);            // only columns 0..1 and rows 1..2 of top land
  EXPECT_EQ(base.at(1, 0), (Rgba{10, 20, 30, 255}));
  EXPECT_EQ(base.at(2, 0), (Rgba{200, 100, 0, 255}));  // top row 1 col 0
  EXPECT_EQ(base.at(3, 0), (Rgba{10, 20, 30, 255}));   // top (1,1) is clear
  EXPECT_EQ(base.at(2, 1), (Rgba{200, 100, 0, 255}));
  EXPECT_EQ(base.at(3, 2), (Rgba{10, 20, 30, 255}));  // nothing of top below row 2
  // Red is 10 + (250 - 10) * 128 / 255 = 130.5, stored as 130.
  Image half(1, 1, {10, 20, 30, 255});
  overlay(half, Image(1, 1, {250, 250, 250, 128}), 0, 0);
  EXPECT_EQ(half.at(0, 0), (Rgba{130, 135, 140, 255}));
  // Over a fully clear base the colour must stay 250; mixing in the base's black by alpha alone
  // would darken it to about 125.
  Image clear(1, 1);
  overlay(clear, Image(1, 1, {250, 0, 0, 128}), 0, 0);
  EXPECT_EQ(clear.at(0, 0), (Rgba{250, 0, 0, 128}));
  overlay(base, top, -10, 50);  // wholly outside: nothing, no crash
}

// Columns 7 to 11 are asked for and 7 to 9 exist, rows 4 to 8 and only 4 and 5 exist, hence 3 x 2.
// A left edge equal to the width leaves nothing.
TEST(Crop, ClipsToTheImage) {
  const Image im = test_images::pattern(10, 6);
  const Image c = crop(im, 7, 4, 5, 5);
  ASSERT_EQ(c.width, 3u);
  ASSERT_EQ(c.height, 2u);
  EXPECT_EQ(c.at(0, 0), im.at(7, 4));
  EXPECT_EQ(c.at(2, 1), im.at(9, 5));
  EXPECT_TRUE(crop(im, 10, 0, 3, 3).empty());
}

class PngFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id and the test's name keep tests that run at the same time out of each other's
    // files.
    dir_ = fs::temp_directory_path() /
           ("qf_png_test_" + std::to_string(::getpid()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }
  fs::path dir_;
};

std::vector<std::uint8_t> read_all(const fs::path& p) {
  // Stream buffer iterators copy raw bytes without skipping whitespace. A file that cannot be
  // opened yields an empty vector, which the caller's size check catches.
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

TEST_F(PngFiles, RgbAndRgbaFilesRoundTrip) {
  Image im = test_images::pattern(21, 13);
  im.set(3, 3, {1, 2, 3, 40});
  for (PngColor color : {PngColor::Rgb, PngColor::Rgba}) {
    const fs::path path = dir_ / "out.png";
    // The path already exists, so save_png has to replace the old contents. The temporary stream
    // closes at the end of this statement, before the save starts.
    std::ofstream(path) << "old contents";
    ASSERT_TRUE(save_png(im, color, path));
    const auto bytes = read_all(path);
    // The header's depth and colour type follow 8 bytes of signature, 8 of chunk length and type,
    // and 8 of sizes, hence offsets 24 and 25.
    ASSERT_GT(bytes.size(), 26u);
    EXPECT_EQ(bytes[24], 8);                               // bit depth
    EXPECT_EQ(bytes[25], color == PngColor::Rgb ? 2 : 6);  // colour type
    auto back = decode_image(bytes);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->at(3, 3),
              (Rgba{1, 2, 3, color == PngColor::Rgb ? std::uint8_t{255} : std::uint8_t{40}}));
    EXPECT_EQ(back->at(20, 12), im.at(20, 12));
  }
}

// Large images are cut into strips compressed on their own threads; the file must not depend on
// the thread count and must decode (checksums included) to the same pixels.
TEST(EncodePng, StripsJoinIntoOneValidStream) {
  struct Case {
    std::uint32_t w, h;
  };
  for (const Case c : {Case{1, 1}, {1, 3000}, {700, 500}, {2048, 300}, {5, 7}}) {
    SCOPED_TRACE(::testing::Message() << c.w << "x" << c.h);
    Image im = test_images::pattern(c.w, c.h);
    // Row 0 gets alpha 0 with a visible colour, so the exact comparison below also demands that
    // the encoder keeps colour under clear pixels. The cast wraps: row 259 gets alpha 3.
    for (std::uint32_t y = 0; y < c.h; y += 7)
      im.set(0, y, {9, 8, 7, static_cast<std::uint8_t>(y)});
    for (PngColor color : {PngColor::Rgb, PngColor::Rgba}) {
      auto one = encode_png(im, color, 1);
      auto many = encode_png(im, color, 8);
      ASSERT_TRUE(one && many);
      EXPECT_TRUE(*one == *many);
      auto back = decode_image(*many);
      ASSERT_TRUE(back) << back.error();
      // RGB files carry no alpha, so the expected picture is the input made opaque, with its
      // colours unblended.
      Image want = im;
      if (color == PngColor::Rgb)
        for (std::size_t i = 3; i < want.pixels.size(); i += 4) want.pixels[i] = 255;
      EXPECT_TRUE(back->pixels == want.pixels);
    }
  }
  EXPECT_FALSE(encode_png(Image(), PngColor::Rgb));
}

// Flat areas and repeated rows must shrink a lot: the filters and the window across strips work.
TEST(EncodePng, CompressesRepetitiveContent) {
  Image im(1290, 2796, {59, 130, 246, 255});
  // Each row is the same and repeats every 3 pixels, or 9 bytes; raw RGB would take 1290 * 2796 *
  // 3 = 10,820,520 bytes.
  for (std::uint32_t y = 0; y < im.height; ++y)
    for (std::uint32_t x = 0; x < im.width; x += 3) im.set(x, y, {255, 255, 255, 255});
  auto png = encode_png(im, PngColor::Rgb);
  ASSERT_TRUE(png);
  EXPECT_LT(png->size(), 60'000u);  // of 10.8 MB raw
}

// A missing parent directory is reported, not created, and a directory in the file's place is an
// error of its own. The texts are the system's for these two cases.
TEST_F(PngFiles, SaveFailureGivesTheSystemsText) {
  auto missing = save_png(test_images::pattern(2, 2), PngColor::Rgb, dir_ / "no" / "such.png");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), "No such file or directory");
  fs::create_directories(dir_ / "taken.png");
  auto directory = save_png(test_images::pattern(2, 2), PngColor::Rgb, dir_ / "taken.png");
  ASSERT_FALSE(directory);
  EXPECT_EQ(directory.error(), "Is a directory");
}

}  // namespace
}  // namespace qf
