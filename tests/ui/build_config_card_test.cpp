// The Build Config card and the Colors section: inputs saved on every keystroke as typed, the
// platform buttons with the export switches that follow them, and the hexadecimal colour rule.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "tests/ui/project_screen_fixture.h"
#include "ui/build_config_card.h"

namespace qf::testing {
namespace {

using webui::testing::PageNode;

class BuildConfigCardTest : public ProjectScreenTest {
 protected:
  // Finds the card through its title and steps up to the enclosing element, so the title's text
  // must stay unique among the `h2` elements for this to pick the right card.
  const PageNode& card() { return *h().find_text("1. Build Config", "h2").parent; }
};

TEST_F(BuildConfigCardTest, ShowsTheFieldsWithTheirLabelsPlaceholdersAndHints) {
  auto project = new_project();
  project.app_name = "Lumenote";
  project.project_slug = "lumenote";
  project.ios_bundle_id = "com.kestrova.ios";
  project.android_bundle_id = "com.kestrova.android";
  // Android is the third button, which is where the active class is expected further down. The two
  // bundle ids differ, so swapped fields would fail as well.
  project.platform_type = PlatformType::Android;
  write_project(project);
  open();
  const PageNode& c = card();
  // Element 0 is the title and element 1 the hint below it.
  EXPECT_EQ(c.elements().at(1)->attr("class"), "hint card-hint");
  EXPECT_EQ(c.elements().at(1)->text(),
            "Used to generate build scripts for this project. They are written again before "
            "every build.");
  const auto fields = h().find_all(".build-config-grid .build-config-field");
  // Four text fields followed by the platform field. The count is asserted because the loop and
  // `fields[4]` index into the list.
  ASSERT_EQ(fields.size(), 5u);
  struct Expected {
    std::string label, placeholder, value, hint;
  };
  const std::vector<Expected> expected = {
      {"App Name", "Lumenote", "Lumenote", "Display name, e.g. \"Lumenote\""},
      {"Project Slug", "lumenote", "lumenote", "Lowercase dx slug, e.g. \"lumenote\""},
      {"iOS Bundle ID", "com.company.app", "com.kestrova.ios",
       "iOS bundle ID, e.g. \"com.kestrova.pelruvo.danvik\""},
      {"Android Package", "com.company.app", "com.kestrova.android",
       "Android package name, e.g. \"com.kestrova.danvik\""},
  };
  // Covers the four text fields, each made of a label, an input and a hint in that order. The
  // platform field holds buttons instead of an input and is checked separately afterwards.
  for (std::size_t i = 0; i < expected.size(); ++i) {
    SCOPED_TRACE(expected[i].label);
    const auto parts = fields[i]->elements();
    ASSERT_EQ(parts.size(), 3u);
    EXPECT_EQ(parts[0]->tag, "label");
    EXPECT_EQ(parts[0]->attr("class"), "build-config-label");
    EXPECT_EQ(parts[0]->text(), expected[i].label);
    EXPECT_EQ(parts[1]->tag, "input");
    EXPECT_EQ(parts[1]->attr("class"), "text-input");
    EXPECT_EQ(parts[1]->attr("placeholder"), expected[i].placeholder);
    EXPECT_EQ(parts[1]->value(), expected[i].value);
    EXPECT_EQ(parts[2]->attr("class"), "settings-hint");
    EXPECT_EQ(parts[2]->text(), expected[i].hint);
  }
  const auto platform = fields[4]->elements();
  EXPECT_EQ(platform[0]->text(), "Platform");
  EXPECT_EQ(platform[1]->attr("class"), "platform-selector");
  EXPECT_EQ(texts(platform[1]->elements()),
            (std::vector<std::string>{"iOS + Android", "iOS", "Android", "Desktop"}));
  EXPECT_EQ(classes(platform[1]->elements()),
            (std::vector<std::string>{"platform-btn", "platform-btn",
                                      "platform-btn platform-btn-active", "platform-btn"}));
  EXPECT_EQ(platform[2]->text(), "Controls which export targets are shown below");
}

TEST_F(BuildConfigCardTest, EveryKeystrokeSavesTheFieldAsTyped) {
  write_project(new_project());
  open();
  struct Case {
    std::size_t input;
    // A pointer to the member lets one loop compare the saved value of whichever field the row
    // names.
    std::string ProjectState::*field;
  };
  const std::vector<Case> cases = {{0, &ProjectState::app_name},
                                   {1, &ProjectState::project_slug},
                                   {2, &ProjectState::ios_bundle_id},
                                   {3, &ProjectState::android_bundle_id}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    const PageNode& input = *h().find_all(".build-config-field input").at(c.input);
    std::string typed;
    // Each step is the full content of the input after a keystroke, not the character added. The
    // spaces in front and behind matter: trimming on save would turn ` My ` into `My` and fail the
    // comparison.
    for (const char* step : {" ", " M", " My", " My "}) {
      typed = step;
      // Without this, the file left by the previous step would satisfy `file_saved` even if the
      // current keystroke saved nothing.
      forget_file();
      h().input(input, typed);
      ASSERT_TRUE(file_saved()) << "after " << typed;
      EXPECT_EQ(saved().*c.field, typed);
    }
    // The redraw after a save must not rewrite what is in the input, or a space typed between two
    // words would vanish at once.
    EXPECT_EQ(input.value(), " My ");
  }
}

TEST_F(BuildConfigCardTest, APlatformButtonSetsThePlatformAndBothExportSwitches) {
  struct Case {
    const char* button;
    PlatformType platform;
    bool ios, android;
    std::vector<std::string> sections;  // the export sections shown
  };
  const std::vector<Case> cases = {
      {"iOS + Android", PlatformType::IosAndroid, true, true, {"iOS", "Android"}},
      {"iOS", PlatformType::Ios, true, false, {"iOS"}},
      {"Android", PlatformType::Android, false, true, {"Android"}},
      {"Desktop", PlatformType::Desktop, false, false, {"🖥  Desktop"}},
  };
  for (const auto& c : cases) {
    // The first starting point is the platform of the button itself, so clicking the button that
    // is already active must still reset the switches. The second is Desktop. The explicit
    // construction gives both list elements the same type, which the braced list needs.
    for (const PlatformType before : {c.platform, PlatformType(PlatformType::Desktop)}) {
      SCOPED_TRACE(std::string(c.button) + " after " + std::string(before.label()));
      auto project = new_project();
      project.platform_type = before;
      // Switched by hand against the platform: the button puts them back in line.
      project.export_ios = !c.ios;
      project.export_android = !c.android;
      // The project has to be on disk before `open`, which shows what the file holds.
      write_project(project);
      open();
      h().click(h().find_text(c.button, ".platform-btn"));
      const ProjectState disk = saved();
      EXPECT_EQ(disk.platform_type, c.platform);
      EXPECT_EQ(disk.export_ios, c.ios);
      EXPECT_EQ(disk.export_android, c.android);
      EXPECT_EQ(h().find(".platform-btn-active").text(), c.button);
      // The sections on the page follow the click at once, without reopening: Desktop turns both
      // switches off, so neither mobile section remains.
      EXPECT_EQ(texts(h().find_all(".export-platform-label")), c.sections);
    }
  }
}

TEST_F(BuildConfigCardTest, HexFieldsTakeOnlyAWholeColour) {
  struct Case {
    const char* typed;
    std::optional<std::string> stored;
  };
  // One leading `#` is optional, and exactly six hexadecimal digits must follow. The stored form
  // gains a missing `#` but keeps the letter case, so `3B82F6` becomes `#3B82F6` and `#3b82f6`
  // stays lowercase. A second `#`, a seventh digit or a space in front gives no value.
  const std::vector<Case> cases = {
      {"3B82F6", "#3B82F6"},
      {"#3b82f6", "#3b82f6"},
      {"#aBc123", "#aBc123"},
      {"#3B82F", {}},
      {"##3B82F6", {}},
      {"#3B82FG", {}},
      {"", {}},
      {"#", {}},
      {"3B82F6A", {}},
      {" 3B82F6", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.typed);
    EXPECT_EQ(hex_color_from_input(c.typed), c.stored);
  }

  auto project = new_project();
  project.primary_color = "#111111";
  project.secondary_color = "#222222";
  write_project(project);
  open();
  // Both inputs are looked up once and used for the whole loop, so the elements have to survive
  // the redraws caused by accepted colours.
  const auto hex = h().find_all(".color-picker-row .hex-input");
  ASSERT_EQ(hex.size(), 2u);
  for (const auto& c : cases) {
    for (std::size_t which : {0u, 1u}) {
      SCOPED_TRACE(std::string(c.typed) + (which == 0 ? " primary" : " secondary"));
      // Both members have the same pointer type, so one variable can select either colour.
      const auto field = which == 0 ? &ProjectState::primary_color : &ProjectState::secondary_color;
      // Copied before the input, as the value to compare with if the text is refused. After
      // `#aBc123` is accepted, for example, typing `#3B82F` must leave `#aBc123` in place.
      const std::string before = screen().project.peek().*field;
      forget_file();
      h().input(*hex[which], c.typed);
      if (c.stored) {
        ASSERT_TRUE(file_saved());
        EXPECT_EQ(saved().*field, *c.stored);
        EXPECT_EQ(hex[which]->value(), *c.stored);
      } else {
        // A refused text neither writes the file nor changes the project in memory.
        EXPECT_FALSE(file_saved());
        EXPECT_EQ(screen().project.peek().*field, before);
      }
    }
  }
}

TEST_F(BuildConfigCardTest, TheColourSectionEndsTheExportGridAndThePickersTakeAnyValue) {
  auto project = new_project();
  project.primary_color = "#3B82F6";
  project.secondary_color = "#FFFFFF";
  write_project(project);
  open();
  const PageNode& grid = h().find(".export-settings-grid");
  // The Colors section must be the last child of the grid, after the export sections.
  const PageNode& colors = *grid.elements().back();
  EXPECT_EQ(colors.attr("class"), "export-section");
  EXPECT_EQ(colors.elements().at(0)->attr("class"), "export-section-label");
  EXPECT_EQ(colors.elements().at(0)->text(), "Colors");
  const auto fields = h().find_all(".color-inputs .color-field");
  ASSERT_EQ(fields.size(), 2u);
  EXPECT_EQ(fields[0]->elements().at(0)->text(), "Primary");
  EXPECT_EQ(fields[1]->elements().at(0)->text(), "Secondary");
  struct Input {
    const PageNode* node;
    std::string type, value, placeholder;
  };
  const auto inputs = h().find_all(".color-picker-row input");
  ASSERT_EQ(inputs.size(), 4u);
  // Each colour has a picker followed by a text input, so indexes 0 and 2 are the pickers and 1
  // and 3 the hex fields.
  const std::vector<Input> expected = {{inputs[0], "color", "#3B82F6", ""},
                                       {inputs[1], "text", "#3B82F6", "#3B82F6"},
                                       {inputs[2], "color", "#FFFFFF", ""},
                                       {inputs[3], "text", "#FFFFFF", "#FFFFFF"}};
  for (const auto& e : expected) {
    EXPECT_EQ(e.node->attr("type"), e.type);
    EXPECT_EQ(e.node->value(), e.value);
    if (e.type == "text") {
      EXPECT_EQ(e.node->attr("class"), "hex-input");
      EXPECT_EQ(e.node->attr("placeholder"), e.placeholder);
      // Seven characters is a `#` and six digits.
      EXPECT_EQ(e.node->attr("maxlength"), "7");
    }
  }
  h().input(*inputs[0], "#a1b2c3");
  // The picker's value is stored unchecked, unlike that of the hex field, which would refuse this
  // text.
  h().input(*inputs[2], "not a colour");
  EXPECT_EQ(saved().primary_color, "#a1b2c3");
  EXPECT_EQ(saved().secondary_color, "not a colour");
  // The hex field next to the picker shows the same project colour and follows it.
  EXPECT_EQ(inputs[1]->value(), "#a1b2c3");
}

TEST_F(BuildConfigCardTest, ASlugThatIsNotOneFolderNameIsFlaggedWhileTyped) {
  write_project(new_project());
  open();
  const PageNode& slug = *h().find_all(".build-config-field input").at(1);
  struct Case {
    std::string typed;
    std::optional<std::string> shown;
  };
  // The rows run in order on one input, so the message must also change and disappear: it goes
  // from `..` to a longer path, is gone for `my.app`, returns for `.` and is gone again for an
  // empty slug. A dot inside a name is allowed.
  const std::vector<Case> cases = {
      {"..", "Project slug must be a folder name: .."},
      {"../../../victim", "Project slug must be a folder name: ../../../victim"},
      {"my.app", std::nullopt},
      {".", "Project slug must be a folder name: ."},
      {"", std::nullopt},  // nothing typed: the build's own check names the missing slug
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.typed);
    h().input(slug, c.typed);
    EXPECT_EQ(saved().project_slug, c.typed);  // still stored as typed
    const auto shown = h().find_all(".field-error");
    // Asserted rather than expected, because the lines below read the first element.
    ASSERT_EQ(shown.size(), c.shown ? 1u : 0u);
    if (c.shown) {
      EXPECT_EQ(shown[0]->text(), *c.shown);
      EXPECT_EQ(shown[0]->parent, slug.parent);  // under the slug's own field
    }
  }
}

TEST_F(BuildConfigCardTest, PickersShowTheColourTheRunPaintsWhileTheHexFieldsShowTheText) {
  struct Case {
    const char* primary;
    const char* secondary;
    const char* primary_picker;
    const char* secondary_picker;
  };
  // Without a usable secondary colour, the picker shows the primary moved 30% towards white, each
  // channel rounded down. For #3B82F6, red is 59 + 0.3 × 196 = 117.8, so 117 or 75 in hexadecimal;
  // black gives 76.5 per channel, so 76 or 4C.
  const std::vector<Case> cases = {
      {"", "", "#3B82F6", "#75A7F8"},                // no colour: the default and its lightening
      {"#000000", "", "#000000", "#4C4C4C"},         // the secondary lightened from black
      {"#3b82f6ff", "nope", "#3B82F6", "#75A7F8"},   // texts a picker cannot take
      {"#3B82F6", "#FFFFFF", "#3B82F6", "#FFFFFF"},  // plain colours are shown as stored
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.primary) + " / " + c.secondary);
    auto project = new_project();
    project.primary_color = c.primary;
    project.secondary_color = c.secondary;
    write_project(project);
    // Taken before opening, so that the last check can show that displaying a substitute colour
    // does not write it into the project file.
    const std::string before = file_text();
    open();
    const auto inputs = h().find_all(".color-picker-row input");
    ASSERT_EQ(inputs.size(), 4u);
    EXPECT_EQ(inputs[0]->value(), c.primary_picker);
    // The hex field keeps the stored text even where the picker shows something else, so an
    // unusable value stays visible and can be corrected.
    EXPECT_EQ(inputs[1]->value(), c.primary);
    EXPECT_EQ(inputs[2]->value(), c.secondary_picker);
    EXPECT_EQ(inputs[3]->value(), c.secondary);
    EXPECT_EQ(file_text(), before);
  }
}

}  // namespace
}  // namespace qf::testing
