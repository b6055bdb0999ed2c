/*
 * Checks how a screenshot is pasted into a device frame whose screen area is painted placeholder
 * grey. The first tests work on images in memory and pin down the steps one by one: which colours
 * count as grey, where the grey rectangle lies, which rectangle stands in when none is found, and
 * which pixels the shot may replace. The AiFrameJob tests then send an encoded PNG through the
 * whole path, from decoding to exported files, and read the 6.7 inch file back to look at its
 * pixels.
 */
#include "render/compose.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include <unistd.h>

#include "render/export.h"

namespace qf {
namespace {

namespace fs = std::filesystem;

constexpr Rgba GREY{128, 128, 128, 255};
constexpr Rgba SCENE{20, 40, 160, 255};
constexpr Rgba BEZEL{10, 10, 10, 255};
constexpr Rgba RED{230, 20, 20, 255};

void fill(Image& image, std::uint32_t x0, std::uint32_t y0, std::uint32_t x1, std::uint32_t y1,
          Rgba c) {  // inclusive corners
  for (std::uint32_t y = y0; y <= y1; ++y) {
    for (std::uint32_t x = x0; x <= x1; ++x) image.set(x, y, c);
  }
}

// Resampling a flat colour may be off by a rounding step.
bool near(Rgba a, Rgba b) {
  // The channels are widened to int before subtracting, so a lower value gives a negative
  // difference instead of wrapping. Alpha is not compared.
  const auto d = [](int p, int q) { return std::abs(p - q) <= 3; };
  return d(a.r, b.r) && d(a.g, b.g) && d(a.b, b.b);
}

// Both corners belong to the grey block: x0 = 200 and x1 = 1089 paint 890 columns.
Image frame_with_screen(std::uint32_t w, std::uint32_t h, std::uint32_t x0, std::uint32_t y0,
                        std::uint32_t x1, std::uint32_t y1) {
  Image frame(w, h, SCENE);
  fill(frame, x0, y0, x1, y1, GREY);
  return frame;
}

TEST(PlaceholderGrey, Bounds) {
  // Alpha plays no part. The spread is the largest channel minus the smallest and must stay below
  // 30: 140 - 111 = 29 passes, 141 - 111 = 30 fails. The brightness limits are not applied to
  // every channel separately, since 169,170,170 passes while 170,170,170 does not.
  const std::pair<Rgba, bool> cases[] = {
      {{128, 128, 128, 255}, true},  {{128, 128, 128, 0}, true},    {{91, 91, 91, 255}, true},
      {{90, 91, 91, 255}, false},    {{169, 170, 170, 255}, true},  {{170, 170, 170, 255}, false},
      {{128, 157, 128, 255}, true},  {{128, 158, 128, 255}, false}, {{140, 128, 111, 255}, true},
      {{141, 128, 111, 255}, false}, {{0, 0, 0, 255}, false},       {{255, 255, 255, 255}, false},
  };
  for (const auto& [c, grey] : cases) {
    SCOPED_TRACE(::testing::Message() << int(c.r) << "," << int(c.g) << "," << int(c.b));
    EXPECT_EQ(is_placeholder_grey(c), grey);
  }
}

TEST(FindPlaceholder, SolidScreen) {
  const Image frame = frame_with_screen(1290, 2796, 200, 300, 1089, 2499);
  // The width is the distance between the first and last even grey columns, 1088 - 200 = 888, and
  // the height is 2498 - 300 = 2198.
  EXPECT_EQ(find_placeholder_rect(frame), (PlaceholderRect{200, 300, 888, 2198}));
}

TEST(FindPlaceholder, StraySpecksDoNotWidenIt) {
  Image frame = frame_with_screen(1290, 2796, 100, 200, 1189, 2599);
  // The specks all sit on even coordinates, so the coarse grid can meet them. A plain bounding box
  // of grey pixels would stretch almost to the frame's edges.
  for (auto [x, y] : {std::pair{4u, 4u}, {1284u, 6u}, {8u, 2788u}, {1280u, 2790u}, {640u, 100u}}) {
    frame.set(x, y, GREY);
  }
  EXPECT_EQ(find_placeholder_rect(frame), (PlaceholderRect{100, 200, 1089, 2399}));
}

TEST(FindPlaceholder, ThinLinesInsideTheScreenDoNotMatter) {
  // A dark line across the screen and a notch at its top edge.
  Image frame = frame_with_screen(1290, 2796, 200, 300, 1089, 2499);
  // These two rows have no grey at all, yet the parts above and below must still count as one
  // screen. The notch leaves grey on both sides of it, so row 300 remains the top.
  fill(frame, 200, 1400, 1089, 1401, BEZEL);
  fill(frame, 560, 300, 730, 340, BEZEL);
  EXPECT_EQ(find_placeholder_rect(frame), (PlaceholderRect{200, 300, 888, 2198}));
}

TEST(FindPlaceholder, RejectsWhatIsNoScreen) {
  struct Case {
    const char* name;
    Image frame;
  };
  Image odd_only(400, 400, SCENE);  // grey only where the coarse grid never looks
  for (std::uint32_t y = 1; y < 400; y += 2) {
    for (std::uint32_t x = 1; x < 400; x += 2) odd_only.set(x, y, GREY);
  }
  // Two rules are at work: the rectangle must cover more than a twentieth of the frame, and
  // neither side may be as short as 50. In a 400 x 400 frame the area limit is 160000 / 20 = 8000,
  // so 50 x 200 = 10000 passes on area and fails on width alone.
  Case cases[] = {
      {"nothing grey", Image(1290, 2796, SCENE)},
      {"empty image", Image()},
      {"one grey column", frame_with_screen(400, 400, 100, 0, 100, 399)},
      {"50 wide", frame_with_screen(1290, 2796, 620, 400, 670, 2400)},
      {"50 high", frame_with_screen(1290, 2796, 100, 1000, 1100, 1050)},
      // Large enough in area, but one side too short.
      {"50 x 200", frame_with_screen(400, 400, 100, 100, 150, 300)},
      {"200 x 50", frame_with_screen(400, 400, 100, 100, 300, 150)},
      // 80 x 100 is exactly a twentieth of 400 x 400: not more.
      {"a twentieth", frame_with_screen(400, 400, 100, 100, 180, 200)},
      {"odd grid", odd_only},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(find_placeholder_rect(c.frame), std::nullopt);
  }
  // The nearest accepted neighbours of the cases above: 82 x 100 = 8200 is just over 8000, and a
  // side of 52 is long enough.
  EXPECT_EQ(find_placeholder_rect(frame_with_screen(400, 400, 100, 100, 182, 200)),
            (PlaceholderRect{100, 100, 82, 100}));
  EXPECT_EQ(find_placeholder_rect(frame_with_screen(400, 400, 100, 100, 152, 300)),
            (PlaceholderRect{100, 100, 52, 200}));
}

TEST(FindPlaceholder, FallbackRectangle) {
  // The numbers fit 22.5% and 14% for the corner and 55% and 72% for the size, with fractions
  // dropped: 1290 * 0.225 = 290.25 gives 290. A one-pixel frame therefore yields an empty
  // rectangle at the origin.
  EXPECT_EQ(fallback_placeholder_rect(1290, 2796), (PlaceholderRect{290, 391, 709, 2013}));
  EXPECT_EQ(fallback_placeholder_rect(100, 100), (PlaceholderRect{22, 14, 55, 72}));
  EXPECT_EQ(fallback_placeholder_rect(1, 1), (PlaceholderRect{0, 0, 0, 0}));
}

TEST(CompositeScreenshot, BezelStaysOverTheShot) {
  Image frame = frame_with_screen(100, 120, 20, 20, 79, 99);
  fill(frame, 20, 60, 79, 61, BEZEL);  // line across the screen
  frame.set(50, 20, BEZEL);            // camera hole
  frame.set(90, 110, GREY);            // grey, but outside the rectangle
  // The rectangle covers columns 20 to 79 and rows 20 to 99. Inside it only grey pixels take the
  // shot, which is what keeps the line and the camera hole in front.
  composite_screenshot(frame, Image(3, 5, RED), {20, 20, 60, 80});

  EXPECT_TRUE(near(frame.at(20, 20), RED));
  EXPECT_TRUE(near(frame.at(79, 99), RED));
  EXPECT_TRUE(near(frame.at(50, 40), RED));
  EXPECT_EQ(frame.at(40, 60), BEZEL);
  EXPECT_EQ(frame.at(79, 61), BEZEL);
  EXPECT_EQ(frame.at(50, 20), BEZEL);
  EXPECT_EQ(frame.at(19, 50), SCENE);
  EXPECT_EQ(frame.at(80, 50), SCENE);
  EXPECT_EQ(frame.at(50, 100), SCENE);
  EXPECT_EQ(frame.at(90, 110), GREY);
}

TEST(CompositeScreenshot, BlendsByTheShotsAlphaAndClips) {
  Image frame(40, 40, GREY);
  composite_screenshot(frame, Image(4, 4, {255, 0, 0, 0}), {0, 0, 20, 20});
  EXPECT_EQ(frame.at(10, 10), GREY);  // a transparent shot leaves the screen as it was

  // Reaching past the frame's edge is clipped, not a fault.
  composite_screenshot(frame, Image(4, 4, RED), {30, 30, 50, 50});
  // The rectangle would run to column 79, but the frame ends at 39; the part that fits is still
  // painted.
  EXPECT_TRUE(near(frame.at(39, 39), RED));
  EXPECT_EQ(frame.at(29, 39), GREY);

  Image untouched = frame;
  // An empty shot or a rectangle without width leaves every pixel as it was.
  composite_screenshot(frame, Image(), {0, 0, 10, 10});
  composite_screenshot(frame, Image(2, 2, RED), {0, 0, 0, 10});
  EXPECT_EQ(frame.pixels, untouched.pixels);
}

// A fresh folder under the system's temporary folder for one test.
class AiFrameJob : public ::testing::Test {
 protected:
  void SetUp() override {
    static std::atomic<int> counter = 0;
    // The process id separates test programs running at the same time, the counter separates tests
    // within one program.
    dir_ = fs::temp_directory_path() /
           ("qf-compose-" + std::to_string(::getpid()) + "-" + std::to_string(counter++));
    fs::create_directories(dir_);
    // Only a path so far: nothing below dir_ is created here, so a test can tell whether the job
    // made the folder.
    base_ = (dir_ / "fastlane" / "screenshots" / "ios").string();
  }
  void TearDown() override { fs::remove_all(dir_); }

