// The generated scripts run for real against fake tool chains (dx, Gradle, the Apple tools), so
// their steps, messages and the literal handling of project values are checked end to end.
#include <gtest/gtest.h>

#include "platform/process/process.h"
#include "test_support.h"
#include "tooling/build_scripts.h"
#include "tooling/scaffold.h"

namespace qf {
namespace {

namespace fs = std::filesystem;
using test::read_text;
using test::TempDir;
using test::write_script;
using test::write_text;

// Each odd character is special to some layer the name passes through: quotes, $( ) and backticks
// to the shell, < > & to XML, & and \1 to sed. If a script lets the shell evaluate the name, touch
// leaves a file PWNED, which run() looks for.
const std::string APP_NAME = R"(Tom's "Best" <App> & $(touch PWNED) `touch PWNED` \1)";
// APP_NAME as an XML attribute: quotes, angle brackets and & become entities, while the shell and
// sed characters mean nothing there and stay.
const std::string LABEL =
    R"(Tom&apos;s &quot;Best&quot; &lt;App&gt; &amp; $(touch PWNED) `touch PWNED` \1)";
// In a sed replacement & stands for the whole match and \1 for a group, so this comes out intact
// only if the scripts escape both.
const std::string NEW_PACKAGE = R"(com.tom.and&roid\1)";
// Would be altered by one unquoted expansion: $s would vanish and the backticks would run.
const std::string PASSWORD = R"(p'a"s$s `touch PWNED`)";

// Carries the names and versions the scripts rewrite, and the buildTypes block before which the
// signing block is inserted.
const std::string GRADLE = R"(android {
    namespace = "com.example.Tom_app"
    defaultConfig {
        applicationId = "com.example.Tom_app"
        versionCode = 1
        versionName = "1.0"
    }
    buildTypes {
        getByName("release") {
            isMinifyEnabled = false
        }
    }
}
)";

const std::string MANIFEST =
    "<manifest package=\"com.example.Tom_app\">\n"
    "  <application android:label=\"@string/app_name\"/>\n"
    "</manifest>\n";

// Runs the generated scripts in a made-up home and project. Small shell scripts take the place of
// the build tools; most of them append their arguments to one log file and leave behind the files
// the next step needs. Tests then compare the script's printed text, the resulting files and that
// log. SetUp lays out the tools and the Android template, and run() generates the scripts and
// starts one.
class ScriptRun : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(project());
    fs::create_directories(home());
    // The fake dx copies this tree to where the real one puts the generated Android project.
    const auto app = root_ / "android/app";
    write_text(app / "app/build.gradle.kts", GRADLE);
    write_text(app / "app/src/main/AndroidManifest.xml", MANIFEST);
    // Lies in a folder named after the old package; the scripts change the package line inside it
    // and leave the file where it is.
    write_text(app / "app/src/main/kotlin/com/example/Tom_app/MainActivity.kt",
               "package com.example.Tom_app\n");
    // An old launcher icon and its adaptive XML, which a release build with new icons has to
    // remove.
    write_text(app / "app/src/main/res/mipmap-hdpi/ic_launcher.webp", "old icon");
    write_text(app / "app/src/main/res/mipmap-anydpi-v26/ic_launcher.xml", "<xml/>");
    // Answers to exact argument lists, so any other call builds nothing. For bundleRelease the
    // bundle's content is the three environment variables, which lets a test read back what Gradle
    // was given.
    write_script(app / "gradlew", R"(#!/bin/bash
echo "gradlew $*" >> "$FAKE_LOG"
case "$*" in
  bundleRelease)
    mkdir -p app/build/outputs/bundle/release
    printf '%s\n%s\n%s\n' "$QUILTFRAME_KEYSTORE_PATH" "$QUILTFRAME_KEY_ALIAS" "$QUILTFRAME_KEY_PASS" \
      > app/build/outputs/bundle/release/app-release.aab ;;
  "clean assembleDebug --configuration-cache")
    mkdir -p app/build/outputs/apk/debug
    echo apk > app/build/outputs/apk/debug/app-debug.apk ;;
