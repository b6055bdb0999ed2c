/*
 * Checks that awkward names, package ids and passwords pass through the generated build scripts
 * without being acted on, and that the scripts reach disk with fixed contents and permissions.
 * Values go into a BuildScriptValues, render_build_scripts turns them into text or
 * write_build_scripts puts them in a temporary folder, and the result is compared with golden
 * files or fixed strings. The assigned helper goes one step further and lets bash evaluate the top
 * of a script, so it tests what a variable holds and not how it was quoted. Tests index the
 * rendered scripts by position: 0 is iOS, 1 the Android release, 3 the APK.
 */
#include "tooling/build_scripts.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/process/process.h"
#include "test_support.h"

namespace qf {
namespace {

namespace fs = std::filesystem;
using test::read_text;
using test::TempDir;
using test::write_script;
using test::write_text;

// Every character a shell, sed, Kotlin or XML might act on.
const std::string APP_NAME = R"(Tom's "Best" <App> & $(touch PWNED) `touch PWNED` \1)";
// In a sed replacement an unescaped & inserts the matched text and \1 a captured group, so either
// one would alter the package name if it were pasted in raw.
const std::string NEW_PACKAGE = R"(com.tom.and&roid\1)";
const std::string PASSWORD = R"(p'a"s$s `x` \n)";

// The slug is the one plain value here, since write_build_scripts refuses a slug that is not a
// single folder name. The golden files depend on these values, so a change here means new golden
// files.
BuildScriptValues tricky_values() {
  BuildScriptValues v{APP_NAME,
                      "tom_app",
                      "com.tom.ios'$(touch PWNED)",
                      NEW_PACKAGE,
                      "Apple Distribution: Tom \"T\" (AB12CD34EF)",
                      "/profiles/x y.mobileprovision",
                      "1.2",
                      {}};
  // Only the release password is set. The slug tom_app does not select the lumenote keystore, so
  // this is the password that ends up in KEY_PASS.
  v.keystores.release_password = PASSWORD;
  return v;
}

// QF_SOURCE_DIR takes precedence. Without it the folder comes from __FILE__, which works only
// while the path given to the compiler still resolves from the working directory of the test.
fs::path golden(const std::string& name) {
  const char* root = std::getenv("QF_SOURCE_DIR");
  return (root ? fs::path(root) / "tests/tooling" : fs::path(__FILE__).parent_path()) / "golden" /
         name;
}

TEST(BuildScripts, TextsMatchTheReviewedFiles) {
  auto scripts = render_build_scripts(tricky_values());
  // Stops the test here on a wrong count, because the loop below indexes up to element 3.
  ASSERT_EQ(scripts.size(), 4u);
  const char* names[] = {"build_ios_distribution.sh", "build_android_release.sh",
                         "build_android.sh", "build_apk.sh"};
  // The release script holds the keystore password in plain text, so its mode gives access to the
  // owner alone; the other three are 0755.
  const unsigned modes[] = {0755, 0700, 0755, 0755};
  for (std::size_t i = 0; i < 4; ++i) {
    SCOPED_TRACE(names[i]);
    EXPECT_EQ(scripts[i].file_name, names[i]);
    EXPECT_EQ(scripts[i].mode, modes[i]);
    EXPECT_EQ(scripts[i].text, read_text(golden(names[i])));
  }
}

TEST(BuildScripts, AreValidBash) {
  TempDir dir;
  auto written = write_build_scripts(dir.path(), tricky_values());
  ASSERT_TRUE(written);
  ASSERT_EQ(written->size(), 4u);
  for (const auto& name : *written) {
    SCOPED_TRACE(name);
    // With -n bash parses the script without running it, so no build tool is needed and the
    // command substitutions in the values do not execute. The result lists bare file names, hence
    // the join with dir.
    auto r = run_captured({"bash", "-n", (dir / name).string()});
    ASSERT_TRUE(r);
    EXPECT_TRUE(r->status.success()) << r->err;
  }
}

TEST(BuildScripts, WritesAndReplacesTheFilesWithTheirPermissions) {
  TempDir dir;
  write_text(dir / "build_apk.sh", "# my edits\n");
  write_text(dir / "build_android_release.sh", "# world readable\n");
  // Replacing the content is not enough: this file starts as 0644 and must come out as 0700, or
  // the password written into it would be readable by other users.
  fs::permissions(dir / "build_android_release.sh", static_cast<fs::perms>(0644));
  const std::vector<std::string> expected{"build_ios_distribution.sh", "build_android_release.sh",
                                          "build_android.sh", "build_apk.sh"};
  // The second round writes over the scripts made by the first, so replacing must also work on
  // files that already have their final modes.
  for (int round = 0; round < 2; ++round) {
    EXPECT_EQ(write_build_scripts(dir.path(), tricky_values()), expected);
    EXPECT_EQ(test::mode_of(dir / "build_ios_distribution.sh"), 0755u);
    EXPECT_EQ(test::mode_of(dir / "build_android_release.sh"), 0700u);
    EXPECT_EQ(test::mode_of(dir / "build_android.sh"), 0755u);
    EXPECT_EQ(test::mode_of(dir / "build_apk.sh"), 0755u);
    EXPECT_EQ(read_text(dir / "build_apk.sh").find("# my edits"), std::string::npos);
  }
}

TEST(BuildScripts, AFileThatCannotBeWrittenIsLeftOut) {
  TempDir dir;
  fs::create_directories(dir / "build_android.sh");  // a folder in the way
  // One failure does not end the run: build_apk.sh comes after the blocked build_android.sh and is
  // still written.
  EXPECT_EQ(write_build_scripts(dir.path(), tricky_values()),
            (std::vector<std::string>{"build_ios_distribution.sh", "build_android_release.sh",
                                      "build_apk.sh"}));
  // A missing target folder is not created. The result still holds a value, an empty list, unlike
  // a refused slug, which gives an error.
  EXPECT_TRUE(write_build_scripts(dir / "missing", tricky_values())->empty());
}

TEST(BuildScripts, ASlugThatIsNotOneFolderNameWritesNothing) {
  // The explicit length 3 keeps the embedded NUL; built from the bare literal, the string would
  // end after "a" and be an acceptable slug.
  const std::string refused[] = {
      "", ".", "..", "../../../victim", "a/b", "/abs", std::string("a\0b", 3)};
  for (const auto& slug : refused) {
    SCOPED_TRACE(slug);
    TempDir dir;
    auto v = tricky_values();
    v.project_slug = slug;
    auto written = write_build_scripts(dir.path(), v);
    ASSERT_FALSE(written);
    EXPECT_EQ(written.error(), "Project slug must be a folder name: " + slug);
    // The slug is checked before the first file is written, so a refusal leaves the folder empty.
    EXPECT_TRUE(fs::is_empty(dir.path()));
  }
  // Near misses that are still single folder names: only "." and ".." are special, and a backslash
  // is an ordinary character in a POSIX file name.
  for (const std::string slug : {"...", " . ", "my.app", "a\\b"}) {
    SCOPED_TRACE(slug);
    TempDir dir;
    auto v = tricky_values();
    v.project_slug = slug;
    auto written = write_build_scripts(dir.path(), v);
    ASSERT_TRUE(written) << written.error();
    EXPECT_EQ(written->size(), 4u);
  }
}

// The shell assignments at the top of a script, evaluated by bash and printed back.
std::string assigned(const std::string& script, const std::string& variable) {
  TempDir dir;
  // Cuts the script off before its real work, so only assignments run. When a marker is absent,
  // find gives npos and substr keeps the whole text, which lets the two cuts handle different
  // scripts in turn.
  std::string head = script.substr(0, script.find("\nexport ANDROID_HOME"));
  head = head.substr(0, head.find("\nif ! command -v dx"));
  // The '%s' format prints the value without interpreting backslashes or adding a newline, so the
  // output can be compared byte for byte.
  write_text(dir / "head.sh", head + "\nprintf '%s' \"$" + variable + "\"\n");
  ProcessOptions options;
  // A fixed HOME makes expanded paths predictable: ~/keys/k.jks becomes /home/someone/keys/k.jks
  // on any machine.
  options.env = {{"HOME", "/home/someone"}};
  auto r = run_captured({"bash", (dir / "head.sh").string()}, options);
  // An ASSERT macro needs a function returning void, so a failed run is recorded here and the
  // function goes on to return what it has.
  EXPECT_TRUE(r && r->status.success());
  EXPECT_FALSE(fs::exists(dir / "PWNED"));
  return r ? r->out : "";
}

TEST(BuildScripts, ValuesReachTheScriptsLiterally) {
  auto scripts = render_build_scripts(tricky_values());
  const auto& ios = scripts[0].text;
  const auto& release = scripts[1].text;
  const auto& apk = scripts[3].text;
  EXPECT_EQ(assigned(ios, "APP_NAME"), APP_NAME);
  EXPECT_EQ(assigned(ios, "BUNDLE_ID"), "com.tom.ios'$(touch PWNED)");
  EXPECT_EQ(assigned(ios, "IDENTITY"), "Apple Distribution: Tom \"T\" (AB12CD34EF)");
  EXPECT_EQ(assigned(ios, "DX_IOS_DIR"), "target/dx/tom_app/release/ios");
  EXPECT_EQ(assigned(ios, "IOS_VERSION"), "1.2");
  EXPECT_EQ(assigned(ios, "PROFILE_PATH"), "/profiles/x y.mobileprovision");
  EXPECT_EQ(assigned(release, "KEY_PASS"), PASSWORD);
  EXPECT_EQ(assigned(release, "NEW_PACKAGE"), NEW_PACKAGE);
  // The label is bound for XML, so the five characters ' " < > & arrive as entities, while $(...),
  // backticks and \1 mean nothing there and stay as they are.
  EXPECT_EQ(assigned(release, "APP_LABEL"),
            "Tom&apos;s &quot;Best&quot; &lt;App&gt; &amp; $(touch PWNED) `touch PWNED` \\1");
  EXPECT_EQ(assigned(apk, "APP_LABEL"), assigned(release, "APP_LABEL"));
  EXPECT_EQ(assigned(apk, "NEW_PACKAGE"), NEW_PACKAGE);
}

TEST(BuildScripts, KeystoreAndPackageFollowTheSlug) {
  struct Case {
    std::string slug;
    KeystoreConfig config;
    std::string keystore, alias, password, setting, old_package;
  };
  // Both passwords but neither path: the password found in the script shows which pair the slug
  // selected, and the path shows its default.
  const KeystoreConfig both{std::nullopt, "release-pw", std::nullopt, "lumenote-pw"};
  // A slug equal to lumenote in any letter case selects the lumenote settings and the alias
  // upload. Other slugs use the release settings and their lower-cased form as alias. The old
  // package upper-cases just the first character: app gives com.example.App, and MyApp stays
  // MyApp. In a configured path a leading ~ or $HOME expands, but $key inside a name stays
  // literal.
  const Case cases[] = {
      {"MyApp", both, "/home/someone/code/dioxus/keystores/kestrova-release.keystore", "myapp",
       "release-pw", "QUILTFRAME_RELEASE_KEYSTORE_PASSWORD", "com.example.MyApp"},
      {"LuMeNoTe", both,
       "/home/someone/code/temp_duvadivuvuz_lumenote/keystores/reset_upload_key.jks", "upload",
       "lumenote-pw", "QUILTFRAME_LUMENOTE_KEYSTORE_PASSWORD", "com.example.LuMeNoTe"},
      {"lumenote",
       {},
       "/home/someone/code/temp_duvadivuvuz_lumenote/keystores/reset_upload_key.jks",
       "upload",
       "",
       "QUILTFRAME_LUMENOTE_KEYSTORE_PASSWORD",
       "com.example.Lumenote"},
      // Full case mappings: ß upper-cases to SS, Σ lower-cases to σ.
      {"ßΣapp",
       {},
       "/home/someone/code/dioxus/keystores/kestrova-release.keystore",
       "ßσapp",
       "",
       "QUILTFRAME_RELEASE_KEYSTORE_PASSWORD",
       "com.example.SSΣapp"},
      {"",
       {},
       "/home/someone/code/dioxus/keystores/kestrova-release.keystore",
       "",
       "",
       "QUILTFRAME_RELEASE_KEYSTORE_PASSWORD",
       "com.example."},
      {"app",
       {"/keys/my $key.jks", "pw", {}, {}},
       "/keys/my $key.jks",
       "app",
       "pw",
       "QUILTFRAME_RELEASE_KEYSTORE_PASSWORD",
       "com.example.App"},
      {"app",
       {"~/keys/k.jks", "pw", {}, {}},
       "/home/someone/keys/k.jks",
       "app",
       "pw",
       "QUILTFRAME_RELEASE_KEYSTORE_PASSWORD",
       "com.example.App"},
      {"Lumenote",
       {{}, {}, "$HOME/l.jks", "pw"},
       "/home/someone/l.jks",
       "upload",
       "pw",
       "QUILTFRAME_LUMENOTE_KEYSTORE_PASSWORD",
       "com.example.Lumenote"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.slug);
    BuildScriptValues v;
    v.project_slug = c.slug;
    v.keystores = c.config;
    // Takes a copy of the text, because the vector returned by the call is gone at the end of this
    // statement.
    const auto release = render_build_scripts(v)[1].text;
    EXPECT_EQ(assigned(release, "KEYSTORE_PATH"), c.keystore);
    EXPECT_EQ(assigned(release, "KEY_ALIAS"), c.alias);
    EXPECT_EQ(assigned(release, "KEY_PASS"), c.password);
    EXPECT_EQ(assigned(release, "KEY_PASS_SETTING"), c.setting);
    EXPECT_EQ(assigned(release, "OLD_PACKAGE"), c.old_package);
    // The C++ function and the shell assignment must agree on the old package name.
    EXPECT_EQ(old_android_package(c.slug), c.old_package);
  }
}

TEST(BuildScripts, KeystoreSettingsComeFromTheEnvironmentMap) {
  // The release path is missing from this map and is also unset in the process, so the nullopt
  // expected below does not depend on the shell that started the tests.
  const EnvMap env{{"QUILTFRAME_RELEASE_KEYSTORE_PASSWORD", "r"},
                   {"QUILTFRAME_LUMENOTE_KEYSTORE_PATH", "/l.jks"},
                   {"QUILTFRAME_LUMENOTE_KEYSTORE_PASSWORD", "l"}};
  ::unsetenv("QUILTFRAME_RELEASE_KEYSTORE_PATH");
  auto config = keystore_config(env);
  EXPECT_EQ(config.release_path, std::nullopt);
  EXPECT_EQ(config.release_password, "r");
  EXPECT_EQ(config.lumenote_path, "/l.jks");
  EXPECT_EQ(config.lumenote_password, "l");
}

TEST(BuildScripts, EnsureReadsThePasswordFromTheProjectEnvFile) {
  TempDir dir;
  write_text(dir / ".env", "QUILTFRAME_RELEASE_KEYSTORE_PASSWORD=from-dotenv\n");
  auto written = ensure_build_scripts(dir.path(), "App", "app", "com.a", "com.a", "", "", "1.0");
  ASSERT_TRUE(written);
  EXPECT_EQ(written->size(), 4u);
  // No password is passed to ensure_build_scripts, so finding it in the script proves that the
  // .env file in the project folder was read.
  EXPECT_EQ(assigned(read_text(dir / "build_android_release.sh"), "KEY_PASS"), "from-dotenv");
}

}  // namespace
}  // namespace qf
