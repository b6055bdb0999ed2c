/*
 * Runs AI screenshot generation end to end against a loopback HTTP server that plays the image
 * service, and checks the trimming and theme history helpers directly. A typical test fills the
 * shared state with project(), adjusts the server's replies or the settings, calls run(), and then
 * reads the final phase, the log, the project state, the written files and the requests received.
 * Replies and settings must be set before run(), since the run uses them as it goes. One test
 * builds the task itself to swap in a failing composite step.
 */
#include "render/ai_run.h"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <atomic>
#include <mutex>
#include <nlohmann/json.hpp>
#include <stdexcept>

#include "model/local_image_url.h"
#include "render/fal_client.h"
#include "run_fixture.h"
#include "tests/platform/http/loopback_server.h"
#include "tests/platform/http/raw_server.h"

namespace qf {
namespace {

namespace fs = std::filesystem;
using testing::LoopbackServer;
using testing::PhaseRecorder;
using testing::RunTest;
using Kind = AppPhaseKind;

constexpr char KEY[] = "fal-test-key-42";
constexpr Rgba SCENE{20, 40, 160, 255};
constexpr Rgba GREY{128, 128, 128, 255};
// One iOS and one Android target are switched on, so a finished image yields two output entries;
// the expected output_paths counts below rest on this.
const std::vector<bool> IOS_67_ONLY{false, true, false, false};
const std::vector<bool> ANDROID_PHONE_ONLY{true, false};

// A painted device frame, small for speed: a scene with a flat grey screen, or none.
std::string frame_png(bool with_screen) {
  Image frame(258, 560, SCENE);
  if (with_screen) {
    // The bounds are half-open: grey fills 178 by 440 pixels and leaves scene on all four sides,
    // which lets a test check that the surroundings survive compositing.
    for (std::uint32_t y = 60; y < 500; ++y)
      for (std::uint32_t x = 40; x < 218; ++x) frame.set(x, y, GREY);
  }
  auto png = encode_png(frame, PngColor::Rgba);
  return {png->begin(), png->end()};
}

// The no-break, ideographic and em spaces take several bytes in UTF-8, so testing single bytes for
// white space would miss them. Inner white space, such as the tab in "neon\tcity", has to stay.
TEST(TrimWhiteSpace, UnicodeWhiteSpaceAtBothEndsOnly) {
  const std::pair<std::string, std::string> cases[] = {
      {"  Sunset beach  ", "Sunset beach"},
      {"\t\n neon\tcity \r\n", "neon\tcity"},
      {"\u00A0\u3000calm\u2003", "calm"},
      {"  \t ", ""},
      {"", ""},
      {"é café é", "é café é"},
      {"\u00A0", ""},
  };
  for (const auto& [in, want] : cases) {
    SCOPED_TRACE(in);
    EXPECT_EQ(trim_white_space(in), want);
  }
}

TEST(RememberTheme, FrontOnceAtMostTwenty) {
  std::vector<std::string> full;
  for (int k = 1; k <= 20; ++k) full.push_back(fmt::format("theme {}", k));

  // A new theme on a full list pushes out the oldest, "theme 20", leaving "theme 19" last.
  auto added = full;
  remember_theme(added, "new");
  ASSERT_EQ(added.size(), 20u);
  EXPECT_EQ(added.front(), "new");
  EXPECT_EQ(added[1], "theme 1");
  EXPECT_EQ(added.back(), "theme 19");

  // A theme already in the list is moved, not added, so nothing drops off and "theme 20" stays
  // last.
  auto moved = full;
  remember_theme(moved, "theme 7");
  ASSERT_EQ(moved.size(), 20u);
  EXPECT_EQ(moved.front(), "theme 7");
  EXPECT_EQ(std::count(moved.begin(), moved.end(), "theme 7"), 1);
  EXPECT_EQ(moved.back(), "theme 20");

  // Matching is case-sensitive: "Sunset" moves to the front while "sunset" remains as a separate
  // entry.
  std::vector<std::string> cased{"sunset", "x", "Sunset"};
  remember_theme(cased, "Sunset");
  EXPECT_EQ(cased, (std::vector<std::string>{"Sunset", "sunset", "x"}));
}

// A fake text-to-image service: every request gets a frame URL on the same server.
class AiRun : public RunTest {
 protected:
  void SetUp() override {
    RunTest::SetUp();
    // server_ is a member and already has its address here; the variable must point to it before a
    // run sends its first request.
    setenv("QUILTFRAME_FAL_BASE_URL", server_.url("").c_str(), 1);
    settings_.fal_key = KEY;
    settings_.phone_style = "modern smartphone";
    settings_.inference_steps = 12;
  }
  void TearDown() override {
    // The environment belongs to the whole process, so a leftover value would send later tests to
    // a server that is gone.
    unsetenv("QUILTFRAME_FAL_BASE_URL");
    RunTest::TearDown();
  }

