#include "publish/ios_publish.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include <nlohmann/json.hpp>

#include "tests/platform/http/raw_server.h"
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
using ::testing::HasSubstr;
using ::testing::Not;

const std::string L67 = "iPhone 6.7\" Display";
const std::string L65 = "iPhone 6.5\" Display";

// A project folder with App Store Connect credentials, and a fake App Store Connect with one app,
// one editable version and an en-US localisation.
struct IosWorld {
  IosWorld() {
    project.ios_bundle_id = "com.example.quilt";
    project.locales = {"en-US"};
    write_env(
        "APP_STORE_CONNECT_API_KEY_KEY_ID=KID42\n"
        "APP_STORE_CONNECT_API_KEY_ISSUER_ID=issuer-7\n"
        "APP_STORE_CONNECT_API_KEY_KEY_FILEPATH=" +
        (dir / "AuthKey.p8").string() + "\n");
    dir.write("AuthKey.p8", key.private_pem);
    serve_defaults();
  }

  void write_env(const std::string& text) { dir.write("fastlane/.env", text); }

  // An App Store Connect with one app, one editable version and an en-US localisation.
  void serve_defaults() {
    asc.on("GET", "/v1/apps", Reply{200, R"({"data":[{"id":"app-1"}]})"});
    asc.on(
        "GET", "/v1/apps/app-1/appStoreVersions",
        Reply{
            200,
            R"({"data":[{"id":"ver-1","attributes":{"appStoreState":"PREPARE_FOR_SUBMISSION"}}]})"});
    asc.on("GET", "/v1/appStoreVersions/ver-1/appStoreVersionLocalizations",
           Reply{200, R"({"data":[{"id":"L1","attributes":{"locale":"en-US"}}]})"});
    asc.on("PATCH", "/v1/appStoreVersionLocalizations/.*", Reply{200, "{}"});
    asc.on(
        "GET", "/v1/appStoreVersionLocalizations/L1/appScreenshotSets",
        Reply{
            200,
            R"({"data":[{"id":"set-67","attributes":{"screenshotDisplayType":"APP_IPHONE_67"}}]})"});
    asc.on("POST", "/v1/appScreenshotSets", [](const httplib::Request& req) {
      const auto type =
          nlohmann::json::parse(req.body)["data"]["attributes"]["screenshotDisplayType"];
      return Reply{201, R"({"data":{"id":"set-)" + type.get<std::string>() + R"("}})"};
    });
    asc.on("GET", "/v1/appScreenshotSets/.*/appScreenshots",
           Reply{200, R"({"data":[{"id":"old-1"}]})"});
    asc.on("DELETE", "/v1/appScreenshots/.*", Reply{204, ""});
    asc.on("POST", "/v1/appScreenshots", [this](const httplib::Request&) {
      const int n = ++reservations;
      return Reply{201, R"({"data":{"id":"shot-)" + std::to_string(n) +
                            R"(","attributes":{"uploadOperations":[{"url":")" + asc.url("/part/") +
                            std::to_string(n) + R"("}]}}})"};
    });
    asc.on("PUT", "/part/.*", Reply{200, ""});
    asc.on("PATCH", "/v1/appScreenshots/.*", Reply{200, "{}"});
  }

  // App Store Connect takes the connection and never answers; requests get short limits.
  void asc_silent() {
    short_limits.emplace();
    silent.emplace();
    silent_base.emplace("QUILTFRAME_ASC_BASE_URL", silent->url(""));
  }

  fs::path export_file(const std::string& name, const std::string& content) {
    return dir.write("output/" + name, content);
  }

  void run() {
    start_ios_publish(dir.path(), project, settings, recorder.bind(), scope);
    at_start = {recorder.phase(), recorder.log(), recorder.tab()};
    ASSERT_TRUE(recorder.settle());
    // A run may still clean up after it has set its phase.
    ASSERT_TRUE(async::run_until([this] { return scope.size() == 0; }, std::chrono::seconds(30)));
  }

  std::vector<std::string> uploaded_bodies() const {
    std::vector<std::string> out;
    for (const auto& s : asc.seen()) {
      if (s.method == "PUT") out.push_back(s.body);
    }
    return out;
  }

  TempDir dir;
  FakeStore asc;
  ScopedEnv base{"QUILTFRAME_ASC_BASE_URL", asc.url()};
  std::optional<qf::testing::ShortTimeLimits> short_limits;
  std::optional<qf::testing::SilentServer> silent;
  std::optional<ScopedEnv> silent_base;
  ScopedEnv no_key_id{"APP_STORE_CONNECT_API_KEY_KEY_ID", std::nullopt};
  ScopedEnv no_issuer{"APP_STORE_CONNECT_API_KEY_ISSUER_ID", std::nullopt};
  ScopedEnv no_path{"APP_STORE_CONNECT_API_KEY_KEY_FILEPATH", std::nullopt};
  qf::testing::TestKey key = qf::testing::make_ec_key();
  ProjectState project;
  Settings settings;
  qf::testing::RunRecorder<PublishPhase> recorder;
  int reservations = 0;
  qf::testing::StartState<PublishPhase> at_start;
  async::Scope scope;
};

