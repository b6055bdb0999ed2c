// The start screen: its tree, the derived slug and bundle identifier, the create checks in their
// order, the folder dialogs and the first project record.

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "model/project_state.h"
#include "model/settings.h"
#include "platform/dialogs/scripted_dialogs.h"
#include "platform/webui/signal.h"
#include "platform/webui/testing.h"
#include "ui/project_picker.h"

namespace fs = std::filesystem;
using qf::webui::testing::Harness;

namespace {

// Drives the start screen as a user would, then compares the page text, the folders handed to the
// open callback and the files left on disk. Two plain tests pin the slug and bundle identifier
// rules, and the rest go through PickerTest. There mount() shows the screen, fill() types into the
// form and create() presses the button, after which error(), opened_ and the saved record tell the
// outcome. Where a dialog should give a set answer, that answer is queued before the click that
// asks for it, and settle() runs before the result is checked.
TEST(DerivedSlug, LowerCasesAndKeepsLettersDigitsAndUnderscores) {
  struct Case {
    const char* app_name;
    const char* slug;
  };
  // A space or hyphen is dropped, not replaced: "My App" gives "myapp", while "My-App_2" loses its
  // hyphen but keeps the underscore. A name with nothing to keep, such as "!!! ---", gives an
  // empty slug, which default_bundle_id() answers with its fallback and the create check refuses.
  const std::vector<Case> cases = {
      {"My App", "myapp"},
      {"My-App_2", "myapp_2"},
      {"Café Bar", "cafébar"},
      {"!!! ---", ""},
      {"", ""},
      {"🚀 Rocket.io", "rocketio"},
      {"Straße 9", "straße9"},
      {"ΣΟΦΙΑΣ", "σοφιας"},           // final sigma, as the full mapping gives it
      {"Ⅻ Tables", "ⅻtables"},        // letter number (Nl), lower-cased too
      {"½ Cup²", "½cup²"},            // other numbers (No)
      {"٣ Arabic", "٣arabic"},        // a decimal digit outside ASCII (Nd)
      {"日本 アプリ", "日本アプリ"},  // alphabetic without case
      {"ﬁle", "ﬁle"},                 // no case change; stays one character
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.app_name);
    EXPECT_EQ(qf::derive_slug(c.app_name), c.slug);
  }
  // One character may become several: İ lower-cases to i and a combining dot above.
  EXPECT_EQ(qf::derive_slug("İ").substr(0, 1), "i");
}

TEST(DefaultBundleId, UsesTheSlugOrAFixedFallback) {
  EXPECT_EQ(qf::default_bundle_id("myapp"), "com.kestrova.myapp");
  // The slug goes in untrimmed, spaces included. The form relies on this both for the placeholder
  // and for the saved default, so trimming here would change what those tests expect.
  EXPECT_EQ(qf::default_bundle_id(" Foo "), "com.kestrova. Foo ");
  EXPECT_EQ(qf::default_bundle_id(""), "com.company.app");
}

class PickerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Process id and test name together keep tests that run at the same time out of each other's
    // folders. A process id can come round again, so leftovers under the same name are removed
    // before the folder is made.
    root_ = fs::temp_directory_path() /
            ("qf-picker-test-" + std::to_string(::getpid()) + "-" +
             ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(root_);
    fs::create_directories(root_ / "parent");
    ::setenv("HOME", root_.c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (root_ / "config").c_str(), 1);
  }
  void TearDown() override { fs::remove_all(root_); }

  // Can be called again within one test, which the table tests do for each case. The recent list
  // goes into the settings signal before the screen is mounted, so the first render already shows
  // it, and opened_ is emptied so that a case sees only its own callbacks.
  Harness& mount(std::vector<fs::path> recent = {}) {
    qf::Settings settings;
    settings.recent_projects = std::move(recent);
    settings_.set(settings);
    // The harness is a member and outlives each single mount, so the settings and dialogs are
    // provided on the first call and later mounts of the same test reuse them.
    if (!provided_) {
      h_.provide(settings_);
      h_.provide_ref<qf::Dialogs>(dialogs_);
      provided_ = true;
    }
    opened_.clear();
    h_.mount<qf::ProjectPicker>(
        qf::ProjectPickerProps{[this](fs::path folder) { opened_.push_back(std::move(folder)); }});
    return h_;
  }

  // Opens the form and fills it in; a folder is chosen through the dialog when given.
  void fill(const std::string& name, const std::string& slug, const std::string& bundle,
            std::optional<fs::path> folder) {
    // The button that opens the form also closes it. Clicking it while the form is open would take
    // away the inputs that the next lines type into, hence the look first.
    if (!h_.exists(".new-project-panel")) h_.click(".picker-new-btn");
    h_.input("input[placeholder=\"My App\"]", name);
    h_.input(slug_input(), slug);
    h_.input(bundle_input(), bundle);
    if (folder) {
      // The answer has to be waiting when the button asks for a folder, and settle() lets it reach
      // the form. Without a folder no dialog is opened at all, which leaves the form in its "no
      // folder selected" state.
      dialogs_.answer({*folder});
      h_.click(h_.find_text("Choose Folder…", "button"));
      h_.settle();
    }
  }
  // Found by position, since this input's placeholder changes with the app name: index 0 is the
  // app name, 1 the slug and 2 the bundle identifier. The form must be open, because at() throws
  // when there are fewer inputs. A new field placed before these would shift both helpers.
  const qf::webui::testing::PageNode& slug_input() const {
    return *h_.find_all(".new-project-panel input.text-input").at(1);
  }
  const qf::webui::testing::PageNode& bundle_input() const {
    return *h_.find_all(".new-project-panel input.text-input").at(2);
  }
  void create() { h_.click(h_.find_text("🚀  Create Project", "button")); }
  // Empty when the form shows no message, so a test can tell a missing message from one with other
  // words.
  std::optional<std::string> error() const {
    const auto* p = h_.try_find(".new-project-error");
    return p ? std::optional<std::string>(p->text()) : std::nullopt;
  }

  fs::path root_;
  Harness h_;
  qf::webui::Signal<qf::Settings> settings_;
  qf::ScriptedDialogs dialogs_;
  // Folders passed to the open callback since the last mount(), in order. Comparing the whole
  // vector with a single path also proves that the callback ran exactly once.
  std::vector<fs::path> opened_;
  bool provided_ = false;
};

TEST_F(PickerTest, StartsWithTheLogoAndTheTwoActions) {
  auto& h = mount();
  EXPECT_EQ(h.find(".picker-screen .picker-inner .picker-logo h1").text(), "QuiltFrame");
  EXPECT_EQ(h.find(".picker-logo p.picker-subtitle").text(),
            "App Store & Play Store screenshot generator");
  EXPECT_EQ(h.find("button.btn.btn-primary.picker-new-btn").text(), "✦  New Project…");
  EXPECT_EQ(h.find("button.btn.picker-open-btn").text(), "📂  Open Existing…");
  EXPECT_FALSE(h.exists(".new-project-panel"));
  EXPECT_FALSE(h.exists(".picker-recents"));
}

TEST_F(PickerTest, TheFormHasEveryFieldWithItsLabelHintAndPlaceholder) {
  auto& h = mount();
  h.click(".picker-new-btn");
  EXPECT_EQ(h.find(".picker-new-btn").text(), "✕  Cancel");
  EXPECT_EQ(h.find(".new-project-panel h3.new-project-title").text(), "Create New Project");
  const auto fields = h.find_all(".new-project-panel .build-config-field");
  ASSERT_EQ(fields.size(), 5u);
  std::vector<std::string> labels;
  for (const auto* l : h.find_all(".new-project-panel label")) {
    EXPECT_TRUE(l->has_class("build-config-label"));
    labels.push_back(l->text());
  }
  EXPECT_EQ(labels, (std::vector<std::string>{"App Name", "Project Slug", "Bundle ID", "Platform",
                                              "Location"}));
  const auto inputs = h.find_all(".new-project-panel input.text-input");
  // Five fields but three text inputs: the platform is chosen with buttons and the location
  // through a dialog. slug_input() and bundle_input() depend on the order checked here.
  ASSERT_EQ(inputs.size(), 3u);
  EXPECT_EQ(inputs[0]->attr("placeholder"), "My App");
  EXPECT_EQ(inputs[1]->attr("placeholder"), "");
  EXPECT_EQ(inputs[2]->attr("placeholder"), "com.company.app");
  const auto hints = h.find_all(".new-project-panel p.settings-hint");
  ASSERT_EQ(hints.size(), 2u);
  EXPECT_EQ(hints[0]->text(), "Lowercase identifier — leave blank to auto-derive from App Name");
  EXPECT_EQ(hints[1]->text(), "Leave blank for com.kestrova.&lt;slug&gt;");

  std::vector<std::string> platforms;
  for (const auto* b : h.find_all(".platform-selector button")) platforms.push_back(b->text());
  EXPECT_EQ(platforms, (std::vector<std::string>{"iOS + Android", "iOS", "Android", "Desktop"}));
  EXPECT_EQ(h.find(".platform-btn.platform-btn-active").text(), "iOS + Android");
  EXPECT_EQ(h.count(".platform-btn"), 4u);
  h.click(h.find_text("Desktop", ".platform-btn"));
  EXPECT_EQ(h.find(".platform-btn-active").text(), "Desktop");
  // The count shows that "iOS + Android" gave up the active class when Desktop took it, so the
  // four buttons act as one exclusive choice.
  EXPECT_EQ(h.count(".platform-btn-active"), 1u);

  EXPECT_EQ(h.find(".folder-pick-row button.btn").text(), "Choose Folder…");
  EXPECT_EQ(h.find(".folder-pick-row span.folder-pick-hint").text(), "No folder selected");
  EXPECT_FALSE(h.exists(".new-project-error"));
  EXPECT_EQ(h.find(".new-project-panel button.btn.btn-primary").text(), "🚀  Create Project");
}

