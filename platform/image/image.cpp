/*
 * Decodes images by handing the bytes to decode_image_into, and edits decoded RGBA pixels in
 * memory. flatten_onto_white and overlay change their image in place, while crop returns a new
 * one. All three index the row-major buffer directly, so pixels must hold width * height * 4
 * bytes.
 */
#include "platform/image/image.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "platform/image/decoders.h"

namespace qf {

std::expected<Image, std::string> decode_image(std::span<const std::uint8_t> bytes) {
  Image image;
  std::string error;
  if (!decode_image_into(bytes, image, error)) return std::unexpected(std::move(error));
  return image;
}

void flatten_onto_white(Image& image) {
  // Every (alpha, channel) pair has one result: a table keeps the single-precision formula exact
  // and costs one look-up a channel.
  static const auto table = [] {
    std::array<std::uint8_t, 256 * 256> t{};
    for (int alpha = 0; alpha < 256; ++alpha) {
      const float a = static_cast<float>(alpha) / 255.0f;
      for (int c = 0; c < 256; ++c) {
        const float v = static_cast<float>(c) * a + (1.0f - a) * 255.0f;
        // The cast truncates where blend_pixel rounds: channel 201 at alpha 128 gives about 227.9
        // and is stored as 227, while blending it over opaque white gives 228.
        t[alpha * 256 + c] = static_cast<std::uint8_t>(std::clamp(v, 0.0f, 255.0f));
      }
    }
    return t;
  }();
  std::uint8_t* p = image.pixels.data();
  for (std::size_t i = 0, n = image.pixels.size(); i < n; i += 4) {
    const std::uint8_t* row = &table[std::size_t{p[i + 3]} * 256];
    p[i] = row[p[i]];
    p[i + 1] = row[p[i + 1]];
    p[i + 2] = row[p[i + 2]];
    p[i + 3] = 255;
  }
}

namespace {

// Source-over for straight (not premultiplied) alpha.
void blend_pixel(std::uint8_t* dst, const std::uint8_t* src) {
  const float as = src[3] / 255.0f;
  const float ad = dst[3] / 255.0f;
  const float ao = as + ad * (1.0f - as);
  if (ao <= 0.0f) {
    std::memset(dst, 0, 4);
    return;
  }
  for (int c = 0; c < 3; ++c) {
    // The sum is weighted by alpha, so dividing by ao makes the colour straight again; the early
    // return above keeps ao from being zero here.
    const float v = (src[c] * as + dst[c] * ad * (1.0f - as)) / ao;
    dst[c] = static_cast<std::uint8_t>(std::clamp(v + 0.5f, 0.0f, 255.0f));
  }
  dst[3] = static_cast<std::uint8_t>(std::clamp(ao * 255.0f + 0.5f, 0.0f, 255.0f));
}

}  // namespace

void overlay(Image& base, const Image& top, std::int64_t x, std::int64_t y) {
  // Signed 64-bit bounds let the corner lie left of or above the base. With x = -5 and a top 20
  // wide, x0 is 0, x1 is at most 15 and reading starts at column 5 of top.
  const std::int64_t x0 = std::max<std::int64_t>(x, 0), y0 = std::max<std::int64_t>(y, 0);
  const std::int64_t x1 = std::min<std::int64_t>(x + top.width, base.width);
  const std::int64_t y1 = std::min<std::int64_t>(y + top.height, base.height);
  for (std::int64_t by = y0; by < y1; ++by) {
    std::uint8_t* dst = &base.pixels[(by * base.width + x0) * 4];
    const std::uint8_t* src = &top.pixels[((by - y) * top.width + (x0 - x)) * 4];
    for (std::int64_t bx = x0; bx < x1; ++bx, dst += 4, src += 4) {
      if (src[3] == 255)
        std::memcpy(dst, src, 4);
      else if (src[3] != 0)
        blend_pixel(dst, src);
    }
  }
}

Image crop(const Image& image, std::uint32_t x, std::uint32_t y, std::uint32_t width,
           std::uint32_t height) {
  // Comparing first keeps the unsigned subtraction from wrapping: x = 90 and width = 20 on a
  // 100-wide image leave 10 columns.
  const std::uint32_t w = x < image.width ? std::min(width, image.width - x) : 0;
  const std::uint32_t h = y < image.height ? std::min(height, image.height - y) : 0;
  Image out(w, h);
  if (w == 0) return out;  // nothing to copy, and no pixel to take an address of
  for (std::uint32_t row = 0; row < h; ++row)
    std::memcpy(out.pixels.data() + std::size_t{row} * w * 4,
                image.pixels.data() + (std::size_t{y + row} * image.width + x) * 4,
                std::size_t{w} * 4);
  return out;
}

}  // namespace qf
