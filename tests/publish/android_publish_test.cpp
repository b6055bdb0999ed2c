/*
 * Runs the Google Play publishing code against fake HTTP servers and checks its log, its final
 * phase and the exact requests it sends. AndroidWorld builds the set-up for a run: a temporary
 * project with a key file, default answers of the servers, and environment variables that point
 * the code at them. A test first adds exports or replaces an answer, then calls run, which starts
 * the publishing and waits until both the phase and the clean-up are done; only then may the log
 * and play_requests be read. The last tests call the file selection functions directly.
 */
#include "publish/android_publish.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>
#include <nlohmann/json.hpp>

#include "render/export.h"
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

const std::string API = "/androidpublisher/v3/applications/com.example.quilt";
// Image uploads go to their own path, which is API with /upload in front; play_requests depends on
// that when it shortens lines.
const std::string UPLOAD = "/upload/androidpublisher/v3/applications/com.example.quilt";

const qf::testing::TestKey& rsa_key() {
  static const auto key = qf::testing::make_rsa_key();
  return key;
}

// A project folder with a service-account key, and fakes of Google's token endpoint and the Play
// API that accept everything. The project may lie in a sub-folder of the temporary folder.
struct AndroidWorld {
  // dir is declared before project_dir, so it already exists when the folder is derived from it.
  // The key file lies in the temporary folder itself, even if the project is in a sub-folder.
  explicit AndroidWorld(const std::string& folder = "")
      : project_dir(folder.empty() ? dir.path() : dir / folder) {
    project.android_bundle_id = "com.example.quilt";
    project.locales = {"en-US"};
    const nlohmann::json sa{{"type", "service_account"},
                            {"client_email", "ci@quilt.iam.test"},
                            {"private_key", rsa_key().private_pem}};
    dir.write("keys/sa.json", sa.dump());
    write_env("GOOGLE_PLAY_JSON_KEY=" + (dir / "keys/sa.json").string() + "\n");
    google.on("POST", "/token", Reply{200, R"({"access_token":"ya29.run","token_type":"Bearer"})"});
    google.on("POST", API + "/edits", Reply{200, R"({"id":"edit-1"})"});
    // The paths are patterns. A test that registers the same method and path again gets its own
    // answer in place of this one.
    google.on("DELETE", API + "/edits/edit-1/listings/.*", Reply{204, ""});
    google.on("POST", UPLOAD + "/edits/edit-1/listings/.*", Reply{200, "{}"});
    google.on("POST", API + "/edits/edit-1:commit", Reply{200, R"({"id":"edit-1"})"});
    // Deleting the edit is how a run that fails between creating and committing it throws the
    // draft away.
    google.on("DELETE", API + "/edits/edit-1", Reply{204, ""});
  }

  void write_env(const std::string& text) {
    // dir.write takes a path below the temporary folder, so the project's path is made relative to
    // it. The whole file is replaced, which is why a test that adds a variable has to repeat the
    // key setting.
    dir.write(fs::relative(project_dir / "fastlane/.env", dir.path()), text);
  }

  // A file outside every language's export folder, as older versions wrote them.
  OutputEntry exported(const std::string& label, const std::string& relative) {
    return {label, dir.write("output/" + relative, relative)};
  }

  // A file in the language's Android export folder; its bytes name it.
  OutputEntry exported_for(const std::string& locale, const std::string& label,
                           const std::string& name) {
    const fs::path folder = android_export_dir(ios_base(), locale);
    // Writing the locale into the bytes lets play_requests show whose file was sent, as in
    // <de-DE/screen_1_android_phone.png>, even where two languages use the same file name.
    return {label, dir.write(fs::relative(folder / name, dir.path()), locale + "/" + name)};
  }