esac
)");
    // The case patterns find the platform name anywhere in the arguments. The Android tree is
    // copied afresh from the template on each call, so a test that alters the template alters what
    // gets built.
    fake("dx", R"(echo "dx $*" >> "$FAKE_LOG"
case "$*" in
  *android*)
    mkdir -p "target/dx/$FAKE_SLUG/release/android"
    cp -R "$FAKE_ROOT/android/app" "target/dx/$FAKE_SLUG/release/android/" ;;
  *ios*)
    mkdir -p "target/dx/$FAKE_SLUG/release/ios/App.app"
    printf '<plist>\n\n  <dict/>\n\n</plist>\n' > "target/dx/$FAKE_SLUG/release/ios/App.app/Info.plist" ;;
esac
)");
    fake("jarsigner", "echo \"jarsigner $*\" >> \"$FAKE_LOG\"\necho 'jar verified.'\n");
    fake("open", "echo \"open $*\" >> \"$FAKE_LOG\"\n");
    // -s and -z are followed by two values, hence the shift by 3; whatever is not an option is the
    // input. Input and output may be one file, which cp would refuse.
    fake("sips", R"(echo "sips $*" >> "$FAKE_LOG"
in=""; out=""
while [ $# -gt 0 ]; do
  case "$1" in
    --out) out=$2; shift 2 ;;
    -s|-z) shift 3 ;;
    *) in=$1; shift ;;
  esac
done
[ "$in" = "$out" ] || cp "$in" "$out"
)");
    // The SDK version 18.2 comes back in the iOS test as iphoneos18.2. The actool call is logged
    // but writes no partial plist, which leads the script to its warning.
    fake("xcrun", R"(case "$*" in
  *--show-sdk-version*) echo 18.2 ;;
  *--show-sdk-build-version*) echo 22C146 ;;
  actool*) echo "xcrun $*" >> "$FAKE_LOG" ;;
