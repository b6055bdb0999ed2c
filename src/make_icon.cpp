// Build step: draws the window icon and writes it as a PNG into a C++ source file, so the
// program carries an icon that our own build made.
//   make_icon <output.cpp>

#include <spng.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

namespace {

constexpr int SIZE = 64;
constexpr double RADIUS = 24.0;  // 48 pixels across, covering pixels 8 to 55 both ways
constexpr unsigned char DISC[4] = {0x3B, 0x82, 0xF6, 0xFF};

// A pixel belongs to the disc when its centre does; no anti-aliasing, so every pixel is either
// the fully opaque colour or fully transparent.
std::vector<unsigned char> draw() {
  std::vector<unsigned char> rgba(SIZE * SIZE * 4, 0);
  for (int y = 0; y < SIZE; ++y)
    for (int x = 0; x < SIZE; ++x) {
      const double dx = x + 0.5 - SIZE / 2.0, dy = y + 0.5 - SIZE / 2.0;
      if (dx * dx + dy * dy > RADIUS * RADIUS) continue;
      for (int c = 0; c < 4; ++c) rgba[(y * SIZE + x) * 4 + c] = DISC[c];
    }
  return rgba;
}

std::vector<unsigned char> encode(std::vector<unsigned char>& rgba) {
  std::unique_ptr<spng_ctx, decltype(&spng_ctx_free)> ctx(spng_ctx_new(SPNG_CTX_ENCODER),
                                                          &spng_ctx_free);
  spng_set_option(ctx.get(), SPNG_ENCODE_TO_BUFFER, 1);
  // Unfiltered rows of one colour compress best: about 230 bytes in all.
  spng_set_option(ctx.get(), SPNG_IMG_COMPRESSION_LEVEL, 9);
  spng_set_option(ctx.get(), SPNG_FILTER_CHOICE, SPNG_DISABLE_FILTERING);
  spng_ihdr ihdr{};
  ihdr.width = SIZE;
  ihdr.height = SIZE;
  ihdr.bit_depth = 8;
  ihdr.color_type = SPNG_COLOR_TYPE_TRUECOLOR_ALPHA;
  spng_set_ihdr(ctx.get(), &ihdr);
  if (int err = spng_encode_image(ctx.get(), rgba.data(), rgba.size(), SPNG_FMT_PNG,
                                  SPNG_ENCODE_FINALIZE)) {
    std::fprintf(stderr, "make_icon: %s\n", spng_strerror(err));
    std::exit(1);
  }
  size_t size = 0;
  int err = 0;
  std::unique_ptr<unsigned char, decltype(&std::free)> png(
      static_cast<unsigned char*>(spng_get_png_buffer(ctx.get(), &size, &err)), &std::free);
  if (!png) {
    std::fprintf(stderr, "make_icon: %s\n", spng_strerror(err));
    std::exit(1);
  }
  return {png.get(), png.get() + size};
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_icon <output.cpp>\n");
    return 2;
  }
  auto rgba = draw();
  const auto png = encode(rgba);
  std::FILE* out = std::fopen(argv[1], "w");
  if (!out) {
    std::perror(argv[1]);
    return 1;
  }
  std::fprintf(out, "// Made by make_icon at build time.\n#include \"src/app_icon.h\"\n\n");
  std::fprintf(out, "namespace qf {\nconst unsigned char APP_ICON_PNG_DATA[%zu] = {", png.size());
  for (size_t i = 0; i < png.size(); ++i)
    std::fprintf(out, "%s0x%02X,", i % 16 ? " " : "\n    ", png[i]);
  std::fprintf(out,
               "\n};\nconst std::span<const unsigned char> APP_ICON_PNG{APP_ICON_PNG_DATA};\n");
  std::fprintf(out, "}  // namespace qf\n");
  return std::fclose(out) == 0 ? 0 : 1;
}
