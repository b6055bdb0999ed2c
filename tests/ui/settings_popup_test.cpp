// The settings dialog: its fields and hints, store-and-save on every change, the Inference Steps
// rule, the signing choosers filled by the two lookups, and the profile file dialog.

#include "ui/settings_popup.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "model/settings.h"
#include "platform/dialogs/scripted_dialogs.h"
#include "platform/webui/signal.h"
#include "platform/webui/testing.h"
#include "tests/ui/page_texts.h"

namespace fs = std::filesystem;
using qf::testing::texts;
using qf::webui::testing::Harness;
using qf::webui::testing::PageNode;

namespace {

// The text must be ASCII digits with at most one leading plus, and nothing around them, not even a
// blank. The number must also fit 32 unsigned bits; only then is it clamped to 10–50. So "007"
// reads as 7 and becomes 10, while "20.5" and "-3" give no value rather than a nearby one.
TEST(InferenceSteps, ParseAndClamp) {
  struct Case {
    const char* typed;
    // Empty means that the text was refused, which callers must keep apart from a clamped number.
    std::optional<std::uint32_t> stored;
  };
  // The two large numbers mark the border between clamping and refusing: 4294967295 still fits and
  // becomes 50, and one more overflows and gives nothing.
  const std::vector<Case> cases = {
      {"20", 20},         {"+20", 20},        {"7", 10},           {"75", 50},
      {"007", 10},        {"10", 10},         {"50", 50},          {"0", 10},
      {"4294967295", 50}, {"4294967296", {}}, {"99999999999", {}}, {"20.5", {}},
      {"-3", {}},         {" 20", {}},        {"20 ", {}},         {"", {}},
      {"+", {}},          {"++20", {}},       {"2e1", {}},         {"٢٠", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.typed);
    EXPECT_EQ(qf::parse_inference_steps(c.typed), c.stored);
  }
}

// Every test runs the dialog in a home folder of its own. HOME, XDG_CONFIG_HOME and PATH point
// into it, so the settings file, the profiles and the `security` tool that the dialog finds are
// those the test put there. A change can then be followed through three places: the shared
// settings_ signal, the file read by load_settings(), and the page. Tools and profiles have to be
// installed before open(), because the lookups run when the dialog is mounted.
class SettingsPopupTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id and test name keep tests that run at the same time apart, and remove_all()
    // clears what an aborted run with the same name may have left.
    root_ = fs::temp_directory_path() /
            ("qf-settings-popup-test-" + std::to_string(::getpid()) + "-" +
             ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(root_);
    fs::create_directories(root_ / "bin");
    ::setenv("HOME", root_.c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (root_ / "config").c_str(), 1);
    // The old value is copied before setenv() replaces it, since the pointer from getenv() may not
    // outlive that call.
    if (const char* path = std::getenv("PATH")) old_path_ = path;
    // Only the fake tools of the test: no `security` unless a test installs one.
    ::setenv("PATH", (root_ / "bin").c_str(), 1);
    ::unsetenv("FAL_KEY");
  }
  void TearDown() override {
    ::setenv("PATH", old_path_.c_str(), 1);
    // The folder holds the settings file too, so nothing a test saved is left for the next one.
    fs::remove_all(root_);
  }

  // The settings go into the signal before the mount, so the first render already shows them; they
  // are not written to the file. On return settle() has let both lookups finish, so the page has
  // either its text inputs or its choosers.
  Harness& open(qf::Settings settings = {}) {
    settings_.set(std::move(settings));
    // The signal and the dialogs are provided once per harness; a second open() only sets new
    // settings and mounts again.
    if (!provided_) {
      h_.provide(settings_);
      h_.provide_ref<qf::Dialogs>(dialogs_);
      provided_ = true;
    }
    // The dialog reports a wish to close through this callback, and the test counts the calls.
    h_.mount<qf::SettingsPopup>(qf::SettingsPopupProps{[this] { ++closes_; }});
    h_.settle();
    return h_;
  }

