/*
 * Tests the theme card, the two generate buttons and the error card, and the shortening of theme
 * text for the history chips. The page tests save a project, open the host and then act by clicks,
 * by input or by setting the phase signal. They compare what is drawn with the signals and, where
 * saving matters, with the project read back from disk. Tests that really generate images wait for
 * the run with a long settle, while the others need none or a short one.
 */
#include "ui/generation_sections.h"

#include <gtest/gtest.h>

#include "generation_host.h"
#include "render/ai_run.h"
#include "ui/settings_popup.h"

namespace qf {
namespace {

using testing::classes;
using testing::GenerationScreenTest;
using testing::texts;
namespace fs = std::filesystem;

// The limits count bytes, not characters. Text of up to 60 bytes is shown whole; longer text is
// cut to at most 57 bytes, never inside a character, and the three-byte ellipsis brings it back to
// 60 at most.
TEST(ThemeChipLabel, ByteLimitsAndCharacterBoundaries) {
  const std::string a56(56, 'a');
  const std::string a57(57, 'a');
  const std::string euro3 = "\u20AC\u20AC\u20AC";  // three bytes each
  // In the last row 30 one-byte letters and 16 two-byte ones make 62 bytes, which is over 60.
  // After the 30 letters 27 bytes are left, room for 13 two-byte letters, so the text ends at byte
  // 56 and one byte goes unused. In the row with 54 letters the first euro sign fills the space up
  // to 57 exactly and is kept.
  const std::pair<std::string, std::string> cases[] = {
      {"", ""},
      {"Sunset beach", "Sunset beach"},
      {std::string(60, 'x'), std::string(60, 'x')},
      {std::string(61, 'x'), std::string(57, 'x') + "…"},
      // A character on bytes 56-58 would be cut: it is left out whole.
      {a56 + euro3 + "tail", a56 + "…"},
      // A character that ends on byte 57 stays.
      {std::string(54, 'a') + euro3 + "tail", std::string(54, 'a') + "\u20AC…"},
      {a57 + "\u00E9\u00E9\u00E9", a57 + "…"},
      {std::string(60, 'y') + "\u00E9", std::string(57, 'y') + "…"},
      {std::string(30, 'z') + "\u00E9\u00E9\u00E9\u00E9\u00E9\u00E9\u00E9\u00E9\u00E9\u00E9\u00E9"
                              "\u00E9\u00E9\u00E9\u00E9\u00E9",
       std::string(30, 'z') + "\u00E9\u00E9\u00E9\u00E9\u00E9\u00E9\u00E9\u00E9\u00E9\u00E9\u00E9"
                              "\u00E9\u00E9…"},
  };
  for (const auto& [entry, want] : cases) {
    SCOPED_TRACE(entry);
    EXPECT_EQ(theme_chip_label(entry), want);
  }
}

// Two separately declared constants have to hold the same text, so changing one alone fails here.
TEST(ServiceName, IsTheOneTheSettingsDialogShows) {
  EXPECT_EQ(FAL_SERVICE_NAME, IMAGE_SERVICE_NAME);
}

class GenerationSections : public GenerationScreenTest {};

TEST_F(GenerationSections, ThemeCardWithoutHistory) {
  auto project = ProjectState::with_defaults();
  project.theme_prompt = "neon city";
  write_project(project);
  open();
  const auto& card = h().find(".card");
  EXPECT_EQ(h().find(".card h2").text(), "5. AI Theme");
  EXPECT_EQ(h().find("p.hint.card-hint").text(),
            "Describe the visual style for the AI-generated background.");
  const auto& area = h().find("textarea.text-input.theme-textarea");
  EXPECT_EQ(area.value(), "neon city");
  EXPECT_EQ(area.attr("placeholder"), "e.g. dark cyberpunk neon interface with glitch effects…");
  EXPECT_EQ(area.attr("rows"), "3");
  // With an empty history the whole block is left out, label included, rather than drawn empty.
  EXPECT_FALSE(h().exists(".theme-history"));
  EXPECT_EQ(card.text().find("Recent:"), std::string::npos);

  // Typing is enough to store the prompt: the signal and the project file both hold the new text
  // with no further action.
  h().input(area, "calm forest");
  EXPECT_EQ(screen().project.peek().theme_prompt, "calm forest");
  EXPECT_EQ(saved().theme_prompt, "calm forest");
}

TEST_F(GenerationSections, ChipsShowTheHistoryAndSetThePrompt) {
  auto project = ProjectState::with_defaults();
  // 58 letters and 16 more bytes make 74, so the chip shows 57 letters and the ellipsis, while its
  // title keeps the full theme.
  const std::string long_theme = std::string(58, 'L') + " with more words";
  project.theme_history = {"Sunset beach", long_theme, "neon city"};
  write_project(project);
  open();
  EXPECT_EQ(h().find(".theme-history p.theme-history-label").text(), "Recent:");
  const auto chips = h().find_all(".theme-history .theme-chips button.theme-chip");
  ASSERT_EQ(chips.size(), 3u);
  EXPECT_EQ(texts(chips),
            (std::vector<std::string>{"Sunset beach", std::string(57, 'L') + "…", "neon city"}));
  EXPECT_EQ(chips[1]->attr("title"), long_theme);

  // While a run is busy a chip still sets the prompt; the buttons stay disabled.
  screen().app_phase.set(AppPhase::GeneratingAi);
  h().settle();
  // The shortened chip is the one clicked, to prove that the prompt comes from the history entry
  // and not from the label.
  h().click(*h().find_all("button.theme-chip")[1]);
  EXPECT_EQ(h().find("textarea").value(), long_theme);
  EXPECT_EQ(saved().theme_prompt, long_theme);
  // Picking a chip does not reorder the history; the AI button does that, as a later test shows.
  EXPECT_EQ(saved().theme_history, project.theme_history);
  EXPECT_TRUE(h().find(".btn-manual").disabled());
  EXPECT_EQ(h().running_tasks(), 0u);
}

// Walks one mounted screen through the phases. A busy phase disables both buttons, but only the
// button whose kind of run is going changes its text and gets a spinner.
TEST_F(GenerationSections, ButtonsAndErrorCardFollowThePhase) {
  write_project(ProjectState::with_defaults());
  open();
  struct Case {
    AppPhase phase;
    std::string ai_text;
    std::string ai_spinner;  // class of the spinner inside, "" for none
    std::string manual_text;
    std::string manual_spinner;
    bool disabled;
    std::string error;  // "" for no card
  };
  const std::string ai = "✦ Generate AI Screenshots", manual = "⬛ Generate Manual Screenshots";
  // ProcessingFrame counts as part of an AI run. An error phase with no message still draws the
  // card, with just the warning sign, so its expected text is not empty.
  const Case cases[] = {
      {AppPhase::Idle, ai, "", manual, "", false, ""},
      {AppPhase::Done, ai, "", manual, "", false, ""},
      {AppPhase::GeneratingAi, " Generating AI…", "spinner", manual, "", true, ""},
      {AppPhase::ProcessingFrame, " Generating AI…", "spinner", manual, "", true, ""},
      {AppPhase::GeneratingManual, ai, "", " Generating…", "spinner spinner-dark", true, ""},
      {AppPhase::error("Render failed"), ai, "", manual, "", false, "⚠ Render failed"},
      {AppPhase::error(""), ai, "", manual, "", false, "⚠ "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ai_text + " | " + c.manual_text + " | " + c.error);
    screen().app_phase.set(c.phase);
    // Setting the signal only asks for a new drawing; settle lets it happen before the buttons are
    // looked up again.
    h().settle();
    const auto buttons = h().find_all(".generate-row button");
    ASSERT_EQ(buttons.size(), 2u);
    EXPECT_EQ(classes(buttons), (std::vector<std::string>{"btn btn-primary btn-generate",
                                                          "btn btn-generate btn-manual"}));
    EXPECT_EQ(buttons[0]->text(), c.ai_text);
    EXPECT_EQ(buttons[1]->text(), c.manual_text);
    // A child without a class gives "?", so that it cannot pass for a button with no spinner.
    const auto spinner_of = [](const webui::testing::PageNode* b) {
      const auto inner = b->elements();
      return inner.empty() ? std::string() : inner[0]->attr("class").value_or("?");
    };
    EXPECT_EQ(spinner_of(buttons[0]), c.ai_spinner);
    EXPECT_EQ(spinner_of(buttons[1]), c.manual_spinner);
    EXPECT_EQ(buttons[0]->disabled(), c.disabled);
    EXPECT_EQ(buttons[1]->disabled(), c.disabled);
    if (c.error.empty()) {
      EXPECT_FALSE(h().exists(".error-card"));
    } else {
      EXPECT_EQ(h().find("div.card.error-card p").text(), c.error);
      EXPECT_EQ(h().find(".error-card button.btn.btn-dismiss").text(), "Dismiss");
    }
  }
  // The last case in the table is an error phase, which leaves a card here to dismiss. Dismissing
  // goes back to Idle, and that is what removes the card.
  h().click(".btn-dismiss");
  EXPECT_EQ(screen().app_phase.peek(), AppPhase::Idle);
  EXPECT_FALSE(h().exists(".error-card"));
}

// The start checks run in order: images for each locale first, then the theme prompt for an AI
// run. Their messages show right after the click, with no settle in between.
TEST_F(GenerationSections, StartErrorsShowInTheErrorCard) {
  auto project = ProjectState::with_defaults();
  // Only en-US gets an image, so the message must name fr-FR alone.
  project.locales = {"en-US", "fr-FR"};
  project.locale_sources["en-US"] = {source("a.png")};
  write_project(project);
  open();
  h().click(".btn-manual");
  EXPECT_EQ(h().find(".error-card p").text(),
            "⚠ No images for locale(s): fr-FR. Add images in each language tab.");
  h().click(".btn-dismiss");

  // With an image for fr-FR the locale check passes, and the AI button gets as far as the prompt
  // check.
  screen().project.update([&](ProjectState& p) { p.locale_sources["fr-FR"] = {source("b.png")}; });
  h().click(".btn-generate.btn-primary");
  EXPECT_EQ(h().find(".error-card p").text(), "⚠ Please enter a theme prompt for AI generation.");
}

TEST_F(GenerationSections, ManualButtonRunsTheGenerationToItsEnd) {
  auto project = ProjectState::with_defaults();
  project.locales = {"en-US"};
  project.locale_sources["en-US"] = {source("a.png"), source("b.png")};
  // One iOS size is on and both Android ones are off, so one locale with two images gives exactly
  // two outputs.
  project.ios_targets = {false, true, false, false};
  project.android_targets = {false, false};
  write_project(project);
  open();
  h().click(".btn-manual");
  // Checked before any settle: the busy state must be drawn by the click itself.
  EXPECT_EQ(h().find(".btn-manual").text(), " Generating…");
  EXPECT_TRUE(h().find(".btn-manual").disabled());
  // A click that lands before the disabled button is drawn starts nothing more.
  h().click(".btn-primary");
  h().click(".btn-manual");
  // Still one task after three clicks, as the later two found a run already going.
  EXPECT_EQ(h().running_tasks(), 1u);
  // The images are really rendered, hence the generous limit.
  h().settle(std::chrono::seconds(60));

  EXPECT_EQ(screen().app_phase.peek(), AppPhase::Done);
  EXPECT_EQ(h().find(".btn-manual").text(), "⬛ Generate Manual Screenshots");
  EXPECT_EQ(h().count(".preview-grid img.preview-img"), 2u);
  EXPECT_EQ(saved().output_paths.size(), 2u);
  // The stored path must lead to a file on disk, not just be listed.
  EXPECT_TRUE(fs::exists(saved().output_paths[1].path));
}

TEST_F(GenerationSections, ARunWhoseSaveFailsSaysSoOnTheScreensSaveLine) {
  auto project = ProjectState::with_defaults();
  project.locale_sources["en-US"] = {source("a.png")};
  project.ios_targets = {false, true, false, false};
  project.android_targets = {false, false};
  write_project(project);
  open();
  // The project file cannot be replaced while a folder stands in its place.
  const fs::path file = project_dir_ / PROJECT_FILE_NAME;
  fs::remove(file);
  fs::create_directory(file);
  h().click(".btn-manual");
  h().settle(std::chrono::seconds(60));
  // The images were made, so the run counts as done; the failed save is reported apart from the
  // phase.
  EXPECT_EQ(screen().app_phase.peek(), AppPhase::Done);
  const auto& line = screen().save_error.peek();
  ASSERT_TRUE(line.has_value());
  // Only the start is compared, since what follows the colon is the reason for the failure and may
  // differ between systems.
  EXPECT_TRUE(
      line->starts_with("⚠️  Failed to save project state to \"" + file.string() + "\": "))
      << *line;

  // With the folder gone the next run can save again, and that success must also clear the old
  // message.
  fs::remove(file);
  h().click(".btn-manual");
  h().settle(std::chrono::seconds(60));
  EXPECT_FALSE(screen().save_error.peek().has_value());
  EXPECT_EQ(saved().output_paths.size(), 1u);
}

// The theme is recorded before the key is found missing, so a run that fails at that point still
// updates the history.
TEST_F(GenerationSections, AiButtonRecordsTheThemeAndReportsTheMissingKey) {
  auto project = ProjectState::with_defaults();
  project.locales = {"en-US"};
  project.locale_sources["en-US"] = {source("a.png")};
  project.theme_prompt = "  Sunset beach ";
  // The prompt with its spaces trimmed equals the second entry. That entry moves to the front
  // instead of being added twice, so the list keeps its length of two.
  project.theme_history = {"neon city", "Sunset beach"};
  write_project(project);
  // Without a key the run stops at the error checked below.
  settings_.update([](Settings& s) { s.fal_key.clear(); });
  open();
  h().click(".btn-primary");
  h().settle();
  EXPECT_EQ(h().find(".error-card p").text(), "⚠ No fal.ai API key set. Click the gear icon.");
  EXPECT_EQ(texts(h().find_all("button.theme-chip")),
            (std::vector<std::string>{"Sunset beach", "neon city"}));
  EXPECT_EQ(saved().theme_history, (std::vector<std::string>{"Sunset beach", "neon city"}));
  // Trimming applies to the history entry alone; the prompt keeps the spaces as they were typed.
  EXPECT_EQ(saved().theme_prompt, "  Sunset beach ");
}

}  // namespace
}  // namespace qf