esac
)");
    // The source of two plist values checked later: 16.2 turns into 1620, and the build number is
    // taken as it is.
    fake("xcodebuild", "printf 'Xcode 16.2\\nBuild version 16C5032a\\n'\n");
    // Brackets around each argument make the boundaries visible, so a name with blanks that was
    // split into several arguments would show.
    fake("plutil",
         "printf 'plutil' >> \"$FAKE_LOG\"; printf ' [%s]' \"$@\" >> \"$FAKE_LOG\"; "
         "echo >> \"$FAKE_LOG\"\n");
    // Reads the app folder from the last argument and logs the profile found inside, which proves
    // that the profile was copied in before signing. The raw string needs its own delimiter
    // because the body contains a closing parenthesis followed by a quote.
    fake("codesign", R"SH(printf 'codesign' >> "$FAKE_LOG"; printf ' [%s]' "$@" >> "$FAKE_LOG"
app=${@: -1}
if [ -f "$app/embedded.mobileprovision" ]; then
  printf ' embedded=%s' "$(cat "$app/embedded.mobileprovision")" >> "$FAKE_LOG"
fi
echo >> "$FAKE_LOG"
)SH");
    // Takes the second argument as the archive to write, so the archive name has to stay there in
    // the script's call.
    fake("zip", "echo \"zip $*\" >> \"$FAKE_LOG\"\necho ipa > \"$2\"\n");
    const auto tools = home() / "Library/Android/sdk/build-tools";
    // Two NDK versions, so that a test can see the higher one chosen.
    fs::create_directories(home() / "Library/Android/sdk/ndk/25.1.8937393");
    fs::create_directories(home() / "Library/Android/sdk/ndk/26.3.11579264");
    // Sorted as text, 9.0.0 would come after 34.0.0. The folder holds no tools, so picking it
    // would make the signing steps fail.
    fs::create_directories(tools / "9.0.0");
    // Expects the input as the fifth argument and the output as the sixth.
    write_script(tools / "34.0.0/zipalign",
                 "#!/bin/bash\necho \"zipalign $*\" >> \"$FAKE_LOG\"\n"
                 "cp \"$5\" \"$6\"\n");
    // When signing, skips ahead to --out and copies the argument after the output path onto it.
    // Password and NDK path are logged from the environment, which shows how they were handed
    // over.
    write_script(tools / "34.0.0/apksigner", R"(#!/bin/bash
echo "apksigner $* pass=$QUILTFRAME_DEBUG_KEYSTORE_PASSWORD ndk=$ANDROID_NDK_HOME" >> "$FAKE_LOG"
if [ "$1" = sign ]; then
  while [ "$1" != --out ]; do shift; done
  cp "$3" "$2"
fi
)");
  }

  fs::path project() const { return root_ / "project"; }
  fs::path home() const { return root_ / "home"; }
  std::string log() const { return read_text(root_ / "log"); }

  // Puts a tool into bin, the first folder on the search path that run() sets, so it hides a real
  // one of the same name.
  void fake(const std::string& name, const std::string& body) {
    write_script(root_ / "bin" / name, "#!/bin/bash\n" + body);
  }

  // Returns a fresh set on each call, so a test can change one value without touching the next
  // run.
  BuildScriptValues values() const {
    BuildScriptValues v{APP_NAME,
                        "tom_app",
                        "com.tom.ios",
                        NEW_PACKAGE,
                        "Apple Distribution: Tom (AB12CD34EF)",
                        (root_ / "profiles/Dist.mobileprovision").string(),
                        "1.2",
                        {}};
    v.keystores.release_password = PASSWORD;
    return v;
  }

  // Generates the scripts from v, then runs one in the project folder with the fakes first on the
  // path. FAKE_SLUG has to follow the slug in v, or dx would put its output where the script does
  // not look.
  CapturedOutput run(const std::string& script, BuildScriptValues v) {
    write_build_scripts(project(), v);
    ProcessOptions options;
    options.working_dir = project();
    options.env = {{"HOME", home().string()},
                   {"PATH", (root_ / "bin").string() + ":/usr/bin:/bin"},
                   {"FAKE_LOG", (root_ / "log").string()},
                   {"FAKE_ROOT", root_.path().string()},
                   {"FAKE_SLUG", v.project_slug}};
    auto r = run_captured({"bash", (project() / script).string()}, options);
    EXPECT_TRUE(r);
    // No value may have run as a command, wherever it went.
    EXPECT_FALSE(fs::exists(project() / "PWNED"));
    // If the shell could not be started, the expectation above has failed already and an empty
    // result keeps the test from reading an absent one.
    return r ? *r : CapturedOutput{};
  }

  fs::path app_dir() const { return project() / "target/dx/tom_app/release/android/app"; }

  TempDir root_;
};

