/*
 * Checks the step that turns one canvas into store-sized PNG files for iOS and Android. Most tests
 * call export_to_targets on a generated image, or resize_to_targets on encoded bytes, and then
 * compare the returned entries with what is really on disk in a temporary project folder. Covered
 * are labels and paths, scaling and cropping, transparency, and what remains after a failure part
 * of the way through. The last tests take the helpers for the Android folder, the crop and the
 * preview address on their own, without touching the disk.
 */
#include "render/export.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <set>

#include "tests/support/temp_dir.h"

namespace qf {
namespace {

namespace fs = std::filesystem;

// The iOS folder is the base handed to the export; the Android folder is expected beside it, so
// both lie under dir_ and files() sees them.
class ExportTest : public ::testing::Test {
 protected:
  void SetUp() override { base_ = (dir_ / "fastlane" / "screenshots" / "ios").string(); }

  // Every file under the project folder, relative to it.
  std::set<std::string> files() const {
    // Folders are left out, so an empty folder has to be checked with is_directory or exists.
    std::set<std::string> out;
    for (const auto& e : fs::recursive_directory_iterator(dir_))
      if (e.is_regular_file()) out.insert(fs::relative(e.path(), dir_).string());
    return out;
  }

  // Must stay declared before dir_: members are initialised in declaration order, and dir_ takes
  // its value from tmp_.
  qf::testing::TempDir tmp_;
  const fs::path dir_ = tmp_.path();
  std::string base_;
};

std::vector<std::uint8_t> read_all(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// Smooth colour with dark grid lines every 10 pixels, so any shift of a crop shows.
Image marked(std::uint32_t w, std::uint32_t h) {
  Image im(w, h);
  for (std::uint32_t y = 0; y < h; ++y)
    for (std::uint32_t x = 0; x < w; ++x) {
      // Lines set red and green to 0 while blue alternates between 60 and 200 from tile to tile,
      // so neighbouring tiles differ even where a line is not hit.
      const bool line = x % 10 == 0 || y % 10 == 0;
      im.set(x, y,
             {static_cast<std::uint8_t>(line ? 0 : x % 256),
              static_cast<std::uint8_t>(line ? 0 : y % 256),
              static_cast<std::uint8_t>((x / 10 + y / 10) % 2 ? 200 : 60), 255});
    }
  return im;
}

// The inch mark is part of the name and appears unchanged in both labels and file names.
const char* const IOS_69 = "iPhone 6.9\" Display";
const char* const IOS_67 = "iPhone 6.7\" Display";
const char* const IOS_65 = "iPhone 6.5\" Display";
const char* const IPAD = "iPad Pro (12.9-inch)";

TEST_F(ExportTest, LabelsFileNamesAndFoldersFollowIndexTotalLocaleAndFlags) {
  using Expected = std::vector<std::pair<std::string, std::string>>;  // label, relative path
  const std::string ios = "fastlane/screenshots/ios/", android = "fastlane/screenshots/android/";
  struct Case {
    const char* name;
    std::uint32_t index, total;
    std::string locale;
    std::vector<bool> ios_flags, android_flags;
    Expected expected;
  };
  // iOS names always carry the index, padded to two digits, so 2 gives "-02". Android names carry
  // a screen number only when the total is above 1, and without padding:
  // "screen_2_android_phone.png" against "android_phone.png". A flag list may be shorter than the
  // table of sizes; a missing flag counts as switched on, so {false} for Android still exports the
  // feature graphic.
  const Case cases[] = {
      {"image 2 of 3, every size",
       2,
       3,
       "en-US",
       {},
       {},
       {{"iOS iPhone 6.9\" Display [en-US] #2", ios + "en-US/iPhone 6.9\" Display-02.png"},
        {"iOS iPhone 6.7\" Display [en-US] #2", ios + "en-US/iPhone 6.7\" Display-02.png"},
        {"iOS iPhone 6.5\" Display [en-US] #2", ios + "en-US/iPhone 6.5\" Display-02.png"},
        {"iOS iPad Pro (12.9-inch) [en-US] #2", ios + "en-US/iPad Pro (12.9-inch)-02.png"},
        {"Screen 2 \u2192 Android Phone", android + "en-US/screen_2_android_phone.png"},
        {"Screen 2 \u2192 Android Feature", android + "en-US/screen_2_android_feature.png"}}},
      {"the only image",
       1,
       1,
       "fr-FR",
       {false, true, false, false},
       {},
       {{"iOS iPhone 6.7\" Display [fr-FR] #1", ios + "fr-FR/iPhone 6.7\" Display-01.png"},
        {"Android Phone", android + "fr-FR/android_phone.png"},
        {"Android Feature", android + "fr-FR/android_feature.png"}}},
      {"short iOS list: rows beyond it run",
       7,
       9,
       "en-US",
       {true, false},
       {false, false},
       {{"iOS iPhone 6.9\" Display [en-US] #7", ios + "en-US/iPhone 6.9\" Display-07.png"},
        {"iOS iPhone 6.5\" Display [en-US] #7", ios + "en-US/iPhone 6.5\" Display-07.png"},
        {"iOS iPad Pro (12.9-inch) [en-US] #7", ios + "en-US/iPad Pro (12.9-inch)-07.png"}}},
      {"feature graphic only",
       123,
       130,
       "zh-Hans",
       {false, false, false, false},
       {false},
       {{"Screen 123 \u2192 Android Feature", android + "zh-Hans/screen_123_android_feature.png"}}},
      {"phone only",
       3,
       3,
       "tr",
       {false, false, false, true},
       {true, false},
       {{"iOS iPad Pro (12.9-inch) [tr] #3", ios + "tr/iPad Pro (12.9-inch)-03.png"},
        {"Screen 3 \u2192 Android Phone", android + "tr/screen_3_android_phone.png"}}},
  };
  const Image canvas = marked(129, 280);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Files left by the previous case would show up in files() and break the comparison below.
    fs::remove_all(dir_ / "fastlane");
    auto entries =
        export_to_targets(canvas, c.index, c.total, c.locale, base_, c.ios_flags, c.android_flags);
    ASSERT_TRUE(entries) << entries.error();
    Expected got;
    std::set<std::string> listed;
    for (const OutputEntry& e : *entries) {
      got.emplace_back(e.label, fs::relative(e.path, dir_).string());
      listed.insert(fs::relative(e.path, dir_).string());
    }
    // Both sides are vectors, so the order of the entries is checked along with their content.
    EXPECT_EQ(got, c.expected);
    EXPECT_EQ(files(), listed);  // exactly the files named, nothing else
    // The folder must exist even in the case that switches both Android sizes off; files() would
    // not notice its absence.
    EXPECT_TRUE(fs::is_directory(dir_ / "fastlane/screenshots/android" / c.locale));
  }
}

TEST_F(ExportTest, SizesAndCropOffsetsOfTheComposeCanvas) {
  struct Case {
    std::string file;
    std::uint32_t w, h;       // store size
    std::uint32_t nw, nh;     // cover-scaled size
    std::uint32_t left, top;  // where the cut starts
  };
  // The canvas is scaled by the larger of the two ratios, rounded to whole pixels, and the excess
  // is cut evenly. For 1320 x 2868 the height ratio 2868 / 2796 wins over 1320 / 1290: 1290 *
  // 1.0258 is about 1323, and (1323 - 1320) / 2 gives left = 1. For the iPad the width ratio wins:
  // the height becomes 4439, and (4439 - 2732) / 2 = 853.5 is cut to top = 853.
  const Case cases[] = {
      {std::string("ios/en-US/") + IOS_69 + "-01.png", 1320, 2868, 1323, 2868, 1, 0},
      {std::string("ios/en-US/") + IOS_67 + "-01.png", 1290, 2796, 1290, 2796, 0, 0},
      {std::string("ios/en-US/") + IOS_65 + "-01.png", 1242, 2688, 1242, 2692, 0, 2},
      {std::string("ios/en-US/") + IPAD + "-01.png", 2048, 2732, 2048, 4439, 0, 853},
      {"android/en-US/android_phone.png", 1080, 2340, 1080, 2341, 0, 0},
      {"android/en-US/android_feature.png", 1024, 500, 1024, 2219, 0, 859},
  };
  const Image canvas = marked(1290, 2796);
  auto entries = export_to_targets(canvas, 1, 1, "en-US", base_, {}, {});
  ASSERT_TRUE(entries) << entries.error();
  ASSERT_EQ(entries->size(), 6u);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    const auto bytes = read_all(dir_ / "fastlane/screenshots" / c.file);
    auto image = decode_image(bytes);
    ASSERT_TRUE(image) << image.error();
    ASSERT_EQ(image->width, c.w);
    ASSERT_EQ(image->height, c.h);
    // In a PNG, byte 25 is the colour type in the header: 8 bytes of signature, 8 of chunk length
    // and name, 8 of width and height, 1 of bit depth. The decoded image cannot show this, since
    // its pixels have an alpha value either way.
    EXPECT_EQ(bytes[25], c.file.starts_with("ios") ? 2 : 6);  // RGB for iOS, RGBA for Android
    // Rebuilds the expected picture from the table. The canvas is opaque, so laying it on white
    // changes nothing and one comparison serves both platforms.
    const Image want = crop(resize_lanczos3(canvas, c.nw, c.nh), c.left, c.top, c.w, c.h);
    EXPECT_TRUE(image->pixels == want.pixels);
  }
}

TEST_F(ExportTest, TransparencyGoesOnWhiteForIosAndStaysForAndroid) {
  // Three wide bands: clear, half-transparent, opaque; their middles are far from any edge.
  Image canvas(1290, 2796);
  for (std::uint32_t y = 0; y < canvas.height; ++y)
    for (std::uint32_t x = 0; x < canvas.width; ++x)
      canvas.set(x, y,
                 x < 430   ? Rgba{10, 200, 30, 0}
                 : x < 860 ? Rgba{100, 100, 100, 128}
                           : Rgba{40, 50, 60, 255});
  auto entries =
      export_to_targets(canvas, 1, 2, "en-US", base_, {false, true, false, false}, {true, false});
  ASSERT_TRUE(entries) << entries.error();
  ASSERT_EQ(entries->size(), 2u);
  auto ios = decode_image(read_all((*entries)[0].path));
  auto phone = decode_image(read_all((*entries)[1].path));
  ASSERT_TRUE(ios && phone);
  EXPECT_EQ(ios->at(200, 1400), (Rgba{255, 255, 255, 255}));
  // 100 * 128 / 255 + 255 * 127 / 255 = 50.2 + 127, which rounds to 177.
  EXPECT_EQ(ios->at(645, 1400), (Rgba{177, 177, 177, 255}));  // 100 at alpha 128 on white
  EXPECT_EQ(ios->at(1100, 1400), (Rgba{40, 50, 60, 255}));
  // The phone image is 1080 wide, so the bands change near columns 360 and 720. In the clear band
  // only alpha is compared; the colour beneath it is left open.
  EXPECT_EQ(phone->at(150, 1170).a, 0);
  EXPECT_EQ(phone->at(540, 1170), (Rgba{100, 100, 100, 128}));
  EXPECT_EQ(phone->at(950, 1170), (Rgba{40, 50, 60, 255}));
}

TEST_F(ExportTest, UndecodableBytesCreateNothing) {
  const std::string page = "<html>not found</html>";
  auto result = resize_to_targets(std::vector<std::uint8_t>(page.begin(), page.end()), 1, 1,
                                  "en-US", base_, {}, {});
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "Failed to decode image: The image format could not be determined");
  // Decoding has to come before the first folder is made.
  EXPECT_FALSE(fs::exists(dir_ / "fastlane"));
}

