// Separable Lanczos3 resampling. The weights follow the common definition (Pillow's): the filter is
// stretched by the shrink factor, windows are centred on the pixel centres and each window's
// weights are normalised to one. The horizontal pass runs first; work is split into bands of
// output rows, each band filtering only the source rows it needs, so no full-size intermediate
// image exists and a window of the result costs only its own pixels.

#include <algorithm>
#include <atomic>
#include <cmath>
#include <numbers>
#include <thread>

#include "platform/image/image.h"

namespace qf {
namespace {

using v4 = float __attribute__((vector_size(16)));

constexpr double LANCZOS_SUPPORT = 3.0;

double sinc(double x) {
  if (x == 0.0) return 1.0;
  x *= std::numbers::pi;
  return std::sin(x) / x;
}

double lanczos3(double x) {
  return (-LANCZOS_SUPPORT <= x && x < LANCZOS_SUPPORT) ? sinc(x) * sinc(x / LANCZOS_SUPPORT) : 0.0;
}

// The weights of output positions [first, first + count) of an in_size -> out_size resampling.
struct Taps {
  std::vector<std::uint32_t> start;  // first source index of each window
  std::vector<std::uint32_t> size;   // window length
  std::vector<float> weights;        // stride entries per output position
  std::uint32_t stride = 0;

