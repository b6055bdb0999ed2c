/*
 * Compares resize_lanczos3 with stored reference pixels, and then with itself where two ways of
 * asking must agree. The reference tests allow small rounding differences; the tests on flat
 * colour, windows and thread counts demand identical pixels. Inputs are either written out or
 * drawn from a seeded generator, so each run sees the same data.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <random>

#include "platform/image/image.h"
#include "tests/platform/image/test_images.h"

namespace qf {
namespace {

// Pixels come row by row: index 7 at width 5 is column 2 of row 1. px must hold at least w * h
// entries, as the loop does not check.
Image from_pixels(std::uint32_t w, std::uint32_t h, const std::vector<Rgba>& px) {
  Image im(w, h);
  for (std::uint32_t i = 0; i < w * h; ++i) im.set(i % w, i / w, px[i]);
  return im;
}

// The standard fixes the mt19937 sequence, so a seed gives the same picture on any platform. The
// cast keeps the low 8 bits of each draw. Without with_alpha the alpha bytes are overwritten
// afterwards, so colours for one seed are equal in both modes.
Image noise(std::uint32_t w, std::uint32_t h, unsigned seed, bool with_alpha = false) {
  std::mt19937 rng(seed);
  Image im(w, h);
  for (auto& b : im.pixels) b = static_cast<std::uint8_t>(rng());
  if (!with_alpha)
    for (std::size_t i = 3; i < im.pixels.size(); i += 4) im.pixels[i] = 255;
  return im;
}

// A size mismatch returns from this helper only, and the calling test goes on. The tolerance
// applies to the worst of the four channels of each pixel, not to an average.
void expect_near(const Image& got, const Image& want, int tolerance) {
  ASSERT_EQ(got.width, want.width);
  ASSERT_EQ(got.height, want.height);
  for (std::uint32_t y = 0; y < want.height; ++y)
    for (std::uint32_t x = 0; x < want.width; ++x) {
      const Rgba g = got.at(x, y), w = want.at(x, y);
      // The 8-bit channels are promoted to int before subtracting, so a negative difference
      // reaches abs intact.
      const int d = std::max(
          {std::abs(g.r - w.r), std::abs(g.g - w.g), std::abs(g.b - w.b), std::abs(g.a - w.a)});
      EXPECT_LE(d, tolerance) << "at " << x << "," << y;
    }
}

// Reference results of Pillow's LANCZOS filter on the same inputs; Pillow rounds to 8 bits
// between its two passes, so one level of difference is allowed.
TEST(ResizeLanczos3, MatchesTheStandardFilter) {
  // Red rises evenly and green falls evenly, while blue wraps: 6 * 6 * 7 = 252 is followed by 343
  // % 256 = 87. That gives the filter both a smooth ramp and a hard edge.
  std::vector<Rgba> row;
  for (int i = 0; i < 9; ++i)
    row.push_back({static_cast<std::uint8_t>(i * 30 % 256),
                   static_cast<std::uint8_t>((255 - i * 20) % 256),
                   static_cast<std::uint8_t>((i * i * 7) % 256), 255});
  const Image line = from_pixels(9, 1, row);
  // From 9 to 4 pixels the filter has to widen with the scale of 2.25; the call to 13 pixels below
  // covers enlarging.
  expect_near(
      resize_lanczos3(line, 4, 1),
      from_pixels(
          4, 1,
          {{19, 242, 3, 255}, {84, 199, 56, 255}, {156, 151, 184, 255}, {221, 108, 161, 255}}),
      1);
  expect_near(resize_lanczos3(line, 13, 1),
              from_pixels(13, 1,
                          {{0, 255, 0, 255},
                           {12, 247, 2, 255},
                           {38, 229, 10, 255},
                           {58, 216, 26, 255},
                           {79, 202, 48, 255},
                           {99, 189, 76, 255},
                           {120, 175, 112, 255},
                           {141, 161, 147, 255},
                           {161, 148, 226, 255},
                           {182, 134, 244, 255},
                           {202, 121, 110, 255},
                           {228, 103, 121, 255},
                           {242, 94, 205, 255}}),
              1);
  // Going from 5 x 7 to 3 x 11 shrinks across and enlarges down within one call, so mixing up the
  // two scales would show.
  const Image block = from_pixels(
      5, 7, {{165, 77, 202, 255}, {24, 37, 48, 255},    {187, 29, 109, 255},  {19, 44, 222, 255},
             {214, 35, 123, 255}, {46, 217, 30, 255},   {63, 114, 31, 255},   {203, 25, 113, 255},
             {23, 68, 148, 255},  {214, 73, 60, 255},   {157, 92, 52, 255},   {96, 190, 49, 255},
             {32, 30, 105, 255},  {254, 218, 160, 255}, {238, 232, 185, 255}, {153, 127, 92, 255},
             {124, 41, 153, 255}, {253, 175, 229, 255}, {147, 37, 60, 255},   {214, 84, 175, 255},
             {77, 250, 215, 255}, {20, 39, 160, 255},   {174, 179, 254, 255}, {233, 35, 47, 255},
             {138, 242, 33, 255}, {31, 158, 228, 255},  {145, 197, 177, 255}, {11, 236, 181, 255},
             {86, 59, 252, 255},  {30, 111, 147, 255},  {66, 126, 203, 255},  {200, 254, 41, 255},
             {85, 229, 205, 255}, {142, 70, 220, 255},  {142, 212, 183, 255}});
  expect_near(
      resize_lanczos3(block, 3, 11),
      from_pixels(
          3, 11,
          {{118, 47, 139, 255},  {91, 33, 117, 255},   {140, 42, 186, 255},  {84, 110, 86, 255},
           {113, 31, 115, 255},  {122, 34, 138, 255},  {58, 183, 16, 255},   {122, 50, 107, 255},
           {142, 86, 104, 255},  {99, 157, 26, 255},   {85, 94, 97, 255},    {233, 213, 161, 255},
           {148, 103, 71, 255},  {122, 118, 125, 255}, {244, 180, 183, 255}, {141, 93, 124, 255},
           {198, 109, 174, 255}, {188, 66, 122, 255},  {71, 138, 177, 255},  {194, 85, 188, 255},
           {201, 123, 39, 255},  {34, 179, 210, 255},  {124, 111, 193, 255}, {153, 153, 62, 255},
           {72, 182, 207, 255},  {67, 183, 201, 255},  {51, 84, 182, 255},   {112, 187, 155, 255},
           {97, 206, 179, 255},  {88, 108, 221, 255},  {127, 191, 118, 255}, {139, 198, 161, 255},
           {150, 149, 208, 255}}),
      1);
}

// Transparent pixels lend no colour: filtering is done on premultiplied values (Pillow's own
// premultiplication is 8-bit, so the comparison is on premultiplied colour with some slack).
TEST(ResizeLanczos3, FiltersPremultipliedByAlpha) {
  // The outer pixels are clear but carry strong colours, which would show in the result if they
  // were weighted like opaque ones.
  const Image strip = from_pixels(6, 1,
                                  {{255, 0, 0, 0},
                                   {0, 0, 255, 255},
                                   {0, 255, 0, 128},
                                   {200, 100, 50, 64},
                                   {10, 20, 30, 255},
                                   {255, 255, 255, 0}});
  const Image want = from_pixels(3, 1, {{0, 32, 242, 125}, {39, 117, 73, 150}, {27, 9, 15, 112}});
  const Image got = resize_lanczos3(strip, 3, 1);
  for (std::uint32_t x = 0; x < 3; ++x) {
    SCOPED_TRACE(x);
    const Rgba g = got.at(x, 0), w = want.at(x, 0);
    // Alpha is compared directly, colour only after multiplying by alpha. At alpha 112 one
    // premultiplied level is 255 / 112 = 2.3 levels of plain colour, so comparing plain colours
    // would magnify harmless rounding.
    EXPECT_NEAR(g.a, w.a, 1);
    EXPECT_NEAR(g.r * g.a / 255.0, w.r * w.a / 255.0, 2.0);
    EXPECT_NEAR(g.g * g.a / 255.0, w.g * w.a / 255.0, 2.0);
    EXPECT_NEAR(g.b * g.a / 255.0, w.b * w.a / 255.0, 2.0);
  }
  // A clear red pixel beside opaque blue leaves no red in the blue.
  Image pair = from_pixels(2, 1, {{255, 0, 0, 0}, {0, 0, 255, 255}});
  const Image wide = resize_lanczos3(pair, 7, 5);
  for (std::uint32_t x = 0; x < 7; ++x)
    if (wide.at(x, 2).a > 0) {
      EXPECT_EQ(wide.at(x, 2).r, 0) << x;
    }
}

TEST(ResizeLanczos3, GivesExactlyTheAskedSizeAndKeepsFlatColour) {
  const Rgba teal{0, 128, 128, 255};
  struct Case {
    std::uint32_t w, h, to_w, to_h;
  };
  // The sizes cover a single source pixel, shrinking a long side to 1 or 2, one axis growing while
  // the other shrinks, and no change at all. Flat colour survives exactly only if the weights of
  // each output pixel add up to one.
  for (const Case c : {Case{1, 1, 5, 3},
                       {1000, 1, 1, 1},
                       {3, 700, 1, 2},
                       {640, 480, 641, 479},
                       {50, 50, 50, 50}}) {
    SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << " -> " << c.to_w << "x" << c.to_h);
    const Image out = resize_lanczos3(Image(c.w, c.h, teal), c.to_w, c.to_h);
    ASSERT_EQ(out.width, c.to_w);
    ASSERT_EQ(out.height, c.to_h);
    // At the corners the filter reaches past the picture's edge, where weights are missing on one
    // side; the centre stands for the ordinary case.
    EXPECT_EQ(out.at(0, 0), teal);
    EXPECT_EQ(out.at(c.to_w - 1, c.to_h - 1), teal);
    EXPECT_EQ(out.at(c.to_w / 2, c.to_h / 2), teal);
  }
  // At equal size the sample points coincide, and the Lanczos kernel is 1 at its centre and 0 at
  // other whole distances, so noise must come back unchanged.
  const Image same = noise(40, 30, 3);
  expect_near(resize_lanczos3(same, 40, 30), same, 0);
}

TEST(ResizeLanczos3, WindowIsTheCropOfTheFullResult) {
  const Image src = noise(300, 500, 11, true);
  struct Case {
    std::uint32_t full_w, full_h, left, top, w, h;
  };
  // The last window runs past the result: 80 + 40 exceeds 90 and 140 + 40 exceeds 150. crop cuts
  // it to 10 x 10, so the window function has to clip in the same way.
  for (const Case c : {Case{476, 793, 3, 0, 470, 793},
                       {120, 260, 0, 40, 120, 100},
                       {300, 700, 10, 200, 50, 300},
                       {90, 150, 80, 140, 40, 40}}) {
    SCOPED_TRACE(testing::Message()
                 << c.full_w << "x" << c.full_h << " at " << c.left << "," << c.top);
    const Image full = resize_lanczos3(src, c.full_w, c.full_h);
    const Image window = resize_lanczos3_window(src, c.full_w, c.full_h, c.left, c.top, c.w, c.h);
    // Zero tolerance means a window must sample at the positions of the full picture, not at
    // positions counted from its own corner.
    expect_near(window, crop(full, c.left, c.top, c.w, c.h), 0);
  }
}

TEST(ResizeLanczos3, ThreadCountDoesNotChangeTheResult) {
  const Image src = noise(700, 900, 5, true);
  const Image one = resize_lanczos3(src, 1001, 613, 1);
  // The one-thread result is the reference, and a count of 0 must match it as well. The 613 rows
  // divide evenly by neither 2 nor 7.
  for (unsigned threads : {2u, 7u, 0u})
    expect_near(resize_lanczos3(src, 1001, 613, threads), one, 0);
}

}  // namespace
}  // namespace qf
