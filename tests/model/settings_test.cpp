/*
 * Checks where the settings file lives, how its JSON is read and what a save writes, using real
 * files in a temporary folder. The functions under test take no path, so the fixture steers them
 * through XDG_CONFIG_HOME, HOME and FAL_KEY. A typical test writes raw text or calls
 * save_settings, then compares load_settings with an expected Settings value. Several tests depend
 * on the order of loads and saves, because a load that met an unusable file affects what the next
 * save leaves in the folder.
 */
#include "model/settings.h"

#include <gtest/gtest.h>

#include "tests/model/test_support.h"

namespace qf {
namespace {

using namespace qf::test;
using namespace std::string_view_literals;

// Every test gets its own configuration and home folders and no FAL_KEY of the caller's.
class SettingsFile : public ::testing::Test {
 protected:
  fs::path config_dir() const { return dir_.path() / "config" / "quiltframe"; }
  fs::path file() const { return config_dir() / "settings.json"; }
  void write_file(std::string_view text) const {
    fs::create_directories(config_dir());
    write_text(file(), text);
  }

  // Must stay the first member: the guards below call dir_.path() while they are built, and
  // members are built in declaration order and destroyed in reverse.
  TempDir dir_;
  ScopedEnv xdg_{"XDG_CONFIG_HOME", (dir_.path() / "config").string()};
  ScopedEnv home_{"HOME", (dir_.path() / "home").string()};
  ScopedEnv fal_key_{"FAL_KEY", std::nullopt};
};

// Builds the value that load_settings should return for a missing or unusable file: defaults
// throughout, with only the key taken from the environment.
Settings defaults_with_key(std::string key) {
  Settings s;
  s.fal_key = std::move(key);
  return s;
}

TEST_F(SettingsFile, ConfigPathFollowsTheXdgRule) {
  // The call also creates the folder. config_dir() merely joins path parts, so the directory check
  // that follows would fail if global_config_path did not make it.
  EXPECT_EQ(global_config_path(), file());
  EXPECT_TRUE(fs::is_directory(config_dir()));
  {
    // A relative XDG_CONFIG_HOME counts as unset, so the path falls back to .config under HOME
    // instead of depending on the working directory.
    ScopedEnv relative("XDG_CONFIG_HOME", "relative/config");
    EXPECT_EQ(global_config_path(),
              dir_.path() / "home" / ".config" / "quiltframe" / "settings.json");
    EXPECT_TRUE(fs::is_directory(dir_.path() / "home" / ".config" / "quiltframe"));
  }
  {
    ScopedEnv unset("XDG_CONFIG_HOME", std::nullopt);
    EXPECT_EQ(global_config_path(),
              dir_.path() / "home" / ".config" / "quiltframe" / "settings.json");
  }
}

TEST_F(SettingsFile, NoFileGivesDefaultsWithTheEnvironmentKey) {
  ScopedEnv key("FAL_KEY", "env-key");
  const Settings s = load_settings();
  EXPECT_EQ(s.fal_key, "env-key");
  EXPECT_EQ(s.inference_steps, 28u);
  EXPECT_EQ(s.phone_style, "modern smartphone");
  EXPECT_EQ(s.ios_short_version, "1.0");
  EXPECT_TRUE(s.recent_projects.empty());
  // Loading must not write a file of its own; only a save creates one.
  EXPECT_FALSE(fs::exists(file()));
}

TEST_F(SettingsFile, ReadingRules) {
  ScopedEnv key("FAL_KEY", "env-key");
  // The expected values start from default Settings, so members that the JSON leaves out must come
  // back as defaults. FAL_KEY is set throughout, which shows that a key in the file wins over the
  // environment.
  Settings partial;
  partial.fal_key = "file-key";
  partial.inference_steps = 30;
  Settings full = partial;
  full.phone_style = "retro phone";
  full.recent_projects = {"/p/one", "/p/two"};
  full.apple_identity = "Apple Distribution: Me";
  full.provisioning_profile = "/p/profile.mobileprovision";
  full.ios_short_version = "2.1";
  Settings max_steps = partial;
  // The largest value 32 unsigned bits can hold. One more, 4294967296, must make the file unusable
  // rather than wrap round to 0.
  max_steps.inference_steps = 4294967295u;
  Settings empty_key;
  empty_key.fal_key = "";
  empty_key.inference_steps = 10;
  // One bad member discards the whole file. In the "no steps" case the file lists /p as a recent
  // project, yet the result has no recent projects and the key is env-key, not file-key.
  const Settings unusable = defaults_with_key("env-key");

  struct Case {
    std::string_view name;
    std::string_view text;
    Settings expected;
  };
  // Unknown members are skipped, even with repeats inside them, but a repeated known member is
  // refused. The NUL case needs the sv suffix: without it the view would end at the NUL, leaving a
  // valid object and hiding the extra text.
  const Case cases[] = {
      {"only the required members", R"({"fal_key": "file-key", "inference_steps": 30})", partial},
      {"every member", R"({"fal_key": "file-key", "phone_style": "retro phone",
          "inference_steps": 30, "recent_projects": ["/p/one", "/p/two"],
          "apple_identity": "Apple Distribution: Me",
          "provisioning_profile": "/p/profile.mobileprovision", "ios_short_version": "2.1"})",
       full},
      {"unknown member", R"({"fal_key": "file-key", "inference_steps": 30, "theme": [1]})",
       partial},
      {"repeats inside an unknown member",
       R"({"fal_key": "file-key", "theme": {"a": 1, "a": 2}, "inference_steps": 30})", partial},
      {"largest step count", R"({"fal_key": "file-key", "inference_steps": 4294967295})",
       max_steps},
      {"empty key kept", R"({"fal_key": "", "inference_steps": 10})", empty_key},
      {"no steps", R"({"fal_key": "file-key", "recent_projects": ["/p"]})", unusable},
      {"no key", R"({"inference_steps": 30, "recent_projects": ["/p"]})", unusable},
      {"negative steps", R"({"fal_key": "k", "inference_steps": -5})", unusable},
      {"fractional steps", R"({"fal_key": "k", "inference_steps": 28.5})", unusable},
      {"steps with a point", R"({"fal_key": "k", "inference_steps": 28.0})", unusable},
      {"too many steps", R"({"fal_key": "k", "inference_steps": 4294967296})", unusable},
      {"steps as text", R"({"fal_key": "k", "inference_steps": "28"})", unusable},
      {"null key", R"({"fal_key": null, "inference_steps": 28})", unusable},
      {"null optional", R"({"fal_key": "k", "inference_steps": 28, "phone_style": null})",
       unusable},
      {"duplicate", R"({"fal_key": "k", "inference_steps": 28, "fal_key": "k"})", unusable},
      {"not json", "fal_key = k", unusable},
      {"not utf-8", "{\"fal_key\": \"\xE9\", \"inference_steps\": 28}", unusable},
      {"a NUL and more after the object", "{\"fal_key\": \"k\", \"inference_steps\": 28}\0{}"sv,
       unusable},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    write_file(c.text);
    EXPECT_EQ(load_settings(), c.expected);
  }
}