  // What the real export leaves for one screenshot of the language: its phone screenshot and
  // feature graphic, remembered by their bytes.
  void export_language(const std::string& locale, std::uint8_t shade) {
    Image canvas(8, 16);
    // The shade keeps the images of two languages different. With equal bytes the later one would
    // take over the earlier one's entry in names, and an upload would be reported under the wrong
    // language.
    for (std::uint32_t y = 0; y < 16; ++y)
      for (std::uint32_t x = 0; x < 8; ++x) canvas.set(x, y, {shade, 40, 90, 255});
    auto entries =
        export_to_targets(canvas, 1, 1, locale, ios_base(), {false, false, false, false}, {});
    ASSERT_TRUE(entries) << entries.error();
    for (const OutputEntry& entry : *entries) {
      std::ifstream in(entry.path, std::ios::binary);
      const std::string bytes{std::istreambuf_iterator<char>(in), {}};
      names[bytes] = locale + "/" + entry.path.filename().string();
      project.output_paths.push_back(entry);
    }
  }

  // Google's token endpoint takes the connection and never answers; requests get short limits.
  void google_token_silent() {
    // Without these the run would wait for the normal time limit; the message expected for this
    // case names 300 ms.
    short_limits.emplace();
    silent.emplace();
    silent_token.emplace("QUILTFRAME_GOOGLE_TOKEN_URL", silent->url("/token"));
  }

  std::string ios_base() const { return (project_dir / "fastlane/screenshots/ios").string(); }

  void run() {
    // The run gets two records: project as it was at the start, and a live copy in a signal.
    // Giving the copy other locales shows which of the two the language list is taken from.
    ProjectState live = project;
    if (live_locales) live.locales = *live_locales;
    AndroidPublishStates states{recorder.bind(), webui::Signal<ProjectState>(live)};
    start_android_publish(project_dir, project, std::move(states), scope);
    // Read before the loop has turned, so it holds what start_android_publish set by itself: the
    // phase, the cleared log and the selected tab.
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
      // UPLOAD contains API, so it must be tried first; cutting API first would leave /upload at
      // the start of the path.
      for (const std::string& base : {UPLOAD, API}) {
        if (auto at = line.find(base); at != std::string::npos) line.replace(at, base.size(), "");
      }
      if (s.path.starts_with(UPLOAD)) {
        // Bytes from the real export are turned back into locale and file name; other test files
        // already contain a readable name and are shown as they are.
        const auto named = names.find(s.body);
        line += " <" + (named == names.end() ? s.body : named->second) + ">";
      }
      out.push_back(line);
    }
    return out;
  }

  TempDir dir;
  fs::path project_dir;
  std::map<std::string, std::string> names;  // file bytes -> "locale/file name"
  FakeStore google;
  ScopedEnv token_url{"QUILTFRAME_GOOGLE_TOKEN_URL", google.url("/token")};
  ScopedEnv play_url{"QUILTFRAME_GOOGLE_PLAY_BASE_URL", google.url()};
  std::optional<qf::testing::ShortTimeLimits> short_limits;
  std::optional<qf::testing::SilentServer> silent;
  std::optional<ScopedEnv> silent_token;
  // Removes a value the developer's own environment may hold, so that only the project's files and
  // the test decide. The same goes for the package name below.
  ScopedEnv no_key{"GOOGLE_PLAY_JSON_KEY", std::nullopt};
  ScopedEnv no_package{"ANDROID_PACKAGE_NAME", std::nullopt};
  ProjectState project;
  std::optional<std::vector<std::string>> live_locales;
  qf::testing::RunRecorder<AndroidPublishPhase> recorder;
  qf::testing::StartState<AndroidPublishPhase> at_start;
  // Declared last and so destroyed first: the scope goes before the recorder, the servers and the
  // folder that its tasks use.
  async::Scope scope;
};

class AndroidPublishTest : public ::testing::Test, public AndroidWorld {};