  // Puts a fake keychain tool on the search path that prints the given text whatever its arguments
  // are. The text lies in a file of its own, so quotes and other shell characters in it need no
  // escaping in the script. The command substitution drops newlines at the end, so the output
  // stops without its last one.
  void install_security(const std::string& output) {
    const fs::path out = root_ / "security-output.txt";
    // The temporary stream is closed at the end of the statement, so the text is on disk before
    // the tool can run.
    std::ofstream(out) << output;
    const fs::path tool = root_ / "bin" / "security";
    // Only builtins: the search path holds nothing but the fake tools.
    std::ofstream(tool) << "#!/bin/bash\nprintf '%s' \"$(< '" << out.string() << "')\"\n";
    // A newly written file has no execute permission, and without it the tool could not be
    // started.
    fs::permissions(tool, fs::perms::owner_all);
  }
  // The file name decides the path stored in the settings, the Name entry the text shown, so two
  // files may share a name. The name goes into the XML unescaped and must not contain < or &.
  void add_profile(const std::string& file, const std::string& name) {
    const fs::path folder = root_ / "Library" / "MobileDevice" / "Provisioning Profiles";
    fs::create_directories(folder);
    std::ofstream(folder / file) << "<plist><dict><key>Name</key><string>" << name
                                 << "</string></dict></plist>";
  }
  // Builds the same path as add_profile(), which is the value that the profile's option carries
  // and the settings store.
  std::string profile_path(const std::string& file) const {
    return (root_ / "Library" / "MobileDevice" / "Provisioning Profiles" / file).string();
  }

  // Starts at the label, goes up to its field and takes the first input or select directly inside.
  // The profile path sits one level deeper, in a row with the Browse button, so the children's
  // children are searched as well. Tests call it again for each step because a redraw may replace
  // the node.
  const PageNode& input_after(std::string_view label) const {
    const PageNode& field = *h_.find_text(label, ".settings-field label").parent;
    for (const auto* child : field.elements()) {
      if (child->tag == "input" || child->tag == "select") return *child;
      for (const auto* inner : child->elements())
        if (inner->tag == "input") return *inner;
    }
    // Throwing fails the test with the label in the message, where returning a reference would
    // need a node that does not exist.
    throw std::runtime_error("no input after " + std::string(label));
  }

  fs::path root_;
  std::string old_path_;
  Harness h_;
  // Shared by test and dialog: either side may change it, and the other sees the change.
  qf::webui::Signal<qf::Settings> settings_;
  qf::ScriptedDialogs dialogs_;
  int closes_ = 0;
  bool provided_ = false;
};

TEST_F(SettingsPopupTest, WithoutSigningToolsEveryFieldIsATextInput) {
  qf::Settings settings;
  settings.fal_key = "secret-key";
  settings.inference_steps = 33;
  auto& h = open(settings);

  const auto top = h.page().root().elements();
  // The backdrop is a sibling of the popup and not its parent, so a click inside the popup does
  // not bubble to the backdrop and close the dialog.
  ASSERT_EQ(top.size(), 2u);
  EXPECT_EQ(top[0]->attr("class"), "settings-backdrop");
  EXPECT_TRUE(top[0]->children.empty());
  EXPECT_EQ(top[1]->attr("class"), "settings-popup settings-popup-wide");

  EXPECT_EQ(h.find(".settings-header h2").text(), "Settings");
  EXPECT_EQ(h.find(".settings-header button.btn.btn-icon").text(), "✕");
  EXPECT_EQ(texts(h.find_all("p.settings-section-title")),
            (std::vector<std::string>{"Screenshot Generation", "iOS Signing (all projects)"}));
  EXPECT_EQ(texts(h.find_all(".settings-field label")),
            (std::vector<std::string>{"fal.ai API Key", "Device Style", "Inference Steps",
                                      "Apple Distribution Identity", "Provisioning Profile",
                                      "iOS App Version"}));
  const std::string config = (root_ / "config" / "quiltframe" / "settings.json").string();
  // The chooser test reads hints 3 and 4 by their index in this list, so a hint added before them
  // shifts those checks.
  EXPECT_EQ(texts(h.find_all("p.settings-hint")),
            (std::vector<std::string>{
                "Get a key at fal.ai/dashboard/keys",
                "e.g. modern smartphone, iPhone 16, iPad Pro",
                "More steps = better quality but slower (10–50)",
                "No signing identities found in keychain.",
                "No profiles found in ~/Library/MobileDevice/Provisioning Profiles",
                "CFBundleShortVersionString, e.g. 1.0",
                "Config: " + config,
            }));
  EXPECT_TRUE(h.exists(".settings-field.settings-path p.settings-hint"));
  // SetUp() makes only the bin folder, so the config folder comes from opening the dialog, before
  // anything has been saved.
  EXPECT_TRUE(fs::is_directory(root_ / "config" / "quiltframe"));

  const auto& key = input_after("fal.ai API Key");
  EXPECT_EQ(key.attr("type"), "password");
  EXPECT_EQ(key.attr("placeholder"), "Enter your fal.ai API key");
  EXPECT_EQ(key.value(), "secret-key");
  EXPECT_EQ(input_after("Device Style").attr("placeholder"), "modern smartphone");
  // The test did not set a device style, so this is the default held by the settings themselves;
  // the same text also serves as placeholder.
  EXPECT_EQ(input_after("Device Style").value(), "modern smartphone");
  const auto& steps = input_after("Inference Steps");
  EXPECT_EQ(steps.attr("type"), "number");
  EXPECT_EQ(steps.attr("min"), "10");
  EXPECT_EQ(steps.attr("max"), "50");
  EXPECT_EQ(steps.value(), "33");
  EXPECT_EQ(input_after("Apple Distribution Identity").attr("placeholder"),
            "Apple Distribution: Name (TEAMID)");
  EXPECT_EQ(h.find(".settings-path-row input.text-input").attr("placeholder"),
            "/Users/you/Downloads/YourApp.mobileprovision");
  EXPECT_EQ(h.find(".settings-path-row button.btn.settings-browse-btn").text(), "Browse…");
  const auto& version = input_after("iOS App Version");
  EXPECT_EQ(version.attr("class"), "text-input settings-short-input");
  EXPECT_EQ(version.attr("placeholder"), "1.0");
  EXPECT_EQ(version.value(), "1.0");
  // Both lookups came back empty, so neither field turned into a chooser.
  EXPECT_FALSE(h.exists("select"));
  // The key is a DOM property only: it never reaches the markup.
  EXPECT_EQ(h.html().find("secret-key"), std::string::npos);
}