TEST_F(SettingsFile, SavedBytesAndRoundTrip) {
  Settings s;
  s.fal_key = "key \"with\" \\ quotes";
  s.recent_projects = {"/p/é \"one\"", "/p/line\nbreak"};
  s.inference_steps = 50;
  save_settings(s);
  // Fixes the exact bytes: member order, two-space indent, defaults written out, é kept as it is
  // and no newline after the last brace. In this raw string \n is a backslash and an n, so the
  // line break in the path must be saved escaped.
  EXPECT_EQ(read_text(file()), R"({
  "fal_key": "key \"with\" \\ quotes",
  "phone_style": "modern smartphone",
  "inference_steps": 50,
  "recent_projects": [
    "/p/é \"one\"",
    "/p/line\nbreak"
  ],
  "apple_identity": "",
  "provisioning_profile": "",
  "ios_short_version": "1.0"
})");
  EXPECT_EQ(load_settings(), s);
}

TEST_F(SettingsFile, OwnerOnlyPermissions) {
  // With no umask to clear bits, mode 0600 can only come from save_settings itself. The umask
  // belongs to the whole process, so it is put back at the end; the checks are EXPECT, not ASSERT,
  // so that line is always reached after a mismatch.
  const mode_t old_umask = ::umask(0);
  save_settings(defaults_with_key("secret"));
  EXPECT_EQ(mode_of(file()), 0600u);

  // Widens the existing file first, so the second save has to narrow the mode again and not
  // inherit 0644.
  fs::permissions(file(), fs::perms(0644));
  save_settings(defaults_with_key("secret 2"));
  EXPECT_EQ(mode_of(file()), 0600u);
  EXPECT_EQ(load_settings().fal_key, "secret 2");
  ::umask(old_umask);
}