class IosPublishTest : public ::testing::Test, public IosWorld {};

TEST_F(IosPublishTest, PublishesEveryDisplayTypeAndLogsEachStep) {
  project.app_name = "Quilt";
  project.locales = {"en-US", "fr-FR"};
  project.output_paths = {
      {"iOS " + L67 + " [en-US] #1", export_file("a-01.png", "A1")},
      {"iOS " + L67 + " [fr-FR] #1", export_file("fr-01.png", "FR")},
      {"iOS " + L67 + " [en-US] #2", dir / "output/deleted.png"},
      {"iOS " + L67 + " [en-US] #3", export_file("a-02.png", "A2")},
  };
  // No export of the 6.5" type is left: its files come from the language's folder, in name order.
  for (const auto& [name, content] :
       std::vector<std::pair<std::string, std::string>>{{L65 + "-10.png", "F10"},
                                                        {L65 + "-02.png", "F02"},
                                                        {L65 + "-01.png", "F01"},
                                                        {L65 + "-03.PNG", "caps"},
                                                        {"other-01.png", "other"}}) {
    dir.write("fastlane/screenshots/ios/en-US/" + name, content);
  }
  recorder.log_signal.set({"line of the previous run"});
  run();

  EXPECT_EQ(recorder.phase(), PublishPhase::Success) << recorder.phase().text;
  EXPECT_EQ(at_start.phase, PublishPhase::Running);
  EXPECT_TRUE(at_start.log.empty());
  EXPECT_EQ(at_start.tab, OutputTab::Publish);
  EXPECT_EQ(recorder.tab(), OutputTab::Publish);
  EXPECT_THAT(
      recorder.log(),
      ElementsAreArray({
          "🔑 Authenticating with App Store Connect…",
          "✅ Authenticated",
          "🔍 Looking up app: com.example.quilt",
          "   App ID: app-1",
          "🔍 Finding (or creating) app version…",
          "   Version ID: ver-1",
          "🌐 Fetching localizations…",
          "   Found localizations: en-US",
          "✏️  Setting app name to \"Quilt\" on all localizations…",
          "─── Locale: en-US (loc_id: L1) ───",
          "   ⏭  No files for iPhone 6.9\" Display [en-US] — skipping",
          "   📱 iPhone 6.7\" Display — 2 screenshot(s)",
          "   ⬆  a-01.png…",
          "   ✅ a-01.png",
          "   ⬆  a-02.png…",
          "   ✅ a-02.png",
          "   📱 iPhone 6.5\" Display — 3 screenshot(s)",
          "   ⬆  iPhone 6.5\" Display-01.png…",
          "   ✅ iPhone 6.5\" Display-01.png",
          "   ⬆  iPhone 6.5\" Display-02.png…",
          "   ✅ iPhone 6.5\" Display-02.png",
          "   ⬆  iPhone 6.5\" Display-10.png…",
          "   ✅ iPhone 6.5\" Display-10.png",
          "   ⏭  No files for iPad Pro (12.9-inch) [en-US] — skipping",
          "⚠️  No localization found for fr-FR — skipping (create it in App Store Connect "
          "first)",
          "🎉 iOS screenshots uploaded to App Store Connect successfully!",
      }));
  EXPECT_THAT(uploaded_bodies(), ElementsAre("A1", "A2", "F01", "F02", "F10"));

  // The existing 6.7" set was reused, the 6.5" one created; each was emptied before the uploads.
  std::vector<std::string> shape;
  for (const auto& s : asc.seen()) {
    if (s.method != "PUT") shape.push_back(s.line());
    EXPECT_THAT(s.header("Authorization"), Not(HasSubstr(key.private_pem.substr(30, 20))));
  }
  EXPECT_THAT(shape, ElementsAreArray({
                         "GET /v1/apps",
                         "GET /v1/apps/app-1/appStoreVersions",
                         "GET /v1/appStoreVersions/ver-1/appStoreVersionLocalizations",
                         "PATCH /v1/appStoreVersionLocalizations/L1",
                         "GET /v1/appStoreVersionLocalizations/L1/appScreenshotSets",
                         "GET /v1/appScreenshotSets/set-67/appScreenshots",
                         "DELETE /v1/appScreenshots/old-1",
                         "POST /v1/appScreenshots",
                         "PATCH /v1/appScreenshots/shot-1",
                         "POST /v1/appScreenshots",
                         "PATCH /v1/appScreenshots/shot-2",
                         "GET /v1/appStoreVersionLocalizations/L1/appScreenshotSets",
                         "POST /v1/appScreenshotSets",
                         "GET /v1/appScreenshotSets/set-APP_IPHONE_65/appScreenshots",
                         "DELETE /v1/appScreenshots/old-1",
                         "POST /v1/appScreenshots",
                         "PATCH /v1/appScreenshots/shot-3",
                         "POST /v1/appScreenshots",
                         "PATCH /v1/appScreenshots/shot-4",
                         "POST /v1/appScreenshots",
                         "PATCH /v1/appScreenshots/shot-5",
                     }));

  // The token is an ES256 token for the configured key.
  const auto auth = asc.seen()[0].header("Authorization");
  ASSERT_TRUE(auth.starts_with("Bearer "));
  auto parts = qf::testing::split_token(auth.substr(7));
  ASSERT_TRUE(parts);
  EXPECT_EQ(parts->header, R"({"alg":"ES256","typ":"JWT","kid":"KID42"})");
  EXPECT_TRUE(qf::testing::verify(*parts, key.key.get(), true));
}