  AiFrameJobInput input(const Image& frame) const {
    auto png = encode_png(frame, PngColor::Rgba);
    // ASSERT_TRUE cannot be used in a function that returns a value, so a failed encoding is
    // recorded and the job gets empty bytes.
    EXPECT_TRUE(png) << png.error();
    return {.frame_bytes = png.value_or(std::vector<std::uint8_t>{}),
            .locale = "en-US",
            .screenshot = Image(90, 195, RED),
            .base = base_,
            .index = 1,
            .total = 1};
  }

  // The 1290 x 2796 iOS file of the job: the frame at its own size.
  static Image iphone_67(const ScreenshotOutput& out) {
    for (const auto& e : out.entries) {
      if (e.label.find("6.7") == std::string::npos) continue;
      std::ifstream in(e.path, std::ios::binary);
      std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), {});
      auto image = decode_image(bytes);
      EXPECT_TRUE(image) << image.error();
      // An empty image comes back on failure, which is why callers assert a dimension before they
      // read pixels.
      return image.value_or(Image());
    }
    ADD_FAILURE() << "no 6.7\" file";
    return {};
  }

  fs::path dir_;
  std::string base_;
};

TEST_F(AiFrameJob, PastesIntoTheScreenAndExports) {
  Image frame = frame_with_screen(1290, 2796, 200, 300, 1089, 2499);
  fill(frame, 200, 1400, 1089, 1409, BEZEL);
  auto result = composite_ai_frame_job(input(frame));
  ASSERT_TRUE(result) << result.error();

  // With no flags set, all four iOS sizes and both Android sizes are exported.
  ASSERT_EQ(result->entries.size(), 6u);
  for (const auto& e : result->entries) {
    SCOPED_TRACE(e.label);
    EXPECT_TRUE(fs::is_regular_file(e.path));
  }
  EXPECT_EQ(result->preview, pick_preview(result->entries));
  ASSERT_TRUE(result->preview);

  const Image out = iphone_67(*result);
  ASSERT_EQ(out.width, 1290u);
  EXPECT_TRUE(near(out.at(600, 1000), RED));
  // Row 1405 lies in the middle of the ten-row line, well away from its resampled edges.
  EXPECT_TRUE(near(out.at(600, 1405), BEZEL));
  EXPECT_TRUE(near(out.at(100, 100), SCENE));
  // The rectangle's right and bottom edge lines are not part of it and stay grey.
  EXPECT_TRUE(near(out.at(1087, 1000), RED));
  EXPECT_TRUE(near(out.at(600, 2497), RED));
  EXPECT_TRUE(near(out.at(1088, 1000), GREY));
  EXPECT_TRUE(near(out.at(600, 2498), GREY));
}