// Follows the release script through its whole way: icons, version count, Gradle settings,
// manifest, signing and the copy of the bundle.
TEST_F(ScriptRun, ReleaseBundleIsBuiltSignedAndCopied) {
  // The content does not matter, as none of the fakes reads it; the script wants the file to
  // exist.
  write_text(home() / "code/dioxus/keystores/kestrova-release.keystore", "keystore");
  // The name line stands for settings the script must leave alone while it raises version_code
  // from 7 to 8.
  write_text(project() / "Dioxus.toml",
             "[bundle]\nversion_code = 7\nversion_name = \"2.0\"\nname = \"x\"\n");
  write_text(project() / "manual_assets/android_icons/mipmap-hdpi/ic_launcher.png", "new icon");
  auto r = run("build_android_release.sh", values());
  EXPECT_TRUE(r.status.success()) << r.out << r.err;
  // Compared in full, so the fakes' own output, such as "jar verified.", must not get through to
  // the user.
  EXPECT_EQ(r.out,
            "✅ Icons updated.\n"
            "🚀 Auto-incremented version_code to 8 in Dioxus.toml\n"
            "✅ Signature Verified!\n"
            "🎉 Ready for Google Play Console upload.\n");
  EXPECT_EQ(read_text(project() / "Dioxus.toml"),
            "[bundle]\nversion_code = 8\nversion_name = \"2.0\"\nname = \"x\"\n");

  const auto gradle = read_text(app_dir() / "app/build.gradle.kts");
  // The signing block goes in before buildTypes and the release type refers to it. It names
  // environment variables, so the password is not written into the project.
  EXPECT_EQ(gradle, R"(android {
    namespace = "com.tom.and&roid\1"
    defaultConfig {
        applicationId = "com.tom.and&roid\1"
        versionCode = 8
        versionName = "2.0"
    }
    signingConfigs {
        create("release") {
            storeFile = file(System.getenv("QUILTFRAME_KEYSTORE_PATH"))
            storePassword = System.getenv("QUILTFRAME_KEY_PASS")
            keyAlias = System.getenv("QUILTFRAME_KEY_ALIAS")
            keyPassword = System.getenv("QUILTFRAME_KEY_PASS")
        }
    }
    buildTypes {
        getByName("release") {
            signingConfig = signingConfigs.getByName("release")
            isMinifyEnabled = false
        }
    }
}
)");
  // The label is replaced by the escaped name itself and no longer points to a string resource.
  EXPECT_EQ(read_text(app_dir() / "app/src/main/AndroidManifest.xml"),
            "<manifest package=\"com.tom.and&roid\\1\">\n"
            "  <application android:label=\"" +
                LABEL +
                "\"/>\n"
                "</manifest>\n");
  EXPECT_EQ(read_text(app_dir() / "app/src/main/kotlin/com/example/Tom_app/MainActivity.kt"),
            "package com.tom.and&roid\\1\n");
  const auto res = app_dir() / "app/src/main/res";
  // Both old forms have to go, or they would compete with the new PNG under the same resource
  // name.
  EXPECT_FALSE(fs::exists(res / "mipmap-hdpi/ic_launcher.webp"));
  EXPECT_FALSE(fs::exists(res / "mipmap-anydpi-v26/ic_launcher.xml"));
  EXPECT_EQ(read_text(res / "mipmap-hdpi/ic_launcher.png"), "new icon");
  // Gradle got the keystore through its environment, the password exactly.
  EXPECT_EQ(read_text(project() / "tom_app_release.aab"),
            (home() / "code/dioxus/keystores/kestrova-release.keystore").string() + "\ntom_app\n" +
                PASSWORD + "\n");
  // The line break closes the pattern, so an extra argument at the end would be noticed.
  EXPECT_NE(log().find("dx bundle --platform android --release\n"), std::string::npos);
  EXPECT_NE(log().find("open -R ./tom_app_release.aab\nopen .\n"), std::string::npos);

  // A second build finds the signing block in place and counts on.
  auto again = run("build_android_release.sh", values());
  // The count is kept in Dioxus.toml, where the first run left 8, so this one arrives at 9.
  EXPECT_TRUE(again.status.success());
  EXPECT_NE(again.out.find("version_code to 9"), std::string::npos);
}

// The script checks the keystore first and the password second, both before any build step.
TEST_F(ScriptRun, ReleaseBundleStopsWithoutKeystoreOrPassword) {
  auto r = run("build_android_release.sh", values());
  EXPECT_EQ(r.status.code(), 1);
  const auto keystore = (home() / "code/dioxus/keystores/kestrova-release.keystore").string();
  // The hint repeats the path that was looked for and uses the slug as alias, the same alias
  // Gradle is given in the release test.
  EXPECT_EQ(r.out, "❌ Keystore not found: " + keystore +
                       "\n   Create it with: keytool -genkey -v -keystore \"" + keystore +
                       "\" -alias \"tom_app\" -keyalg RSA -keysize 2048 -validity 10000\n");

  write_text(keystore, "keystore");
  auto v = values();
  // Leaves the optional without a value, which is the state of a project with no password
  // configured.
  v.keystores.release_password.reset();
  auto no_pass = run("build_android_release.sh", v);
  EXPECT_EQ(no_pass.status.code(), 1);
  EXPECT_EQ(no_pass.out,
            "❌ Keystore password not set: add QUILTFRAME_RELEASE_KEYSTORE_PASSWORD to the "
            "project's .env file.\n");
  // dx and gradlew both append to this file, so its absence proves that neither was called.
  EXPECT_FALSE(fs::exists(root_ / "log"));  // nothing was built
}