TEST_F(IosPublishTest, EmptyLanguageListPublishesEnUsAndEmptyNameSetsNothing) {
  project.locales = {};
  run();
  EXPECT_EQ(recorder.phase(), PublishPhase::Success) << recorder.phase().text;
  EXPECT_THAT(recorder.log(), ::testing::Contains("─── Locale: en-US (loc_id: L1) ───"));
  for (const auto& line : recorder.log()) EXPECT_THAT(line, Not(HasSubstr("✏️")));
  for (const auto& s : asc.seen()) EXPECT_NE(s.line(), "PATCH /v1/appStoreVersionLocalizations/L1");
}

// "en" is part of "[en-US]": only the bracketed code decides which language a file is for.
TEST_F(IosPublishTest, ALanguageGetsOnlyTheFilesLabelledWithItsOwnCode) {
  project.locales = {"en", "en-US"};
  asc.on("GET", "/v1/appStoreVersions/ver-1/appStoreVersionLocalizations",
         Reply{200, R"({"data":[{"id":"L0","attributes":{"locale":"en"}},)"
                    R"({"id":"L1","attributes":{"locale":"en-US"}}]})"});
  project.output_paths = {{"iOS " + L67 + " [en-US] #1", export_file("a.png", "A")}};
  run();
  ASSERT_EQ(recorder.phase(), PublishPhase::Success) << recorder.phase().text;
  EXPECT_THAT(uploaded_bodies(), ElementsAre("A"));
  EXPECT_THAT(recorder.log(),
              ::testing::Contains("   ⏭  No files for " + L67 + " [en] — skipping"));
  for (const auto& s : asc.seen()) EXPECT_THAT(s.path, Not(HasSubstr("L0"))) << s.line();
}

TEST_F(IosPublishTest, ANameUpdateThatFailsIsAWarningOnly) {
  project.app_name = "Q";
  asc.on("PATCH", "/v1/appStoreVersionLocalizations/L1",
         Reply{409, R"({"errors":[{"code":"STATE_ERROR"}]})"});
  run();
  EXPECT_EQ(recorder.phase(), PublishPhase::Success) << recorder.phase().text;
  EXPECT_THAT(
      recorder.log(),
      ::testing::Contains(
          R"(   ⚠️  Could not set name for en-US: {"errors":[{"code":"STATE_ERROR"}]})"));
}

TEST_F(IosPublishTest, ClearingFailureWarnsAndUploadsAnyway) {
  project.output_paths = {{"iOS " + L67 + " [en-US] #1", export_file("a.png", "A")}};
  asc.on("GET", "/v1/appScreenshotSets/.*/appScreenshots", Reply{500, "<html>", "text/html"});
  run();
  EXPECT_EQ(recorder.phase(), PublishPhase::Success) << recorder.phase().text;
  const auto warning = std::find_if(recorder.log().begin(), recorder.log().end(), [](auto& line) {
    return line.starts_with(
        "   ⚠️  Could not clear existing screenshots: HTTP 500 Internal Server Error: error "
        "decoding response body");
  });
  EXPECT_NE(warning, recorder.log().end());
  EXPECT_THAT(uploaded_bodies(), ElementsAre("A"));
}

