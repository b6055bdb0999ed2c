/*
 * Finds the grey placeholder screen in a generated device frame, pastes a screenshot into it and
 * exports the result. composite_ai_frame_job runs the whole path: decode, locate the rectangle or
 * take the centred fallback, composite, export, pick a preview. The search first takes a coarse
 * box around all sampled grey, then moves its edges inwards to lines that are mostly grey. Finder
 * and compositor share the same grey test, GreyMap, which reads the live frame and so must be
 * consulted before the frame is painted over.
 */
#include "render/compose.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <utility>

#include "render/export.h"

namespace qf {

namespace {

// A line counts as part of the screen when at least this share of its samples is grey.
constexpr double SCREEN_LINE_SHARE = 0.7;
constexpr std::uint32_t MIN_SCREEN_SIDE = 51;
constexpr std::uint64_t MIN_SCREEN_AREA_DIVISOR = 20;  // more than 1/20 of the frame
constexpr double FALLBACK_WIDTH_SHARE = 0.55;
constexpr double FALLBACK_HEIGHT_SHARE = 0.72;

class GreyMap {
 public:
  explicit GreyMap(const Image& image) : image_(image) {}
  bool operator()(std::uint32_t x, std::uint32_t y) const {
    // Four bytes per pixel, with the fourth ignored by the test. There is no bounds check, so
    // callers keep x and y inside the image.
    const std::uint8_t* p = &image_.pixels[(std::size_t{y} * image_.width + x) * 4];
    return is_placeholder_grey(p[0], p[1], p[2]);
  }

