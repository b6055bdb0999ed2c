// The manual job (caption canvas and the six store sizes) with a Latin caption and one in each of
// Arabic, Urdu, Hindi and Chinese, and what the first look-up of fallback fonts costs.
//
// For each caption it reports:
// - first look-up: a fresh process lays out the caption once, so fontconfig starts, ranks the
//   fonts for the script and maps the font file (goal: at most 50 ms);
// - text: drawing the title and subtitle on the canvas, once the look-up is cached;
// - job: the whole render_manual_screenshot_job, median of the rounds, and its cost against the
//   Latin job (goal: at most +20 %).
//
//   caption_scripts_bench [rounds]
//
// The machine's other load shows in the job times; the minimum of the rounds shows it least.

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <vector>

#include <fmt/format.h>

#include "platform/image/image.h"
#include "platform/text/text.h"
#include "render/manual.h"

namespace fs = std::filesystem;
using namespace qf;
using Clock = std::chrono::steady_clock;

namespace {

struct Caption {
  const char* locale;
  const char* title;
  const char* subtitle;
};

const Caption CAPTIONS[] = {
    {"en-US", "Track it all", "Smart. Fast. Private."},
    {"ar-SA", "\u062A\u0627\u0628\u0639 \u0643\u0644 \u0634\u064A\u0621",
     "\u0630\u0643\u064A. \u0633\u0631\u064A\u0639. \u062E\u0627\u0635."},
    {"ur", "\u0633\u0628 \u06A9\u0686\u06BE \u062F\u06CC\u06A9\u06BE\u06CC\u06BA",
     "\u0630\u06C1\u06CC\u0646\u060C \u062A\u06CC\u0632\u060C \u0646\u062C\u06CC"},
    {"hi", "\u0938\u092C \u092A\u0930 \u0928\u091C\u093C\u0930 \u0930\u0916\u0947\u0902",
     "\u0938\u094D\u092E\u093E\u0930\u094D\u091F\u0964 \u0924\u0947\u091C\u093C\u0964 "
     "\u0928\u093F\u091C\u0940\u0964"},
    {"zh-Hans", "\u4E00\u5207\u5C3D\u5728\u638C\u63E1",
     "\u667A\u80FD\u3002\u5FEB\u901F\u3002\u79C1\u5BC6\u3002"},
};

double ms(Clock::duration d) {
  return std::chrono::duration<double, std::milli>(d).count();
}

// A screenshot-like source: bands of colour with some noise, so it compresses like a real one.
Image source_image() {
  Image im(1290, 2796);
  std::mt19937 rng(7);
  std::uniform_int_distribution<int> noise(0, 24);
  for (std::uint32_t y = 0; y < im.height; ++y) {
    const auto band = static_cast<std::uint8_t>((y / 120 * 37) % 200);
    for (std::uint32_t x = 0; x < im.width; ++x)
      im.set(x, y,
             {static_cast<std::uint8_t>(band + noise(rng)), static_cast<std::uint8_t>(x % 230),
              static_cast<std::uint8_t>(200 - band / 2), 255});
  }
  return im;
}

// In a child process, so that nothing is cached yet: the first layout of the title.
double first_lookup_ms(const Caption& c) {
  int fds[2];
  if (::pipe(fds) != 0) return -1;
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(fds[0]);
    auto font = load_caption_font(c.locale);
    const auto t0 = Clock::now();
    const auto width = font->line_width(c.title, TITLE_SCALE);
    const double took = ms(Clock::now() - t0);
    if (width <= 0) ::_exit(1);
    if (::write(fds[1], &took, sizeof took) != sizeof took) ::_exit(1);
    ::_exit(0);
  }
  ::close(fds[1]);
  double took = -1;
  if (::read(fds[0], &took, sizeof took) != sizeof took) took = -1;
  ::close(fds[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  return took;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 7;
  const fs::path dir = fs::temp_directory_path() / fmt::format("qf-caption-bench-{}", ::getpid());
  fs::create_directories(dir);
  const fs::path source = dir / "shot.png";
  const Image shot = source_image();
  if (!save_png(shot, PngColor::Rgba, source)) return 1;

  std::vector<double> first(std::size(CAPTIONS));
  for (std::size_t i = 0; i < std::size(CAPTIONS); ++i) first[i] = first_lookup_ms(CAPTIONS[i]);

  std::vector<std::vector<double>> job(std::size(CAPTIONS)), text(std::size(CAPTIONS));
  for (int r = -1; r < rounds; ++r) {  // round -1 warms the caches up
    for (std::size_t i = 0; i < std::size(CAPTIONS); ++i) {
      const Caption& c = CAPTIONS[i];
      ManualJobInput in;
      in.source_path = source;
      in.title = c.title;
      in.subtitle = c.subtitle;
      in.locale = c.locale;
      in.base = (dir / "ios").string();
      in.background = {59, 130, 246, 255};
      auto t0 = Clock::now();
      auto result = render_manual_screenshot_job(in);
      const double job_ms = ms(Clock::now() - t0);
      if (!result) {
        std::fprintf(stderr, "%s: %s\n", c.locale, result.error().c_str());
        return 1;
      }
      // The caption alone: the same two lines the job draws, on a canvas of the job's size.
      auto font = load_caption_font(c.locale);
      Image canvas(CANVAS_WIDTH, CANVAS_HEIGHT, in.background);
      t0 = Clock::now();
      for (const auto& [line, scale, top] : {std::tuple{c.title, TITLE_SCALE, TITLE_TOP},
                                             {c.subtitle, SUBTITLE_SCALE, SUBTITLE_TOP}}) {
        const auto x = (std::int64_t{CANVAS_WIDTH} - font->line_width(line, scale)) / 2;
        font->draw_line(canvas, line, scale, x, top, {255, 255, 255, 255});
      }
      const double text_ms = ms(Clock::now() - t0);
      if (r >= 0) job[i].push_back(job_ms), text[i].push_back(text_ms);
    }
  }

  fmt::print("manual job, 1290 x 2796 source, 6 store sizes, {} rounds (medians)\n", rounds);
  fmt::print("{:<8} {:>14} {:>9} {:>9} {:>9} {:>9} {:>9}\n", "locale", "first lookup", "text",
             "job", "vs Latin", "job min", "vs Latin");
  const double latin = median(job[0]);
  const double latin_min = *std::min_element(job[0].begin(), job[0].end());
  for (std::size_t i = 0; i < std::size(CAPTIONS); ++i) {
    const double j = median(job[i]);
    const double j_min = *std::min_element(job[i].begin(), job[i].end());
    fmt::print("{:<8} {:>11.1f} ms {:>6.2f} ms {:>6.0f} ms {:>+8.1f}% {:>6.0f} ms {:>+8.1f}%\n",
               CAPTIONS[i].locale, first[i], median(text[i]), j, (j / latin - 1) * 100, j_min,
               (j_min / latin_min - 1) * 100);
  }
  fs::remove_all(dir);
  return 0;
}