TEST(IosPublishFailures, EndTheRunWithTheirMessageOutsideTheLog) {
  struct Case {
    std::string name;
    std::function<void(IosWorld&)> arrange;
    std::string message;
    std::size_t log_lines;
  };
  const std::string p8 = "{P8}";  // the world's own key file
  const Case cases[] = {
      {"no key id", [](auto& t) { t.write_env("APP_STORE_CONNECT_API_KEY_ISSUER_ID=x\n"); },
       "Missing APP_STORE_CONNECT_API_KEY_KEY_ID in .env", 0},
      {"empty key id",
       [](auto& t) {
         t.write_env("APP_STORE_CONNECT_API_KEY_KEY_ID=\nAPP_STORE_CONNECT_API_KEY_ISSUER_ID=x\n");
       },
       "Missing APP_STORE_CONNECT_API_KEY_KEY_ID in .env", 0},
      {"no issuer", [](auto& t) { t.write_env("APP_STORE_CONNECT_API_KEY_KEY_ID=k\n"); },
       "Missing APP_STORE_CONNECT_API_KEY_ISSUER_ID in .env", 0},
      {"no key path",
       [](auto& t) {
         t.write_env("APP_STORE_CONNECT_API_KEY_KEY_ID=k\nAPP_STORE_CONNECT_API_KEY_ISSUER_ID=i\n");
       },
       "Missing APP_STORE_CONNECT_API_KEY_KEY_FILEPATH in .env", 0},
      {"key file gone", [](auto& t) { fs::remove(t.dir / "AuthKey.p8"); },
       "Cannot read .p8 key at " + p8 + ": No such file or directory", 0},
      {"key file not UTF-8", [](auto& t) { t.dir.write("AuthKey.p8", "\xff\xfe"); },
       "Cannot read .p8 key at " + p8 + ": stream did not contain valid UTF-8", 0},
      {"not a key", [](auto& t) { t.dir.write("AuthKey.p8", "hello"); },
       "JWT error: Invalid .p8 key: no PEM block found", 1},
      {"unknown app",
       [](auto& t) {
         t.asc.on("GET", "/v1/apps", Reply{200, R"({"data":[]})"});
       },
       "App lookup failed: App with bundle ID 'com.example.quilt' not found in App Store Connect",
       3},
      {"token refused",
       [](auto& t) {
         t.asc.on(
             "GET", "/v1/apps",
             Reply{401, R"({"errors":[{"status":"401","code":"NOT_AUTHORIZED",)"
                        R"("title":"Authentication credentials are missing or invalid.",)"
                        R"("detail":"Provide a properly configured and signed bearer token."}]})"});
       },
       "App lookup failed: App Store Connect refused the request (401 Unauthorized): "
       "Authentication credentials are missing or invalid. Provide a properly configured and "
       "signed bearer token.",
       3},
      {"service silent", [](auto& t) { t.asc_silent(); },
       "App lookup failed: Request timed out after 300 ms without data", 3},
      {"no version",
       [](auto& t) {
         t.asc.on("GET", "/v1/apps/app-1/appStoreVersions", Reply{200, R"({"data":[]})"});
         t.asc.on("POST", "/v1/appStoreVersions", Reply{403, R"({"errors":[]})"});
       },
       R"(Version lookup failed: Failed to find or create version: {"errors":[]})", 5},
      {"localisations unreadable",
       [](auto& t) {
         t.asc.on("GET", "/v1/appStoreVersions/ver-1/appStoreVersionLocalizations",
                  Reply{500, "down", "text/plain"});
       },
       "", 7},
      {"set not created",
       [](auto& t) {
         t.project.output_paths = {
             {"iOS iPhone 6.9\" Display [en-US] #1", t.export_file("x.png", "X")}};
         t.asc.on("POST", "/v1/appScreenshotSets", Reply{409, R"({"errors":[{"code":"X"}]})"});
       },
       R"([en-US] iPhone 6.9" Display: screenshot set error: Failed to create screenshot set: {"errors":[{"code":"X"}]})",
       10},
      {"second upload fails",
       [](auto& t) {
         t.project.output_paths = {{"iOS " + L67 + " [en-US] #1", t.export_file("a-01.png", "1")},
                                   {"iOS " + L67 + " [en-US] #2", t.export_file("a-02.png", "2")}};
         t.asc.on("PUT", "/part/2", Reply{500, "", "text/plain"});
       },
       "[en-US] iPhone 6.7\" Display a-02.png: Upload PUT returned HTTP 500 Internal Server Error",
       14},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    IosWorld t;
    c.arrange(t);
    t.run();
    ASSERT_EQ(t.recorder.phase(), PublishPhase::Error);
    if (!c.message.empty()) {
      std::string expected = c.message;
      if (auto at = expected.find("{P8}"); at != std::string::npos) {
        expected.replace(at, 4, (t.dir / "AuthKey.p8").string());
      }
      EXPECT_EQ(t.recorder.phase().text, expected);
    } else {
      EXPECT_TRUE(t.recorder.phase().text.starts_with(
          "Localization fetch failed: HTTP 500 Internal Server Error: error decoding response "
          "body: "))
          << t.recorder.phase().text;
    }
    EXPECT_EQ(t.recorder.log().size(), c.log_lines);
    for (const auto& line : t.recorder.log()) EXPECT_NE(line, t.recorder.phase().text);
  }
}