TEST_F(AndroidPublishTest, EachLanguageGetsTheFilesOfItsExportFolder) {
  project.locales = {"en-US", "fr-FR", "de-DE"};
  // Languages and kinds are mixed here, yet the uploads below go by the project's order of
  // languages and, within one, phones before the feature graphic.
  project.output_paths = {
      exported_for("en-US", "Screen 1 → Android Phone", "screen_1_android_phone.png"),
      exported_for("de-DE", "Screen 1 → Android Phone", "screen_1_android_phone.png"),
      exported_for("en-US", "iOS iPhone 6.7\" Display [en-US] #1", "iphone.png"),
      exported_for("en-US", "Screen 1 → Android Feature", "screen_1_android_feature.png"),
      {"Screen 3 → Android Phone",
       android_export_dir(ios_base(), "en-US") / "screen_3_android_phone.png"},  // deleted
      exported_for("en-US", "Screen 2 → Android Phone", "screen_2_android_phone.png"),
      exported("Android Phone", "shared.png"),  // in no language's folder
  };
  recorder.log_signal.set({"old line"});
  run();

  EXPECT_EQ(recorder.phase(), AndroidPublishPhase::Success) << recorder.phase().text;
  EXPECT_EQ(at_start.phase, AndroidPublishPhase::Running);
  EXPECT_TRUE(at_start.log.empty());
  EXPECT_EQ(at_start.tab, OutputTab::Publish);
  EXPECT_EQ(recorder.tab(), OutputTab::Publish);
  // The 4 files are three of en-US and one of de-DE. The iPhone image, the deleted screen 3 and
  // shared.png are not counted; fr-FR counts among the 3 locales though it has nothing to upload.
  EXPECT_THAT(recorder.log(),
              ElementsAreArray({
                  "📦 Package: com.example.quilt",
                  "🔑 Authenticating with Google…",
                  "✅ Authenticated",
                  "📝 Creating edit…",
                  "   Edit ID: edit-1",
                  "🖼  Found 4 Android screenshot(s) to upload across 3 locale(s)",
                  "─── Locale: en-US ───",
                  "⬆  [en-US] Uploading screen_1_android_phone.png (PHONE_SCREENSHOTS)…",
                  "   ✅ screen_1_android_phone.png",
                  "⬆  [en-US] Uploading screen_2_android_phone.png (PHONE_SCREENSHOTS)…",
                  "   ✅ screen_2_android_phone.png",
                  "⬆  [en-US] Uploading screen_1_android_feature.png (FEATURE_GRAPHIC)…",
                  "   ✅ screen_1_android_feature.png",
                  "─── Locale: fr-FR ───",
                  "   ⏭  No Android files for fr-FR — skipping",
                  "─── Locale: de-DE ───",
                  "⬆  [de-DE] Uploading screen_1_android_phone.png (PHONE_SCREENSHOTS)…",
                  "   ✅ screen_1_android_phone.png",
                  "💾 Committing edit…",
                  "🎉 Android screenshots uploaded to Google Play successfully!",
              }));
  // Each kind of image is cleared once, just before its first upload. fr-FR gets no DELETE, so its
  // present images stay, and the commit comes last because an edit has no effect before it.
  EXPECT_THAT(play_requests(), ElementsAreArray({
                                   "POST /edits",
                                   "DELETE /edits/edit-1/listings/en-US/PHONE_SCREENSHOTS",
                                   "POST /edits/edit-1/listings/en-US/PHONE_SCREENSHOTS "
                                   "<en-US/screen_1_android_phone.png>",
                                   "POST /edits/edit-1/listings/en-US/PHONE_SCREENSHOTS "
                                   "<en-US/screen_2_android_phone.png>",
                                   "DELETE /edits/edit-1/listings/en-US/FEATURE_GRAPHIC",
                                   "POST /edits/edit-1/listings/en-US/FEATURE_GRAPHIC "
                                   "<en-US/screen_1_android_feature.png>",
                                   "DELETE /edits/edit-1/listings/de-DE/PHONE_SCREENSHOTS",
                                   "POST /edits/edit-1/listings/de-DE/PHONE_SCREENSHOTS "
                                   "<de-DE/screen_1_android_phone.png>",
                                   "POST /edits/edit-1:commit",
                               }));
  for (const auto& s : google.seen()) {
    if (s.path != "/token") {
      EXPECT_EQ(s.header("Authorization"), "Bearer ya29.run");
    }
  }
  // The log never shows the token or the key.
  for (const auto& line : recorder.log()) {
    EXPECT_EQ(line.find("ya29"), std::string::npos);
    EXPECT_EQ(line.find("PRIVATE KEY"), std::string::npos);
  }
}

