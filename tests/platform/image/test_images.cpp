/*
 * Turns a picture into JPEG, WebP, GIF or BMP bytes in memory, as input for the decoder tests.
 * JPEG, WebP and GIF go through their libraries, whose buffers are copied or filled by callback
 * into a vector; BMP is written byte by byte. Library return codes are mostly not examined, so
 * callers should pass non-empty pictures of modest size.
 */
#include "tests/platform/image/test_images.h"

#include <cstdio>
#include <cstring>
#include <map>
#include <stdexcept>

#include <gif_lib.h>
#include <jpeglib.h>
#include <webp/encode.h>

namespace qf::test_images {

std::vector<std::uint8_t> encode_jpeg(const Image& image, int quality) {
  jpeg_compress_struct cinfo{};
  jpeg_error_mgr err{};
  // The error manager has to be in place before jpeg_create_compress, which may already report
  // through it. The standard one ends the process on a fatal error.
  cinfo.err = jpeg_std_error(&err);
  jpeg_create_compress(&cinfo);
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&cinfo, &buffer, &size);
  cinfo.image_width = image.width;
  cinfo.image_height = image.height;
  cinfo.input_components = 4;
  // Four bytes are read per pixel and the fourth is ignored, so alpha is lost. The colour space
  // must be set before jpeg_set_defaults, which derives the file's own from it.
  cinfo.in_color_space = JCS_EXT_RGBA;
  jpeg_set_defaults(&cinfo);
  jpeg_set_quality(&cinfo, quality, TRUE);
  jpeg_start_compress(&cinfo, TRUE);
  // jpeg_write_scanlines advances next_scanline, which drives the loop and picks the row.
  while (cinfo.next_scanline < cinfo.image_height) {
    auto* row = const_cast<JSAMPROW>(&image.pixels[cinfo.next_scanline * image.width * 4]);
    jpeg_write_scanlines(&cinfo, &row, 1);
  }
  jpeg_finish_compress(&cinfo);
  // The buffer address and size are final only after jpeg_finish_compress. The library leaves the
  // memory to the caller, so it is copied and then freed.
  std::vector<std::uint8_t> out(buffer, buffer + size);
  jpeg_destroy_compress(&cinfo);
  std::free(buffer);
  return out;
}

std::vector<std::uint8_t> encode_webp_lossless(const Image& image) {
  std::uint8_t* out = nullptr;
  // Lossless applies to visible pixels; the colour under alpha 0 may change. A size of 0 gives an
  // empty vector.
  const std::size_t size = WebPEncodeLosslessRGBA(
      image.pixels.data(), static_cast<int>(image.width), static_cast<int>(image.height),
      static_cast<int>(image.width * 4), &out);
  std::vector<std::uint8_t> bytes(out, out + size);
  WebPFree(out);
  return bytes;
}

namespace {
// Writes the low byte first and drops anything above 16 bits.
void put16(std::vector<std::uint8_t>& b, std::uint32_t v) {
  b.push_back(v & 0xFF);
  b.push_back((v >> 8) & 0xFF);
}
void put32(std::vector<std::uint8_t>& b, std::uint32_t v) {
  put16(b, v & 0xFFFF);
  put16(b, v >> 16);
}
}  // namespace

std::vector<std::uint8_t> encode_bmp(const Image& image, int bits, bool top_down) {
  const std::uint32_t header = bits == 32 ? 108 : 40;  // 32 bits: V4 with an alpha mask
  // Rows are padded to a multiple of 4 bytes: 37 pixels at 24 bits need 111 bytes, and (888 + 31)
  // / 32 * 4 gives 112.
  const std::uint32_t stride = (image.width * bits + 31) / 32 * 4;
  const std::uint32_t offset = 14 + header;
  std::vector<std::uint8_t> b;
  b.push_back('B');
  b.push_back('M');
  put32(b, offset + stride * image.height);
  put32(b, 0);
  put32(b, offset);
  put32(b, header);
  put32(b, image.width);
  // A negative height marks rows stored from the top: 23 is written as 0xFFFFFFE9.
  put32(b, top_down ? static_cast<std::uint32_t>(-static_cast<std::int32_t>(image.height))
                    : image.height);
  put16(b, 1);
  put16(b, static_cast<std::uint32_t>(bits));
  // Value 3 says that channel masks follow, 0 means plain uncompressed pixels.
  put32(b, bits == 32 ? 3 : 0);
  put32(b, stride * image.height);
  for (int i = 0; i < 4; ++i) put32(b, 0);
  if (bits == 32) {
    // The masks are in red, green, blue, alpha order and match the blue-first bytes pushed below.
    // The resize fills the remaining 52 bytes of the 108-byte header with zeros.
    put32(b, 0x00FF0000), put32(b, 0x0000FF00), put32(b, 0x000000FF), put32(b, 0xFF000000);
    b.resize(offset, 0);
  }
  for (std::uint32_t row = 0; row < image.height; ++row) {
    const std::uint32_t y = top_down ? row : image.height - 1 - row;
    const std::size_t start = b.size();
    for (std::uint32_t x = 0; x < image.width; ++x) {
      const Rgba c = image.at(x, y);
      b.push_back(c.b), b.push_back(c.g), b.push_back(c.r);
      if (bits == 32) b.push_back(c.a);
    }
    b.resize(start + stride, 0);
  }
  return b;
}

