#pragma once
// The RGBA image record. Kept free of C++23 library types: the fuzzing build (clang) includes it.

#include <cstdint>
#include <vector>

namespace qf {

struct Rgba {
  std::uint8_t r = 0, g = 0, b = 0, a = 255;
  bool operator==(const Rgba&) const = default;
};

// Row-major, tightly packed, four bytes a pixel.
struct Image {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint8_t> pixels;

  Image() = default;
  Image(std::uint32_t w, std::uint32_t h, Rgba fill = {0, 0, 0, 0});

  Rgba at(std::uint32_t x, std::uint32_t y) const;
  void set(std::uint32_t x, std::uint32_t y, Rgba c);
  bool empty() const { return width == 0 || height == 0; }
};

// Decoders refuse images with more pixels than this before allocating them.
inline constexpr std::uint64_t MAX_IMAGE_PIXELS = 100'000'000;

}  // namespace qf
