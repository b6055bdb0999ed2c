// The export sections: which platforms show, their switches, and the per-size rows.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "model/tables.h"
#include "tests/ui/project_screen_fixture.h"

namespace qf::testing {
namespace {

using webui::testing::PageNode;

class ExportSettingsCardTest : public ProjectScreenTest {
 protected:
  // Sets the platform and the two switches independently, which allows combinations that the
  // platform buttons would not leave behind, such as Android with iOS export on. The flags of the
  // single rows keep the defaults of a new project.
  void open_with(PlatformType platform, bool ios, bool android) {
    auto project = new_project();
    project.platform_type = platform;
    project.export_ios = ios;
    project.export_android = android;
    write_project(project);
    open();
  }
  // The section labels, and the checkbox ids of each section's rows.
  std::vector<std::string> section_labels() {
    return texts(h().find_all(".export-platform-label"));
  }
  // Lists the ids in page order across the sections. A row without an id gives an empty string
  // instead of being skipped, so it still shows up as a difference.
  std::vector<std::string> row_ids() {
    std::vector<std::string> ids;
    for (const auto* box : h().find_all(".export-target-row input"))
      ids.push_back(box->attr("id").value_or(""));
    return ids;
  }
};

TEST_F(ExportSettingsCardTest, ThePlatformAndTheSwitchesDecideTheSections) {
  struct Case {
    PlatformType platform;
    bool ios, android;
    std::vector<std::string> labels;
    std::vector<std::string> rows;
  };
  const std::vector<std::string> desktop_rows = {"chk-desktop-0", "chk-desktop-1", "chk-desktop-2"};
  const std::vector<std::string> ios_rows = {"chk-ios-0", "chk-ios-1", "chk-ios-2", "chk-ios-3"};
  const std::vector<std::string> android_rows = {"chk-android-0", "chk-android-1"};
  // The first list is taken by value and extended, so the shared row lists stay unchanged for the
  // other cases.
  auto join = [](std::vector<std::string> a, const std::vector<std::string>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
  };
  // A mobile section shows when the platform includes it or its switch is on, while its rows need
  // the switch. So iOS with the switch off keeps its label but has no rows, and Android with the
  // iOS switch on also shows iOS. The Desktop section depends on the platform alone.
  const std::vector<Case> cases = {
      {PlatformType::Desktop, false, false, {"🖥  Desktop"}, desktop_rows},
      {PlatformType::Desktop, true, false, {"🖥  Desktop", "iOS"}, join(desktop_rows, ios_rows)},
      {PlatformType::Android, true, true, {"iOS", "Android"}, join(ios_rows, android_rows)},
      {PlatformType::Android, false, true, {"Android"}, android_rows},
      {PlatformType::Ios, true, false, {"iOS"}, ios_rows},
      {PlatformType::Ios, false, false, {"iOS"}, {}},
      {PlatformType::IosAndroid, false, false, {"iOS", "Android"}, {}},
      {PlatformType::IosAndroid, true, true, {"iOS", "Android"}, join(ios_rows, android_rows)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.platform.label()) + (c.ios ? " ios" : "") +
                 (c.android ? " android" : ""));
    open_with(c.platform, c.ios, c.android);
    EXPECT_EQ(section_labels(), c.labels);
    EXPECT_EQ(row_ids(), c.rows);
    // The Colors section always closes the grid.
    EXPECT_EQ(h().find(".export-settings-grid").elements().back()->elements().at(0)->text(),
              "Colors");
    // A hidden section has no checkbox, so the state is compared only where one is found; the
    // labels above already settle whether it should be there.
    if (const PageNode* ios = h().try_find("#chk-ios")) EXPECT_EQ(ios->checked(), c.ios);
    if (const PageNode* android = h().try_find("#chk-android"))
      EXPECT_EQ(android->checked(), c.android);
  }
}

TEST_F(ExportSettingsCardTest, SectionsAndRowsHaveTheirElements) {
  // Desktop with both switches on is the combination that puts the three export sections on one
  // page.
  open_with(PlatformType::Desktop, true, true);
  const PageNode& card = *h().find_text("3. Export Settings", "h2").parent;
  EXPECT_EQ(card.attr("class"), "card export-settings-card");
  const auto sections = h().find(".export-settings-grid").elements();
  // Desktop, iOS, Android and Colors, in that order; the indexes below rely on it.
  ASSERT_EQ(sections.size(), 4u);
  EXPECT_EQ(classes(sections), std::vector<std::string>(4, "export-section"));
  // Desktop: a label without a switch, its rows, and the hint.
  EXPECT_EQ(sections[0]->elements().at(0)->attr("class"), "export-platform-header");
  EXPECT_EQ(sections[0]->elements().at(0)->elements().at(0)->tag, "span");
  EXPECT_EQ(sections[0]->elements().at(2)->attr("class"), "settings-hint");
  EXPECT_EQ(sections[0]->elements().at(2)->text(),
            "Run your desktop app and take a screenshot, then add the screenshot as a source "
            "image above.");
  // iOS and Android: the switch and the label that points at it.
  struct Header {
    const PageNode* section;
    std::string id, label_class, label;
  };
  for (const Header& header :
       {Header{sections[1], "chk-ios", "export-platform-label export-ios-label", "iOS"},
        Header{sections[2], "chk-android", "export-platform-label export-android-label",
               "Android"}}) {
    const auto parts = header.section->elements().at(0)->elements();
    ASSERT_EQ(parts.size(), 2u);
    EXPECT_EQ(parts[0]->attr("type"), "checkbox");
    EXPECT_EQ(parts[0]->attr("id"), header.id);
    EXPECT_EQ(parts[1]->tag, "label");
    EXPECT_EQ(parts[1]->attr("for"), header.id);
    EXPECT_EQ(parts[1]->attr("class"), header.label_class);
    EXPECT_EQ(parts[1]->text(), header.label);
  }

  struct Row {
    std::string id, name, size;
  };
  std::vector<Row> expected;
  // Builds the expected rows from the same tables the model provides, so a changed size needs no
  // edit here. The numbering starts again at 0 for each table, which makes the first iOS row
  // `chk-ios-0` although desktop rows come before it. The lambda is generic, so the tables may
  // differ in type.
  auto add = [&](const auto& table, const std::string& prefix) {
    for (std::size_t i = 0; i < table.size(); ++i)
      expected.push_back({prefix + std::to_string(i), std::string(table[i].label),
                          std::to_string(table[i].width) + "×" + std::to_string(table[i].height)});
  };
  add(DESKTOP_TARGETS, "chk-desktop-");
  add(IOS_TARGETS, "chk-ios-");
  add(ANDROID_TARGETS, "chk-android-");
  const auto rows = h().find_all(".export-targets .export-target-row");
  // Rows and expectations are matched by position, so the counts must agree before the loop
  // indexes both.
  ASSERT_EQ(rows.size(), expected.size());
  for (std::size_t i = 0; i < rows.size(); ++i) {
    SCOPED_TRACE(expected[i].id);
    const auto parts = rows[i]->elements();
    ASSERT_EQ(parts.size(), 2u);
    EXPECT_EQ(parts[0]->attr("id"), expected[i].id);
    // A new project starts with each size switched on.
    EXPECT_TRUE(parts[0]->checked());
    EXPECT_EQ(parts[1]->attr("for"), expected[i].id);
    EXPECT_EQ(parts[1]->attr("class"), "export-target-label");
    EXPECT_EQ(parts[1]->elements().at(0)->attr("class"), "export-target-name");
    EXPECT_EQ(parts[1]->elements().at(0)->text(), expected[i].name);
    EXPECT_EQ(parts[1]->elements().at(1)->attr("class"), "export-target-dim");
    EXPECT_EQ(parts[1]->elements().at(1)->text(), expected[i].size);
  }
}

TEST_F(ExportSettingsCardTest, RowSwitchesStoreTheirFlags) {
  struct Case {
    const char* id;
    // Points at one of the three flag lists in the project, so a row of the table can name both
    // the list and the position its checkbox must change.
    std::vector<bool> ProjectState::*flags;
    std::size_t index;
  };
  const std::vector<Case> cases = {{"#chk-desktop-2", &ProjectState::desktop_targets, 2},
                                   {"#chk-ios-0", &ProjectState::ios_targets, 0},
                                   {"#chk-ios-3", &ProjectState::ios_targets, 3},
                                   {"#chk-android-1", &ProjectState::android_targets, 1}};
  // One page is enough for the loop, since this combination shows the rows of all three lists at
  // once.
  open_with(PlatformType::Desktop, true, true);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    h().check(c.id, false);
    // `at` throws if the saved list is too short, so a missing flag cannot pass for a cleared one.
    EXPECT_FALSE((saved().*c.flags).at(c.index));
    EXPECT_FALSE(h().find(c.id).checked());
    h().check(c.id, true);
    EXPECT_TRUE((saved().*c.flags).at(c.index));
  }
  // Row 2 was switched off and on again; its neighbours must have kept their values.
  EXPECT_EQ(saved().desktop_targets, (std::vector<bool>{true, true, true}));
}