// Nothing is trimmed or checked on the way: blanks around the key, an empty device style and a
// version like "2.0 beta" are all kept exactly.
TEST_F(SettingsPopupTest, EveryTextFieldIsStoredAsTypedAndSaved) {
  struct Case {
    const char* label;
    const char* typed;
    // Picks the one setting that the field should change, so the same check can run on the signal
    // and on the loaded file.
    std::function<std::string(const qf::Settings&)> field;
  };
  const std::vector<Case> cases = {
      {"fal.ai API Key", " key with blanks ", [](const auto& s) { return s.fal_key; }},
      {"Device Style", "", [](const auto& s) { return s.phone_style; }},
      {"Apple Distribution Identity", "Apple Distribution: Me (X)",
       [](const auto& s) { return s.apple_identity; }},
      {"Provisioning Profile", "/tmp/a b.mobileprovision",
       [](const auto& s) { return s.provisioning_profile; }},
      {"iOS App Version", "2.0 beta", [](const auto& s) { return s.ios_short_version; }},
  };
  auto& h = open();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    h.input(input_after(c.label), c.typed);
    // Signal and file are both checked before settle(), so storing and saving must be done by the
    // time input() returns.
    EXPECT_EQ(c.field(settings_.peek()), c.typed);
    EXPECT_EQ(c.field(qf::load_settings()), c.typed);
    h.settle();
    // After the redraw the input must still hold the typed text, or the user would lose characters
    // while typing.
    EXPECT_EQ(input_after(c.label).value(), c.typed);
  }
}

TEST_F(SettingsPopupTest, InferenceStepsStoresOnlyWhatParsesAndShowsTheClampedValue) {
  qf::Settings settings;
  // This value is in the signal only. As long as the typed text does not parse there is no file to
  // compare, which is why the loop skips that check at 33.
  settings.inference_steps = 33;
  auto& h = open(settings);
  // The steps build on each other: refused text leaves what the step before stored. After "7" has
  // stored 10, 4294967296 does not fit and 10 remains, and then "75" stores 50.
  const std::vector<std::pair<const char*, std::uint32_t>> steps = {
      {"abc", 33}, {"", 33}, {"-3", 33}, {"+20", 20}, {"7", 10}, {"4294967296", 10}, {"75", 50}};
  for (const auto& [typed, stored] : steps) {
    SCOPED_TRACE(typed);
    h.input(input_after("Inference Steps"), typed);
    h.settle();
    EXPECT_EQ(settings_.peek().inference_steps, stored);
    // Nothing is written until something parses; from then on the file follows.
    if (stored != 33) EXPECT_EQ(qf::load_settings().inference_steps, stored);
  }
  // The typed text stays while typing; leaving the field shows the clamped number.
  EXPECT_EQ(input_after("Inference Steps").value(), "75");
  // input() stands for typing and change() for leaving the field; only the second replaces the
  // typed 75 by the stored 50.
  h.change(input_after("Inference Steps"), "75");
  h.settle();
  EXPECT_EQ(input_after("Inference Steps").value(), "50");
}