namespace {
// giflib calls this with each piece of output; returning the full length reports success.
int gif_write(GifFileType* gif, const GifByteType* data, int length) {
  auto* out = static_cast<std::vector<std::uint8_t>*>(gif->UserData);
  out->insert(out->end(), data, data + length);
  return length;
}
}  // namespace

std::vector<std::uint8_t> encode_gif(const Image& image, bool interlaced) {
  std::map<std::uint32_t, int> index;
  std::vector<GifColorType> colors;
  std::vector<GifPixelType> pixels;
  // Index 255 is reserved for clear pixels, so real colours may use 0 to 254 and the 256th
  // distinct one throws.
  const int transparent = 255;
  for (std::uint32_t y = 0; y < image.height; ++y)
    for (std::uint32_t x = 0; x < image.width; ++x) {
      const Rgba c = image.at(x, y);
      if (c.a == 0) {
        pixels.push_back(transparent);
        continue;
      }
      const std::uint32_t key = c.r << 16 | c.g << 8 | c.b;
      // emplace leaves a known colour's index alone; a new colour gets the current size, which is
      // its position once pushed.
      auto [it, added] = index.emplace(key, static_cast<int>(colors.size()));
      if (added) colors.push_back({c.r, c.g, c.b});
      if (colors.size() > 255) throw std::runtime_error("too many colours for a test GIF");
      pixels.push_back(static_cast<GifPixelType>(it->second));
    }
  // giflib wants a power of two as the colour count, and GifMakeMapObject reads that many entries.
  colors.resize(256);
  std::vector<std::uint8_t> out;
  int err = 0;
  GifFileType* gif = EGifOpen(&out, gif_write, &err);
  ColorMapObject* map = GifMakeMapObject(256, colors.data());
  // Transparency needs the GIF89a version, which has to be chosen before the screen descriptor
  // writes the file header.
  EGifSetGifVersion(gif, true);
  EGifPutScreenDesc(gif, static_cast<int>(image.width), static_cast<int>(image.height), 8, 0, map);
  GraphicsControlBlock gcb{DISPOSAL_UNSPECIFIED, false, 0, transparent};
  GifByteType ext[4];
  EGifGCBToExtension(&gcb, ext);
  // The control block applies to the image that follows, so it goes out before the image
  // descriptor.
  EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, 4, ext);
  EGifPutImageDesc(gif, 0, 0, static_cast<int>(image.width), static_cast<int>(image.height),
                   interlaced, nullptr);
  // Interlaced files carry their rows in pass order.
  std::vector<std::uint32_t> order;
  if (interlaced) {
    // For 21 rows the passes are 0, 8, 16, then 4, 12, 20, then 2, 6, 10, 14, 18, then the odd
    // rows.
    const std::uint32_t start[] = {0, 4, 2, 1}, step[] = {8, 8, 4, 2};
    for (int p = 0; p < 4; ++p)
      for (std::uint32_t y = start[p]; y < image.height; y += step[p]) order.push_back(y);
  } else {
    for (std::uint32_t y = 0; y < image.height; ++y) order.push_back(y);
  }
  for (std::uint32_t y : order)
    EGifPutLine(gif, &pixels[y * image.width], static_cast<int>(image.width));
  // Closing writes the trailer into out and frees gif, so out is complete only now. The colour map
  // was copied by giflib and is freed separately.
  EGifCloseFile(gif, &err);
  GifFreeMapObject(map);
  return out;
}

}  // namespace qf::test_images