// Language codes that also occur in other parts of a path: inside "android", inside the project's
// folder, or as the start of a longer code. Each listing gets its own files and nothing else; a
// language without files of its own is left as it is.
TEST(AndroidPublishLanguages, EveryListingReceivesOnlyItsOwnFiles) {
  struct Case {
    std::string name;
    std::string folder;                  // the project's folder below the temporary one
    std::vector<std::string> languages;  // of the project, in order
    std::vector<std::string> exported;   // the languages with exported files
    std::vector<std::string> uploads;    // "locale/file" uploaded, in order
  };
  // Uploads follow the project's order of languages, not the order of the exports: in the second
  // case id comes before en-US although en-US was exported first.
  const Case cases[] = {
      {"id inside android",
       "app",
       {"en-US", "id"},
       {"en-US"},
       {"en-US/android_phone.png", "en-US/android_feature.png"}},
      {"id with files of its own",
       "app",
       {"id", "en-US"},
       {"en-US", "id"},
       {"id/android_phone.png", "id/android_feature.png", "en-US/android_phone.png",
        "en-US/android_feature.png"}},
      {"codes inside the project folder",
       "home/this-app/tr-hi-ur-ms-sq-id",
       {"en-US", "tr", "hi", "ur", "ms", "sq", "id"},
       {"en-US", "hi"},
       {"en-US/android_phone.png", "en-US/android_feature.png", "hi/android_phone.png",
        "hi/android_feature.png"}},
      {"en beside en-US",
       "app",
       {"en", "en-US"},
       {"en-US"},
       {"en-US/android_phone.png", "en-US/android_feature.png"}},
      {"en-US beside en",
       "en-US-app",
       {"en-US", "en"},
       {"en"},
       {"en/android_phone.png", "en/android_feature.png"}},
  };
  const std::string listings = "/edits/edit-1/listings/";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    AndroidWorld t(c.folder);
    t.project.locales = c.languages;
    std::uint8_t shade = 0;
    for (const auto& locale : c.exported) t.export_language(locale, shade += 30);
    t.run();
    ASSERT_EQ(t.recorder.phase(), AndroidPublishPhase::Success) << t.recorder.phase().text;

    std::vector<std::string> uploads;
    for (const std::string& line : t.play_requests()) {
      const auto at = line.find(listings);
      if (at == std::string::npos) continue;
      // "<METHOD> /edits/edit-1/listings/<locale>/<type>[ <locale/file>]"
      const auto start = at + listings.size();
      // For "POST /edits/edit-1/listings/id/PHONE_SCREENSHOTS <id/android_phone.png>" start is at
      // the i of id and the next slash ends it, which gives id.
      const std::string locale = line.substr(start, line.find('/', start) - start);
      if (line.starts_with("DELETE")) {
        // Old images go only where new ones come.
        EXPECT_THAT(c.exported, ::testing::Contains(locale)) << line;
        continue;
      }
      const auto open = line.find('<');
      // Takes what is between the angle brackets: the 2 leaves out the opening one and the closing
      // one at the end of the line.
      const std::string file = line.substr(open + 1, line.size() - open - 2);
      EXPECT_TRUE(file.starts_with(locale + "/")) << line;
      uploads.push_back(file);
    }
    EXPECT_EQ(uploads, c.uploads);
  }
}

TEST_F(AndroidPublishTest, LanguagesAreReadFromTheLiveRecordAndFallBackToItsLocale) {
  project.output_paths = {exported_for("pt-BR", "Android Feature", "android_feature.png")};
  // The live list is empty while the record handed to the start still says en-US. Only a run that
  // reads the live record and then falls back to its locale gets to pt-BR and finds the file.
  live_locales = std::vector<std::string>{};
  project.locale = "pt-BR";
  run();
  ASSERT_EQ(recorder.phase(), AndroidPublishPhase::Success) << recorder.phase().text;
  EXPECT_THAT(recorder.log(), ::testing::Contains("─── Locale: pt-BR ───"));
}

