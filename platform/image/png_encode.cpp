// PNG encoding on zlib, compressed in parallel. The rows are cut into strips; each strip is
// filtered (the per-row choice of libpng and Pillow: the filter whose output has the smallest sum
// of absolute signed bytes) and deflated on its own thread, primed with the 32 KiB of filtered data
// before it so that matches reach across the cut as in one stream. Strips end on a sync flush
// and are joined into one zlib stream, as pigz does. A single-threaded encoder spends most of a
// store export's time here; this one gives the same compression at a fraction of the wall time.

#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <system_error>
#include <thread>

#include "platform/image/image.h"

namespace qf {
namespace {

// zlib's default level with the strategy for filtered image data: what libpng-style writers use.
// Measured on screenshots, the default strategy is smaller on some and larger on others; this one
// stays within a few per cent of Pillow's output on all of them.
constexpr int LEVEL = 6;
constexpr int STRATEGY = Z_FILTERED;
constexpr std::size_t WINDOW = 32768;
constexpr std::size_t STRIP_BYTES = 256 * 1024;  // raw bytes a strip, roughly

struct Layout {
  const Image& image;
  unsigned bpp;  // bytes a pixel in the file: 3 or 4
  std::size_t row_bytes;
  std::uint32_t strip_rows;
  std::uint32_t strips;
};

// Row y as stored in the file (RGB drops alpha).
void raw_row(const Layout& l, std::uint32_t y, std::uint8_t* out) {
  const std::uint8_t* src = &l.image.pixels[std::size_t{y} * l.image.width * 4];
  if (l.bpp == 4) {
    std::memcpy(out, src, l.row_bytes);
    return;
  }
  for (std::size_t x = 0; x < l.image.width; ++x)
    out[x * 3] = src[x * 4], out[x * 3 + 1] = src[x * 4 + 1], out[x * 3 + 2] = src[x * 4 + 2];
}

// The five PNG filters for one byte, from its left (a), upper (b) and upper-left (c) neighbours.
inline std::uint8_t paeth(int a, int b, int c) {
  const int pa = std::abs(b - c), pb = std::abs(a - c), pc = std::abs(a + b - 2 * c);
  return static_cast<std::uint8_t>(pa <= pb && pa <= pc ? a : pb <= pc ? b : c);
}

inline std::uint8_t apply(int filter, int x, int a, int b, int c) {
  switch (filter) {
    case 1:
      return static_cast<std::uint8_t>(x - a);
    case 2:
      return static_cast<std::uint8_t>(x - b);
    case 3:
      return static_cast<std::uint8_t>(x - ((a + b) >> 1));
    case 4:
      return static_cast<std::uint8_t>(x - paeth(a, b, c));
    default:
      return static_cast<std::uint8_t>(x);
  }
}

// |v| of a byte read as signed.
inline unsigned magnitude(std::uint8_t v) {
  return v < 128 ? v : 256u - v;
}

// Filters the row (previous row prev, all zero for the first) into out: a type byte, then the
// row's bytes under the filter that leaves the smallest sum of absolute signed values. The sums
// are taken in one pass, written branch-free so that the compiler vectorises it.
void filter_row(const std::uint8_t* cur, const std::uint8_t* prev, std::size_t n, unsigned bpp,
                std::uint8_t* out) {
  std::uint64_t sums[5] = {};
  for (std::size_t i = 0; i < std::min<std::size_t>(bpp, n); ++i)
    for (int f = 0; f < 5; ++f) sums[f] += magnitude(apply(f, cur[i], 0, prev[i], 0));
  // In blocks, so that 32-bit lanes cannot overflow.
  for (std::size_t start = bpp; start < n; start += 1 << 20) {
    const std::size_t end = std::min(n, start + (std::size_t{1} << 20));
    std::uint32_t s0 = 0, s1 = 0, s2 = 0, s3 = 0, s4 = 0;
    for (std::size_t i = start; i < end; ++i) {
      const int x = cur[i], a = cur[i - bpp], b = prev[i], c = prev[i - bpp];
      s0 += magnitude(static_cast<std::uint8_t>(x));
      s1 += magnitude(static_cast<std::uint8_t>(x - a));
      s2 += magnitude(static_cast<std::uint8_t>(x - b));
      s3 += magnitude(static_cast<std::uint8_t>(x - ((a + b) >> 1)));
      s4 += magnitude(static_cast<std::uint8_t>(x - paeth(a, b, c)));
    }
    sums[0] += s0, sums[1] += s1, sums[2] += s2, sums[3] += s3, sums[4] += s4;
  }
  const int best = static_cast<int>(std::min_element(sums, sums + 5) - sums);
  out[0] = static_cast<std::uint8_t>(best);
  std::uint8_t* o = out + 1;
  for (std::size_t i = 0; i < std::min<std::size_t>(bpp, n); ++i)
    o[i] = apply(best, cur[i], 0, prev[i], 0);
  // One loop per filter keeps the choice out of the inner loop.
  const auto run = [&]<int F>() {
    for (std::size_t i = bpp; i < n; ++i)
      o[i] = apply(F, cur[i], cur[i - bpp], prev[i], prev[i - bpp]);
  };
  switch (best) {
    case 0:
      run.template operator()<0>();
      break;
    case 1:
      run.template operator()<1>();
      break;
    case 2:
      run.template operator()<2>();
      break;
    case 3:
      run.template operator()<3>();
      break;
    default:
      run.template operator()<4>();
      break;
  }
}

// Filtered bytes of rows [first, last).
std::vector<std::uint8_t> filter_rows(const Layout& l, std::uint32_t first, std::uint32_t last) {
  std::vector<std::uint8_t> out((l.row_bytes + 1) * (last - first));
  std::vector<std::uint8_t> prev(l.row_bytes, 0), cur(l.row_bytes);
  if (first > 0) raw_row(l, first - 1, prev.data());
  for (std::uint32_t y = first; y < last; ++y) {
    raw_row(l, y, cur.data());
    filter_row(cur.data(), prev.data(), l.row_bytes, l.bpp, &out[(l.row_bytes + 1) * (y - first)]);
    std::swap(prev, cur);
  }
  return out;
}

struct Strip {
  std::vector<std::uint8_t> deflated;
  uLong adler = 1;
  std::size_t filtered_size = 0;
  int error = Z_OK;
};

struct DeflateEnd {
  void operator()(z_stream* z) const { deflateEnd(z); }
};

void encode_strip(const Layout& l, std::uint32_t index, Strip& strip) {
  const std::uint32_t first = index * l.strip_rows;
  const std::uint32_t last = std::min(l.image.height, first + l.strip_rows);
  const bool final_strip = last == l.image.height;
  const std::vector<std::uint8_t> data = filter_rows(l, first, last);
  // The window before the cut, filtered again here so that strips need not wait for each other.
  const auto dict_rows = static_cast<std::uint32_t>(
      std::min<std::size_t>(first, (WINDOW + l.row_bytes) / (l.row_bytes + 1)));
  const std::vector<std::uint8_t> dict = filter_rows(l, first - dict_rows, first);
  z_stream z{};
  strip.error = deflateInit2(&z, LEVEL, Z_DEFLATED, -15, 8, STRATEGY);
  if (strip.error != Z_OK) return;
  std::unique_ptr<z_stream, DeflateEnd> owner(&z);
  if (!dict.empty()) {
    const std::size_t n = std::min(dict.size(), WINDOW);
    strip.error = deflateSetDictionary(&z, dict.data() + dict.size() - n, static_cast<uInt>(n));
    if (strip.error != Z_OK) return;
  }
  strip.deflated.resize(deflateBound(&z, data.size()) + 16);
  z.next_in = const_cast<Bytef*>(data.data());
  z.avail_in = static_cast<uInt>(data.size());
  z.next_out = strip.deflated.data();
  z.avail_out = static_cast<uInt>(strip.deflated.size());
  const int rc = deflate(&z, final_strip ? Z_FINISH : Z_SYNC_FLUSH);
  if (rc != (final_strip ? Z_STREAM_END : Z_OK) || z.avail_in != 0) {
    strip.error = rc == Z_OK || rc == Z_STREAM_END ? Z_BUF_ERROR : rc;
    return;
  }
  strip.deflated.resize(strip.deflated.size() - z.avail_out);
  strip.adler = adler32(1, data.data(), static_cast<uInt>(data.size()));
  strip.filtered_size = data.size();
}

void put_be32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(v >> shift));
}