TEST_F(ExportTest, PngBytesAreDecodedAndTheAndroidFolderMadeWhateverTheFlags) {
  auto png = encode_png(marked(300, 600), PngColor::Rgba);
  ASSERT_TRUE(png);
  auto none =
      resize_to_targets(*png, 1, 1, "en-US", base_, {false, false, false, false}, {false, false});
  ASSERT_TRUE(none) << none.error();
  // Switching every size off is a success with no entries, not an error. The Android folder is
  // made all the same, while the iOS folder is not.
  EXPECT_TRUE(none->empty());
  EXPECT_TRUE(fs::is_directory(dir_ / "fastlane/screenshots/android/en-US"));
  EXPECT_FALSE(fs::exists(dir_ / "fastlane/screenshots/ios"));
  auto two = resize_to_targets(*png, 1, 1, "en-US", base_, {true, false, false, false}, {true});
  ASSERT_TRUE(two) << two.error();
  // One iOS size, the Android phone, and the feature graphic, whose flag is missing from the
  // one-item list.
  EXPECT_EQ(two->size(), 3u);
}

TEST_F(ExportTest, SaveFailureKeepsTheFilesBeforeIt) {
  const fs::path locale_dir = fs::path(base_) / "en-US";
  const fs::path third = locale_dir / (std::string(IOS_65) + "-01.png");
  // Opening a folder for writing fails even for a user with full rights, so this works where
  // removing permissions might not.
  fs::create_directories(third);  // a folder where the third file should go
  auto result = export_to_targets(marked(129, 280), 1, 1, "en-US", base_, {}, {});
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "Failed to save " + third.string() + ": Is a directory");
  // The export stops at the first failure: the two files written before it stay, and neither the
  // iPad file nor any Android file follows.
  EXPECT_EQ(files(),
            (std::set<std::string>{"fastlane/screenshots/ios/en-US/iPhone 6.9\" Display-01.png",
                                   "fastlane/screenshots/ios/en-US/iPhone 6.7\" Display-01.png"}));
}

