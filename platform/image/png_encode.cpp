// PNG encoding through libspng, row by row so that the RGB form needs no second full copy.

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <system_error>

#include <spng.h>

#include "platform/image/image.h"

namespace qf {
namespace {

struct SpngFree {
  void operator()(spng_ctx* ctx) const { spng_ctx_free(ctx); }
};
struct MallocFree {
  void operator()(void* p) const { std::free(p); }
};

std::unexpected<std::string> spng_failure(int rc) {
  return std::unexpected(std::string(spng_strerror(rc)));
}

int encode_rows(spng_ctx* ctx, const Image& image, PngColor color) {
  int rc = spng_encode_image(ctx, nullptr, 0, SPNG_FMT_PNG,
                             SPNG_ENCODE_PROGRESSIVE | SPNG_ENCODE_FINALIZE);
  if (rc != 0) return rc;
  const std::size_t w = image.width;
  std::vector<std::uint8_t> rgb(color == PngColor::Rgb ? w * 3 : 0);
  for (std::uint32_t y = 0; y < image.height; ++y) {
    const std::uint8_t* src = &image.pixels[y * w * 4];
    if (color == PngColor::Rgba) {
      rc = spng_encode_row(ctx, src, w * 4);
    } else {
      for (std::size_t x = 0; x < w; ++x)
        rgb[x * 3] = src[x * 4], rgb[x * 3 + 1] = src[x * 4 + 1], rgb[x * 3 + 2] = src[x * 4 + 2];
      rc = spng_encode_row(ctx, rgb.data(), rgb.size());
    }
    // The last row reports the end of the image rather than success.
    if (rc == SPNG_EOI) return 0;
    if (rc != 0) return rc;
  }
  return 0;
}

}  // namespace

std::expected<std::vector<std::uint8_t>, std::string> encode_png(const Image& image,
                                                                 PngColor color) {
  if (image.empty()) return std::unexpected("cannot encode an image without pixels");
  std::unique_ptr<spng_ctx, SpngFree> ctx(spng_ctx_new(SPNG_CTX_ENCODER));
  if (!ctx) return std::unexpected("out of memory");
  spng_ctx* c = ctx.get();
  spng_ihdr ihdr{};
  ihdr.width = image.width;
  ihdr.height = image.height;
  ihdr.bit_depth = 8;
  ihdr.color_type =
      color == PngColor::Rgb ? SPNG_COLOR_TYPE_TRUECOLOR : SPNG_COLOR_TYPE_TRUECOLOR_ALPHA;
  int rc = spng_set_option(c, SPNG_ENCODE_TO_BUFFER, 1);
  if (rc == 0) rc = spng_set_ihdr(c, &ihdr);
  if (rc == 0) rc = encode_rows(c, image, color);
  if (rc != 0) return spng_failure(rc);
  std::size_t size = 0;
  std::unique_ptr<void, MallocFree> buffer(spng_get_png_buffer(c, &size, &rc));
  if (!buffer) return spng_failure(rc);
  const auto* bytes = static_cast<const std::uint8_t*>(buffer.get());
  return std::vector<std::uint8_t>(bytes, bytes + size);
}

std::expected<void, std::string> save_png(const Image& image, PngColor color,
                                          const std::filesystem::path& path) {
  auto png = encode_png(image, color);
  if (!png) return std::unexpected(png.error());
  struct FileClose {
    void operator()(std::FILE* f) const { std::fclose(f); }
  };
  const auto os_error = [] { return std::unexpected(std::generic_category().message(errno)); };
  std::unique_ptr<std::FILE, FileClose> file(std::fopen(path.c_str(), "wb"));
  if (!file) return os_error();
  if (std::fwrite(png->data(), 1, png->size(), file.get()) != png->size()) return os_error();
  if (std::fclose(file.release()) != 0) return os_error();
  return {};
}

}  // namespace qf
