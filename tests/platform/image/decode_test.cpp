/*
 * Encodes small generated pictures in memory, in each format under test, and checks that
 * decode_image gives back the same size and pixels. The second half takes the same encoders'
 * output, overwrites header bytes or cuts the data short, and expects an error text that names the
 * decoder. The helpers take a picture or byte vector by value and return the changed copy, so they
 * chain inside the case tables. Both tables run through a loop whose ASSERT lines end the whole
 * test at the first unusable result.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <functional>

#include <zlib.h>

#include "platform/image/image.h"
#include "tests/platform/image/test_images.h"

namespace qf {
namespace {

using test_images::pattern;
using Bytes = std::vector<std::uint8_t>;

// A smooth picture: JPEG keeps it within a few levels.
Image gradient(std::uint32_t w, std::uint32_t h) {
  // Red grows with x and green with y, both staying below 255: at w = 64 the last column is 63 *
  // 255 / 64 = 251.
  Image im(w, h);
  for (std::uint32_t y = 0; y < h; ++y)
    for (std::uint32_t x = 0; x < w; ++x)
      im.set(x, y,
             {static_cast<std::uint8_t>(x * 255 / w), static_cast<std::uint8_t>(y * 255 / h), 128,
              255});
  return im;
}

// Clears whole pixels, colour included, on every third row, starting at column 0 or 1 by the row's
// parity. Because the colour becomes 0 too, a format without alpha shows these pixels as opaque
// black.
Image with_holes(Image im) {
  for (std::uint32_t y = 0; y < im.height; y += 3)
    for (std::uint32_t x = y % 2; x < im.width; x += 4) im.set(x, y, {0, 0, 0, 0});
  return im;
}

// Up to 255 distinct opaque colours and a few transparent pixels, for GIF.
Image palette_picture(std::uint32_t w, std::uint32_t h) {
  // The three remainders allow at most 5 * 7 * 3 = 105 colours, which stays under the limit where
  // encode_gif throws.
  Image im(w, h);
  for (std::uint32_t y = 0; y < h; ++y)
    for (std::uint32_t x = 0; x < w; ++x)
      im.set(x, y,
             {static_cast<std::uint8_t>((x % 5) * 50), static_cast<std::uint8_t>((y % 7) * 40),
              static_cast<std::uint8_t>(((x + y) % 3) * 100), 255});
  return with_holes(im);
}

// The result is dereferenced unchecked, so pass only a picture that encode_png accepts; an empty
// one is refused.
Bytes png_of(const Image& im, PngColor color = PngColor::Rgba) {
  return *encode_png(im, color);
}

// The colour of a fully transparent pixel is not kept by every encoder (WebP drops it).
int max_difference(const Image& a, const Image& b) {
  int worst = 0;
  // When both pixels are clear the channel loop starts at 3 and compares alpha alone; if just one
  // is clear, all four channels count. The loop runs over a's size, so both pictures must have
  // equal dimensions.
  for (std::size_t i = 0; i < a.pixels.size(); i += 4) {
    const bool clear = a.pixels[i + 3] == 0 && b.pixels[i + 3] == 0;
    for (std::size_t c = clear ? 3 : 0; c < 4; ++c)
      worst = std::max(worst, std::abs(int{a.pixels[i + c]} - int{b.pixels[i + c]}));
  }
  return worst;
}

// Sets alpha to 255 and leaves the colours unblended, which is what a picture looks like after a
// trip through a format that drops alpha.
Image opaque(Image im) {
  for (std::size_t i = 3; i < im.pixels.size(); i += 4) im.pixels[i] = 255;
  return im;
}

TEST(DecodeImage, EveryFormatDecodesToItsPixels) {
  const Image noisy = with_holes(pattern(37, 23));
  const Image smooth = gradient(64, 48);
  const Image indexed = palette_picture(30, 21);
  struct Case {
    const char* name;
    Bytes bytes;
    Image expected;
    int tolerance;
  };
  // Only JPEG is lossy and gets a tolerance. The width of 37 makes a 24-bit BMP row 111 bytes
  // long, so the decoder must also skip one byte of padding.
  const Case cases[] = {
      {"PNG RGBA", png_of(noisy), noisy, 0},
      {"PNG RGB", png_of(noisy, PngColor::Rgb), opaque(noisy), 0},
      {"JPEG", test_images::encode_jpeg(smooth, 95), smooth, 8},
      {"WebP lossless", test_images::encode_webp_lossless(noisy), noisy, 0},
      {"GIF", test_images::encode_gif(indexed, false), indexed, 0},
      {"GIF interlaced", test_images::encode_gif(indexed, true), indexed, 0},
      {"BMP 24-bit bottom-up", test_images::encode_bmp(noisy, 24, false), opaque(noisy), 0},
      {"BMP 32-bit top-down with alpha", test_images::encode_bmp(noisy, 32, true), noisy, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto decoded = decode_image(c.bytes);
    ASSERT_TRUE(decoded) << decoded.error();
    // The sizes are asserted before the pixels because max_difference indexes both buffers with
    // one range.
    ASSERT_EQ(decoded->width, c.expected.width);
    ASSERT_EQ(decoded->height, c.expected.height);
    EXPECT_LE(max_difference(*decoded, c.expected), c.tolerance);
  }
}

// Pixel (0, 0) is one of the holes, while row 1 is no multiple of 3, so (1, 1) keeps its opaque
// colour.
TEST(DecodeImage, GifTransparentIndexGivesClearPixels) {
  const Image indexed = palette_picture(8, 8);
  auto decoded = decode_image(test_images::encode_gif(indexed, false));
  ASSERT_TRUE(decoded);
  EXPECT_EQ(decoded->at(0, 0), (Rgba{0, 0, 0, 0}));
  EXPECT_EQ(decoded->at(1, 1).a, 255);
}

// ---- hostile input ------------------------------------------------------------------------------

void set_be32(Bytes& b, std::size_t at, std::uint32_t v) {
  // Highest byte first: 100000 is 0x000186A0 and is stored as 00 01 86 A0.
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<std::uint8_t>(v >> (24 - 8 * i));
}

// A valid PNG whose header claims w x h (with a correct checksum).
Bytes png_claiming(std::uint32_t w, std::uint32_t h) {
  Bytes b = png_of(pattern(4, 4));
  // An 8-byte signature, a 4-byte length and the 4-byte chunk type put the width at 16 and the
  // height at 20. The checksum covers 17 bytes from offset 12 and sits right after them at 29, so
  // it has to be computed after both sizes are written. With a stale one the decoder could reject
  // the checksum instead of the size.
  set_be32(b, 16, w);
  set_be32(b, 20, h);
  set_be32(b, 29, static_cast<std::uint32_t>(crc32(0, &b[12], 17)));  // over "IHDR" and its data
  return b;
}

// A baseline JPEG whose frame header claims w x h.
Bytes jpeg_claiming(std::uint16_t w, std::uint16_t h) {
  Bytes b = test_images::encode_jpeg(gradient(16, 16), 90);
  // Looks for the FF C0 marker after the two-byte start marker. Behind it come a 2-byte length and
  // a precision byte, then the height at +5 and the width at +7, both high byte first.
  for (std::size_t i = 2; i + 8 < b.size(); ++i)
    if (b[i] == 0xFF && b[i + 1] == 0xC0) {
      b[i + 5] = h >> 8, b[i + 6] = h & 0xFF, b[i + 7] = w >> 8, b[i + 8] = w & 0xFF;
      break;
    }
  return b;
}

// Changes only the logical screen size at offsets 6 to 9, low byte first; the image descriptor
// further on still says 4 x 4.
Bytes gif_claiming(std::uint16_t w, std::uint16_t h) {
  Bytes b = test_images::encode_gif(palette_picture(4, 4), false);
  b[6] = w & 0xFF, b[7] = w >> 8, b[8] = h & 0xFF, b[9] = h >> 8;
  return b;
}

// Lossless WebP's header holds 14-bit sizes; all ones means 16384 x 16384.
Bytes webp_claiming_largest() {
  Bytes b = test_images::encode_webp_lossless(pattern(4, 4));
  // Two 14-bit fields fill 28 bits: three full bytes and the low half of byte 24. The OR keeps
  // that byte's upper four bits, which are not part of the size. Each field stores the size minus
  // one, so 16383 means 16384.
  b[21] = 0xFF, b[22] = 0xFF, b[23] = 0xFF, b[24] |= 0x0F;
  return b;
}

// Width is at offset 18 and height at 22, low byte first: 20000 is 0x4E20 and is stored as 20 4E
// 00 00.
Bytes bmp_claiming(std::uint32_t w, std::uint32_t h) {
  Bytes b = test_images::encode_bmp(pattern(4, 4), 24, false);
  for (int i = 0; i < 4; ++i) b[18 + i] = (w >> (8 * i)) & 0xFF, b[22 + i] = (h >> (8 * i)) & 0xFF;
  return b;
}

// Keeps the front, so the format is still recognised and the failure comes from the decoder of
// that format.
Bytes first_half(Bytes b) {
  b.resize(b.size() / 2);
  return b;
}

// Replaces one byte, which must lie inside the data. In the table below, PNG offset 20 is the top
// byte of the height, covered by the checksum left as it was, and BMP offset 28 is the bits per
// pixel.
Bytes with(Bytes b, std::size_t at, std::uint8_t value) {
  b[at] = value;
  return b;
}

TEST(DecodeImage, HostileInputEndsInTheDecodersMessage) {
  const Image big = gradient(300, 200);
  struct Case {
    const char* name;
    Bytes bytes;
    const char* message;  // the error text starts with this...
    const char* detail;   // ...and contains this
  };
  const std::string text = "<html>404 Not Found</html>";
  const Case cases[] = {
      {"not an image", Bytes(text.begin(), text.end()), "The image format could not be determined",
       ""},
      {"no bytes", Bytes{}, "The image format could not be determined", ""},
      {"truncated PNG", first_half(png_of(pattern(300, 200))), "PNG decoding error: ", ""},
      {"PNG with a broken checksum", with(png_of(pattern(8, 8)), 20, 9),
       "PNG decoding error: ", ""},
      {"PNG claiming 100000 x 100000", png_claiming(100000, 100000),
       "PNG decoding error: ", "too large (100000 x 100000 pixels"},
      {"PNG claiming 0 x 5", png_claiming(0, 5), "PNG decoding error: ", ""},
      {"truncated JPEG", first_half(test_images::encode_jpeg(big, 90)),
       "JPEG decoding error: ", "Premature end of JPEG file"},
      {"JPEG claiming 65000 x 65000", jpeg_claiming(65000, 65000),
       "JPEG decoding error: ", "too large"},
      {"truncated WebP", first_half(test_images::encode_webp_lossless(pattern(300, 200))),
       "WebP decoding error: ", ""},
      {"WebP claiming 16384 x 16384", webp_claiming_largest(),
       "WebP decoding error: ", "too large"},
      {"truncated GIF", first_half(test_images::encode_gif(palette_picture(300, 200), false)),
       "GIF decoding error: ", ""},
      {"GIF claiming 65535 x 65535", gif_claiming(65535, 65535),
       "GIF decoding error: ", "too large"},
      {"truncated BMP", first_half(test_images::encode_bmp(pattern(300, 200), 24, false)),
       "BMP decoding error: ", "truncated"},
      {"BMP claiming 20000 x 20000", bmp_claiming(20000, 20000),
       "BMP decoding error: ", "too large"},
      {"8-bit BMP", with(test_images::encode_bmp(pattern(4, 4), 24, false), 28, 8),
       "BMP decoding error: ", "only uncompressed 24- and 32-bit"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto decoded = decode_image(c.bytes);
    ASSERT_FALSE(decoded);
    // With a start position of 0, rfind can match only at the very beginning, which makes this a
    // prefix test.
    EXPECT_EQ(decoded.error().rfind(c.message, 0), 0u) << decoded.error();
    EXPECT_NE(decoded.error().find(c.detail), std::string::npos) << decoded.error();
  }
}

}  // namespace
}  // namespace qf
