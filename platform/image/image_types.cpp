/*
 * Allocates and fills the RGBA buffer and gives access to single pixels by coordinates.
 */
#include "platform/image/image_types.h"

#include <cstddef>

namespace qf {

Image::Image(std::uint32_t w, std::uint32_t h, Rgba fill)
    : width(w), height(h), pixels(std::size_t{w} * h * 4) {
  if (fill == Rgba{0, 0, 0, 0}) return;  // already zeroed
  const std::uint8_t px[4] = {fill.r, fill.g, fill.b, fill.a};
  for (std::size_t i = 0; i < pixels.size(); i += 4)
    for (int c = 0; c < 4; ++c) pixels[i + c] = px[c];
}

// Requires x < width and y < height, since the vector index is not checked; widening y first keeps
// the offset out of 32-bit arithmetic.
Rgba Image::at(std::uint32_t x, std::uint32_t y) const {
  const std::uint8_t* p = &pixels[(std::size_t{y} * width + x) * 4];
  return {p[0], p[1], p[2], p[3]};
}

void Image::set(std::uint32_t x, std::uint32_t y, Rgba c) {
  std::uint8_t* p = &pixels[(std::size_t{y} * width + x) * 4];
  p[0] = c.r;
  p[1] = c.g;
  p[2] = c.b;
  p[3] = c.a;
}

}  // namespace qf