TEST_F(ExportTest, AndroidSaveFailureNamesTheFileAlone) {
  fs::create_directories(dir_ / "fastlane/screenshots/android/en-US/android_phone.png");
  auto result =
      export_to_targets(marked(129, 280), 1, 1, "en-US", base_, {false, false, false, false}, {});
  ASSERT_FALSE(result);
  // iOS save errors give the full path, Android save errors just the file name.
  EXPECT_EQ(result.error(), "Failed to save android_phone.png: Is a directory");
}

TEST_F(ExportTest, FolderFailuresAndUnsafeLocales) {
  // The temporary stream is closed at the end of this statement, so the file exists before the
  // export runs.
  std::ofstream(dir_ / "fastlane") << "a file, not a folder";
  auto blocked = export_to_targets(marked(20, 40), 1, 1, "en-US", base_, {}, {});
  ASSERT_FALSE(blocked);
  EXPECT_EQ(blocked.error(), "Failed to create output dir: Not a directory");
  fs::remove(dir_ / "fastlane");
  // A locale must be a single plain folder name. From the iOS or the Android folder,
  // "../../escape" would lead to fastlane/escape, still inside the project folder, so files()
  // would reveal anything written there.
  for (const std::string locale : {"", ".", "..", "../../escape", "a/b"}) {
    SCOPED_TRACE(locale);
    auto refused = export_to_targets(marked(20, 40), 1, 1, locale, base_, {}, {});
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().rfind("Failed to create output dir: ", 0), 0u);
    EXPECT_TRUE(files().empty());
  }
}