  const float* at(std::size_t i) const { return &weights[i * stride]; }
};

Taps make_taps(std::uint32_t in_size, std::uint32_t out_size, std::uint32_t first,
               std::uint32_t count) {
  const double scale = static_cast<double>(in_size) / out_size;
  const double filter_scale = std::max(scale, 1.0);
  const double support = LANCZOS_SUPPORT * filter_scale;
  Taps t;
  t.stride = static_cast<std::uint32_t>(std::ceil(support)) * 2 + 1;
  t.start.resize(count);
  t.size.resize(count);
  t.weights.assign(std::size_t{count} * t.stride, 0.0f);
  std::vector<double> w(t.stride);
  for (std::uint32_t i = 0; i < count; ++i) {
    const double center = (static_cast<double>(first) + i + 0.5) * scale;
    const auto lo = static_cast<std::int64_t>(std::max(0.0, center - support + 0.5));
    auto hi = static_cast<std::int64_t>(center + support + 0.5);
    hi = std::clamp<std::int64_t>(hi, lo, in_size);
    const std::int64_t n = std::min<std::int64_t>(hi - lo, t.stride);
    double total = 0.0;
    for (std::int64_t k = 0; k < n; ++k) {
      w[k] = lanczos3((k + lo - center + 0.5) / filter_scale);
      total += w[k];
    }
    for (std::int64_t k = 0; k < n; ++k)
      t.weights[std::size_t{i} * t.stride + k] =
          static_cast<float>(total != 0.0 ? w[k] / total : 0.0);
    t.start[i] = static_cast<std::uint32_t>(lo);
    t.size[i] = static_cast<std::uint32_t>(n);
  }
  return t;
}

bool is_opaque(const Image& image) {
  const std::uint8_t* p = image.pixels.data();
  for (std::size_t i = 3, n = image.pixels.size(); i < n; i += 4)
    if (p[i] != 255) return false;
  return true;
}

struct Plan {
  const Image& src;
  Taps cols, rows;
  bool identity_x;   // same width: the horizontal pass only copies
  bool opaque;       // no alpha to premultiply by
  std::uint32_t x0;  // first source column when identity_x
};

// One source row to floats, colours premultiplied by alpha (0..255 scale) unless opaque.
void load_row(const Plan& p, std::uint32_t y, v4* out) {
  const std::uint8_t* s = &p.src.pixels[std::size_t{y} * p.src.width * 4];
  for (std::uint32_t x = 0; x < p.src.width; ++x, s += 4) {
    v4 v = {float(s[0]), float(s[1]), float(s[2]), float(s[3])};
    if (!p.opaque) {
      const float a = v[3] * (1.0f / 255.0f);
      v *= v4{a, a, a, 1.0f};
    }
    out[x] = v;
  }
}

void horizontal(const Plan& p, const v4* in, v4* out) {
  const std::size_t n = p.cols.start.size();
  if (p.identity_x) {
    std::copy(in + p.x0, in + p.x0 + n, out);
    return;
  }
  for (std::size_t x = 0; x < n; ++x) {
    const float* w = p.cols.at(x);
    const v4* s = in + p.cols.start[x];
    v4 acc = {0, 0, 0, 0};
    for (std::uint32_t k = 0, m = p.cols.size[x]; k < m; ++k) acc += w[k] * s[k];
    out[x] = acc;
  }
}

std::uint8_t to_byte(float v) {
  return static_cast<std::uint8_t>(std::clamp(v, 0.0f, 255.0f) + 0.5f);
}

void store_row(const Plan& p, const v4* acc, std::uint8_t* dst, std::size_t n) {
  for (std::size_t x = 0; x < n; ++x, dst += 4) {
    v4 v = acc[x];
    if (!p.opaque) {
      const float a = std::clamp(v[3], 0.0f, 255.0f);
      const float inv = a > 0.0f ? 255.0f / a : 0.0f;
      v *= v4{inv, inv, inv, 1.0f};
    }
    dst[0] = to_byte(v[0]), dst[1] = to_byte(v[1]), dst[2] = to_byte(v[2]), dst[3] = to_byte(v[3]);
  }
}

constexpr std::uint32_t BAND_ROWS = 16;

// Per-thread scratch: one source row, the filtered source rows of a band, one accumulator row.
struct Scratch {
  std::vector<v4> source, filtered, acc;
};

void run_band(const Plan& p, Image& out, std::uint32_t b0, std::uint32_t b1, Scratch& s) {
  const std::size_t w = out.width;
  std::uint32_t first = p.rows.start[b0], last = first;
  for (std::uint32_t j = b0; j < b1; ++j) {
    first = std::min(first, p.rows.start[j]);
    last = std::max(last, p.rows.start[j] + p.rows.size[j]);
  }
  s.filtered.resize(std::size_t{last - first} * w);
  for (std::uint32_t y = first; y < last; ++y) {
    load_row(p, y, s.source.data());
    horizontal(p, s.source.data(), &s.filtered[std::size_t{y - first} * w]);
  }
  for (std::uint32_t j = b0; j < b1; ++j) {
    std::fill(s.acc.begin(), s.acc.end(), v4{0, 0, 0, 0});
    const float* wt = p.rows.at(j);
    for (std::uint32_t k = 0; k < p.rows.size[j]; ++k) {
      const v4* row = &s.filtered[std::size_t{p.rows.start[j] + k - first} * w];
      const float f = wt[k];
      for (std::size_t x = 0; x < w; ++x) s.acc[x] += f * row[x];
    }
    store_row(p, s.acc.data(), &out.pixels[std::size_t{j} * w * 4], w);
  }
}

unsigned thread_count(unsigned requested, std::size_t pixels, std::uint32_t bands) {
  unsigned n = requested ? requested : std::max(1u, std::thread::hardware_concurrency());
  if (pixels < 65536) n = 1;  // spawning costs more than it saves
  return std::max(1u, std::min<unsigned>(n, bands));
}

}  // namespace

Image resize_lanczos3_window(const Image& image, std::uint32_t full_width,
                             std::uint32_t full_height, std::uint32_t left, std::uint32_t top,
                             std::uint32_t width, std::uint32_t height, unsigned threads) {
  const std::uint32_t w = left < full_width ? std::min(width, full_width - left) : 0;
  const std::uint32_t h = top < full_height ? std::min(height, full_height - top) : 0;
  Image out(w, h);
  if (out.empty() || image.empty()) return out;
  Plan p{image,
         make_taps(image.width, full_width, left, w),
         make_taps(image.height, full_height, top, h),
         full_width == image.width,
         is_opaque(image),
         left};
  const std::uint32_t bands = (h + BAND_ROWS - 1) / BAND_ROWS;
  std::atomic<std::uint32_t> next{0};
  auto worker = [&] {
    Scratch s;
    s.source.resize(image.width);
    s.acc.resize(w);
    for (std::uint32_t b; (b = next.fetch_add(1)) < bands;)
      run_band(p, out, b * BAND_ROWS, std::min(h, (b + 1) * BAND_ROWS), s);
  };
  const unsigned n = thread_count(threads, std::size_t{w} * h, bands);
  {
    std::vector<std::jthread> pool;
    for (unsigned i = 1; i < n; ++i) pool.emplace_back(worker);
    worker();
  }
  return out;
}

Image resize_lanczos3(const Image& image, std::uint32_t width, std::uint32_t height,
                      unsigned threads) {
  return resize_lanczos3_window(image, width, height, 0, 0, width, height, threads);
}

}  // namespace qf
