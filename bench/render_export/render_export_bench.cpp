// The real work of one generated screenshot: render the caption canvas, then export the six store
// sizes. Times it with this program's functions, with ImageMagick's convert and with Pillow on the
// same source, and compares the outputs (PSNR against Pillow, file sizes) and our peak memory.
//
//   render_export_bench [runs]

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <random>
#include <sstream>
#include <thread>

#include <fmt/format.h>

#include "platform/image/image.h"
#include "platform/text/text.h"
#include "render/caption_font.h"
#include "render/export.h"
#include "render/manual.h"

namespace fs = std::filesystem;
using namespace qf;

namespace {

// Both lines are pasted between single quotes into the convert command, so they must not contain
// one themselves.
const char* const TITLE = "Track it all";
const char* const SUBTITLE = "Smart. Fast. Private.";
// The same colour as #3B82F6 in the convert command; change both together, or the canvases no
// longer match.
constexpr Rgba BACKGROUND{59, 130, 246, 255};
const char* const CONVERT = "/usr/bin/convert";  // Debian's ImageMagick 6
const char* const PYTHON = "/usr/bin/python3";   // with Debian's python3-pil

// The order of the table matters: main pairs row i with entry i of our own export, while the
// ImageMagick and Pillow files are found by name.
struct Target {
  const char* name;  // file stem in the ImageMagick and Pillow folders
  std::uint32_t w, h;
  bool ios;
};
constexpr Target TARGETS[] = {
    {"ios_69", 1320, 2868, true},         {"ios_67", 1290, 2796, true},
    {"ios_65", 1242, 2688, true},         {"ipad_129", 2048, 2732, true},
    {"android_phone", 1080, 2340, false}, {"android_feature", 1024, 500, false},
};

double seconds_since(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// The fastest run is the one least disturbed by other load. Needs at least one run, otherwise the
// starting value comes back.
double best_of(int runs, const std::function<void()>& work) {
  double best = 1e30;
  for (int i = 0; i < runs; ++i) {
    const auto t0 = std::chrono::steady_clock::now();
    work();
    best = std::min(best, seconds_since(t0));
  }
  return best;
}

std::vector<std::uint8_t> read_all(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// A phone screenshot as an app would show it: a coloured header, text on flat cards, a photo.
Image synthetic_screenshot(const Font& font) {
  // The size of the source here is independent of the canvas, so each contender has to rescale it.
  const std::uint32_t w = 1179, h = 2556;
  Image im(w, h, {248, 248, 250, 255});
  const auto fill = [&](std::uint32_t x0, std::uint32_t y0, std::uint32_t x1, std::uint32_t y1,
                        Rgba c) {
    for (std::uint32_t y = y0; y < y1; ++y)
      for (std::uint32_t x = x0; x < x1; ++x) im.set(x, y, c);
  };
  fill(0, 0, w, 330, {30, 58, 138, 255});
  font.draw_line(im, "Good morning, Alex", 90, 60, 150, {255, 255, 255, 255});
  // The photo: a smooth random field with fine grain, which compresses like a real one.
  std::mt19937 rng(42);
  // Only 40 x 24 random pixels: enlarging them to 1059 x 700 is what turns the noise into soft
  // gradients.
  Image coarse(40, 24);
  for (auto& b : coarse.pixels) b = static_cast<std::uint8_t>(rng());
  // The random bytes filled alpha as well; every fourth byte is set back to opaque before the
  // resize.
  for (std::size_t i = 3; i < coarse.pixels.size(); i += 4) coarse.pixels[i] = 255;
  Image photo = resize_lanczos3(coarse, w - 120, 700);
  // Adds grain of -6 to +6 to each colour byte, clamped so that it can't wrap around, and leaves
  // alpha alone.
  for (std::size_t i = 0; i < photo.pixels.size(); ++i)
    if (i % 4 != 3)
      photo.pixels[i] = static_cast<std::uint8_t>(
          std::clamp<int>(photo.pixels[i] + static_cast<int>(rng() % 13) - 6, 0, 255));
  overlay(im, photo, 60, 380);
  // Cards are 200 high and start 230 apart, leaving gaps of 30. The last starts at 1140 + 5 * 230
  // = 2290 and ends at 2490, inside the height of 2556.
  for (int card = 0; card < 6; ++card) {
    const std::uint32_t top = 1140 + card * 230;
    fill(60, top, w - 60, top + 200, {255, 255, 255, 255});
    fill(90, top + 40, 210, top + 160, {static_cast<std::uint8_t>(40 * card), 160, 120, 255});
    font.draw_line(im, fmt::format("Task number {} for today", card + 1), 46, 240, top + 40,
                   {20, 20, 30, 255});
    font.draw_line(im, "Due at 10:30 \u00b7 Work \u00b7 High priority", 32, 240, top + 110,
                   {110, 110, 120, 255});
  }
  return im;
}

struct Ours {
  double canvas = 0, exports = 0;
  std::vector<OutputEntry> entries;
};

Image render_from_file(const fs::path& source) {
  // Loading the font and decoding the source are part of the measured canvas time, as convert also
  // starts from the files.
  auto font = Font::load(caption_font_bytes());
  auto shot = decode_image(read_all(source));
  if (!font || !shot) std::abort();
  return render_manual_canvas(*font, *shot, TITLE, SUBTITLE, BACKGROUND);
}

Ours run_ours(const fs::path& source, const fs::path& out, int runs) {
  Ours r;
  Image canvas;
  // Each run overwrites the canvas; the last one is what the exports below work on.
  r.canvas = best_of(runs, [&] { canvas = render_from_file(source); });
  r.exports = best_of(runs, [&] {
    auto e = export_to_targets(canvas, 1, 1, "en-US", (out / "ios").string(), {}, {});
    if (!e) {
      fmt::print(stderr, "export failed: {}\n", e.error());
      std::exit(1);
    }
    // Keeps the entries of the last run, whose paths main needs to compare the files.
    r.entries = std::move(*e);
  });
  // Saved outside the timed sections. ImageMagick and Pillow export from this file, so differences
  // in the outputs come from the export and not from the caption drawing.
  if (!save_png(canvas, PngColor::Rgba, out / "canvas.png")) std::abort();
  return r;
}

// The high-water mark of this process's resident memory, in KiB (0 if unknown).
long peak_rss_kib() {
  std::ifstream status("/proc/self/status");
  // The number follows the six characters of the label; atol skips the blanks before it and stops
  // at the unit.
  for (std::string line; std::getline(status, line);)
    if (line.rfind("VmHWM:", 0) == 0) return std::atol(line.c_str() + 6);
  return 0;
}

// One whole job (read, render, export), as the program runs it; prints its peak memory.
int run_job(const fs::path& source, const fs::path& out) {
  const Image canvas = render_from_file(source);
  const bool ok =
      export_to_targets(canvas, 1, 1, "en-US", (out / "ios").string(), {}, {}).has_value();
  // Standard output must carry this number and nothing before it, because job_peak_mib reads it
  // from the pipe.
  fmt::print("{}\n", peak_rss_kib());
  return ok ? 0 : 1;
}

// Peak resident memory of one job in a fresh process of its own (the memory of this one does not
// count), in MiB.
double job_peak_mib(const fs::path& source, const fs::path& out) {
  // The link is resolved here because inside the shell that popen starts, /proc/self/exe would
  // name the shell.
  const std::string command =
      fmt::format("'{}' --job '{}' '{}'", fs::read_symlink("/proc/self/exe").string(),
                  source.string(), out.string());
  std::FILE* pipe = popen(command.c_str(), "r");
  long kib = 0;
  if (pipe) {
    // A child that prints no number counts as 0, which shows up as 0 MiB in the report.
    if (std::fscanf(pipe, "%ld", &kib) != 1) kib = 0;
    pclose(pipe);
  }
  return kib / 1024.0;
}

int run_shell(const std::string& command) {
  const int rc = std::system(command.c_str());
  if (rc != 0) fmt::print(stderr, "command failed ({}): {}\n", rc, command);
  return rc;
}

std::string quoted(const fs::path& p) {
  return "'" + p.string() + "'";
}

struct Theirs {
  double canvas = 0, exports = 0;
};

// ImageMagick: one convert for the canvas, one for the six sizes (its best case: one process).
Theirs run_imagemagick(const fs::path& source, const fs::path& canvas, const fs::path& out,
                       const std::string& font, int runs) {
  Theirs r;
  // The text is centred with gravity North, then NorthWest makes the offset count from the top
  // left corner. The shot is centred too: 194 + 902 + 194 = 1290. The exclamation mark forces the
  // exact size instead of keeping the aspect ratio.
  const std::string canvas_cmd = fmt::format(
      "{} -size 1290x2796 'xc:#3B82F6' -font {} -fill white -gravity North -pointsize 102 "
      "-annotate +0+200 '{}' -pointsize 51 -annotate +0+350 '{}' \\( {} -filter Lanczos -resize "
      "'902x1948!' \\) -gravity NorthWest -geometry +194+698 -composite PNG32:{}",
      CONVERT, font, TITLE, SUBTITLE, quoted(source), quoted(out / "canvas_im.png"));
  r.canvas = best_of(runs, [&] { run_shell(canvas_cmd); });
  // Holds the decoded canvas in a memory register, so that the one process reads the file once for
  // all six sizes.
  std::string exports = fmt::format("{} {} -write mpr:c +delete", CONVERT, quoted(canvas));
  for (const Target& t : TARGETS) {
    // The larger ratio makes the image cover the target, and the excess is cropped evenly. For
    // 1024 x 500 it is 1024 / 1290 = 0.794, giving 1024 x 2219 and a crop that starts at row (2219
    // - 500) / 2 = 859.
    const double scale = std::max(double(t.w) / 1290, double(t.h) / 2796);
    const auto nw = static_cast<std::uint32_t>(std::round(1290 * scale));
    const auto nh = static_cast<std::uint32_t>(std::round(2796 * scale));
    // The last size becomes the command's own output file. The others are written from within
    // parentheses and then deleted, so they don't pile up in the image list.
    const bool last = &t == &TARGETS[std::size(TARGETS) - 1];
    exports += fmt::format(
        " {}mpr:c -filter Lanczos -resize '{}x{}!' -crop {}x{}+{}+{} +repage {} {}{}:{}{}",
        last ? "" : "\\( ", nw, nh, t.w, t.h, (nw - t.w) / 2, (nh - t.h) / 2,
        t.ios ? "-background white -alpha remove -alpha off" : "", last ? "" : "-write ",
        t.ios ? "PNG24" : "PNG32", quoted(out / (std::string(t.name) + ".png")),
        last ? "" : " +delete \\)");
  }
  r.exports = best_of(runs, [&] { run_shell(exports); });
  return r;
}

Theirs run_pillow(const fs::path& source, const fs::path& canvas, const fs::path& out,
                  const std::string& font, int runs) {
  // The script times itself, so the start of the Python interpreter need not count, and its output
  // is collected in a file.
  const fs::path result = out / "times.txt";
  run_shell(fmt::format("{} {} {} {} {} {} {} > {}", PYTHON, QF_PILLOW_SCRIPT, quoted(source), font,
                        quoted(canvas), quoted(out), runs, quoted(result)));
  Theirs r;
  std::ifstream in(result);
  // The file holds pairs of a word and a number; any word other than canvas is taken as the export
  // time.
  for (std::string key; in >> key;)
    (key == "canvas" ? r.canvas : r.exports) = [&] {
      double v = 0;
      in >> v;
      return v;
    }();
  return r;
}

// Over the colour channels, and alpha where either image has it.
double psnr(const Image& a, const Image& b) {
  // Images of different sizes can't be compared pixel by pixel and show as 0 in the table.
  if (a.width != b.width || a.height != b.height) return 0;
  double sum = 0;
  std::size_t n = 0;
  // Goes over each byte, alpha included: where both images are opaque, alpha raises the count but
  // adds no error.
  for (std::size_t i = 0; i < a.pixels.size(); ++i) {
    const double d = double(a.pixels[i]) - double(b.pixels[i]);
    sum += d * d;
    ++n;
  }
  // Identical images would divide by zero below. Otherwise a mean squared error of 1, for example,
  // gives about 48.1 dB.
  if (sum == 0) return INFINITY;
  return 10 * std::log10(255.0 * 255.0 / (sum / n));
}

}  // namespace

int main(int argc, char** argv) {
  // The child started by job_peak_mib takes this way out before any benchmark work, which would
  // raise its peak memory.
  if (argc == 4 && std::string(argv[1]) == "--job") return run_job(argv[2], argv[3]);
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
  const fs::path dir = fs::temp_directory_path() / fmt::format("qf_bench_{}", getpid());
  for (const char* sub : {"ours", "magick", "pillow"}) fs::create_directories(dir / sub);
  const std::string font = QF_CAPTION_FONT_FILE;

  auto font_face = Font::load(caption_font_bytes());
  const fs::path source = dir / "source.png";
  if (!save_png(synthetic_screenshot(*font_face), PngColor::Rgb, source)) return 1;

  fmt::print(
      "One screenshot job: 1179 x 2556 source -> 1290 x 2796 caption canvas -> six store "
      "sizes, best of {} runs, {} cores\n\n",
      runs, std::thread::hardware_concurrency());
  // Has to come first, as it writes the canvas.png that the next two calls export from.
  const Ours ours = run_ours(source, dir / "ours", runs);
  const fs::path canvas = dir / "ours" / "canvas.png";
  const Theirs magick = run_imagemagick(source, canvas, dir / "magick", font, runs);
  const Theirs pillow = run_pillow(source, canvas, dir / "pillow", font, runs);
  // Exports into a folder of its own, leaving the files compared below untouched.
  const double peak = job_peak_mib(source, dir / "peak");

  fmt::print("{:<28}{:>12}{:>12}{:>12}\n", "", "canvas (s)", "exports (s)", "total (s)");
  const auto row = [](const char* name, double c, double e) {
    fmt::print("{:<28}{:>12.3f}{:>12.3f}{:>12.3f}\n", name, c, e, c + e);
  };
  row("QuiltFrame", ours.canvas, ours.exports);
  row("ImageMagick convert", magick.canvas, magick.exports);
  row("Pillow (LANCZOS)", pillow.canvas, pillow.exports);
  fmt::print(
      "\nSix exports: {:.1f}x faster than ImageMagick (goal 8x), {:.1f}x faster than Pillow "
      "(goal 3x)\n",
      magick.exports / ours.exports, pillow.exports / ours.exports);
  // Ratios of the summed times, so the slower of the two stages weighs more.
  fmt::print("Whole job:   {:.1f}x faster than ImageMagick, {:.1f}x faster than Pillow\n",
             (magick.canvas + magick.exports) / (ours.canvas + ours.exports),
             (pillow.canvas + pillow.exports) / (ours.canvas + ours.exports));
  fmt::print("Peak memory of one job: {:.0f} MiB (goal under 250 MiB)\n\n", peak);

  fmt::print("{:<18}{:>16}{:>14}{:>14}{:>14}{:>10}\n", "export", "PSNR Pillow dB", "PSNR IM dB",
             "ours bytes", "Pillow bytes", "size");
  std::uintmax_t ours_total = 0, pillow_total = 0;
  for (std::size_t i = 0; i < std::size(TARGETS); ++i) {
    const Target& t = TARGETS[i];
    const fs::path mine = ours.entries.at(i).path;
    const fs::path theirs = dir / "pillow" / (std::string(t.name) + ".png");
    // A file that can't be decoded yields an empty result, printed as 0.0 dB.
    auto a = decode_image(read_all(mine));
    auto b = decode_image(read_all(theirs));
    auto c = decode_image(read_all(dir / "magick" / (std::string(t.name) + ".png")));
    const auto mine_size = fs::file_size(mine), theirs_size = fs::file_size(theirs);
    ours_total += mine_size;
    pillow_total += theirs_size;
    fmt::print("{:<18}{:>16.1f}{:>14.1f}{:>14}{:>14}{:>+9.1f}%\n", t.name,
               a && b ? psnr(*a, *b) : 0.0, a && c ? psnr(*a, *c) : 0.0, mine_size, theirs_size,
               100.0 * (double(mine_size) / double(theirs_size) - 1));
  }
  // Compares the byte totals, so large files weigh more than in an average of the rows above.
  fmt::print("{:<18}{:>16}{:>14}{:>14}{:>14}{:>+9.1f}%  (goal at most +15 %)\n", "all", "", "",
             ours_total, pillow_total, 100.0 * (double(ours_total) / double(pillow_total) - 1));
  // Setting the variable to any value, even an empty one, keeps the images for a look by eye.
  if (!std::getenv("QF_BENCH_KEEP"))
    fs::remove_all(dir);
  else
    fmt::print("\nfiles kept in {}\n", dir.string());
  return 0;
}