TEST_F(AndroidPublishTest, AnEmptyPackageNameInTheProjectEnvFallsBackToTheBundleId) {
  ScopedEnv process("ANDROID_PACKAGE_NAME", "com.from.process");
  // The project's file has the name but no value. That hides com.from.process, and an empty name
  // can't be used, so the run goes on to the bundle id.
  dir.write(".env", "ANDROID_PACKAGE_NAME=\n");
  project.output_paths = {exported_for("en-US", "Android Phone", "android_phone.png")};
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
         // The message is about the missing access token and quotes the body; the status 400 isn't
         // mentioned.
         t.google.on("POST", "/token", Reply{400, R"({"error":"invalid_grant"})"});
       },
       R"(Authentication failed: No access_token in response: {"error":"invalid_grant"})",
       {"🔑 Authenticating with Google…"},
       {}},
      {"no Android files",
       [](auto& t) {
         // This path was never written. The missing file is noticed only after the edit was
         // created, so the edit has to be deleted again.
         t.project.output_paths = {{"Android Phone", t.dir / "gone.png"}};
       },
       "No Android screenshots found. Generate screenshots first.",
       {"   Edit ID: edit-1"},
       {"POST /edits", "DELETE /edits/edit-1"}},
      // Shared by all languages and owned by none: no listing gets them.
      {"only files of no language",
       [](auto& t) {
         // The project has en-US only: the first file lies in no language's folder and the second
         // in that of a language the project lacks.
         t.project.output_paths = {t.exported("Android Phone", "android_phone.png"),
                                   t.exported_for("de-DE", "Android Phone", "android_phone.png")};
       },
       "No Android screenshots found. Generate screenshots first.",
       {"   Edit ID: edit-1"},
       {"POST /edits", "DELETE /edits/edit-1"}},
      {"token endpoint silent",
       [](auto& t) { t.google_token_silent(); },
       "Authentication failed: Request timed out after 300 ms without data",
       {"🔑 Authenticating with Google…"},
       {}},
      {"upload refused",
       [](auto& t) {
         t.project.output_paths = {t.exported_for("en-US", "Screen 1 → Android Phone", "a.png"),
                                   t.exported_for("en-US", "Screen 2 → Android Phone", "b.png")};
         t.google.on("POST", UPLOAD + "/edits/edit-1/listings/en-US/PHONE_SCREENSHOTS",
                     [n = 0](const httplib::Request&) mutable {
                       // n lives in the handler and counts its calls: the first upload, a.png, is
                       // accepted and the second, b.png, is refused.
                       return ++n == 2 ? Reply{400, "bad image", "text/plain"} : Reply{200, "{}"};
                     });
       },
       "[en-US] Upload failed for b.png: HTTP 400 Bad Request: bad image",
       {"   ✅ a.png", "⬆  [en-US] Uploading b.png (PHONE_SCREENSHOTS)…"},
       {"POST /edits/edit-1/listings/en-US/PHONE_SCREENSHOTS <en-US/b.png>",
        "DELETE /edits/edit-1"}},
      {"old images stay",
       [](auto& t) {
         t.project.output_paths = {t.exported_for("en-US", "Android Phone", "a.png")};
         // A failed removal of old images doesn't end the run: the upload still follows, and it is
         // the refused commit that gives the error.
         t.google.on("DELETE", API + "/edits/edit-1/listings/.*", Reply{500, "busy"});
         t.google.on("POST", API + "/edits/edit-1:commit", Reply{409, "conflict", "text/plain"});
       },
       "Failed to commit edit: HTTP 409 Conflict: conflict",
       {"   ✅ a.png", "💾 Committing edit…"},
       {"POST /edits/edit-1/listings/en-US/PHONE_SCREENSHOTS <en-US/a.png>",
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
      // 5 is the length of {DIR}. The default world has its project in the temporary folder
      // itself, so both paths are the same.
      expected.replace(at, 5, t.dir.path().string());
    }
    EXPECT_EQ(t.recorder.phase().text, expected);
    const auto& log = t.recorder.log();
    // Stops here if the log is shorter than the expected tail, because the subtraction below would
    // then step before its beginning.
    ASSERT_GE(log.size(), c.log_tail.size());
    EXPECT_EQ(std::vector<std::string>(log.end() - c.log_tail.size(), log.end()), c.log_tail);
    // An empty tail equals the end of any log, so these cases need a check of their own: at most
    // one line may be there.
    if (c.log_tail.empty()) {
      EXPECT_TRUE(log.size() <= 1) << log.size();
    }
    const auto play = t.play_requests();
    ASSERT_GE(play.size(), c.play_tail.size());
    EXPECT_EQ(std::vector<std::string>(play.end() - c.play_tail.size(), play.end()), c.play_tail);
    if (c.play_tail.empty()) {
      EXPECT_TRUE(play.empty());
    }
  }
}