 private:
  const Image& image_;
};

// Both ends are included: max_x and max_y are the last grey samples themselves.
struct Box {
  std::uint32_t min_x, max_x, min_y, max_y;
};

// Bounds of the grey samples on the even grid.
std::optional<Box> coarse_box(const Image& frame, const GreyMap& grey) {
  // Starts inside out, so a frame without grey fails the final test. A single grey sample, row or
  // column fails it as well, since min and max are then equal in one direction.
  Box box{frame.width, 0, frame.height, 0};
  for (std::uint32_t y = 0; y < frame.height; y += 2) {
    for (std::uint32_t x = 0; x < frame.width; x += 2) {
      if (!grey(x, y)) continue;
      box.min_x = std::min(box.min_x, x);
      box.max_x = std::max(box.max_x, x);
      box.min_y = std::min(box.min_y, y);
      box.max_y = std::max(box.max_y, y);
    }
  }
  if (box.min_x < box.max_x && box.min_y < box.max_y) return box;
  return std::nullopt;
}

// Share of grey among every second sample from first to last, along a row or a column.
template <class Sample>
bool is_screen_line(std::uint32_t first, std::uint32_t last, Sample sample) {
  std::uint64_t hits = 0;
  for (std::uint32_t i = first; i <= last; i += 2) hits += sample(i) ? 1 : 0;
  // Needs first <= last, or the subtraction wraps. From 10 to 20 there are 6 samples: 5 grey ones
  // give 0.83 and pass, 4 give 0.67 and fail.
  const double samples = static_cast<double>((last - first) / 2 + 1);
  return static_cast<double>(hits) / samples >= SCREEN_LINE_SHARE;
}

// The first line from `from` towards `to` (either direction, both included) that passes, or
// `from` when none does.
template <class Passes>
std::uint32_t first_passing(std::uint32_t from, std::uint32_t to, Passes passes) {
  // Signed 64 bits hold both the step of -1 and every 32-bit line number.
  const std::int64_t step = from <= to ? 1 : -1;
  for (std::int64_t i = from;; i += step) {
    if (passes(static_cast<std::uint32_t>(i))) return static_cast<std::uint32_t>(i);
    if (i == to) return from;
  }
}

}  // namespace

std::optional<PlaceholderRect> find_placeholder_rect(const Image& frame) {
  if (frame.empty()) return std::nullopt;
  const GreyMap grey(frame);
  const auto box = coarse_box(frame, grey);
  if (!box) return std::nullopt;

  const auto row_passes = [&](std::uint32_t y) {
    return is_screen_line(box->min_x, box->max_x, [&](std::uint32_t x) { return grey(x, y); });
  };
  // Stray grey outside the screen can stretch the coarse box, but a row holding only a little of
  // it stays under the share and is skipped.
  const std::uint32_t top = first_passing(box->min_y, box->max_y, row_passes);
  // Stops at top at the latest, so bottom is never above it. If no row passes, both scans return
  // their start and the box keeps its full height.
  const std::uint32_t bottom = first_passing(box->max_y, top, row_passes);

  // Columns are judged only between the trimmed top and bottom, so the rows already cut off do not
  // lower their share.
  const auto column_passes = [&](std::uint32_t x) {
    return is_screen_line(top, bottom, [&](std::uint32_t y) { return grey(x, y); });
  };
  const std::uint32_t left = first_passing(box->min_x, box->max_x, column_passes);
  const std::uint32_t right = first_passing(box->max_x, left, column_passes);

  const PlaceholderRect rect{left, top, right > left ? right - left : 0,
                             bottom > top ? bottom - top : 0};
  // 64-bit products avoid overflow. A 1290x2796 frame has 3,606,840 pixels, so the limit is
  // 180,342: 300x600 is rejected and 310x600 accepted.
  const std::uint64_t area = std::uint64_t{rect.width} * rect.height;
  const std::uint64_t frame_area = std::uint64_t{frame.width} * frame.height;
  if (rect.width < MIN_SCREEN_SIDE || rect.height < MIN_SCREEN_SIDE ||
      area <= frame_area / MIN_SCREEN_AREA_DIVISOR) {
    return std::nullopt;
  }
  return rect;
}

// Shares are cut to whole pixels and the rest is halved: 1290x2796 gives a 709x2013 rectangle at
// (290, 391).
PlaceholderRect fallback_placeholder_rect(std::uint32_t frame_width, std::uint32_t frame_height) {
  const auto width = static_cast<std::uint32_t>(frame_width * FALLBACK_WIDTH_SHARE);
  const auto height = static_cast<std::uint32_t>(frame_height * FALLBACK_HEIGHT_SHARE);
  return {(frame_width - width) / 2, (frame_height - height) / 2, width, height};
}

void composite_screenshot(Image& frame, const Image& shot, const PlaceholderRect& rect) {
  if (rect.width == 0 || rect.height == 0 || shot.empty()) return;
  const Image resized = resize_lanczos3(shot, rect.width, rect.height);

  // The pasted shot covers everything; what was not grey goes back on top afterwards.
  const GreyMap grey(frame);
  // The sum is taken in 64 bits so it cannot wrap, then clipped to the frame: x 1200 with width
  // 200 in a 1290-wide frame ends at 1290.
  const std::uint64_t x_end =
      std::min<std::uint64_t>(std::uint64_t{rect.x} + rect.width, frame.width);
  const std::uint64_t y_end =
      std::min<std::uint64_t>(std::uint64_t{rect.y} + rect.height, frame.height);
  // Byte offsets and colours of the non-grey pixels inside the rectangle, such as rounded corners.
  // They must be collected before overlay, which changes the pixels the grey test reads.
  std::vector<std::pair<std::size_t, std::array<std::uint8_t, 4>>> kept;
  for (std::uint64_t y = rect.y; y < y_end; ++y) {
    for (std::uint64_t x = rect.x; x < x_end; ++x) {
      if (grey(static_cast<std::uint32_t>(x), static_cast<std::uint32_t>(y))) continue;
      const std::size_t at = (y * frame.width + x) * 4;
      const std::uint8_t* p = &frame.pixels[at];
      kept.push_back({at, {p[0], p[1], p[2], p[3]}});
    }
  }
  overlay(frame, resized, rect.x, rect.y);
  for (const auto& [at, rgba] : kept) std::copy(rgba.begin(), rgba.end(), &frame.pixels[at]);
}

ScreenshotJobResult composite_ai_frame_job(const AiFrameJobInput& input) {
  auto frame = decode_image(input.frame_bytes);
  if (!frame) {
    return std::unexpected(fmt::format("[{}] Failed to decode frame {}: {}", input.locale,
                                       input.index, frame.error()));
  }
  const PlaceholderRect rect = find_placeholder_rect(*frame).value_or(
      fallback_placeholder_rect(frame->width, frame->height));
  composite_screenshot(*frame, input.screenshot, rect);

  // The composited frame goes to the exporter as it is: no PNG round trip in between.
  auto entries = export_to_targets(*frame, input.index, input.total, input.locale, input.base,
                                   input.ios_flags, input.android_flags);
  if (!entries) {
    return std::unexpected(fmt::format("Resize failed for [{}] screen {}: {}", input.locale,
                                       input.index, entries.error()));
  }
  // Has to come before the return, which moves the entries away.
  std::optional<std::string> preview = pick_preview(*entries);
  return ScreenshotOutput{std::move(*entries), std::move(preview)};
}

}  // namespace qf