TEST_F(ExportSettingsCardTest, ARowBeyondAShortListShowsCheckedAndOnlySaves) {
  auto project = new_project();
  project.platform_type = PlatformType::Android;
  write_project(project);
  open();
  // A record can hold a short list until the next load brings it to length.
  screen().project.update([](ProjectState& p) { p.android_targets = {false}; });
  // The update changes the project behind the page's back, so the page has to be redrawn before
  // the checkboxes are read.
  h().flush();
  EXPECT_FALSE(h().find("#chk-android-0").checked());
  // The list has one entry, so index 1 lies past its end and counts as switched on.
  EXPECT_TRUE(h().find("#chk-android-1").checked());
  // Makes sure the save seen below comes from the checkbox and not from an earlier step.
  forget_file();
  h().check("#chk-android-1", false);
  ASSERT_TRUE(file_saved());
  // Clearing the row beyond the end saves the project but does not lengthen the list: it is still
  // a single false.
  EXPECT_EQ(saved().android_targets, std::vector<bool>{false});
}

TEST_F(ExportSettingsCardTest, PlatformSwitchesStoreTheFlagAndHideSectionsOutsideThePlatform) {
  open_with(PlatformType::Android, true, true);
  // On an Android project the iOS section is there only because its switch is on. Clearing the
  // switch removes the section together with the checkbox itself.
  h().check("#chk-ios", false);
  EXPECT_FALSE(saved().export_ios);
  EXPECT_FALSE(h().exists("#chk-ios"));  // iOS is not this project's platform
  EXPECT_EQ(section_labels(), std::vector<std::string>{"Android"});

  h().check("#chk-android", false);
  EXPECT_FALSE(saved().export_android);
  // Android is the project's own platform, so its section and switch stay and only the rows go.
  // That leaves a way to switch it on again, which brings the rows back.
  EXPECT_TRUE(h().exists("#chk-android"));
  EXPECT_FALSE(h().exists("#chk-android-0"));
  h().check("#chk-android", true);
  EXPECT_TRUE(saved().export_android);
  EXPECT_EQ(row_ids(), (std::vector<std::string>{"chk-android-0", "chk-android-1"}));
  // Hidden rows keep their flags.
  EXPECT_EQ(saved().ios_targets, std::vector<bool>(4, true));
}

}  // namespace
}  // namespace qf::testing
