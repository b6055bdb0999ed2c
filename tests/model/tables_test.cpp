/*
 * Pins the fixed tables of screenshot targets, display types, languages and platforms to exact
 * values. Rows are tied together by index: a target's place in its table is also its place in the
 * project's switch list and, for iOS, in the display type table. Reordering or inserting a row
 * therefore has to be done in all of them together.
 */
#include "model/tables.h"

#include <gtest/gtest.h>

#include "model/platform_type.h"
#include "model/project_state.h"

namespace qf {
namespace {

TEST(Tables, TargetRowsInSwitchOrder) {
  // These are ASSERTs because the lines below index into the tables. A default ProjectState must
  // hold one switch for each row.
  ASSERT_EQ(IOS_TARGETS.size(), ProjectState{}.ios_targets.size());
  ASSERT_EQ(ANDROID_TARGETS.size(), ProjectState{}.android_targets.size());
  ASSERT_EQ(DESKTOP_TARGETS.size(), ProjectState{}.desktop_targets.size());
  EXPECT_EQ(IOS_TARGETS[0].label, "iPhone 6.9\x22 Display");  // a real double quote as inch sign
  EXPECT_EQ(IOS_TARGETS[3].id, "ios_ipad_129");
  EXPECT_EQ(IOS_TARGETS[3].label, "iPad Pro (12.9-inch)");
  EXPECT_EQ(IOS_TARGETS[0].width, 1320u);
  EXPECT_EQ(IOS_TARGETS[0].height, 2868u);
  EXPECT_EQ(ANDROID_TARGETS[1].id, "android_feature");
  // The literal is split because a hex escape takes in every hex digit that follows: joined up,
  // \x97 would swallow 1080.
  EXPECT_EQ(DESKTOP_TARGETS[2].label,
            "Widescreen (1920\xC3\x97"
            "1080)");  // U+00D7
  // Only the feature graphic is landscape.
  for (const auto& t : IOS_TARGETS) EXPECT_GT(t.height, t.width) << t.id;
  EXPECT_GT(ANDROID_TARGETS[0].height, ANDROID_TARGETS[0].width);
  EXPECT_EQ(ANDROID_TARGETS[1].width, 1024u);
  EXPECT_EQ(ANDROID_TARGETS[1].height, 500u);
}

// A list shorter than its table is valid. With two entries, indexes 2 and 3 lie past the end and
// count as on, while index 1 gives the stored false.
TEST(Tables, SwitchListsCountAbsentEntriesAsOn) {
  const std::vector<bool> four{true, true, true, false};
  EXPECT_FALSE(target_enabled(four, 3));  // the iPad row
  EXPECT_TRUE(target_enabled(four, 2));
  const std::vector<bool> two{false, false};
  EXPECT_FALSE(target_enabled(two, 1));
  EXPECT_TRUE(target_enabled(two, 2));
  EXPECT_TRUE(target_enabled(two, 3));
}

TEST(Tables, DisplayTypesMatchTheIosRows) {
  ASSERT_EQ(ASC_DISPLAY_TYPES.size(), IOS_TARGETS.size());
  // Compares labels row by row, since equal sizes alone would not notice two swapped rows.
  for (std::size_t i = 0; i < IOS_TARGETS.size(); ++i)
    EXPECT_EQ(ASC_DISPLAY_TYPES[i].label, IOS_TARGETS[i].label);
  EXPECT_EQ(ASC_DISPLAY_TYPES[3].screenshotDisplayType, "APP_IPAD_PRO_3GEN_129");
}

TEST(Tables, Languages) {
  ASSERT_EQ(LANGUAGES.size(), 10u);
  EXPECT_EQ(LANGUAGES.front().code, "ar-SA");
  EXPECT_EQ(LANGUAGES.back().name, "Chinese (Simplified)");
  EXPECT_EQ(language_name("en-US"), "English");
  EXPECT_EQ(language_name("en-us"), "en-us");  // exact codes only; unknown codes show as such
  EXPECT_EQ(language_name("de-DE"), "de-DE");
}

TEST(Tables, Platforms) {
  // A value-initialised PlatformType is a real choice, the one that also comes first in the
  // selector order.
  EXPECT_EQ(PlatformType{}, PlatformType::IosAndroid);
  const std::pair<PlatformType, std::pair<std::string_view, std::string_view>> rows[] = {
      {PlatformType::Desktop, {"Desktop", "desktop"}},
      {PlatformType::Ios, {"iOS", "ios"}},
      {PlatformType::Android, {"Android", "android"}},
      {PlatformType::IosAndroid, {"iOS + Android", "ios_android"}},
  };
  // from_name must undo name() for each row. It takes only the lower-case name, so the label "iOS"
  // is refused below.
  for (const auto& [type, names] : rows) {
    EXPECT_EQ(type.label(), names.first);
    EXPECT_EQ(type.name(), names.second);
    EXPECT_EQ(PlatformType::from_name(names.second), type);
  }
  EXPECT_EQ(PlatformType::from_name("iOS"), std::nullopt);
  EXPECT_EQ(PLATFORM_SELECTOR_ORDER,
            (std::array<PlatformType, 4>{PlatformType::IosAndroid, PlatformType::Ios,
                                         PlatformType::Android, PlatformType::Desktop}));
}

}  // namespace
}  // namespace qf
