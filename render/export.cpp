/*
 * Turns one finished canvas into a PNG per enabled store size and writes the files into per-locale
 * folders. The work passes through one vector of planned exports: planning fixes labels and file
 * names, worker threads fill in the encoded bytes, and a plain loop then writes them in plan
 * order. Each worker changes only its own element and reads the shared canvas, so no lock is
 * needed, but the vector must not be resized while workers run. Failures travel as message
 * strings, and the first one met in plan order ends the export.
 */
#include "render/export.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <limits>
#include <memory>
#include <system_error>
#include <thread>

#include <fmt/format.h>

#include "model/tables.h"
#include "platform/encoding/encoding.h"

namespace qf {
namespace {

namespace fs = std::filesystem;

// One store size to produce: what it is called, where it goes, and the encoded file.
struct Export {
  bool ios = false;
  ExportTarget target;
  std::string label;
  std::string file_name;
  // Holds an error until a worker stores its result, so an entry that was not encoded cannot be
  // taken for a finished file.
  std::expected<std::vector<std::uint8_t>, std::string> png = std::unexpected(std::string());
};

// Cover scaling keeps the aspect ratio; only the centre window of the scaled image is computed.
Image cover_and_crop(const Image& image, std::uint32_t width, std::uint32_t height,
                     unsigned threads) {
  // The larger ratio makes both scaled sides reach the target. For a 1290 x 2796 canvas and a 1080
  // x 1920 target the ratios are about 0.837 and 0.687; 0.837 wins, the scaled image is 1080 x
  // 2341, and the window starts 210 rows down.
  const double scale = std::max(static_cast<double>(width) / image.width,
                                static_cast<double>(height) / image.height);
  // Clamped before the cast because converting a double outside the uint32 range is undefined. The
  // lower bound keeps a very thin image from rounding to a side of 0.
  const auto side = [scale](std::uint32_t n) {
    const double v = std::round(static_cast<double>(n) * scale);
    return static_cast<std::uint32_t>(
        std::clamp(v, 1.0, static_cast<double>(std::numeric_limits<std::uint32_t>::max())));
  };
  const std::uint32_t nw = side(image.width), nh = side(image.height);
  const std::uint32_t left = nw > width ? (nw - width) / 2 : 0;
  const std::uint32_t top = nh > height ? (nh - height) / 2 : 0;
  return resize_lanczos3_window(image, nw, nh, left, top, width, height, threads);
}

// iOS rows come before Android rows, an order that the written files and pick_preview's first
// match inherit.
std::vector<Export> plan_exports(std::uint32_t index, std::uint32_t total,
                                 const std::string& locale, const std::vector<bool>& ios_flags,
                                 const std::vector<bool>& android_flags) {
  std::vector<Export> plan;
  for (std::size_t row = 0; row < IOS_TARGETS.size(); ++row) {
    if (!target_enabled(ios_flags, row)) continue;
    const ExportTarget& t = IOS_TARGETS[row];
    plan.push_back({true, t, fmt::format("iOS {} [{}] #{}", t.label, locale, index),
                    fmt::format("{}-{:02}.png", t.label, index)});
  }
  for (std::size_t row = 0; row < ANDROID_TARGETS.size(); ++row) {
    if (!target_enabled(android_flags, row)) continue;
    const ExportTarget& t = ANDROID_TARGETS[row];
    // A lone screenshot gets a plain Android name. With several, the index must be in the name, or
    // the screens of one locale would overwrite each other.
    if (total == 1)
      plan.push_back({false, t, std::string(t.label), fmt::format("{}.png", t.id)});
    else
      plan.push_back({false, t, fmt::format("Screen {} \u2192 {}", index, t.label),
                      fmt::format("screen_{}_{}.png", index, t.id)});
  }
  return plan;
}

// The sizes are independent: each is scaled, flattened and encoded on its own thread. The cores
// are shared out by pixel count, so the large iPad size does not finish long after the others
// and no more threads run than there are cores.
void render_exports(const Image& canvas, std::vector<Export>& plan) {
  const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
  double pixels = 0;
  for (const Export& e : plan) pixels += double(e.target.width) * e.target.height;
  // The jthread destructors join at the end of the function, so export_to_targets sees finished
  // results and needs no further synchronisation.
  std::vector<std::jthread> workers;
  for (Export& e : plan) {
    const double share = double(e.target.width) * e.target.height / pixels;
    // With 8 cores and two sizes of 3 and 1 million pixels, the shares 0.75 and 0.25 give 6 and 2
    // threads. A share that rounds to 0 still gets one thread.
    const auto threads = std::max(1u, static_cast<unsigned>(std::lround(cores * share)));
    workers.emplace_back([&canvas, &e, threads] {
      Image sized = cover_and_crop(canvas, e.target.width, e.target.height, threads);
      // The iOS files are encoded without an alpha channel, so transparency has to be blended away
      // first; Android files keep theirs.
      if (e.ios) flatten_onto_white(sized);
      e.png = encode_png(sized, e.ios ? PngColor::Rgb : PngColor::Rgba, threads);
    });
  }
}

std::expected<void, std::string> write_file(const fs::path& path,
                                            const std::vector<std::uint8_t>& bytes) {
  struct FileClose {
    void operator()(std::FILE* f) const { std::fclose(f); }
  };
  const auto os_error = [] { return std::unexpected(std::generic_category().message(errno)); };
  std::unique_ptr<std::FILE, FileClose> file(std::fopen(path.c_str(), "wb"));
  if (!file) return os_error();
  if (std::fwrite(bytes.data(), 1, bytes.size(), file.get()) != bytes.size()) return os_error();
  // Closing flushes the buffered bytes, so a full disk may show up only here. release() gives up
  // ownership first, which keeps the deleter from closing the handle a second time.
  if (std::fclose(file.release()) != 0) return os_error();
  return {};
}

// A locale names a folder: it must not climb out of the export folders or be empty.
bool usable_as_folder(const std::string& locale) {
  // The explicit length 2 keeps the NUL character in the search set; as a plain literal the set
  // would end after the slash.
  return !locale.empty() && locale != "." && locale != ".." &&
         locale.find_first_of(std::string_view("/\0", 2)) == std::string::npos;
}

}  // namespace

fs::path android_export_dir(const std::string& base, const std::string& locale) {
  fs::path ios(base);
  if (!ios.has_filename()) ios = ios.parent_path();  // "…/ios/" names the same folder
  return ios.parent_path() / "android" / locale;
}

std::expected<std::vector<OutputEntry>, std::string> export_to_targets(
    const Image& canvas, std::uint32_t index, std::uint32_t total, const std::string& locale,
    const std::string& base, const std::vector<bool>& ios_flags,
    const std::vector<bool>& android_flags) {
  // Checked before any path is built from the locale, so a rejected code leaves no folder behind.
  if (!usable_as_folder(locale))
    return std::unexpected(fmt::format(
        "Failed to create output dir: the locale code \"{}\" cannot name a folder", locale));
  const fs::path android_dir = android_export_dir(base, locale);
  std::error_code ec;
  fs::create_directories(android_dir, ec);
  if (ec) return std::unexpected(fmt::format("Failed to create output dir: {}", ec.message()));

  std::vector<Export> plan = plan_exports(index, total, locale, ios_flags, android_flags);
  render_exports(canvas, plan);

  const fs::path locale_dir = fs::path(base) / locale;
  std::vector<OutputEntry> entries;
  for (Export& e : plan) {
    if (e.ios) {
      fs::create_directories(locale_dir, ec);
      if (ec) return std::unexpected(fmt::format("Failed to create locale dir: {}", ec.message()));
    }
    const fs::path path = (e.ios ? locale_dir : android_dir) / e.file_name;
    // An encoding error takes the same route as a write error, so both end in the one message
    // below.
    auto written = e.png ? write_file(path, *e.png) : std::unexpected(e.png.error());
    if (!written)
      return std::unexpected(fmt::format(
          "Failed to save {}: {}", e.ios ? path_display(path) : e.file_name, written.error()));
    entries.push_back({std::move(e.label), path});
  }
  return entries;
}

std::expected<std::vector<OutputEntry>, std::string> resize_to_targets(
    std::span<const std::uint8_t> png, std::uint32_t index, std::uint32_t total,
    const std::string& locale, const std::string& base, const std::vector<bool>& ios_flags,
    const std::vector<bool>& android_flags) {
  auto canvas = decode_image(png);
  if (!canvas) return std::unexpected(fmt::format("Failed to decode image: {}", canvas.error()));
  return export_to_targets(*canvas, index, total, locale, base, ios_flags, android_flags);
}

Image fill_and_crop(const Image& image, std::uint32_t width, std::uint32_t height) {
  return cover_and_crop(image, width, height, 0);
}

std::optional<std::string> pick_preview(const std::vector<OutputEntry>& entries) {
  for (const OutputEntry& e : entries)
    if (e.label.find("6.7") != std::string::npos) return percent_encode(path_display(e.path));
  return std::nullopt;
}

}  // namespace qf