TEST_F(SettingsPopupTest, FoundIdentitiesAndProfilesBecomeChoosers) {
  // Of the three identities two are offered; the Developer ID one is left out, and so is the
  // closing count line.
  install_security(
      "  1) 0123 \"Apple Development: Example Team (AB12CD34EF)\"\n"
      "  2) 4567 \"Developer ID Application: Example\"\n"
      "  3) 89AB \"Apple Distribution: Example Team (AB12CD34EF)\"\n"
      "     3 valid identities found\n");
  // Two files with the same Name, to show that profiles are told apart by their path and not by
  // what they are called.
  add_profile("b.mobileprovision", "Team Dev");
  add_profile("a.mobileprovision", "Team Dev");
  add_profile("c.mobileprovision", "App Distribution");
  auto& h = open();

  const auto selects = h.find_all("select.text-input");
  ASSERT_EQ(selects.size(), 2u);
  const auto identity_options = selects[0]->elements();
  // The placeholder and the two signing identities.
  ASSERT_EQ(identity_options.size(), 3u);
  EXPECT_EQ(identity_options[0]->text(), "— choose identity —");
  EXPECT_EQ(identity_options[0]->attr("value"), "");
  // The placeholder is selected because nothing is stored yet, and disabled so that it cannot be
  // chosen as a value.
  EXPECT_TRUE(identity_options[0]->disabled());
  EXPECT_EQ(std::get<bool>(identity_options[0]->props.at("selected")), true);
  EXPECT_EQ(identity_options[1]->text(), "Apple Development: Example Team (AB12CD34EF)");
  EXPECT_EQ(identity_options[2]->attr("value"), "Apple Distribution: Example Team (AB12CD34EF)");
  EXPECT_EQ(texts(h.find_all("p.settings-hint")).at(3),
            "Loaded from keychain · Distribution identities listed first");
  EXPECT_EQ(texts(h.find_all("p.settings-hint")).at(4),
            "Loaded from ~/Library/MobileDevice/Provisioning Profiles · Distribution profiles "
            "listed first");
  EXPECT_FALSE(h.exists(".settings-path-row"));

  // Distribution first, then the two same-named profiles as two options.
  const auto profile_options = selects[1]->elements();
  ASSERT_EQ(profile_options.size(), 4u);
  EXPECT_EQ(profile_options[0]->text(), "— choose profile —");
  EXPECT_EQ(profile_options[1]->text(), "App Distribution");
  EXPECT_EQ(profile_options[1]->attr("value"), profile_path("c.mobileprovision"));
  EXPECT_EQ(profile_options[2]->text(), "Team Dev");
  EXPECT_EQ(profile_options[3]->text(), "Team Dev");
  // The shown texts are equal, so only the value, the file's path, says which of the two was
  // picked.
  EXPECT_NE(profile_options[2]->attr("value"), profile_options[3]->attr("value"));

  // Both nodes come from the page before any change, so both are used before settle() brings in
  // the redrawn one.
  h.change(*selects[0], "Apple Distribution: Example Team (AB12CD34EF)");
  h.change(*selects[1], profile_path("c.mobileprovision"));
  h.settle();
  EXPECT_EQ(qf::load_settings().apple_identity, "Apple Distribution: Example Team (AB12CD34EF)");
  EXPECT_EQ(qf::load_settings().provisioning_profile, profile_path("c.mobileprovision"));
  // The selects are fetched again, since storing a choice removes the placeholder from each: three
  // options become two, and four become three.
  const auto after = h.find_all("select.text-input");
  ASSERT_EQ(after[0]->elements().size(), 2u);  // the placeholder is gone
  EXPECT_EQ(after[0]->value(), "Apple Distribution: Example Team (AB12CD34EF)");
  EXPECT_EQ(std::get<bool>(after[0]->elements()[1]->props.at("selected")), true);
  EXPECT_EQ(after[1]->elements().size(), 3u);
  EXPECT_EQ(after[1]->value(), profile_path("c.mobileprovision"));
}