TEST_F(ScriptRun, ReleaseBundleWithoutVersionLinesOrIcons) {
  write_text(home() / "code/dioxus/keystores/kestrova-release.keystore", "keystore");
  ASSERT_TRUE(scaffold_new_project(project(), APP_NAME, "tom_app", "com.t", PlatformType::Android));
  // Kept from just after scaffolding, to compare with the file after the build.
  const auto dioxus = read_text(project() / "Dioxus.toml");
  auto r = run("build_android_release.sh", values());
  EXPECT_TRUE(r.status.success()) << r.err;
  // Cuts the output at the first check mark, which leaves the messages that come before the
  // signature check.
  EXPECT_EQ(r.out.substr(0, r.out.find("✅")),
            "⚠️  Warning: Resources directory not found.\n"
            "🚀 Auto-incremented version_code to 1 in Dioxus.toml\n");
  // The scaffolded file has no version line to replace. The count starts from nothing and gives 1
  // for Gradle, without a line being added here.
  EXPECT_EQ(read_text(project() / "Dioxus.toml"), dioxus);  // untouched
  const auto gradle = read_text(app_dir() / "app/build.gradle.kts");
  EXPECT_NE(gradle.find("versionCode = 1\n"), std::string::npos);
  EXPECT_NE(gradle.find("versionName = \"\"\n"), std::string::npos);
}

TEST_F(ScriptRun, ReleaseBundleWithoutAGradleFileFindsNoBuildTypes) {
  write_text(home() / "code/dioxus/keystores/kestrova-release.keystore", "keystore");
  // Removed from the template, so the tree that dx copies into the project lacks the file as well.
  fs::remove(root_ / "android/app/app/build.gradle.kts");
  auto r = run("build_android_release.sh", values());
  EXPECT_NE(r.out.find("\n⚠️  Could not find buildTypes block.\n"), std::string::npos) << r.out;
  // A search in a missing file finds nothing, and that must not be taken for a signing block
  // already in place.
  EXPECT_EQ(r.out.find("Signing config appears already present"), std::string::npos);
}

TEST_F(ScriptRun, ReleaseBundleTakesTheVersionNameWithoutBlanksAndQuotesEscapedForKotlin) {
  write_text(home() / "code/dioxus/keystores/kestrova-release.keystore", "keystore");
  // After C++ unescaping the file holds two backslashes in the version name.
  write_text(project() / "Dioxus.toml",
             "[bundle]\nversion_code = 3\nversion_name = \"1.0 (beta) $HOME\\\\x/&\"\n");
  auto r = run("build_android_release.sh", values());
  EXPECT_TRUE(r.status.success()) << r.out << r.err;
  const auto gradle = read_text(app_dir() / "app/build.gradle.kts");
  // The blank is gone, $ has become \$ because Kotlin would start a template with it, and the two
  // backslashes have doubled to four. The characters / and &, special in a sed command, come
  // through unchanged.
  EXPECT_NE(gradle.find("        versionName = \"1.0(beta)\\$HOME\\\\\\\\x/&\"\n"),
            std::string::npos)
      << gradle;
}

TEST_F(ScriptRun, DebugApkSaysSoWhenTheGradleFileIsMissing) {
  fs::remove(root_ / "android/app/app/build.gradle.kts");
  auto r = run("build_apk.sh", values());
  EXPECT_NE(r.out.find("⚠️  Gradle file not found: "
                       "target/dx/tom_app/release/android/app/app/build.gradle.kts.\n"),
            std::string::npos)
      << r.out;
  // No package name was read, so the script must not claim that it is right.
  EXPECT_EQ(r.out.find("Package name appears correct"), std::string::npos) << r.out;
  // The user sees the script's own warning and not the raw complaint of a tool that tried to open
  // the file.
  EXPECT_EQ(r.err.find("build.gradle.kts: No such file"), std::string::npos) << r.err;
}

