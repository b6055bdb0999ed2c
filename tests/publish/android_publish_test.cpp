#include "publish/android_publish.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "tests/platform/jwt/test_keys.h"
#include "tests/publish/fake_store.h"
#include "tests/publish/run_recorder.h"
#include "tests/support/temp_dir.h"

namespace qf {
namespace {

namespace fs = std::filesystem;
using qf::testing::FakeStore;
using qf::testing::Reply;
using qf::testing::ScopedEnv;
using qf::testing::TempDir;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

const std::string API = "/androidpublisher/v3/applications/com.example.quilt";
const std::string UPLOAD = "/upload/androidpublisher/v3/applications/com.example.quilt";

const qf::testing::TestKey& rsa_key() {
  static const auto key = qf::testing::make_rsa_key();
  return key;
}

// A project folder with a service-account key, and fakes of Google's token endpoint and the Play
// API that accept everything.
struct AndroidWorld {
  AndroidWorld() {
    project.android_bundle_id = "com.example.quilt";
    project.locales = {"en-US"};
    const nlohmann::json sa{{"type", "service_account"},
                            {"client_email", "ci@quilt.iam.test"},
                            {"private_key", rsa_key().private_pem}};
    dir.write("keys/sa.json", sa.dump());
    write_env("GOOGLE_PLAY_JSON_KEY=" + (dir / "keys/sa.json").string() + "\n");
    google.on("POST", "/token", Reply{200, R"({"access_token":"ya29.run","token_type":"Bearer"})"});
    google.on("POST", API + "/edits", Reply{200, R"({"id":"edit-1"})"});
    google.on("DELETE", API + "/edits/edit-1/listings/.*", Reply{204, ""});
    google.on("POST", UPLOAD + "/edits/edit-1/listings/.*", Reply{200, "{}"});
    google.on("POST", API + "/edits/edit-1:commit", Reply{200, R"({"id":"edit-1"})"});
    google.on("DELETE", API + "/edits/edit-1", Reply{204, ""});
  }

  void write_env(const std::string& text) { dir.write("fastlane/.env", text); }

  OutputEntry exported(const std::string& label, const std::string& relative) {
    return {label, dir.write("output/" + relative, relative)};
  }

  void run() {
    ProjectState live = project;
    if (live_locales) live.locales = *live_locales;
    AndroidPublishStates states{recorder.bind(), webui::Signal<ProjectState>(live)};
    start_android_publish(dir.path(), project, std::move(states), scope);
    at_start = {recorder.phase(), recorder.log(), recorder.tab()};
    ASSERT_TRUE(recorder.settle());
    // A run may still clean up after it has set its phase.
    ASSERT_TRUE(async::run_until([this] { return scope.size() == 0; }, std::chrono::seconds(30)));
  }

  // The requests after authentication, with the listing part of upload paths shortened.
  std::vector<std::string> play_requests() const {
    std::vector<std::string> out;
    for (const auto& s : google.seen()) {
      if (s.path == "/token") continue;
      std::string line = s.line();
      for (const std::string& base : {UPLOAD, API}) {
        if (auto at = line.find(base); at != std::string::npos) line.replace(at, base.size(), "");
      }
      if (s.path.starts_with(UPLOAD)) line += " <" + s.body + ">";
      out.push_back(line);
    }
    return out;
  }

