#pragma once
// 8-bit RGBA images and the decoders, encoder and pixel operations the screenshots need.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "platform/image/image_types.h"

namespace qf {

// Decodes PNG, JPEG, WebP, GIF (first frame) or BMP, found from the bytes, to RGBA. The error
// text is the decoder's own. Images above MAX_IMAGE_PIXELS are refused before any large allocation.
std::expected<Image, std::string> decode_image(std::span<const std::uint8_t> bytes);

enum class PngColor { Rgb, Rgba };
// Encodes as an 8-bit PNG; Rgb drops the alpha channel (flatten first where it matters). Large
// images are compressed on several threads (0: one per core).
std::expected<std::vector<std::uint8_t>, std::string> encode_png(const Image& image, PngColor color,
                                                                 unsigned threads = 0);
// Encodes and writes, replacing any file of that name.
std::expected<void, std::string> save_png(const Image& image, PngColor color,
                                          const std::filesystem::path& path, unsigned threads = 0);

// Lanczos3 resampling to exactly width x height (separable, support widened when shrinking),
// spread over several threads (0: one per core). Colours are filtered premultiplied by alpha, so
// transparent pixels lend no colour to their neighbours.
Image resize_lanczos3(const Image& image, std::uint32_t width, std::uint32_t height,
                      unsigned threads = 0);

// The width x height window at (left, top) of the image resized to full_width x full_height: the
// pixels of cropping resize_lanczos3's result, without computing the rest. Clipped to the full
// size.
Image resize_lanczos3_window(const Image& image, std::uint32_t full_width,
                             std::uint32_t full_height, std::uint32_t left, std::uint32_t top,
                             std::uint32_t width, std::uint32_t height, unsigned threads = 0);

// Puts the image on white: each colour channel becomes c * a + (1 - a) * 255 with a = A / 255 in
// single precision, clamped and truncated; alpha becomes 255.
void flatten_onto_white(Image& image);

// Blends top over base by alpha with top's left-top corner at (x, y); parts outside are clipped.
void overlay(Image& base, const Image& top, std::int64_t x, std::int64_t y);

// The W x H region at (x, y), clipped to the image.
Image crop(const Image& image, std::uint32_t x, std::uint32_t y, std::uint32_t width,
           std::uint32_t height);

}  // namespace qf
