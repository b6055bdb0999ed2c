// The project screen's frame: header, section order, props, the two page scripts, edits that
// write the whole record, and what leaving the screen drops.

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "tests/ui/project_screen_fixture.h"
#include "ui/project_view.h"

namespace qf::testing {
namespace {

using webui::testing::PageNode;

// Checks the project screen through four views of it: the page, the signals in ProjectScreen, the
// scripts it ran and the project file on disk. Most tests save a record with write_project(),
// mount the screen with open() and then click, type or set a signal directly. The record has to be
// on disk before open(), because the screen loads it as it starts. A signal set by the test needs
// flush() before its effect on the page or scripts is checked, and dialog answers need settle().
class ProjectViewTest : public ProjectScreenTest {
 protected:
  // Counts entries equal to the whole script text. As open() makes a new harness, the count covers
  // everything since the latest open(), including what ran while mounting and after a change of
  // props.
  std::size_t count_scripts(const std::string& script) {
    const auto& all = h().scripts();
    return static_cast<std::size_t>(std::count(all.begin(), all.end(), script));
  }
};

TEST_F(ProjectViewTest, ShowsTheHeaderAndTheSectionsInOrder) {
  write_project(new_project());
  open();
  const PageNode& frame = h().find(".app-container");
  const std::vector<std::string> order = classes(frame.elements());
  const std::vector<std::string> own = {"header-row", "card", "card", "card export-settings-card",
                                        "card card-screenshots"};
  ASSERT_GE(order.size(), own.size());
  EXPECT_EQ(std::vector<std::string>(order.begin(), order.begin() + 5), own);
  // Then the AI theme card, the generate row and the output panel, in this order.
  const std::vector<std::string> rest = {"card", "generate-row", "card output-panel"};
  // Each later section is searched for from just behind the previous match. Sections may therefore
  // be missing, but not swapped or repeated: a "card" after "generate-row" is not found any more
  // and fails. The same holds for a class that is not in the list.
  auto next = rest.begin();
  for (auto it = order.begin() + 5; it != order.end(); ++it) {
    next = std::find(next, rest.end(), *it);
    ASSERT_NE(next, rest.end()) << *it << " out of place";
    ++next;
  }
  std::vector<std::string> headings;
  for (const PageNode* card : frame.elements()) {
    for (const PageNode* el : card->elements())
      if (el->tag == "h2") headings.push_back(el->text());
  }
  // Cut to four at most, since the fourth heading is checked only if there is one. Only h2
  // elements directly inside a section are collected. The screenshots section adds none to the
  // list when the theme heading follows number 3 directly.
  headings.resize(std::min<std::size_t>(headings.size(), 4));
  EXPECT_EQ(std::vector<std::string>(headings.begin(), headings.begin() + 3),
            (std::vector<std::string>{"1. Build Config", "2. App Logo (optional)",
                                      "3. Export Settings"}));
  if (headings.size() > 3) EXPECT_EQ(headings[3], "5. AI Theme");

  const PageNode& back = h().find(".header-left button.btn.btn-icon.btn-back");
  EXPECT_EQ(back.attr("title"), "Back to project picker");
  EXPECT_EQ(back.text(), "‹");
  EXPECT_EQ(h().find(".header-left h1").text(), "demo");
  EXPECT_EQ(h().find(".header-left p.subtitle").text(),
            (project_dir_ / "fastlane" / "screenshots" / "ios").string());

  const PageNode& gear = h().find(".header-row button[title=Settings]");
  EXPECT_EQ(gear.attr("class"), "btn btn-icon");
  const PageNode& svg = h().find("button[title=Settings] svg");
  EXPECT_TRUE(svg.svg);
  EXPECT_EQ(svg.attr("width"), "20");
  EXPECT_EQ(svg.attr("height"), "20");
  EXPECT_EQ(svg.attr("viewBox"), "0 0 20 20");
  EXPECT_EQ(svg.attr("fill"), "currentColor");
  ASSERT_EQ(svg.elements().size(), 1u);
  EXPECT_EQ(svg.elements()[0]->tag, "path");
}

TEST_F(ProjectViewTest, TitlesOfOddFolders) {
  struct Case {
    fs::path folder;
    std::string title;
    std::string subtitle;
  };
  const std::string odd = std::string("d\xFFmo");
  fs::create_directories(root_ / odd);
  // The root has no last component, so its title is empty. The byte FF never occurs in UTF-8 and
  // is shown as the replacement character in both texts. A trailing slash still gives the title
  // "demo". No project file is written for these folders, so opening must work without one.
  const std::vector<Case> cases = {
      {"/", "", "/fastlane/screenshots/ios"},
      {root_ / odd, "d\xEF\xBF\xBDmo",
       (root_ / "d\xEF\xBF\xBDmo" / "fastlane" / "screenshots" / "ios").string()},
      {root_ / "demo/", "demo", (root_ / "demo/" / "fastlane/screenshots/ios").string()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.folder.native());
    // Only the folder to open changes. root_ stays as it was, and TearDown removes that one, so
    // pointing project_dir_ at "/" has no effect on the clean-up.
    project_dir_ = c.folder;
    open();
    EXPECT_EQ(h().find("h1").text(), c.title);
    EXPECT_EQ(h().find(".subtitle").text(), c.subtitle);
  }
}

TEST_F(ProjectViewTest, StartsFromTheLoadedRecordWithIdleActivities) {
  auto project = new_project();
  // French comes first on purpose: the active locale must be the first in the record's list, and
  // with "en-US" in front a fixed default would pass as well.
  project.locales = {"fr-FR", "en-US"};
  project.app_name = "Lumenote";
  write_project(project);
  open();
  const ProjectScreen& s = screen();
  EXPECT_EQ(s.project.peek().app_name, "Lumenote");
  EXPECT_EQ(s.active_locale.peek(), "fr-FR");
  EXPECT_FALSE(s.show_settings.peek());
  EXPECT_FALSE(s.lang_picker_open.peek());
  EXPECT_EQ(s.app_phase.peek(), AppPhase::Idle);
  EXPECT_EQ(s.output_tab.peek(), OutputTab::Progress);
  EXPECT_EQ(s.publish_phase.peek(), PublishPhase::Idle);
  EXPECT_EQ(s.android_publish_phase.peek(), AndroidPublishPhase::Idle);
  EXPECT_EQ(s.build_phase.peek(), BuildPhase::Idle);
  EXPECT_TRUE(s.progress_log.peek().empty() && s.publish_log.peek().empty() &&
              s.android_publish_log.peek().empty() && s.build_log.peek().empty());
  EXPECT_EQ(s.project_path, project_dir_);
  EXPECT_EQ(s.tasks, &view().task_scope());
}

TEST_F(ProjectViewTest, PropsCompareTheirPathsByComponents) {
  struct Case {
    fs::path a, b;
    bool equal;
  };
  // The == of std::filesystem would tell "/p/demo/" and "/p/./demo" apart from "/p/demo", because
  // an empty last element and a dot count as elements there. This comparison ignores both, but
  // still keeps an absolute path apart from a relative one.
  const std::vector<Case> cases = {
      {"/p/demo", "/p/demo", true},   {"/p/demo", "/p//demo/", true},
      {"/p/./demo", "/p/demo", true}, {"/p/demo", "/p/demo2", false},
      {"/p/demo", "p/demo", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.a.native() + " vs " + c.b.native());
    EXPECT_EQ(memoize_project_view_props({c.a, {}}, {c.b, {}}), c.equal);
  }
}

TEST_F(ProjectViewTest, EqualPropsTakeTheNewCallbackWithoutARender) {
  write_project(new_project());
  open();
  int new_backs = 0;
  auto renders = h().render_count();
  // Joining with an empty path adds a trailing slash, so the text of the path differs while its
  // components are equal. The screen must take this as the same project and still swap in the new
  // callback.
  h().set_props<ProjectView>({project_dir_ / "", [&] { ++new_backs; }});
  // Taken before the click, so that renders caused by the click cannot count as renders caused by
  // the props.
  const auto equal_renders = h().render_count() - renders;
  h().click(".btn-back");
  EXPECT_EQ(new_backs, 1);
  EXPECT_EQ(backs_, 0);

  // The host renders either way; only a real change renders the screen as well.
  renders = h().render_count();
  h().set_props<ProjectView>({root_, [] {}});
  EXPECT_LT(equal_renders, h().render_count() - renders);
}

TEST_F(ProjectViewTest, AnotherFolderStartsTheScreenOverOnThatFolder) {
  auto first = new_project();
  first.app_name = "First";
  write_project(first);
  const fs::path other = root_ / "other";
  fs::create_directories(other);
  auto second = new_project();
  second.app_name = "Second";
  save_project_state(other, second);

  open();
  // This edit is saved to the first folder at once, before the switch. That is why "First!" is
  // still expected in its file at the end, although the screen has long moved on.
  h().input(h().find(".build-config-field input"), "First!");
  screen().build_log.set({"line"});
  h().set_props<ProjectView>({other, [] {}});
  h().flush();
  EXPECT_EQ(h().find("h1").text(), "other");
  EXPECT_EQ(h().find(".build-config-field input").value(), "Second");
  EXPECT_TRUE(screen().build_log.peek().empty());
  // An edit now goes to the other folder's file, and the first file keeps its own record.
  h().input(h().find(".build-config-field input"), "Second!");
  // load_project_state() reads the second folder here, while saved() still reads project_dir_, the
  // first one. Together they show that the edit went to one file only.
  EXPECT_EQ(load_project_state(other).app_name, "Second!");
  EXPECT_EQ(saved().app_name, "First!");
  // Both scripts ran again for the fresh state.
  EXPECT_EQ(count_scripts(UNLOCK_BODY_SCROLL_JS), 2u);
}

TEST_F(ProjectViewTest, TheGearTogglesTheSettingsDialogAndTheBodyScroll) {
  write_project(new_project());
  open();
  EXPECT_EQ(h().scripts(), (std::vector<std::string>{UNLOCK_BODY_SCROLL_JS, SCROLL_LOGS_JS}));
  EXPECT_FALSE(h().exists(".settings-popup"));

  h().click("button[title=Settings]");
  EXPECT_TRUE(h().exists(".settings-popup"));
  EXPECT_EQ(h().scripts().back(), LOCK_BODY_SCROLL_JS);
  h().click("button[title=Settings]");
  EXPECT_FALSE(h().exists(".settings-popup"));
  EXPECT_EQ(h().scripts().back(), UNLOCK_BODY_SCROLL_JS);

  // The dialog's own way out goes through close_settings.
  h().click("button[title=Settings]");
  h().click(".settings-backdrop");
  EXPECT_FALSE(h().exists(".settings-popup"));
  EXPECT_FALSE(screen().show_settings.peek());
  EXPECT_EQ(h().scripts().back(), UNLOCK_BODY_SCROLL_JS);
  // Three openings and closings of the dialog have not run the log script again: its single run
  // comes from mounting. Scrolling depends on the logs, not on any render of the screen.
  EXPECT_EQ(count_scripts(SCROLL_LOGS_JS), 1u);
  h().settle();
}

TEST_F(ProjectViewTest, EveryChangeOfALogRunsTheScrollScript) {
  write_project(new_project());
  open();
  ASSERT_EQ(count_scripts(SCROLL_LOGS_JS), 1u);
  struct Step {
    const char* name;
    std::function<void()> change;
  };
  // A copy of the screen's state is enough, because its signals still reach the mounted screen:
  // the changes made through it below run the screen's script.
  const ProjectScreen s = screen();
  const std::vector<Step> steps = {
      {"progress line", [&] { s.progress_log.update([](ActivityLog& l) { l.push_back("a"); }); }},
      {"publish line", [&] { s.publish_log.update([](ActivityLog& l) { l.push_back("b"); }); }},
      {"android line",
       [&] { s.android_publish_log.update([](ActivityLog& l) { l.push_back("c"); }); }},
      {"build line", [&] { s.build_log.update([](ActivityLog& l) { l.push_back("d"); }); }},
      {"another build line", [&] { s.build_log.update([](ActivityLog& l) { l.push_back("e"); }); }},
      {"clearing", [&] { s.build_log.set({}); }},
  };
  // Starts at one for the run on mounting and grows by one with each step. The flush after each
  // change keeps two changes from being taken together, and emptying a log counts as a change like
  // adding a line.
  std::size_t expected = 1;
  for (const auto& step : steps) {
    SCOPED_TRACE(step.name);
    step.change();
    h().flush();
    EXPECT_EQ(count_scripts(SCROLL_LOGS_JS), ++expected);
  }
  // Other state leaves the logs alone.
  s.app_phase.set(AppPhase::Done);
  h().flush();
  EXPECT_EQ(count_scripts(SCROLL_LOGS_JS), expected);
}

TEST_F(ProjectViewTest, EveryEditWritesTheWholeRecordWithWhatTasksPutThere) {
  auto project = new_project();
  project.theme_prompt = "neon";
  write_project(project);
  open();
  // A generation task writes its results into the record and saves only at its end.
  screen().project.update([](ProjectState& p) { p.generated_urls.push_back("/localimg/x"); });
  // Typing saves the record held in memory rather than patching the file. The generated address
  // added just above was never on disk, and it gets there together with the new name "L".
  h().input(h().find(".build-config-field input"), "L");
  const ProjectState disk = saved();
  EXPECT_EQ(disk.app_name, "L");
  EXPECT_EQ(disk.theme_prompt, "neon");
  EXPECT_EQ(disk.generated_urls, std::vector<std::string>{"/localimg/x"});
  EXPECT_EQ(disk, screen().project.peek());
}

TEST_F(ProjectViewTest, AFailedSaveKeepsTheChangeForTheNextSave) {
  write_project(new_project());
  open();
  fs::remove_all(project_dir_);  // nowhere to write to
  h().input(h().find(".build-config-field input"), "Kept");
  EXPECT_EQ(screen().project.peek().app_name, "Kept");
  fs::create_directories(project_dir_);
  // The folder is back, and this edit touches only the slug. The name "Kept" can reach the file
  // only because the failed save left it in memory and each save writes the complete record.
  h().input(*h().find_all(".build-config-field input").at(1), "kept");
  EXPECT_EQ(saved().app_name, "Kept");
  EXPECT_EQ(saved().project_slug, "kept");
}

TEST_F(ProjectViewTest, AFailedSaveShowsItsLineUntilASaveSucceeds) {
  write_project(new_project());
  open();
  EXPECT_FALSE(h().exists(".save-error"));
  fs::remove_all(project_dir_);  // nowhere to write to
  ::testing::internal::CaptureStderr();
  h().input(h().find(".build-config-field input"), "Lost?");
  h().settle();
  const std::string stderr_text = ::testing::internal::GetCapturedStderr();
  const std::string message = "⚠️  Failed to save project state to \"" +
                              project_file().string() + "\": No such file or directory";
  // The capture spans the edit and the settling, and the text must match in full, so one failed
  // save prints exactly one line. The page shows the same message without the program's prefix.
  EXPECT_EQ(stderr_text, "[QuiltFrame] " + message + "\n");
  const PageNode& line = h().find(".save-error");
  EXPECT_EQ(line.text(), message);
  EXPECT_EQ(line.tag, "p");
  EXPECT_EQ(line.parent->elements().at(1), &line) << "right under the header";

  // Another failing edit keeps the line; the first save that succeeds clears it.
  h().input(h().find(".build-config-field input"), "Lost?!");
  h().settle();
  EXPECT_TRUE(h().exists(".save-error"));
  fs::create_directories(project_dir_);
  h().input(h().find(".build-config-field input"), "Kept");
  h().settle();
  EXPECT_FALSE(h().exists(".save-error"));
  EXPECT_EQ(saved().app_name, "Kept");
}

TEST_F(ProjectViewTest, PickedFilesThatAreNotUtf8AreLeftOutByTheirNameAndSavingGoesOn) {
  write_project(new_project());
  open();
  // E9 and F0 both announce further bytes of a sequence, but a dot and a letter follow, so neither
  // path is valid UTF-8. Just the broken byte is replaced in the message; the rest of the name
  // stays readable.
  const fs::path odd_shot(std::string("/shots/caf\xE9.png"));
  const fs::path odd_logo(std::string("/pics/l\xF0go.png"));
  auto refusal = [](const std::string& shown) {
    return "“" + shown +
           "” cannot be used: its path is not valid UTF-8. Rename it and choose it "
           "again.";
  };

  dialogs_.answer({"/shots/a.png", odd_shot, "/shots/b.png"});
  h().click(h().find_text("Choose Images…", "button"));
  h().settle();
  // One bad path does not spoil the whole pick: the two usable images are saved in their order,
  // and only the third is refused by name.
  EXPECT_EQ(saved().locale_sources.at("en-US"),
            (std::vector<fs::path>{"/shots/a.png", "/shots/b.png"}));
  EXPECT_EQ(h().find(".path-error").text(), refusal("/shots/caf\xEF\xBF\xBD.png"));

  dialogs_.answer({odd_logo});
  h().click(h().find_text("Choose Logo…", "button"));
  h().settle();
  EXPECT_EQ(h().find(".path-error").text(), refusal("/pics/l\xEF\xBF\xBDgo.png"));
  EXPECT_FALSE(screen().project.peek().logo_path.has_value());

  // The record stays saveable: later edits reach the disk, and a usable pick clears the line.
  h().input(h().find(".build-config-field input"), "Still saved");
  EXPECT_EQ(saved().app_name, "Still saved");
  EXPECT_FALSE(h().exists(".save-error"));
  dialogs_.answer({"/shots/c.png"});
  h().click(h().find_text("Choose Images…", "button"));
  h().settle();
  EXPECT_FALSE(h().exists(".path-error"));
  // The new image is added to the two from the first pick, which makes three; a later choice does
  // not replace an earlier one.
  EXPECT_EQ(saved().locale_sources.at("en-US").size(), 3u);
}

TEST_F(ProjectViewTest, BackOnlyCallsBack) {
  write_project(new_project());
  open();
  const auto before = file_text();
  h().click(".btn-back");
  // The screen reports the click and does nothing else. It stays mounted until its owner takes it
  // away, and the file text is unchanged, so going back does not save.
  EXPECT_EQ(backs_, 1);
  EXPECT_TRUE(h().exists(".app-container"));
  EXPECT_EQ(file_text(), before);
}

TEST_F(ProjectViewTest, LeavingAbandonsItsTasksAndAFreshScreenStartsIdle) {
  write_project(new_project());
  HeldDialogs held;
  open(&held);
  h().click(h().find_text("Choose Logo…", "button"));
  ASSERT_TRUE(held.open());
  // The one running task is the logo pick, waiting for a dialog that the test has not answered
  // yet. This makes it possible to leave the screen in the middle of it.
  EXPECT_EQ(h().running_tasks(), 1u);
  screen().publish_phase.set(PublishPhase::Running);
  screen().publish_log.set({"🔑 token"});
  const auto before = file_text();

  h().unmount();
  const fs::path logo = root_ / "logo.png";
  std::ofstream(logo) << "png";
  // The answer arrives after the screen is gone. The abandoned task must not act on it, so the
  // record's text stays the same and no assets folder appears, even though the logo file really
  // exists.
  held.answer_file(logo);
  h().flush();
  EXPECT_EQ(file_text(), before);
  EXPECT_FALSE(fs::exists(project_dir_ / "assets"));

  open(&held);
  // Phases and logs live in the screen's signals and are not part of the saved record, so a new
  // screen on the same folder starts idle instead of showing a publish run that nobody follows any
  // more.
  EXPECT_EQ(screen().publish_phase.peek(), PublishPhase::Idle);
  EXPECT_TRUE(screen().publish_log.peek().empty());
  EXPECT_FALSE(screen().project.peek().logo_path.has_value());
}

}  // namespace
}  // namespace qf::testing