TEST_F(AiFrameJob, NoScreenFoundUsesTheCentredFallback) {
  // A grey strip too narrow to be a screen: the shot shows only where the strip crosses the
  // fallback rectangle (rows 391 to 2403).
  Image frame = frame_with_screen(1290, 2796, 625, 0, 664, 2795);
  auto job = input(frame);
  // Leaves the 6.7 inch size as the sole output, so exactly one entry is expected.
  job.ios_flags = {false, true, false, false};
  job.android_flags = {false, false};
  job.index = 2;
  job.total = 3;
  auto result = composite_ai_frame_job(job);
  ASSERT_TRUE(result) << result.error();
  ASSERT_EQ(result->entries.size(), 1u);
  EXPECT_EQ(result->entries[0].path.filename(), "iPhone 6.7\" Display-02.png");

  const Image out = iphone_67(*result);
  ASSERT_EQ(out.height, 2796u);
  EXPECT_TRUE(near(out.at(645, 1000), RED));
  EXPECT_TRUE(near(out.at(645, 380), GREY));
  EXPECT_TRUE(near(out.at(645, 2420), GREY));
  // Column 400 is inside the fallback rectangle but not grey in the frame, so the scene stays
  // visible.
  EXPECT_TRUE(near(out.at(400, 1000), SCENE));
}

TEST_F(AiFrameJob, Failures) {
  auto page = input(Image(10, 10, SCENE));
  const std::string html = "<html><body>404 Not Found</body></html>";
  // Replaces the valid PNG with a web page, as a failed download might deliver. Decoding comes
  // before any folder is made, and the message carries the job's index, 2.
  page.frame_bytes.assign(html.begin(), html.end());
  page.index = 2;
  auto undecodable = composite_ai_frame_job(page);
  ASSERT_FALSE(undecodable);
  EXPECT_TRUE(undecodable.error().starts_with("[en-US] Failed to decode frame 2: "))
      << undecodable.error();
  EXPECT_FALSE(fs::exists(dir_ / "fastlane"));

  // The export folder cannot be made: a file stands where it should be.
  std::ofstream(dir_ / "blocker") << "x";
  auto blocked = input(Image(120, 260, SCENE));
  blocked.base = (dir_ / "blocker" / "ios").string();
  auto failed = composite_ai_frame_job(blocked);
  ASSERT_FALSE(failed);
  // The export's own message is kept behind a prefix naming the locale and screen.
  EXPECT_TRUE(failed.error().starts_with("Resize failed for [en-US] screen 1: Failed to "))
      << failed.error();
}

}  // namespace
}  // namespace qf