  void project(const SourcesByLocale& sources, std::vector<std::string> locales,
               std::string theme = "Sunset beach") {
    states_.project.update([&](ProjectState& p) {
      p.locales = std::move(locales);
      p.locale_sources = sources;
      p.ios_targets = IOS_67_ONLY;
      p.android_targets = ANDROID_PHONE_ONLY;
      p.theme_prompt = std::move(theme);
      // Leftovers from an earlier run, seeded so that tests can tell whether a run cleared these
      // lists or left them alone.
      p.generated_urls = {"/localimg/old"};
      p.output_paths = {{"old", "/old.png"}};
    });
  }
  // Image numbers start at 1 and are padded to two digits, as in "iPhone 6.7\" Display-01.png".
  fs::path ios_file(const std::string& code, int i) const {
    return project_dir_ / "fastlane/screenshots/ios" / code /
           fmt::format("iPhone 6.7\" Display-{:02}.png", i);
  }
  // The prompts the service received, in order.
  std::vector<std::string> prompts() const {
    std::vector<std::string> out;
    // Frame downloads are recorded in the same list as GET requests and carry no prompt, so only
    // POST bodies are parsed.
    for (const auto& r : server_.seen())
      if (r.method == "POST") out.push_back(nlohmann::json::parse(r.body).at("prompt"));
    return out;
  }
  // Starting only launches the work; finish() has to come before any result is read.
  void run() {
    start_ai_generation(states_, settings_);
    finish();
  }