TEST(AndroidFileSelection, AFileBelongsToTheLanguageWhoseExportFolderHoldsIt) {
  // The home folder and the project's name contain id and tr, so a search for the language
  // anywhere in the path would match wrongly.
  const fs::path project = "/home/id/tr-app";
  const std::string android = "/home/id/tr-app/fastlane/screenshots/android/";
  struct Case {
    std::string locale;
    fs::path file;
    bool belongs;
  };
  // The folder must match the whole language code and hold the file directly; ./ and // make no
  // difference. The locales .., . and empty are refused, although joined to the folder they would
  // lead to the file.
  const Case cases[] = {
      {"en-US", android + "en-US/android_phone.png", true},
      {"en-US", android + "./en-US//screen_2_android_phone.png", true},
      {"id", android + "en-US/android_phone.png", false},
      {"tr", android + "en-US/android_phone.png", false},
      {"en", android + "en-US/android_phone.png", false},
      {"en-US", android + "en/android_phone.png", false},
      {"en-US", android + "en-US/old/android_phone.png", false},
      {"en-US", "/home/id/tr-app/output/en-US/android_phone.png", false},
      {"en-US", "/home/id/other/fastlane/screenshots/android/en-US/android_phone.png", false},
      {"..", "/home/id/tr-app/fastlane/screenshots/android_phone.png", false},
      {".", android + "android_phone.png", false},
      {"", android + "android_phone.png", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.locale + " " + c.file.string());
    EXPECT_EQ(is_android_file_of(project, c.locale, c.file), c.belongs);
  }
  const OutputEntry phone{"Screen 1 → Android Phone", android + "id/screen_1_android_phone.png"};
  const OutputEntry feature{"Android Feature", android + "id/android_feature.png"};
  EXPECT_TRUE(is_android_phone_output(project, "id", phone));
  EXPECT_FALSE(is_android_feature_output(project, "id", phone));
  EXPECT_TRUE(is_android_feature_output(project, "id", feature));
  EXPECT_FALSE(is_android_phone_output(project, "tr", phone));
  // The same entry given twice comes back twice. These files are never created, so this selection
  // goes by label and path and doesn't look at the disk.
  EXPECT_THAT(collect_android_feature_outputs(project, "id", {phone, feature, feature}),
              ElementsAre(feature.path, feature.path));
  EXPECT_THAT(collect_android_phone_outputs(project, "ur", {phone, feature}), ElementsAre());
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
  // Entries are chosen by label and not by path: a.png is left out as an iOS image and kept as
  // Android Phone. gone.png is dropped because it doesn't exist, and the feature stays ahead of
  // the phone as in the list.
  EXPECT_THAT(collect_android_screenshots(outputs),
              ElementsAre(OutputEntry{"Android Feature", b}, OutputEntry{"Android Phone", a}));
}

}  // namespace
}  // namespace qf