// Follows the APK through assembling, aligning, signing and copying. The fakes pass the content on
// by copying, so "apk" in the final file shows that each step took its input from the one before.
TEST_F(ScriptRun, DebugApkIsRenamedSignedAndCopied) {
  auto r = run("build_apk.sh", values());
  EXPECT_TRUE(r.status.success()) << r.out << r.err;
  const auto out_dir = app_dir() / "app/build/outputs/apk/debug";
  const std::string signed_apk =
      "target/dx/tom_app/release/android/app/app/build/outputs/apk/debug/tom_app-signed.apk";
  // The wrong package name in the message is read from the generated Gradle file, which the script
  // then corrects.
  EXPECT_EQ(r.out,
            "⚠️  Incorrect package name detected (com.example.Tom_app).\n"
            "✅ Signed APK created: " +
                signed_apk +
                "\n"
                "📦 APK copied to: ./tom_app-debug.apk\n");
  EXPECT_EQ(read_text(project() / "tom_app-debug.apk"), "apk\n");
  // The aligned APK is a step on the way and is removed once the signed one exists.
  EXPECT_FALSE(fs::exists(out_dir / "app-aligned.apk"));
  EXPECT_NE(read_text(app_dir() / "app/build.gradle.kts").find("\"com.tom.and&roid\\1\""),
            std::string::npos);
  EXPECT_NE(read_text(app_dir() / "app/src/main/AndroidManifest.xml").find(LABEL),
            std::string::npos);
  const auto fake_log = log();
  EXPECT_NE(fake_log.find("dx build --platform android --release\n"), std::string::npos);
  EXPECT_NE(fake_log.find("gradlew clean assembleDebug --configuration-cache\n"),
            std::string::npos);
  // Newest build tools and NDK by version, the debug keystore with its published password.
  EXPECT_NE(fake_log.find("apksigner sign --ks " + (home() / ".android/debug.keystore").string()),
            std::string::npos);
  // 26.3 is chosen over 25.1, and the password reaches apksigner through its environment.
  EXPECT_NE(fake_log.find("pass=android ndk=" +
                          (home() / "Library/Android/sdk/ndk/26.3.11579264").string()),
            std::string::npos);
  EXPECT_NE(fake_log.find("apksigner verify " + signed_apk), std::string::npos);
}

TEST_F(ScriptRun, DebugApkFailsWhenNoApkWasBuilt) {
  // Gradle reports success but builds nothing, so the script has to look for the APK itself and
  // not trust the exit code. Replacing the template is enough, as dx copies it into the project.
  write_script(root_ / "android/app/gradlew", "#!/bin/bash\nexit 0\n");
  auto r = run("build_apk.sh", values());
  EXPECT_EQ(r.status.code(), 1);
  EXPECT_NE(r.out.find("❌ No APK found below target/dx\n"), std::string::npos);
}