TEST(IosPublishInputs, CopiesTheProjectAndDefaultsTheVersion) {
  ProjectState project;
  project.ios_bundle_id = "b";
  project.locales = {"de-DE"};
  project.app_name = "N";
  Settings settings;
  settings.ios_short_version = "";
  auto inputs = ios_publish_inputs("/p", project, settings);
  EXPECT_EQ(inputs.version, "1.0");
  EXPECT_EQ(inputs.bundle_id, "b");
  EXPECT_EQ(inputs.locales, std::vector<std::string>{"de-DE"});
  settings.ios_short_version = "2.3";
  EXPECT_EQ(ios_publish_inputs("/p", project, settings).version, "2.3");
}

TEST(ScreenshotFilesFor, MatchesTheDisplayLabelAndTheBracketedLocaleAndSkipsMissingFiles) {
  TempDir dir;
  const auto a = dir.write("a.png", "a");
  const auto b = dir.write("b.png", "b");
  const std::vector<OutputEntry> outputs = {
      {"iOS " + L67 + " [en-US] #1", a}, {"iOS " + L65 + " [en-US] #1", b},
      {"iOS " + L67 + " [de-DE] #1", b}, {"iOS " + L67 + " [en-US] #2", dir / "gone.png"},
      {"iOS " + L67 + " [en-US] #3", b},
  };
  EXPECT_THAT(screenshot_files_for(outputs, L67, "en-US"), ElementsAre(a, b));
  EXPECT_THAT(screenshot_files_for(outputs, L67, "de-DE"), ElementsAre(b));
  EXPECT_TRUE(screenshot_files_for(outputs, "iPad", "en-US").empty());
  // A code that is part of a longer one, or of the label's other words, picks nothing.
  for (const char* part : {"de", "en", "US", "iOS", "6.7", "#1"}) {
    SCOPED_TRACE(part);
    EXPECT_TRUE(screenshot_files_for(outputs, L67, part).empty());
  }
}

TEST(CollectPrefixedPngs, TakesUtf8NamesWithThePrefixAndLowerCasePng) {
  TempDir dir;
  for (const char* name :
       {"L-01.png", "L-02.PNG", "L-03.png.txt", "xL-04.png", "L\xff.png", "L.png"}) {
    dir.write(name, "x");
  }
  fs::create_directory(dir / "L-dir.png");
  auto found = collect_prefixed_pngs(fs::directory_iterator(dir.path()), "L");
  std::sort(found.begin(), found.end());
  EXPECT_THAT(found, ElementsAre(dir / "L-01.png", dir / "L-dir.png", dir / "L.png"));
}

}  // namespace
}  // namespace qf

namespace qf {
namespace {

TEST(IosPublishAbandoned, ARunWhoseScopeIsGoneWritesNothingMore) {
  IosWorld t;
  std::atomic<bool> asked{false};
  t.asc.on("GET", "/v1/apps", [&](const httplib::Request&) {
    asked = true;
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    return Reply{200, R"({"data":[{"id":"app-1"}]})"};
  });
  {
    async::Scope scope;
    start_ios_publish(t.dir.path(), t.project, t.settings, t.recorder.bind(), scope);
    // Short turns: the request's arrival at the fake does not wake the loop.
    for (int i = 0; i < 1000 && !asked; ++i) {
      async::run_until([] { return false; }, std::chrono::milliseconds(5));
    }
    ASSERT_TRUE(asked);
  }
  const auto log = t.recorder.log();
  async::run_until([] { return false; }, std::chrono::milliseconds(500));
  EXPECT_EQ(t.recorder.log(), log);
  EXPECT_EQ(t.recorder.phase(), PublishPhase::Running);
  EXPECT_EQ(log.back(), "🔍 Looking up app: com.example.quilt");
}

}  // namespace
}  // namespace qf
