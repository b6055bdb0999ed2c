#pragma once
// Small encoded images of every supported format, made in memory by the tests.

#include <cstdint>
#include <string>
#include <vector>

#include "platform/image/image.h"

namespace qf::test_images {

// A w x h image whose pixels differ from each other (colour from position, alpha kept 255).
inline Image pattern(std::uint32_t w, std::uint32_t h) {
  Image im(w, h);
  for (std::uint32_t y = 0; y < h; ++y)
    for (std::uint32_t x = 0; x < w; ++x)
      im.set(x, y,
             {static_cast<std::uint8_t>(x * 37 + y * 11), static_cast<std::uint8_t>(y * 53),
              static_cast<std::uint8_t>((x ^ y) * 29), 255});
  return im;
}

std::vector<std::uint8_t> encode_jpeg(const Image& image, int quality);
std::vector<std::uint8_t> encode_webp_lossless(const Image& image);
std::vector<std::uint8_t> encode_bmp(const Image& image, int bits, bool top_down);
// Up to 255 distinct colours; pixels with alpha 0 become the transparent index.
std::vector<std::uint8_t> encode_gif(const Image& image, bool interlaced);

}  // namespace qf::test_images