TEST_F(SettingsPopupTest, AStoredChoiceThatIsNotFoundGetsNoPlaceholderAndNoSelection) {
  install_security("  1) 0123 \"Apple Distribution: Found\"\n");
  add_profile("x.mobileprovision", "X Distribution");
  qf::Settings settings;
  // Neither stored value is among the things found, as happens when a certificate or a profile
  // file has been deleted since.
  settings.apple_identity = "Apple Distribution: Gone";
  settings.provisioning_profile = "/elsewhere/old.mobileprovision";
  auto& h = open(settings);
  ASSERT_EQ(h.count("select.text-input"), 2u);
  for (const auto* select : h.find_all("select.text-input")) {
    const auto options = select->elements();
    // The single option is the one that was found. The placeholder is for an empty setting only,
    // and marking the found option as selected would show a choice that is not the stored one.
    ASSERT_EQ(options.size(), 1u);
    EXPECT_FALSE(std::get<bool>(options[0]->props.at("selected")));
  }
}

// No profiles are installed, so the field has its text form and the Browse button is there.
TEST_F(SettingsPopupTest, BrowseStoresTheChosenProfileAndACancelChangesNothing) {
  auto& h = open();
  dialogs_.cancel();
  h.click(".settings-browse-btn");
  h.settle();
  EXPECT_EQ(settings_.peek().provisioning_profile, "");
  // Each scripted answer serves one opening of the dialog and must be in place before the click.
  dialogs_.answer({"/home/me/Downloads/My App.mobileprovision"});
  h.click(".settings-browse-btn");
  h.settle();
  EXPECT_EQ(qf::load_settings().provisioning_profile, "/home/me/Downloads/My App.mobileprovision");
  EXPECT_EQ(h.find(".settings-path-row input").value(),
            "/home/me/Downloads/My App.mobileprovision");
  // The cancelled dialog counts as a request as well, so the one that was answered has index 1.
  ASSERT_EQ(dialogs_.requests().size(), 2u);
  const qf::ScriptedDialogs::Request expected{
      qf::ScriptedDialogs::Kind::File,
      "Select Provisioning Profile",
      {qf::FileFilter{"Provisioning Profile", {"mobileprovision"}}}};
  EXPECT_EQ(dialogs_.requests()[1], expected);
}

TEST_F(SettingsPopupTest, BackdropAndCrossCloseAndTheNewCallbackIsTakenOver) {
  auto& h = open();
  h.click(".settings-backdrop");
  h.click(".settings-header .btn-icon");
  // The second click still finds its button, so the dialog does not remove itself; it only calls
  // back and leaves the closing to its owner.
  EXPECT_EQ(closes_, 2);
  int other = 0;
  // New props reach the mounted dialog without a new mount. Had it kept the callback from its
  // first render, closes_ would rise to 3 and other would stay 0.
  h.set_props<qf::SettingsPopup>(qf::SettingsPopupProps{[&] { ++other; }});
  h.click(".settings-backdrop");
  EXPECT_EQ(closes_, 2);
  EXPECT_EQ(other, 1);
}

TEST_F(SettingsPopupTest, EachOpeningLooksUpAgainFromEmptyLists) {
  add_profile("a.mobileprovision", "First");
  auto& h = open();
  // The placeholder and "First".
  EXPECT_EQ(h.find_all("select option").size(), 2u);
  h.unmount();
  add_profile("b.mobileprovision", "Second");
  // Taken before the mount, this count is also the index of the first batch that the new mount
  // sends.
  const std::size_t sent = h.batches().size();
  h.mount<qf::SettingsPopup>(qf::SettingsPopupProps{[] {}});
  // The first render, before the lookups can end, shows the fields in their text form. (The
  // lookups may end while the mount still turns the loop, so the page is checked by its batch.)
  ASSERT_GT(h.batches().size(), sent);
  // "First" was found by the opening before, yet the path row is back, so no lookup result is
  // carried over between openings.
  EXPECT_NE(h.batches()[sent].find("settings-path-row"), std::string::npos);
  h.settle();
  EXPECT_EQ(texts(h.find_all("select option")),
            (std::vector<std::string>{"— choose profile —", "First", "Second"}));
}

TEST_F(SettingsPopupTest, FollowsChangesMadeElsewhere) {
  auto& h = open();
  // The change goes through the signal and not through an input, so the dialog has to redraw
  // because it reads the signal.
  settings_.update([](qf::Settings& s) { s.phone_style = "iPad Pro"; });
  h.settle();
  EXPECT_EQ(input_after("Device Style").value(), "iPad Pro");
}

}  // namespace
