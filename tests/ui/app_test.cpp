// The root: settings loaded once and shared, the recent-projects rules, and the switch between the
// picker and the project screen.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <string>
#include <vector>

#include "model/project_state.h"
#include "model/settings.h"
#include "platform/dialogs/scripted_dialogs.h"
#include "platform/webui/testing.h"
#include "ui/app.h"

namespace fs = std::filesystem;
using qf::webui::testing::Harness;

namespace {

// The range constructor turns each C string into a path, which a list of `const char*` cannot do
// by itself when assigned to a vector of paths.
std::vector<fs::path> paths(std::initializer_list<const char*> items) {
  return {items.begin(), items.end()};
}

TEST(RecentProjects, FollowTheOpeningRules) {
  struct Case {
    const char* name;
    std::vector<fs::path> before;
    const char* opened;
    std::vector<fs::path> after;
  };
  // Each row gives the list before, the folder opened and the list expected, newest first. The
  // list holds at most eight entries, so opening `/p/9` with eight listed puts it in front and
  // drops `/p/8` from the end.
  const std::vector<Case> cases = {
      {"first entry", {}, "/p/a", paths({"/p/a"})},
      {"new folders go in front", paths({"/p/a"}), "/p/b", paths({"/p/b", "/p/a"})},
      {"a listed folder moves to the front once", paths({"/p/a", "/p/b", "/p/c"}), "/p/b",
       paths({"/p/b", "/p/a", "/p/c"})},
      {"the ninth drops the oldest",
       paths({"/p/1", "/p/2", "/p/3", "/p/4", "/p/5", "/p/6", "/p/7", "/p/8"}), "/p/9",
       paths({"/p/9", "/p/1", "/p/2", "/p/3", "/p/4", "/p/5", "/p/6", "/p/7"})},
      {"a trailing separator is the same folder, the new form is kept", paths({"/p/a", "/p/b"}),
       "/p/b/", paths({"/p/b/", "/p/a"})},
      {"doubled separators too", paths({"/p//a/", "/p/b"}), "/p/a", paths({"/p/a", "/p/b"})},
      {"every duplicate goes", paths({"/p/a", "/p/a/", "/p//a"}), "/p/a", paths({"/p/a"})},
      {"other folders stay", paths({"/p/ab", "/p"}), "/p/a", paths({"/p/a", "/p/ab", "/p"})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Path equality treats a trailing separator as an empty last component, so `/p/b/` and `/p/b`
    // differ here and the comparison does check which form was kept. Doubled separators inside a
    // path make no difference to it.
    EXPECT_EQ(qf::with_recent_project(c.before, c.opened), c.after);
  }
}

TEST(Paths, CompareByComponentsAndNameTheirLastOne) {
  // Doubled and trailing separators and `.` components do not count, but a leading root does, and
  // a longer path never matches its own prefix.
  EXPECT_TRUE(qf::same_path("a//b/", "a/b"));
  EXPECT_TRUE(qf::same_path("/x/./y", "/x/y"));
  EXPECT_FALSE(qf::same_path("/x/y", "x/y"));
  EXPECT_FALSE(qf::same_path("/x/y", "/x/y/z"));
  // The name is taken after `.` and `..` are resolved: `demo/.` gives `demo`, while `a/..` leaves
  // no folder to name and gives an empty string. The lone byte E9 is not valid UTF-8, so it is
  // shown as U+FFFD, the bytes EF BF BD.
  const std::vector<std::pair<fs::path, std::string>> names = {
      {"/home/me/demo", "demo"},
      {"/home/me/demo/", "demo"},
      {"demo/.", "demo"},
      {"/", ""},
      {"a/..", ""},
      {"", ""},
      {std::string("/p/caf\xE9"), "caf\xEF\xBF\xBD"}};
  for (const auto& [path, name] : names) {
    SCOPED_TRACE(path.native());
    EXPECT_EQ(qf::folder_display_name(path), name);
  }
}

class AppTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id and the test name keep test processes that run side by side out of each
    // other's folders.
    home_ = fs::temp_directory_path() /
            ("qf-app-test-" + std::to_string(::getpid()) + "-" +
             ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // A process id can come round again, so a folder left by an interrupted run is cleared first;
    // otherwise its stored settings would show up in this test.
    fs::remove_all(home_);
    fs::create_directories(home_);
    ::setenv("HOME", home_.c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (home_ / "config").c_str(), 1);
    ::unsetenv("FAL_KEY");
  }
  void TearDown() override { fs::remove_all(home_); }

  // Replaces the whole settings file with defaults plus this list. Tests call it before mounting
  // the app, because the settings are loaded once and a later write would go unnoticed.
  void store_recent(std::vector<fs::path> recent) {
    qf::Settings settings;
    settings.recent_projects = std::move(recent);
    qf::save_settings(settings);
  }

  fs::path home_;
  // Tests script answers on this object after mounting and the app still sees them, so the app
  // must use this very object. As a fixture member it outlives the harness, which is local to each
  // test.
  qf::ScriptedDialogs dialogs_;
};

TEST_F(AppTest, LinksTheStylesheetFirstAndListsTheRecentProjects) {
  store_recent(paths({"/work/alpha", "/work/beta/"}));
  Harness h;
  h.mount(qf::make_app(dialogs_));
  // The stylesheet link has to be the root's very first child, ahead of any screen.
  const auto& first = *h.page().root().children.at(0);
  EXPECT_EQ(first.tag, "link");
  EXPECT_EQ(first.attr("rel"), "stylesheet");
  EXPECT_EQ(first.attr("href"), "/assets/main.css");
  const auto names = h.find_all(".picker-recent-name");
  ASSERT_EQ(names.size(), 2u);
  EXPECT_EQ(names[0]->text(), "alpha");
  EXPECT_EQ(names[1]->text(), "beta");
  // The path is shown as stored, trailing separator included, although the name beside it drops
  // the separator.
  EXPECT_EQ(h.find_all(".picker-recent-path").at(1)->text(), "/work/beta/");
}

TEST_F(AppTest, OpeningARecentProjectShowsItsHeaderAndRecordsIt) {
  store_recent(paths({"/work/alpha", "/work/beta"}));
  Harness h;
  h.mount(qf::make_app(dialogs_));
  h.click(h.find_text("beta", ".picker-recent-name"));  // bubbles to its button
  EXPECT_FALSE(h.exists(".picker-screen"));
  EXPECT_EQ(h.find(".header-left h1").text(), "beta");
  EXPECT_EQ(h.find(".subtitle").text(), "/work/beta/fastlane/screenshots/ios");
  const auto& back = h.find("button.btn.btn-icon.btn-back");
  EXPECT_EQ(back.attr("title"), "Back to project picker");
  EXPECT_EQ(back.text(), "‹");
  EXPECT_TRUE(h.find("button[title=Settings] svg").svg);
  EXPECT_TRUE(h.find("svg path").svg);
  // Opening the second entry moved it to the front on disk as well, and the picker shows the same
  // order after going back.
  EXPECT_EQ(qf::load_settings().recent_projects, paths({"/work/beta", "/work/alpha"}));

  h.click(back);
  const auto names = h.find_all(".picker-recent-name");
  ASSERT_EQ(names.size(), 2u);
  EXPECT_EQ(names[0]->text(), "beta");
}

TEST_F(AppTest, OpensAnyFolderThroughTheDialogAndACancelChangesNothing) {
  Harness h;
  h.mount(qf::make_app(dialogs_));
  // With an empty list the recent-projects block is left out altogether.
  EXPECT_FALSE(h.exists(".picker-recents"));
  // The answer is scripted before the click that asks for it, and `settle` then lets the answer
  // reach the screen before anything is checked.
  dialogs_.cancel();
  h.click(".picker-open-btn");
  h.settle();
  EXPECT_TRUE(h.exists(".picker-screen"));
  dialogs_.answer({"/somewhere/new-app"});
  h.click(".picker-open-btn");
  h.settle();
  // The cancelled dialog counts as a request too, so the second one is at index 1.
  ASSERT_EQ(dialogs_.requests().size(), 2u);
  EXPECT_EQ(dialogs_.requests()[1].title, "Open existing project folder");
  EXPECT_EQ(h.find("h1").text(), "new-app");
  EXPECT_EQ(qf::load_settings().recent_projects, paths({"/somewhere/new-app"}));
}

TEST_F(AppTest, ClosingAndReopeningBuildsAFreshScreen) {
  store_recent(paths({"/work/alpha"}));
  Harness h;
  h.mount(qf::make_app(dialogs_));
  h.click(".picker-recent-item");
  // The id is copied, since the heading it belongs to goes away when the project is closed.
  const auto first_id = h.find("h1").id;
  const auto first_scripts = h.scripts();
  ASSERT_FALSE(first_scripts.empty());
  EXPECT_EQ(first_scripts.front(), "document.body.style.overflow = '';");
  h.click(".btn-back");
  h.click(".picker-recent-item");
  // A new screen: new elements, and its first-show effects ran again.
  EXPECT_NE(h.find("h1").id, first_id);
  // The harness keeps the scripts of both visits. If the first visit ran N, the total must be
  // exactly 2N: a reused screen would leave it at N, and a script run on closing would push it
  // above.
  EXPECT_EQ(h.scripts().size(), 2 * first_scripts.size());
}

TEST_F(AppTest, ReopeningShowsTheProjectFileNotTheEarlierScreen) {
  const fs::path project = home_ / "shop";
  fs::create_directories(project);
  qf::ProjectState stored = qf::ProjectState::with_defaults();
  stored.app_name = "Stored";
  stored.locales = {"en-US", "fr-FR"};
  qf::save_project_state(project, stored);
  store_recent({project});
  Harness h;
  h.mount(qf::make_app(dialogs_));
  h.click(".picker-recent-item");
  EXPECT_EQ(h.find(".build-config-field input").value(), "Stored");
  // Screen state of this visit: another tab, the settings dialog open.
  h.click(h.find_text("French", ".lang-tab-name"));
  h.click("button[title=Settings]");
  ASSERT_TRUE(h.exists(".settings-popup"));
  h.click(".btn-back");

  // The file changes while the picker is showing, so the new name can appear only if reopening
  // reads the project from disk again.
  stored.app_name = "Changed on disk";
  qf::save_project_state(project, stored);
  h.click(".picker-recent-item");
  EXPECT_EQ(h.find(".build-config-field input").value(), "Changed on disk");
  // The visit before left French selected; a fresh screen starts again at the first locale, en-US.
  EXPECT_EQ(h.find(".lang-tab-active .lang-tab-name").text(), "English");
  EXPECT_FALSE(h.exists(".settings-popup"));
}

TEST_F(AppTest, ARootFolderHasAnEmptyTitleAndOddBytesShowAsReplacementCharacters) {
  store_recent({fs::path("/")});
  Harness h;
  h.mount(qf::make_app(dialogs_));
  h.click(".picker-recent-item");
  EXPECT_EQ(h.find("h1").text(), "");
  // Joining onto the root must not double the separator.
  EXPECT_EQ(h.find(".subtitle").text(), "/fastlane/screenshots/ios");
  h.click(".btn-back");

  // Such a folder could never be written into the settings file: it is refused, by its name.
  dialogs_.answer({fs::path(std::string("/p/d\xFFmo"))});
  h.click(".picker-open-btn");
  h.settle();
  EXPECT_FALSE(h.exists(".btn-back"));
  EXPECT_EQ(h.find(".picker-error").text(),
            "“/p/d\xEF\xBF\xBDmo” cannot be used: its path is not valid UTF-8. Rename it and "
            "choose it again.");
  // The refused folder leaves no trace: the list on disk and the list in the picker still hold
  // just the root.
  EXPECT_EQ(qf::load_settings().recent_projects, paths({"/"}));
  EXPECT_EQ(h.count(".picker-recent-item"), 1u);
}

}  // namespace