TEST_F(SettingsFile, FailedSaveIsSilentAndChangesNothing) {
  save_settings(defaults_with_key("secret"));
  const std::string before = read_text(file());

  Settings bad = defaults_with_key("new secret");
  // The byte FF never occurs in UTF-8, so these settings cannot be written as JSON. The old file
  // must survive byte for byte, which means a save may not empty it before the new text is ready.
  bad.recent_projects = {"/p/\xFF"};
  ::testing::internal::CaptureStderr();
  save_settings(bad);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(read_text(file()), before);

  // A file standing where the configuration folder should be.
  ScopedEnv xdg("XDG_CONFIG_HOME", (dir_.path() / "blocked").string());
  // With a plain file at this path, no folder can be created below it. The save has to give up
  // quietly and leave that file alone.
  write_text(dir_.path() / "blocked", "x");
  ::testing::internal::CaptureStderr();
  save_settings(defaults_with_key("new secret"));
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(read_text(dir_.path() / "blocked"), "x");
}

TEST_F(SettingsFile, UnusableFileIsKeptBesideTheFirstSave) {
  // Valid JSON, but without inference_steps it is unusable, so a plain save would destroy the key
  // and project list it still holds.
  const std::string original = R"({"fal_key": "precious", "recent_projects": ["/p"]})";
  write_file(original);
  Settings s = load_settings();
  EXPECT_EQ(s, defaults_with_key(""));
  s.recent_projects = {"/new"};
  save_settings(s);
  // The second save meets a file the first one wrote, so it must not set another copy aside; the
  // count below stays at one.
  save_settings(s);

  const auto kept = entries_starting_with(config_dir(), "settings.json.unreadable-");
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_EQ(read_text(kept[0]), original);
  EXPECT_EQ(load_settings(), s);
  EXPECT_EQ(mode_of(file()), 0600u);
}

// A file that could not be used and was repaired before the next load is read, not moved aside.
TEST_F(SettingsFile, ARepairedFileIsNotMovedAside) {
  // The closing brace is missing, so this load fails before the file is repaired.
  write_file(R"({"fal_key": "k")");
  EXPECT_EQ(load_settings(), defaults_with_key(""));
  write_file(R"({"fal_key": "repaired", "inference_steps": 30})");
  Settings s = load_settings();
  EXPECT_EQ(s.fal_key, "repaired");
  s.recent_projects = {"/p"};
  save_settings(s);
  // The prefix ends in a dot, so it matches any file set aside next to settings.json but not
  // settings.json itself.
  EXPECT_TRUE(entries_starting_with(config_dir(), "settings.json.").empty());
  EXPECT_EQ(load_settings(), s);
}

}  // namespace
}  // namespace qf