TEST_F(ScriptRun, IpaIsBuiltSignedAndCopied) {
  // The scaffold supplies the entitlements and a starting build number. The test after this one
  // does without it, counts to 3 instead of 2 and stops at the missing entitlements.
  ASSERT_TRUE(
      scaffold_new_project(project(), APP_NAME, "tom_app", "com.tom.ios", PlatformType::Ios));
  write_text(project() / "assets/icon.png", "png");
  write_text(root_ / "profiles/Dist.mobileprovision", "profile");
  auto r = run("build_ios_distribution.sh", values());
  EXPECT_TRUE(r.status.success()) << r.out << r.err;
  // The missing partial plist is just a warning: the fake actool writes none, and the build still
  // completes.
  EXPECT_EQ(r.out,
            "✅ Icon normalized to true PNG format.\n"
            "⚠️  actool did not produce a partial plist.\n"
            "   Incrementing Build Number to: 2\n"
            "✅ Build Complete!\n");
  EXPECT_EQ(read_text(project() / "build_number.txt"), "2\n");
  // The raw app name serves as the file name, quotes, backticks and all. That works because it
  // contains no slash.
  const auto ipa = APP_NAME + ".ipa";
  EXPECT_EQ(read_text(project() / ipa), "ipa\n");
  // The staging folder is cleared away once it has been packed.
  EXPECT_FALSE(fs::exists(project() / "target/ios/ipa/Payload"));
  const auto plist = "target/ios/ipa/Payload/App.app/Info.plist";
  const auto fake_log = log();
  // Checks that each call was made, not the order of the calls. The temporary paths are matched by
  // their beginning, since the rest is not fixed here. The embedded profile at the end of the
  // codesign entry shows that it was in the bundle when signing began.
  for (const std::string& expected : std::vector<std::string>{
           "dx build --platform ios --release --target aarch64-apple-ios\n",
           std::string("plutil [-replace] [CFBundleDisplayName] [-string] [") + APP_NAME + "] [" +
               plist + "]\n",
           std::string("plutil [-replace] [CFBundleVersion] [-string] [2] [") + plist + "]\n",
           std::string("plutil [-replace] [CFBundleShortVersionString] [-string] [1.2]"),
           std::string("plutil [-replace] [DTSDKName] [-string] [iphoneos18.2]"),
           std::string("plutil [-replace] [DTXcode] [-string] [1620]"),
           std::string("plutil [-replace] [DTXcodeBuild] [-string] [16C5032a]"),
           std::string(
               "codesign [--force] [--deep] [--sign] [Apple Distribution: Tom "
               "(AB12CD34EF)] [--entitlements] [Entitlements.plist] [--timestamp] [target/ios/ipa/"
               "Payload/App.app] embedded=profile\n"),
           std::string("sips -z 1024 1024 /tmp/icon_flat_"),
           std::string("xcrun actool /tmp/quiltframe_icons_"),
       }) {
    EXPECT_NE(fake_log.find(expected), std::string::npos) << expected << "\n" << fake_log;
  }
}

TEST_F(ScriptRun, IpaStepsThatStopTheBuild) {
  write_text(root_ / "profiles/Dist.mobileprovision", "profile");
  // No dx on the search path.
  {
    ProcessOptions options;
    options.working_dir = project();
    // run() would put the fakes on the path, so this case sets up its own environment without
    // them.
    options.env = {{"HOME", home().string()}, {"PATH", "/usr/bin:/bin"}};
    write_build_scripts(project(), values());
    auto r = run_captured({"bash", (project() / "build_ios_distribution.sh").string()}, options);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status.code(), 1);
    EXPECT_EQ(r->out, "❌ Dioxus CLI (dx) not found. Please install it.\n");
  }
  // No entitlements; no build number yet, so it starts from 2 and uses 3.
  auto r = run("build_ios_distribution.sh", values());
  EXPECT_EQ(r.status.code(), 1);
  // A missing icon does not stop the build; the later messages show that it goes on to the build
  // number and the entitlements.
  EXPECT_NE(r.out.find("⚠️  Warning: assets/icon.png not found. Skipping icon generation.\n"),
            std::string::npos);
  EXPECT_NE(r.out.find("   Incrementing Build Number to: 3\n"), std::string::npos);
  EXPECT_NE(r.out.find("❌ Entitlements file not found at Entitlements.plist\n"), std::string::npos);
  // No profile anywhere.
  auto v = values();
  // The profile written above still exists, but with no path leading to it the script must not
  // find it.
  v.provisioning_profile = "";
  auto none = run("build_ios_distribution.sh", v);
  EXPECT_EQ(none.status.code(), 1);
  // The entitlements are missing in this run too, so seeing this message shows that the profile is
  // looked for before them.
  EXPECT_NE(none.out.find("❌  ERROR: No .mobileprovision file found. Signing will fail!\n"),
            std::string::npos);
}

}  // namespace
}  // namespace qf