TEST(AndroidExportDir, SitsBesideTheIosFolder) {
  EXPECT_EQ(android_export_dir("/p/fastlane/screenshots/ios", "en-US"),
            fs::path("/p/fastlane/screenshots/android/en-US"));
  // With a trailing slash, the parent of a std::filesystem path is the ios folder itself, so
  // taking the parent directly would put the Android folder inside it.
  EXPECT_EQ(android_export_dir("/p/fastlane/screenshots/ios/", "hi"),
            fs::path("/p/fastlane/screenshots/android/hi"));
}

TEST(FillAndCrop, AnyImageGivesExactlyTheAskedSize) {
  struct Case {
    std::uint32_t w, h, to_w, to_h;
  };
  // Extreme shapes make the covering size huge: 3000 x 10 scaled to a height of 2340 would be
  // 702000 wide, of which 1080 columns are kept. At the other end, a single pixel has to fill 1024
  // x 500.
  for (const Case c : {Case{1, 1, 1024, 500},
                       {3000, 10, 1080, 2340},
                       {10, 3000, 1024, 500},
                       {1290, 2796, 2048, 2732}}) {
    SCOPED_TRACE(::testing::Message() << c.w << "x" << c.h << " -> " << c.to_w << "x" << c.to_h);
    const Image out = fill_and_crop(Image(c.w, c.h, {1, 2, 3, 255}), c.to_w, c.to_h);
    EXPECT_EQ(out.width, c.to_w);
    EXPECT_EQ(out.height, c.to_h);
    // A flat opaque colour must come through the resampling unchanged, with no tolerance.
    EXPECT_EQ(out.at(c.to_w / 2, c.to_h / 2), (Rgba{1, 2, 3, 255}));
  }
}

TEST(PickPreview, TakesTheFirstSixPointSevenEntryAsAnAddressSegment) {
  const std::vector<OutputEntry> entries = {
      {"iOS iPhone 6.9\" Display [en-US] #1", "/p/a.png"},
      {"iOS iPhone 6.7\" Display [en-US] #1", "/p/my shots/iPhone 6.7\" Display-01.png"},
      {"Screen 6.7", "/p/later.png"},
  };
  // The whole path becomes one address segment, so even its slashes are encoded, as %2F. The third
  // entry also contains "6.7" but comes too late to be chosen.
  EXPECT_EQ(pick_preview(entries), "%2Fp%2Fmy%20shots%2FiPhone%206.7%22%20Display-01.png");
  // A byte that is not valid UTF-8 is replaced by U+FFFD, whose three bytes are then encoded.
  EXPECT_EQ(pick_preview({{"iOS x 6.7", fs::path("/p/\xFF.png")}}), "%2Fp%2F%EF%BF%BD.png");
  EXPECT_EQ(pick_preview({{"Android Phone", "/p/android_phone.png"}}), std::nullopt);
  EXPECT_EQ(pick_preview({}), std::nullopt);
}

}  // namespace
}  // namespace qf