  TempDir dir;
  FakeStore google;
  ScopedEnv token_url{"QUILTFRAME_GOOGLE_TOKEN_URL", google.url("/token")};
  ScopedEnv play_url{"QUILTFRAME_GOOGLE_PLAY_BASE_URL", google.url()};
  ScopedEnv no_key{"GOOGLE_PLAY_JSON_KEY", std::nullopt};
  ScopedEnv no_package{"ANDROID_PACKAGE_NAME", std::nullopt};
  ProjectState project;
  std::optional<std::vector<std::string>> live_locales;
  qf::testing::RunRecorder<AndroidPublishPhase> recorder;
  qf::testing::StartState<AndroidPublishPhase> at_start;
  async::Scope scope;
};

class AndroidPublishTest : public ::testing::Test, public AndroidWorld {};

TEST_F(AndroidPublishTest, FilesWithoutALanguageGoToEveryLanguage) {
  project.locales = {"en-US", "de-DE"};
  project.output_paths = {
      exported("Android Phone", "Android Phone-01.png"),
      exported("Screen 1 → iPhone", "iphone.png"),
      exported("Android Feature", "Android Feature-01.png"),
      {"Android Phone", dir / "output/deleted.png"},
      exported("Android Phone", "Android Phone-02.png"),
  };
  recorder.log_signal.set({"old line"});
  run();

  EXPECT_EQ(recorder.phase(), AndroidPublishPhase::Success) << recorder.phase().text;
  EXPECT_EQ(at_start.phase, AndroidPublishPhase::Running);
  EXPECT_TRUE(at_start.log.empty());
  EXPECT_EQ(at_start.tab, OutputTab::Publish);
  EXPECT_EQ(recorder.tab(), OutputTab::Publish);
  EXPECT_THAT(recorder.log(),
              ElementsAreArray({
                  "📦 Package: com.example.quilt",
                  "🔑 Authenticating with Google…",
                  "✅ Authenticated",
                  "📝 Creating edit…",
                  "   Edit ID: edit-1",
                  "🖼  Found 3 Android screenshot(s) to upload across 2 locale(s)",
                  "─── Locale: en-US ───",
                  "⬆  [en-US] Uploading Android Phone-01.png (PHONE_SCREENSHOTS)…",
                  "   ✅ Android Phone-01.png",
                  "⬆  [en-US] Uploading Android Phone-02.png (PHONE_SCREENSHOTS)…",
                  "   ✅ Android Phone-02.png",
                  "⬆  [en-US] Uploading Android Feature-01.png (FEATURE_GRAPHIC)…",
                  "   ✅ Android Feature-01.png",
                  "─── Locale: de-DE ───",
                  "⬆  [de-DE] Uploading Android Phone-01.png (PHONE_SCREENSHOTS)…",
                  "   ✅ Android Phone-01.png",
                  "⬆  [de-DE] Uploading Android Phone-02.png (PHONE_SCREENSHOTS)…",
                  "   ✅ Android Phone-02.png",
                  "⬆  [de-DE] Uploading Android Feature-01.png (FEATURE_GRAPHIC)…",
                  "   ✅ Android Feature-01.png",
                  "💾 Committing edit…",
                  "🎉 Android screenshots uploaded to Google Play successfully!",
              }));
  EXPECT_THAT(play_requests(),
              ElementsAreArray({
                  "POST /edits",
                  "DELETE /edits/edit-1/listings/en-US/PHONE_SCREENSHOTS",
                  "POST /edits/edit-1/listings/en-US/PHONE_SCREENSHOTS <Android Phone-01.png>",
                  "POST /edits/edit-1/listings/en-US/PHONE_SCREENSHOTS <Android Phone-02.png>",
                  "DELETE /edits/edit-1/listings/en-US/FEATURE_GRAPHIC",
                  "POST /edits/edit-1/listings/en-US/FEATURE_GRAPHIC <Android Feature-01.png>",
                  "DELETE /edits/edit-1/listings/de-DE/PHONE_SCREENSHOTS",
                  "POST /edits/edit-1/listings/de-DE/PHONE_SCREENSHOTS <Android Phone-01.png>",
                  "POST /edits/edit-1/listings/de-DE/PHONE_SCREENSHOTS <Android Phone-02.png>",
                  "DELETE /edits/edit-1/listings/de-DE/FEATURE_GRAPHIC",
                  "POST /edits/edit-1/listings/de-DE/FEATURE_GRAPHIC <Android Feature-01.png>",
                  "POST /edits/edit-1:commit",
              }));
  for (const auto& s : google.seen()) {
    if (s.path != "/token") EXPECT_EQ(s.header("Authorization"), "Bearer ya29.run");
  }
  // The log never shows the token or the key.
  for (const auto& line : recorder.log()) {
    EXPECT_EQ(line.find("ya29"), std::string::npos);
    EXPECT_EQ(line.find("PRIVATE KEY"), std::string::npos);
  }
}

TEST_F(AndroidPublishTest, FilesNamedWithALanguageGoToThatLanguageOnly) {
  project.locales = {"en-US", "de-DE"};
  project.output_paths = {
      exported("Android Phone", "de-DE/phone.png"),
      exported("Android Phone", "en-US/phone.png"),
      exported("Android Feature", "en-US/feature.png"),
  };
  run();
  ASSERT_EQ(recorder.phase(), AndroidPublishPhase::Success) << recorder.phase().text;
  EXPECT_THAT(play_requests(),
              ElementsAreArray({
                  "POST /edits",
                  "DELETE /edits/edit-1/listings/en-US/PHONE_SCREENSHOTS",
                  "POST /edits/edit-1/listings/en-US/PHONE_SCREENSHOTS <en-US/phone.png>",
                  "DELETE /edits/edit-1/listings/en-US/FEATURE_GRAPHIC",
                  "POST /edits/edit-1/listings/en-US/FEATURE_GRAPHIC <en-US/feature.png>",
                  "DELETE /edits/edit-1/listings/de-DE/PHONE_SCREENSHOTS",
                  "POST /edits/edit-1/listings/de-DE/PHONE_SCREENSHOTS <de-DE/phone.png>",
                  "POST /edits/edit-1:commit",
              }));
}

TEST_F(AndroidPublishTest, LanguagesAreReadFromTheLiveRecordAndFallBackToItsLocale) {
  project.output_paths = {exported("Android Feature", "f.png")};
  live_locales = std::vector<std::string>{};
  project.locale = "pt-BR";
  run();
  ASSERT_EQ(recorder.phase(), AndroidPublishPhase::Success) << recorder.phase().text;
  EXPECT_THAT(recorder.log(), ::testing::Contains("─── Locale: pt-BR ───"));
}

TEST_F(AndroidPublishTest, AnEmptyPackageNameInTheProjectEnvFallsBackToTheBundleId) {
  ScopedEnv process("ANDROID_PACKAGE_NAME", "com.from.process");
  dir.write(".env", "ANDROID_PACKAGE_NAME=\n");
  project.output_paths = {exported("Android Phone", "p.png")};
  run();
  ASSERT_EQ(recorder.phase(), AndroidPublishPhase::Success) << recorder.phase().text;
  EXPECT_EQ(recorder.log().front(), "📦 Package: com.example.quilt");
}

TEST_F(AndroidPublishTest, ThePackageNameFromTheEnvironmentWins) {
  write_env("GOOGLE_PLAY_JSON_KEY=" + (dir / "keys/sa.json").string() +
            "\nANDROID_PACKAGE_NAME=com.other\n");
  google.on("POST", ".*/com.other/edits", Reply{404, R"({"error":{"message":"Nope"}})"});
  run();
  EXPECT_EQ(recorder.log().front(), "📦 Package: com.other");
  EXPECT_EQ(recorder.phase().text, "Failed to create edit: HTTP 404 Not Found: Nope");
}

TEST(AndroidPublishFailures, EndTheRunWithTheirMessage) {
  struct Case {
    std::string name;
    std::function<void(AndroidWorld&)> arrange;
    std::string message;                 // "{DIR}" stands for the project folder
    std::vector<std::string> log_tail;   // the last log lines
    std::vector<std::string> play_tail;  // the last Play API requests
  };
  const Case cases[] = {
      {"no key file setting",
       [](auto& t) { t.write_env("OTHER=1\n"); },
       "Missing GOOGLE_PLAY_JSON_KEY env var.\nSet it to the path of your Google service-account "
       "JSON file in fastlane/.env or export it before launching the app.",
       {},
       {}},
      {"no package",
       [](auto& t) { t.project.android_bundle_id = ""; },
       "Cannot determine Android package name.\nSet ANDROID_PACKAGE_NAME in fastlane/.env or fill "
       "in Bundle ID in the project settings.",
       {},
       {}},
      {"key file gone",
       [](auto& t) { fs::remove(t.dir / "keys/sa.json"); },
       "Failed to read service-account JSON at {DIR}/keys/sa.json: No such file or directory",
       {"📦 Package: com.example.quilt"},
       {}},
      {"key file without key",
       [](auto& t) { t.dir.write("keys/sa.json", R"({"client_email":"e"})"); },
       "Service-account JSON is missing client_email or private_key.",
       {"📦 Package: com.example.quilt"},
       {}},
      {"token refused",
       [](auto& t) {
         t.google.on("POST", "/token", Reply{400, R"({"error":"invalid_grant"})"});
       },
       R"(Authentication failed: No access_token in response: {"error":"invalid_grant"})",
       {"🔑 Authenticating with Google…"},
       {}},
      {"no Android files",
       [](auto& t) {
         t.project.output_paths = {{"Android Phone", t.dir / "gone.png"}};
       },
       "No Android screenshots found. Generate screenshots first.",
       {"   Edit ID: edit-1"},
       {"POST /edits", "DELETE /edits/edit-1"}},
      {"upload refused",
       [](auto& t) {
         t.project.output_paths = {t.exported("Android Phone", "a.png"),
                                   t.exported("Android Phone", "b.png")};
         t.google.on("POST", UPLOAD + "/edits/edit-1/listings/en-US/PHONE_SCREENSHOTS",
                     [n = 0](const httplib::Request&) mutable {
                       return ++n == 2 ? Reply{400, "bad image", "text/plain"} : Reply{200, "{}"};
                     });
       },
       "[en-US] Upload failed for b.png: HTTP 400 Bad Request: bad image",
       {"   ✅ a.png", "⬆  [en-US] Uploading b.png (PHONE_SCREENSHOTS)…"},
       {"POST /edits/edit-1/listings/en-US/PHONE_SCREENSHOTS <b.png>", "DELETE /edits/edit-1"}},
      {"old images stay",
       [](auto& t) {
         t.project.output_paths = {t.exported("Android Phone", "a.png")};
         t.google.on("DELETE", API + "/edits/edit-1/listings/.*", Reply{500, "busy"});
         t.google.on("POST", API + "/edits/edit-1:commit", Reply{409, "conflict", "text/plain"});
       },
       "Failed to commit edit: HTTP 409 Conflict: conflict",
       {"   ✅ a.png", "💾 Committing edit…"},
       {"POST /edits/edit-1/listings/en-US/PHONE_SCREENSHOTS <a.png>",
        "POST /edits/edit-1:commit"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    AndroidWorld t;
    c.arrange(t);
    t.run();
    ASSERT_EQ(t.recorder.phase(), AndroidPublishPhase::Error);
    std::string expected = c.message;
    if (auto at = expected.find("{DIR}"); at != std::string::npos) {
      expected.replace(at, 5, t.dir.path().string());
    }
    EXPECT_EQ(t.recorder.phase().text, expected);
    const auto& log = t.recorder.log();
    ASSERT_GE(log.size(), c.log_tail.size());
    EXPECT_EQ(std::vector<std::string>(log.end() - c.log_tail.size(), log.end()), c.log_tail);
    if (c.log_tail.empty()) EXPECT_TRUE(log.size() <= 1) << log.size();
    const auto play = t.play_requests();
    ASSERT_GE(play.size(), c.play_tail.size());
    EXPECT_EQ(std::vector<std::string>(play.end() - c.play_tail.size(), play.end()), c.play_tail);
    if (c.play_tail.empty()) EXPECT_TRUE(play.empty());
  }
}

TEST(AndroidFileSelection, LanguageTestsAreSubstringsOfLabelAndPath) {
  const OutputEntry phone{"Android Phone", "/out/android/phone-01.png"};
  const OutputEntry feature{"Android Feature", "/out/android/feature-01.png"};
  // "id" occurs in every path holding "android"; "ur" in "feature".
  EXPECT_TRUE(is_android_phone_output("id", phone));
  EXPECT_TRUE(is_android_feature_output("id", feature));
  EXPECT_FALSE(is_android_phone_output("ur", phone));
  EXPECT_TRUE(is_android_feature_output("ur", feature));
  EXPECT_FALSE(is_android_phone_output("id", feature));
  EXPECT_FALSE(is_android_feature_output("en-US", feature));
  EXPECT_THAT(collect_android_feature_outputs("ur", {phone, feature, feature}),
              ElementsAre(feature.path, feature.path));
}

TEST(AndroidFileSelection, KeepsExistingAndroidExportsInOrder) {
  TempDir dir;
  const auto a = dir.write("a.png", "a");
  const auto b = dir.write("b.png", "b");
  const std::vector<OutputEntry> outputs = {
      {"iOS iPhone 6.7\" Display [en-US] #1", a},
      {"Android Feature", b},
      {"Android Phone", dir / "gone.png"},
      {"Android Phone", a},
  };
  EXPECT_THAT(collect_android_screenshots(outputs),
              ElementsAre(OutputEntry{"Android Feature", b}, OutputEntry{"Android Phone", a}));
}

}  // namespace
}  // namespace qf
