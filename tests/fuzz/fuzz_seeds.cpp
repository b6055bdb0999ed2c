// Writes the fuzzer's starting corpus: one small valid file of every format and variant the
// decoders know, into the folder given.

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "platform/image/image.h"
#include "tests/platform/image/test_images.h"

using namespace qf;

// The seeds are built from two small images. One has translucent pixels for the formats that carry
// alpha, the other has few colours for GIF.
int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: fuzz_seeds <folder>\n");
    return 2;
  }
  const std::filesystem::path dir = argv[1];
  std::filesystem::create_directories(dir);
  // Nine pixels of three bytes make a 27-byte row, so the 24-bit BMP below also needs row padding,
  // to 28.
  Image im = test_images::pattern(9, 7);
  im.set(2, 2, {0, 0, 0, 0});
  im.set(3, 3, {10, 20, 30, 128});
  // Binary mode keeps the bytes as encoded. A file of the same name is overwritten, so a rerun
  // refreshes the corpus.
  const auto write = [&](const char* name, const std::vector<std::uint8_t>& bytes) {
    std::ofstream(dir / name, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
  };
  write("rgba.png", *encode_png(im, PngColor::Rgba));
  write("rgb.png", *encode_png(im, PngColor::Rgb));
  write("baseline.jpg", test_images::encode_jpeg(im, 80));
  write("lossless.webp", test_images::encode_webp_lossless(im));
  // Three distinct pixel values, one of them fully transparent, fit easily in a GIF palette.
  Image few(6, 5, {200, 10, 10, 255});
  few.set(1, 1, {0, 0, 0, 0});
  few.set(4, 3, {10, 200, 10, 255});
  write("plain.gif", test_images::encode_gif(few, false));
  write("interlaced.gif", test_images::encode_gif(few, true));
  write("bottom_up.bmp", test_images::encode_bmp(im, 24, false));
  write("top_down_alpha.bmp", test_images::encode_bmp(im, 32, true));
  return 0;
}