// A chunk whose data is the concatenation of the given pieces.
void put_chunk(std::vector<std::uint8_t>& out, const char* type,
               std::initializer_list<std::span<const std::uint8_t>> pieces) {
  std::size_t length = 0;
  for (auto p : pieces) length += p.size();
  put_be32(out, static_cast<std::uint32_t>(length));
  const std::size_t start = out.size();
  out.insert(out.end(), type, type + 4);
  for (auto p : pieces) out.insert(out.end(), p.begin(), p.end());
  put_be32(out, static_cast<std::uint32_t>(
                    crc32(0, out.data() + start, static_cast<uInt>(out.size() - start))));
}

std::string zlib_error_text(int rc) {
  switch (rc) {
    case Z_MEM_ERROR:
      return "zlib: out of memory";
    case Z_BUF_ERROR:
      return "zlib: output buffer too small";
    default:
      return "zlib error " + std::to_string(rc);
  }
}

}  // namespace

std::expected<std::vector<std::uint8_t>, std::string> encode_png(const Image& image, PngColor color,
                                                                 unsigned threads) {
  if (image.empty()) return std::unexpected("cannot encode an image without pixels");
  if (image.width > 0x7FFFFFFF || image.height > 0x7FFFFFFF)
    return std::unexpected("image too large for PNG");
  const unsigned bpp = color == PngColor::Rgb ? 3 : 4;
  const std::size_t row_bytes = std::size_t{image.width} * bpp;
  const auto strip_rows = static_cast<std::uint32_t>(
      std::clamp<std::size_t>(STRIP_BYTES / row_bytes, 16, image.height));
  const Layout l{image, bpp, row_bytes, strip_rows, (image.height + strip_rows - 1) / strip_rows};

  std::vector<Strip> strips(l.strips);
  std::atomic<std::uint32_t> next{0};
  auto worker = [&] {
    for (std::uint32_t i; (i = next.fetch_add(1)) < l.strips;) encode_strip(l, i, strips[i]);
  };
  unsigned n = threads ? threads : std::max(1u, std::thread::hardware_concurrency());
  n = std::min(n, l.strips);
  {
    std::vector<std::jthread> pool;
    for (unsigned i = 1; i < n; ++i) pool.emplace_back(worker);
    worker();
  }

  uLong adler = 1;
  std::size_t total = 0;
  for (const Strip& s : strips) {
    if (s.error != Z_OK) return std::unexpected(zlib_error_text(s.error));
    adler = adler32_combine(adler, s.adler, static_cast<z_off_t>(s.filtered_size));
    total += s.deflated.size();
  }
  std::vector<std::uint8_t> out;
  out.reserve(total + 64 + 12 * strips.size());
  static constexpr std::uint8_t SIGNATURE[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  out.insert(out.end(), std::begin(SIGNATURE), std::end(SIGNATURE));
  std::vector<std::uint8_t> ihdr;
  put_be32(ihdr, image.width);
  put_be32(ihdr, image.height);
  ihdr.insert(ihdr.end(), {8, static_cast<std::uint8_t>(bpp == 3 ? 2 : 6), 0, 0, 0});
  put_chunk(out, "IHDR", {ihdr});
  static constexpr std::uint8_t ZLIB_HEADER[] = {0x78, 0x9C};
  std::vector<std::uint8_t> trailer;
  put_be32(trailer, static_cast<std::uint32_t>(adler));
  for (std::size_t i = 0; i < strips.size(); ++i) {
    const std::span<const std::uint8_t> none;
    put_chunk(out, "IDAT",
              {i == 0 ? std::span<const std::uint8_t>(ZLIB_HEADER) : none, strips[i].deflated,
               i + 1 == strips.size() ? std::span<const std::uint8_t>(trailer) : none});
  }
  put_chunk(out, "IEND", {});
  return out;
}

std::expected<void, std::string> save_png(const Image& image, PngColor color,
                                          const std::filesystem::path& path, unsigned threads) {
  auto png = encode_png(image, color, threads);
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