TEST_F(PickerTest, PlaceholdersFollowTheAppNameAndTheTypedSlug) {
  auto& h = mount();
  h.click(".picker-new-btn");
  h.input("input[placeholder=\"My App\"]", "My App");
  EXPECT_EQ(slug_input().attr("placeholder"), "myapp");
  EXPECT_EQ(bundle_input().attr("placeholder"), "com.kestrova.myapp");
  EXPECT_EQ(h.find("input[placeholder=\"My App\"]").value(), "My App");
  h.input(slug_input(), " Foo ");
  EXPECT_EQ(bundle_input().attr("placeholder"), "com.kestrova. Foo ");
  // An emptied slug hands control back to the derived one. As "!!! ---" derives to nothing, the
  // slug placeholder turns empty and the bundle placeholder falls back to the fixed identifier.
  h.input(slug_input(), "");
  h.input("input[placeholder=\"My App\"]", "!!! ---");
  EXPECT_EQ(slug_input().attr("placeholder"), "");
  EXPECT_EQ(bundle_input().attr("placeholder"), "com.company.app");
}

TEST_F(PickerTest, CreateChecksNameThenSlugThenFolder) {
  struct Case {
    const char* what;
    const char* name;
    const char* slug;
    bool folder;
    const char* message;
  };
  // The first row lacks name, slug and folder, yet gets only the message about the name, so that
  // check comes first. Each other row fails a single check. Text made only of blanks counts as
  // missing, for the name and for the slug alike.
  const std::vector<Case> cases = {
      {"all missing", "", "", false, "App Name is required."},
      {"blank name with slug and folder", "   ", "demo", true, "App Name is required."},
      {"nothing to derive", "!!! ---", "", true,
       "Could not derive a slug — please fill in Project Slug."},
      {"a blank slug is no slug", "!!!", "   ", true,
       "Could not derive a slug — please fill in Project Slug."},
      {"no folder", "My App", "", false, "Please choose a parent folder."},
      {"a slug that leaves the parent", "My App", "../elsewhere", true,
       "Project Slug must be a folder name: no “/”, not “.” or “..”."},
      {"the parent itself", "My App", ".", true,
       "Project Slug must be a folder name: no “/”, not “.” or “..”."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Harness& h = mount();
    fill(c.name, c.slug, "", c.folder ? std::optional(root_ / "parent") : std::nullopt);
    create();
    EXPECT_EQ(error(), c.message);
    EXPECT_TRUE(opened_.empty());
    // A refused form must leave the disk as it was, so the checks have to come before the first
    // folder is made. For the slug "../elsewhere" this matters most, since its folder would lie
    // outside the parent.
    EXPECT_TRUE(fs::is_empty(root_ / "parent"));
    // The form keeps its inputs.
    EXPECT_EQ(h.find("input[placeholder=\"My App\"]").value(), c.name);
    EXPECT_EQ(slug_input().value(), c.slug);
  }
}

TEST_F(PickerTest, CreatesTheDerivedFolderWritesTheRecordAndOpensIt) {
  auto& h = mount();
  // The blanks around the name are dropped before it is saved and written as the title, and the
  // slug comes out as "myapp". The two empty texts make the form use its derived slug and default
  // bundle identifier.
  fill("  My App ", "", "", root_ / "parent");
  EXPECT_EQ(h.find(".folder-pick-path").text(), (root_ / "parent").string());
  EXPECT_FALSE(h.exists(".folder-pick-hint"));
  create();
  const fs::path dir = root_ / "parent" / "myapp";
  ASSERT_EQ(opened_, std::vector<fs::path>{dir});
  EXPECT_FALSE(error());
  EXPECT_FALSE(h.exists(".new-project-panel"));
  EXPECT_TRUE(fs::exists(dir / "Cargo.toml"));
  EXPECT_TRUE(fs::exists(dir / "Entitlements.plist"));
  std::ifstream dioxus(dir / "Dioxus.toml");
  std::string text((std::istreambuf_iterator<char>(dioxus)), {});
  EXPECT_NE(text.find("identifier = \"com.kestrova.myapp\""), std::string::npos);
  EXPECT_NE(text.find("title = \"My App\""), std::string::npos);

  const qf::ProjectState saved = qf::load_project_state(dir);
  qf::ProjectState expected = qf::ProjectState::with_defaults();
  expected.app_name = "My App";
  expected.project_slug = "myapp";
  expected.ios_bundle_id = "com.kestrova.myapp";
  expected.android_bundle_id = "com.kestrova.myapp";
  expected.platform_type = qf::PlatformType::IosAndroid;
  // The expected record is saved to a folder of its own and loaded again, so both sides have
  // passed through the same writing and reading. Anything the round trip itself changes then
  // cannot make them differ.
  fs::create_directories(root_ / "expected");
  qf::save_project_state(root_ / "expected", expected);
  EXPECT_EQ(saved, qf::load_project_state(root_ / "expected"));
}

TEST_F(PickerTest, TheRecordFollowsThePlatform) {
  struct Case {
    qf::PlatformType platform;
    const char* button;
    bool exports;
    bool ios_files;
  };
  // Choosing one mobile platform does not switch off the export for the other: "iOS" and "Android"
  // both save the two export flags as true, and only Desktop clears them. The build number file
  // appears just for the two choices that include iOS.
  const std::vector<Case> cases = {
      {qf::PlatformType::IosAndroid, "iOS + Android", true, true},
      {qf::PlatformType::Ios, "iOS", true, true},
      {qf::PlatformType::Android, "Android", true, false},
      {qf::PlatformType::Desktop, "Desktop", false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.button);
    Harness& h = mount();
    // Each case derives the same slug, "demo", so each gets its own parent folder. In a shared
    // one, the build_number.txt of an iOS case would still be there when the Android case checks
    // that it is absent.
    const fs::path parent = root_ / c.button;
    fs::create_directories(parent);
    fill("Demo", "", "", parent);
    h.click(h.find_text(c.button, ".platform-btn"));
    create();
    ASSERT_EQ(opened_, std::vector<fs::path>{parent / "demo"});
    const auto saved = qf::load_project_state(parent / "demo");
    EXPECT_EQ(saved.platform_type, c.platform);
    EXPECT_EQ(saved.export_ios, c.exports);
    EXPECT_EQ(saved.export_android, c.exports);
    EXPECT_EQ(fs::exists(parent / "demo" / "build_number.txt"), c.ios_files);
  }
}

TEST_F(PickerTest, TypedSlugIsTrimmedOnlyAndTypedBundleIdWins) {
  struct Case {
    const char* what;
    const char* slug;
    const char* bundle;
    const char* folder;
    const char* bundle_saved;
  };
  const std::vector<Case> cases = {
      {"slug between blanks: folder trimmed, default bundle from the untrimmed text", " Foo ", "",
       "Foo", "com.kestrova. Foo "},
      {"a blank bundle falls back to the default", "", "   ", "myapp", "com.kestrova.myapp"},
      {"a typed bundle is trimmed", "", "  org.example.app ", "myapp", "org.example.app"},
      {"a typed slug keeps its case and characters", "My-Slug", "", "My-Slug",
       "com.kestrova.My-Slug"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    mount();
    // The loop variable is a reference into the vector, so subtracting data() gives the row's
    // index, 0 to 3. A loop by value would break this. The numbered parents are needed because two
    // rows both create "myapp".
    const fs::path parent = root_ / "p" / std::to_string(&c - cases.data());
    fs::create_directories(parent);
    fill("My App", c.slug, c.bundle, parent);
    create();
    ASSERT_EQ(opened_, std::vector<fs::path>{parent / c.folder});
    const auto saved = qf::load_project_state(parent / c.folder);
    EXPECT_EQ(saved.project_slug, c.folder);
    EXPECT_EQ(saved.ios_bundle_id, c.bundle_saved);
    EXPECT_EQ(saved.android_bundle_id, c.bundle_saved);
  }
}

TEST_F(PickerTest, AScaffoldingFailureStaysInTheFormAndOpensNothing) {
  auto& h = mount();
  // A plain file sits where the project folder would go, as "Taken" derives to "taken", so no src/
  // can be made below it. The unnamed stream closes at the end of the statement, which puts the
  // file in place before the form is used.
  std::ofstream(root_ / "parent" / "taken") << "a file, not a folder";
  fill("Taken", "", "", root_ / "parent");
  create();
  ASSERT_TRUE(error());
  EXPECT_TRUE(error()->starts_with("Cannot create src/: ")) << *error();
  EXPECT_TRUE(opened_.empty());
  EXPECT_TRUE(h.exists(".new-project-panel"));
  // The next attempt replaces the message; a success clears it.
  h.input(slug_input(), "free");
  // The name and the chosen parent are still in the form after the failure, so changing the slug
  // alone is enough for the second attempt to succeed.
  create();
  EXPECT_EQ(opened_, std::vector<fs::path>{root_ / "parent" / "free"});
  EXPECT_FALSE(error());
}

TEST_F(PickerTest, TogglingKeepsTheTextsAndClearsTheError) {
  auto& h = mount();
  fill("My App", "", "org.example", std::nullopt);
  create();
  EXPECT_EQ(error(), "Please choose a parent folder.");
  // The first click closes the form and the second opens it again. The inputs are gone from the
  // page in between, so the texts found afterwards must have been kept by the screen itself.
  h.click(".picker-new-btn");
  EXPECT_FALSE(h.exists(".new-project-panel"));
  EXPECT_EQ(h.find(".picker-new-btn").text(), "✦  New Project…");
  h.click(".picker-new-btn");
  EXPECT_FALSE(error());
  EXPECT_EQ(h.find("input[placeholder=\"My App\"]").value(), "My App");
  EXPECT_EQ(bundle_input().value(), "org.example");
}

TEST_F(PickerTest, FolderDialogsHaveTheirTitlesAndACancelChangesNothing) {
  auto& h = mount();
  dialogs_.cancel();
  h.click(".picker-open-btn");
  h.settle();
  EXPECT_TRUE(opened_.empty());

  h.click(".picker-new-btn");
  dialogs_.answer({root_ / "parent"});
  h.click(h.find_text("Choose Folder…", "button"));
  h.settle();
  // The second folder request is cancelled after the first was answered, so the path checked below
  // has to be the earlier choice and not an empty one.
  dialogs_.cancel();
  h.click(h.find_text("Choose Folder…", "button"));
  h.settle();
  EXPECT_EQ(h.find(".folder-pick-path").text(), (root_ / "parent").string());

  // Any folder opens as it is, with no look for a project file.
  dialogs_.answer({"/nowhere/at all"});
  h.click(".picker-open-btn");
  h.settle();
  EXPECT_EQ(opened_, std::vector<fs::path>{"/nowhere/at all"});

  using Kind = qf::ScriptedDialogs::Kind;
  // Cancelled requests are recorded as well, so the list has four entries: open, choose, choose,
  // open. Comparing it whole fixes the order, the titles and the empty third member of each
  // request.
  const std::vector<qf::ScriptedDialogs::Request> expected = {
      {Kind::Folder, "Open existing project folder", {}},
      {Kind::Folder, "Choose parent folder for new project", {}},
      {Kind::Folder, "Choose parent folder for new project", {}},
      {Kind::Folder, "Open existing project folder", {}},
  };
  EXPECT_EQ(dialogs_.requests(), expected);
}

TEST_F(PickerTest, FoldersThatAreNotUtf8AreRefusedByTheirNameWhereTheyComeIn) {
  // In UTF-8 the byte E9 starts a sequence of three bytes, but the string ends there, so the path
  // is invalid. The message shows the replacement character, EF BF BD, in its place.
  const fs::path odd(std::string("/p/caf\xE9"));
  const std::string refused =
      "“/p/caf\xEF\xBF\xBD” cannot be used: its path is not valid UTF-8. Rename it and choose it "
      "again.";
  auto& h = mount({odd, "/p/plain"});

  // As the parent of a new project: the form says why, and no folder is chosen.
  h.click(".picker-new-btn");
  dialogs_.answer({odd});
  h.click(h.find_text("Choose Folder…", "button"));
  h.settle();
  EXPECT_EQ(error(), refused);
  EXPECT_EQ(h.find(".folder-pick-hint").text(), "No folder selected");

  // Opened through the dialog or from the recent list: nothing opens.
  dialogs_.answer({odd});
  h.click(".picker-open-btn");
  h.settle();
  // Refusals from opening a folder appear in an element of their own, apart from the form's error,
  // and the dialog and the recent list share it. Opening a usable folder removes it, as the end of
  // the test checks.
  EXPECT_EQ(h.find(".picker-error").text(), refused);
  h.click(".picker-open-btn");  // a cancelled dialog leaves the message
  h.settle();
  EXPECT_EQ(h.find(".picker-error").text(), refused);
  h.click(*h.find_all(".picker-recent-item").at(0));
  EXPECT_EQ(h.find(".picker-error").text(), refused);
  EXPECT_TRUE(opened_.empty());

  h.click(*h.find_all(".picker-recent-item").at(1));
  EXPECT_EQ(opened_, std::vector<fs::path>{"/p/plain"});
  EXPECT_FALSE(h.exists(".picker-error"));
}

TEST_F(PickerTest, ListsEveryRecentProjectAfterTheFormAndOpensIt) {
  auto& h = mount({"/gone/alpha", "/work/beta/", "/"});
  h.click(".picker-new-btn");
  const auto& inner = h.find(".picker-inner");
  const auto blocks = inner.elements();
  ASSERT_EQ(blocks.size(), 4u);
  EXPECT_TRUE(blocks[2]->has_class("new-project-panel"));
  EXPECT_TRUE(blocks[3]->has_class("picker-recents"));
  EXPECT_EQ(h.find(".picker-recents p.picker-recents-label").text(), "Recent Projects");

  std::vector<std::string> names, paths;
  for (const auto* n : h.find_all("button.picker-recent-item .picker-recent-name"))
    names.push_back(n->text());
  for (const auto* n : h.find_all("button.picker-recent-item .picker-recent-path"))
    paths.push_back(n->text());
  // The trailing slash of "/work/beta/" does not hide the name, although std::filesystem gives an
  // empty filename for such a path. The root has no name to show, so its entry is empty. The path
  // below each name stays exactly as stored.
  EXPECT_EQ(names, (std::vector<std::string>{"alpha", "beta", ""}));
  EXPECT_EQ(paths, (std::vector<std::string>{"/gone/alpha", "/work/beta/", "/"}));

  // A folder that is gone opens all the same.
  h.click(*h.find_all(".picker-recent-item").at(0));
  EXPECT_EQ(opened_, std::vector<fs::path>{"/gone/alpha"});

  // The list follows the shared settings.
  settings_.update([](qf::Settings& s) { s.recent_projects = {"/only/one"}; });
  h.settle();
  EXPECT_EQ(h.count(".picker-recent-item"), 1u);
  settings_.update([](qf::Settings& s) { s.recent_projects.clear(); });
  h.settle();
  // With the last entry gone the whole block goes, heading included, just as when the screen
  // starts without recent projects.
  EXPECT_FALSE(h.exists(".picker-recents"));
}

TEST_F(PickerTest, ANewCallbackIsTakenOverAndTheScreenKeepsItsState) {
  auto& h = mount({"/work/alpha"});
  fill("Kept", "", "", std::nullopt);
  std::vector<fs::path> second;
  // New props reach the screen that is already mounted; mount() would start a fresh one and lose
  // the typed name. The click on the recent entry must then fill only the second list, which shows
  // that the screen has let go of the first callback.
  h.set_props<qf::ProjectPicker>(
      qf::ProjectPickerProps{[&](fs::path folder) { second.push_back(std::move(folder)); }});
  h.settle();
  EXPECT_EQ(h.find("input[placeholder=\"My App\"]").value(), "Kept");
  h.click(".picker-recent-item");
  EXPECT_TRUE(opened_.empty());
  EXPECT_EQ(second, std::vector<fs::path>{"/work/alpha"});
}

}  // namespace