  // Atomic because the server's handlers read these outside the test's own thread. The plain
  // strings beside them have no such protection and must be set before the run starts.
  std::atomic<int> status_{200};
  std::string error_body_ = R"({"detail":"Invalid key"})";
  std::atomic<bool> frame_has_screen_{true};
  std::string frame_url_;  // when set, the answer points there instead
  // Declared after the fields its handlers read, so it is destroyed before them and no handler can
  // touch a dead member.
  LoopbackServer<> server_{[this](httplib::Server& s, LoopbackServer<>& self) {
    s.Post("/fal-ai/flux/dev", [this, &self](const httplib::Request& req, httplib::Response& res) {
      self.remember(req);
      res.status = status_;
      if (status_ != 200) return res.set_content(error_body_, "application/json");
      const std::string url = frame_url_.empty() ? self.url("/frame.png") : frame_url_;
      res.set_content(fmt::format(R"({{"images":[{{"url":"{}"}}]}})", url), "application/json");
    });
    s.Get("/frame.png", [this, &self](const httplib::Request& req, httplib::Response& res) {
      self.remember(req);
      res.set_content(frame_png(frame_has_screen_), "image/png");
    });
  }};
  Settings settings_;
};

TEST_F(AiRun, TwoLanguagesEndToEnd) {
  project({{"en-US", {source("en1.png"), source("en2.png"), source("en3.png")}},
           {"fr-FR", {source("fr1.png")}}},
          {"en-US", "fr-FR"}, "  Sunset beach  ");
  // Watching has to begin before the run, or the first phase changes would be missed.
  const auto phases = PhaseRecorder::watch(states_.app_phase);
  run();

  EXPECT_EQ(states_.app_phase.peek(), AppPhase::Done);
  EXPECT_EQ(states_.output_tab.peek(), OutputTab::GeneratedImages);
  // Four images give four pairs of GeneratingAi and ProcessingFrame, then GeneratingAi shows once
  // more before Done.
  EXPECT_EQ(phases->kinds,
            (std::vector<Kind>{Kind::GeneratingAi, Kind::ProcessingFrame, Kind::GeneratingAi,
                               Kind::ProcessingFrame, Kind::GeneratingAi, Kind::ProcessingFrame,
                               Kind::GeneratingAi, Kind::ProcessingFrame, Kind::GeneratingAi,
                               Kind::Done}));

  const auto& log = states_.progress_log.peek();
  // One language heading, the seven lines of image 1, and the first line of image 2, which shows
  // that images are handled one after another.
  const std::vector<std::string> first_image{
      "─── AI generating locale: en-US (3 image(s)) ───",
      "[en-US] Reading image 1/3: en1.png",
      "[en-US] Generating frame 1/3 via FLUX…",
      "Got frame 1",
      "[en-US] Downloading frame 1…",
      "[en-US] Compositing screenshot 1…",
      "Saved: iOS iPhone 6.7\" Display [en-US] #1",
      "Saved: Screen 1 → Android Phone",
      "[en-US] Reading image 2/3: en2.png",
  };
  ASSERT_GE(log.size(), first_image.size());
  EXPECT_EQ(std::vector<std::string>(log.begin(), log.begin() + first_image.size()), first_image);
  // With a single image in the language, the Android line drops the "Screen 1 →" part seen above.
  const std::vector<std::string> last_image{
      "─── AI generating locale: fr-FR (1 image(s)) ───",
      "[fr-FR] Reading image 1/1: fr1.png",
      "[fr-FR] Generating frame 1/1 via FLUX…",
      "Got frame 1",
      "[fr-FR] Downloading frame 1…",
      "[fr-FR] Compositing screenshot 1…",
      "Saved: iOS iPhone 6.7\" Display [fr-FR] #1",
      "Saved: Android Phone",
      "Done! AI screenshots generated for 2 locale(s).",
  };
  EXPECT_EQ(std::vector<std::string>(log.end() - last_image.size(), log.end()), last_image);
  // One heading and three times seven lines for en-US, plus the nine lines above for fr-FR and the
  // closing message: 31 in all.
  EXPECT_EQ(log.size(), 1 + 3 * 7 + last_image.size());
  for (const auto& line : log) EXPECT_EQ(line.find(KEY), std::string::npos) << line;

  // The theme goes to the service as typed and into the history trimmed.
  const auto sent = prompts();
  ASSERT_EQ(sent.size(), 4u);
  EXPECT_EQ(sent[0], build_prompt("  Sunset beach  ", "modern smartphone", 1, 3));
  EXPECT_TRUE(sent[1].ends_with(
      "This is frame 2 of 3 in a set. ALL frames MUST share the exact same visual theme: same "
      "background style, same color palette, same decorative elements, same lighting and mood."));
  // Numbering restarts with each language, so the fourth request is frame 1 of 1, not 4 of 4.
  EXPECT_EQ(sent[3], build_prompt("  Sunset beach  ", "modern smartphone", 1, 1));
  const auto seen = server_.seen();
  EXPECT_EQ(seen[0].header("Authorization"), std::string("Key ") + KEY);
  EXPECT_NE(seen[0].body.find(R"("num_inference_steps":12,)"), std::string::npos);
  EXPECT_EQ(current().theme_history, (std::vector<std::string>{"Sunset beach"}));

  // Previews point to the exported iOS files, in language order and then image order.
  EXPECT_EQ(current().generated_urls,
            (std::vector<std::string>{
                local_image_url(ios_file("en-US", 1)), local_image_url(ios_file("en-US", 2)),
                local_image_url(ios_file("en-US", 3)), local_image_url(ios_file("fr-FR", 1))}));
  // Four images times two targets.
  EXPECT_EQ(current().output_paths.size(), 8u);
  for (const OutputEntry& e : current().output_paths) EXPECT_TRUE(fs::exists(e.path)) << e.path;
  // What was saved to disk must match the state in memory, or reopening the project would show
  // other results.
  const ProjectState on_disk = saved();
  EXPECT_EQ(on_disk.output_paths, current().output_paths);
  EXPECT_EQ(on_disk.generated_urls, current().generated_urls);
  EXPECT_EQ(on_disk.theme_history, current().theme_history);

  // The screenshot shows in the frame's screen; the scene around it stays.
  const Image exported = testing::decode_file(ios_file("en-US", 1));
  // The centre lies inside the grey area, so a colour other than GREY there proves the screenshot
  // was drawn over it.
  EXPECT_EQ(exported.at(exported.width / 2, exported.height / 2), (Rgba{200, 30, 30, 255}));
  EXPECT_EQ(exported.at(3, 3), SCENE);
}

TEST_F(AiRun, ServiceRefusalShowsTheStatusAndBody) {
  project({{"en-US", {source("en1.png")}}}, {"en-US"});
  status_ = 401;
  run();
  EXPECT_EQ(states_.app_phase.peek(),
            AppPhase::error("[en-US] Frame generation failed for screen 1: API returned 401 "
                            "Unauthorized: {\"detail\":\"Invalid key\"}"));
  // The log stops at the request; the failure itself appears only in the phase.
  EXPECT_EQ(states_.progress_log.peek().back(), "[en-US] Generating frame 1/1 via FLUX…");
  // project() seeded both lists, so finding them empty shows that the run cleared them before it
  // failed.
  EXPECT_TRUE(current().output_paths.empty());
  EXPECT_TRUE(current().generated_urls.empty());
}

TEST_F(AiRun, FrameWithoutGreyScreenUsesTheFallbackAndGoesOn) {
  project({{"en-US", {source("en1.png"), source("en2.png")}}}, {"en-US"});
  frame_has_screen_ = false;
  run();
  EXPECT_EQ(states_.app_phase.peek(), AppPhase::Done);
  // Two images times two targets: a missing grey area neither stops the run nor skips an export.
  EXPECT_EQ(current().output_paths.size(), 4u);
  EXPECT_TRUE(fs::exists(ios_file("en-US", 2)));
}

// Both passes write the same files. Each adds its two output entries, giving four with the first
// and third equal, while the preview address is kept once. The closing message counts list
// entries, so it says 2.
TEST_F(AiRun, TheSameLanguageTwiceAddsItsPreviewsOnce) {
  project({{"en-US", {source("en1.png")}}}, {"en-US", "en-US"});
  run();
  EXPECT_EQ(states_.app_phase.peek(), AppPhase::Done);
  EXPECT_EQ(current().generated_urls,
            (std::vector<std::string>{local_image_url(ios_file("en-US", 1))}));
  ASSERT_EQ(current().output_paths.size(), 4u);
  EXPECT_EQ(current().output_paths[0], current().output_paths[2]);
  EXPECT_EQ(states_.progress_log.peek().back(), "Done! AI screenshots generated for 2 locale(s).");
}

TEST_F(AiRun, MissingKeyEndsTheRunAfterTheHistoryIsSaved) {
  project({{"en-US", {source("en1.png")}}}, {"en-US"});
  settings_.fal_key = "";
  run();
  EXPECT_EQ(states_.app_phase.peek(),
            AppPhase::error("No fal.ai API key set. Click the gear icon."));
  // An empty log and no requests show that the key is checked before any image is read.
  EXPECT_TRUE(states_.progress_log.peek().empty());
  EXPECT_TRUE(current().generated_urls.empty());
  EXPECT_TRUE(server_.seen().empty());
  const ProjectState on_disk = saved();
  EXPECT_EQ(on_disk.theme_history, (std::vector<std::string>{"Sunset beach"}));
  // The file still holds the seeded address although memory no longer does, so the save took the
  // list as it was before clearing.
  EXPECT_EQ(on_disk.generated_urls, (std::vector<std::string>{"/localimg/old"}));
}

TEST_F(AiRun, StartChecksInOrderAndNothingElseChanges) {
  struct Case {
    SourcesByLocale sources;
    std::string theme;
    std::string message;
  };
  // The first case breaks both rules, no fr-FR images and an empty theme, and must report the
  // images: that check comes first. The second shows that a theme of white space alone counts as
  // empty. The image paths need not exist, as these checks don't open them.
  const Case cases[] = {
      {{{"en-US", {"/a.png"}}},
       "",
       "No images for locale(s): fr-FR. Add images in each language tab."},
      {{{"en-US", {"/a.png"}}, {"fr-FR", {"/b.png"}}},
       " \t\n ",
       "Please enter a theme prompt for AI generation."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    project(c.sources, {"en-US", "fr-FR"}, c.theme);
    start_ai_generation(states_, settings_);
    EXPECT_EQ(states_.app_phase.peek(), AppPhase::error(c.message));
    // No task was started, so there is nothing to wait for and finish() isn't called.
    EXPECT_EQ(scope_.size(), 0u);
    EXPECT_TRUE(current().theme_history.empty());
    EXPECT_FALSE(fs::exists(project_file()));
  }
}

TEST_F(AiRun, UnreadableSourcesNameTheLanguageAndImage) {
  project({{"en-US", {project_dir_ / "shots" / "gone.png"}}}, {"en-US"});
  run();
  EXPECT_EQ(states_.app_phase.peek(),
            AppPhase::error("[en-US] Failed to read image 1: No such file or directory"));
  EXPECT_EQ(states_.progress_log.peek().back(), "[en-US] Reading image 1/1: gone.png");

  // A second run on the same state; project() seeds the lists again, so results of the first can't
  // leak in.
  project({{"fr-FR", {source("fr1.png"), not_an_image("fr2.txt")}}}, {"fr-FR"});
  run();
  const AppPhase phase = states_.app_phase.peek();
  EXPECT_TRUE(phase.text.starts_with("[fr-FR] Failed to decode image 2: ")) << phase.text;
  // Image 1 was exported and previewed before image 2 failed. Previews are added image by image,
  // but output_paths stays empty when the language breaks off midway.
  EXPECT_TRUE(fs::exists(ios_file("fr-FR", 1)));
  EXPECT_TRUE(current().output_paths.empty());
  EXPECT_EQ(current().generated_urls,
            (std::vector<std::string>{local_image_url(ios_file("fr-FR", 1))}));
}

TEST_F(AiRun, DownloadFailureNamesTheFrame) {
  project({{"en-US", {source("en1.png")}}}, {"en-US"});
  // Nothing listens on this port, so the generation request succeeds and only the download fails.
  // Just the start of the message is compared, since the rest depends on the connection error.
  frame_url_ = fmt::format("http://127.0.0.1:{}/frame.png", testing::unused_port());
  run();
  const AppPhase phase = states_.app_phase.peek();
  EXPECT_TRUE(phase.text.starts_with("[en-US] Download failed for frame 1: Download failed: "))
      << phase.text;
  EXPECT_EQ(states_.progress_log.peek().back(), "[en-US] Downloading frame 1…");
}

// A frame address that takes the connection and never answers ends the run like any failed
// download, instead of leaving it (and its spinner) going.
TEST_F(AiRun, ASilentFrameAddressEndsTheRunAsAFailedDownload) {
  // Has to exist before the run starts and outlive it; the 300 ms in the expected message comes
  // from these shortened limits.
  testing::ShortTimeLimits limits;
  testing::SilentServer silent;
  project({{"en-US", {source("en1.png")}}}, {"en-US"});
  frame_url_ = silent.url("/frame.png");
  run();
  EXPECT_EQ(states_.app_phase.peek(),
            AppPhase::error("[en-US] Download failed for frame 1: Download failed: Request timed "
                            "out after 300 ms without data"));
  EXPECT_TRUE(current().output_paths.empty());
}

TEST_F(AiRun, IosSwitchedOffWritesNoIosFileAndNoPreview) {
  project({{"en-US", {source("en1.png")}}}, {"en-US"});
  // The iOS target chosen by project() stays selected, so this shows the switch overrides it.
  // Previews come from iOS files, hence none here, and one Android entry remains.
  states_.project.update([](ProjectState& p) { p.export_ios = false; });
  run();
  EXPECT_EQ(states_.app_phase.peek(), AppPhase::Done);
  EXPECT_TRUE(current().generated_urls.empty());
  ASSERT_EQ(current().output_paths.size(), 1u);
  EXPECT_EQ(current().output_paths[0].label, "Android Phone");
  EXPECT_FALSE(fs::exists(project_dir_ / "fastlane/screenshots/ios/en-US"));
}

TEST_F(AiRun, ACompositeJobThatThrowsIsAThreadPanic) {
  project({{"en-US", {source("en1.png")}}}, {"en-US"});
  // Built by hand instead of through run(), because the composite step can only be replaced before
  // the task is spawned.
  auto inputs = ai_run_inputs(current(), states_.out_dir, settings_);
  inputs.composite_job = [](const AiFrameJobInput&) -> ScreenshotJobResult {
    throw std::runtime_error("frame too wide");
  };
  scope_.spawn(ai_generation_task(std::move(inputs), states_));
  finish();
  // The exception's text ends up in the error phase, so the run settles and finish() returns
  // instead of the exception escaping.
  EXPECT_EQ(states_.app_phase.peek(), AppPhase::error("Thread panic: frame too wide"));
}

}  // namespace
}  // namespace qf
