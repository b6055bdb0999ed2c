/*
 * Drives a manual screenshot run from start to end and checks what it leaves in the app state, the
 * log and on disk. The first tests cover the helpers that prepare a run: the missing-image check,
 * the per-language lookups, the colours and the platform flags. The fixture tests then fill the
 * project state with project(), start a run and call finish() before judging the outcome; two of
 * them swap in their own render_job, to throw or to record its inputs. The state must be filled
 * before the start, because the run takes its inputs from it.
 */
#include "render/manual_run.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <mutex>
#include <stdexcept>

#include "model/local_image_url.h"
#include "run_fixture.h"

namespace qf {
namespace {

using testing::decode_file;
using testing::file_bytes;
using testing::RunTest;
namespace fs = std::filesystem;

constexpr Rgba RED{200, 30, 30, 255};
// Only the 6.7" iPhone size and the Android phone size keep the runs quick.
const std::vector<bool> IOS_67_ONLY{false, true, false, false};
const std::vector<bool> ANDROID_PHONE_ONLY{true, false};

// A language counts as missing both when its list is empty (fr-FR) and when it has no entry at all
// (tr). The result follows the order of the requested codes, so tr comes before fr-FR, and the
// message repeats that order.
TEST(MissingImageLocales, CodesWithoutSourcesInLocaleOrder) {
  const SourcesByLocale sources{{"en-US", {"a.png", "b.png"}}, {"fr-FR", {}}};
  EXPECT_EQ(missing_image_locales({"en-US", "fr-FR"}, sources),
            (std::vector<std::string>{"fr-FR"}));
  EXPECT_EQ(missing_image_locales({"tr", "en-US", "fr-FR"}, sources),
            (std::vector<std::string>{"tr", "fr-FR"}));
  EXPECT_TRUE(missing_image_locales({"en-US"}, sources).empty());
  EXPECT_EQ(missing_images_message({"tr", "fr-FR"}),
            "No images for locale(s): tr, fr-FR. Add images in each language tab.");
}

// The requested codes decide the result: en-US asked for twice yields one entry, fr-FR without
// sources still gets an empty list, and hi is left out of the first result because it wasn't asked
// for.
TEST(CollectByLocale, OneEntryPerCodeEvenWhenListedTwice) {
  ProjectState p;
  p.locale_sources = {{"en-US", {"a.png"}}, {"hi", {"b.png", "c.png"}}};
  p.locale_texts = {{"en-US", {{"Title", "Sub"}}}};
  const auto sources = collect_sources_by_locale({"en-US", "fr-FR", "en-US"}, p);
  EXPECT_EQ(sources, (SourcesByLocale{{"en-US", {"a.png"}}, {"fr-FR", {}}}));
  const auto texts = collect_texts_by_locale({"en-US", "hi"}, p);
  EXPECT_EQ(texts, (TextsByLocale{{"en-US", {{"Title", "Sub"}}}, {"hi", {}}}));
}

TEST(BackgroundColors, FallbacksAndTheDerivedSecondary) {
  struct Case {
    std::string primary, secondary;
    Rgba want_primary, want_secondary;
  };
  // An empty or unreadable primary falls back to 59, 130, 246. An empty or unreadable secondary is
  // derived from the primary by moving each channel 30 % towards 255 and cutting the fraction: 59
  // + 0.3 * 196 = 117.8 gives 117, 0 gives 76, and 255 stays put. The last row shows a readable
  // secondary used unchanged.
  const Case cases[] = {
      {"#3B82F6", "", {59, 130, 246, 255}, {117, 167, 248, 255}},
      {"", "", {59, 130, 246, 255}, {117, 167, 248, 255}},
      {"not a colour", "#12345", {59, 130, 246, 255}, {117, 167, 248, 255}},
      {"#000000", "", {0, 0, 0, 255}, {76, 76, 76, 255}},
      {"#FFFFFF", "zz", {255, 255, 255, 255}, {255, 255, 255, 255}},
      {"#000000", "#10B981", {0, 0, 0, 255}, {16, 185, 129, 255}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.primary + " / " + c.secondary);
    const Rgba primary = resolve_primary_color(c.primary);
    EXPECT_EQ(primary, c.want_primary);
    EXPECT_EQ(resolve_secondary_color(c.secondary, primary), c.want_secondary);
  }
}

TEST(JobFlags, ASwitchedOffPlatformHasEveryRowOff) {
  EXPECT_EQ(ios_job_flags(true, IOS_67_ONLY), IOS_67_ONLY);
  // Switching a platform off overrides the row choices but keeps the list length, four for iOS and
  // two for Android, so a row's position still means the same size.
  EXPECT_EQ(ios_job_flags(false, IOS_67_ONLY), std::vector<bool>(4, false));
  EXPECT_EQ(android_job_flags(true, ANDROID_PHONE_ONLY), ANDROID_PHONE_ONLY);
  EXPECT_EQ(android_job_flags(false, {true, true}), std::vector<bool>(2, false));
}

class ManualRun : public RunTest {
 protected:
  // The old URL and output path are planted so that a test can tell whether a start cleared the
  // previous results or left them alone. With the secondary colour empty, the second image gets
  // the derived 117, 167, 248.
  void project(const std::map<std::string, std::vector<fs::path>>& sources,
               std::vector<std::string> locales) {
    states_.project.update([&](ProjectState& p) {
      p.locales = std::move(locales);
      p.locale_sources = sources;
      p.ios_targets = IOS_67_ONLY;
      p.android_targets = ANDROID_PHONE_ONLY;
      p.primary_color = "#3B82F6";
      p.secondary_color = "";
      p.generated_urls = {"/localimg/old"};
      p.output_paths = {{"old", "/old.png"}};
    });
  }
  fs::path ios_file(const std::string& code, int i) const {
    return project_dir_ / "fastlane/screenshots/ios" / code /
           fmt::format("iPhone 6.7\" Display-{:02}.png", i);
  }
  // A language's only image gets the plain Android names.
  fs::path android_file(const std::string& code, int i, int n = 2) const {
    // n is how many images the language has, and i counts from 1. Image 2 of en-US gives
    // screen_2_android_phone.png, while the single fr-FR image gives android_phone.png.
    return project_dir_ / "fastlane/screenshots/android" / code /
           (n == 1 ? std::string("android_phone.png")
                   : fmt::format("screen_{}_android_phone.png", i));
  }
};

TEST_F(ManualRun, TwoLanguagesEndToEnd) {
  project({{"en-US", {source("en1.png"), source("en2.png")}}, {"fr-FR", {source("fr1.png")}}},
          {"en-US", "fr-FR"});
  states_.project.update([](ProjectState& p) {
    p.locale_texts["en-US"] = {{"Hello", "World"}, {"Second", "Screen"}};
  });

  start_manual_generation(states_);
  // The task runs up to its first job at once: the screen shows a fresh run.
  EXPECT_EQ(states_.app_phase.peek(), AppPhase::GeneratingManual);
  EXPECT_EQ(states_.output_tab.peek(), OutputTab::Progress);
  EXPECT_TRUE(current().generated_urls.empty());
  EXPECT_TRUE(current().output_paths.empty());
  finish();

  EXPECT_EQ(states_.app_phase.peek(), AppPhase::Done);
  EXPECT_EQ(states_.output_tab.peek(), OutputTab::GeneratedImages);
  // A job's Saved lines come before the next Processing line: jobs run one after another, by
  // language and then by image.
  const std::vector<std::string> log{
      "─── Generating locale: en-US (2 image(s)) ───",
      "[en-US] Processing image 1/2…",
      "Saved: iOS iPhone 6.7\" Display [en-US] #1",
      "Saved: Screen 1 → Android Phone",
      "[en-US] Processing image 2/2…",
      "Saved: iOS iPhone 6.7\" Display [en-US] #2",
      "Saved: Screen 2 → Android Phone",
      "─── Generating locale: fr-FR (1 image(s)) ───",
      "[fr-FR] Processing image 1/1…",
      "Saved: iOS iPhone 6.7\" Display [fr-FR] #1",
      "Saved: Android Phone",
      "Done! Manual screenshots generated for 2 locale(s).",
  };
  EXPECT_EQ(states_.progress_log.peek(), log);

  const std::vector<OutputEntry> entries{
      {"iOS iPhone 6.7\" Display [en-US] #1", ios_file("en-US", 1)},
      {"Screen 1 → Android Phone", android_file("en-US", 1)},
      {"iOS iPhone 6.7\" Display [en-US] #2", ios_file("en-US", 2)},
      {"Screen 2 → Android Phone", android_file("en-US", 2)},
      {"iOS iPhone 6.7\" Display [fr-FR] #1", ios_file("fr-FR", 1)},
      {"Android Phone", android_file("fr-FR", 1, 1)},
  };
  EXPECT_EQ(current().output_paths, entries);
  // Three previews for six files: a preview belongs to the iOS picture, not to the Android one.
  EXPECT_EQ(current().generated_urls,
            (std::vector<std::string>{local_image_url(ios_file("en-US", 1)),
                                      local_image_url(ios_file("en-US", 2)),
                                      local_image_url(ios_file("fr-FR", 1))}));
  EXPECT_EQ(saved().output_paths, entries);
  EXPECT_EQ(saved().generated_urls, current().generated_urls);
  for (const OutputEntry& e : entries) EXPECT_TRUE(fs::exists(e.path)) << e.path;

  // Image 1 sits on the primary colour, image 2 on the derived secondary one.
  EXPECT_EQ(decode_file(ios_file("en-US", 1)).at(5, 2700), (Rgba{59, 130, 246, 255}));
  // The point (5, 2700) lies left of the screenshot frame and below it, so it shows bare
  // background.
  EXPECT_EQ(decode_file(ios_file("en-US", 2)).at(5, 2700), (Rgba{117, 167, 248, 255}));
  // The alternation restarts with the language: this is the third image of the run but the first
  // of fr-FR, so it is primary again.
  EXPECT_EQ(decode_file(ios_file("fr-FR", 1)).at(5, 2700), (Rgba{59, 130, 246, 255}));
}

TEST_F(ManualRun, LanguagesWithoutImagesStopTheStart) {
  project({{"en-US", {source("en1.png"), source("en2.png")}}}, {"en-US", "fr-FR", "hi"});
  states_.progress_log.set({"earlier line"});
  // The refusal happens inside this call, so no finish() is needed: nothing is spawned, and the
  // log, the old previews and the project file stay as they were.
  start_manual_generation(states_);
  EXPECT_EQ(
      states_.app_phase.peek(),
      AppPhase::error("No images for locale(s): fr-FR, hi. Add images in each language tab."));
  EXPECT_EQ(scope_.size(), 0u);
  EXPECT_EQ(states_.progress_log.peek(), (ActivityLog{"earlier line"}));
  EXPECT_EQ(current().generated_urls, (std::vector<std::string>{"/localimg/old"}));
  EXPECT_FALSE(fs::exists(project_file()));
}

TEST_F(ManualRun, FailureOnTheSecondLanguageKeepsWhatWasDone) {
  project({{"en-US", {source("en1.png")}},
           {"fr-FR", {source("fr1.png"), not_an_image("fr2.png"), source("fr3.png")}}},
          {"en-US", "fr-FR"});
  // Saved first so that the file exists and its bytes can be compared after the failed run.
  save_project_state(project_dir_, current());
  const std::string file_before = file_bytes(project_file());

  start_manual_generation(states_);
  finish();

  const AppPhase phase = states_.app_phase.peek();
  ASSERT_EQ(phase, AppPhase::Error);
  EXPECT_TRUE(phase.text.starts_with("Failed to decode image 2: ")) << phase.text;
  EXPECT_TRUE(fs::exists(ios_file("en-US", 1)));
  EXPECT_TRUE(fs::exists(ios_file("fr-FR", 1)));
  EXPECT_TRUE(fs::exists(android_file("fr-FR", 1)));
  EXPECT_FALSE(fs::exists(ios_file("fr-FR", 3)));
  // Previews are added as jobs finish, but a run that fails leaves the output paths empty, even
  // for files already written.
  EXPECT_TRUE(current().output_paths.empty());
  EXPECT_EQ(current().generated_urls,
            (std::vector<std::string>{local_image_url(ios_file("en-US", 1)),
                                      local_image_url(ios_file("fr-FR", 1))}));
  EXPECT_EQ(file_bytes(project_file()), file_before);
  // The failure is the error card's, not the log's.
  EXPECT_EQ(states_.progress_log.peek().back(), "[fr-FR] Processing image 2/3…");
}

TEST_F(ManualRun, AJobThatThrowsIsAThreadPanic) {
  project({{"en-US", {source("en1.png")}}}, {"en-US"});
  // Built by hand instead of through start_manual_generation, so that render_job can be replaced
  // before the task takes the inputs.
  auto inputs = manual_run_inputs(current(), states_.out_dir);
  inputs.render_job = [](const ManualJobInput&) -> ScreenshotJobResult {
    throw std::runtime_error("out of canvas");
  };
  scope_.spawn(manual_generation_task(std::move(inputs), states_));
  finish();
  EXPECT_EQ(states_.app_phase.peek(), AppPhase::error("Thread panic: out of canvas"));
}

TEST_F(ManualRun, EachJobGetsItsCaptionColourPositionAndFlags) {
  project({{"en-US", {"/a.png", "/b.png", "/c.png"}}}, {"en-US"});
  states_.project.update([](ProjectState& p) {
    // One caption for three images: the second and third must get empty text rather than a repeat.
    p.locale_texts["en-US"] = {{"Only", "Caption"}};
    p.primary_color = "#000000";
    p.export_ios = false;
  });
  std::mutex mutex;
  std::vector<ManualJobInput> seen;
  auto inputs = manual_run_inputs(current(), states_.out_dir);
  inputs.render_job = [&](const ManualJobInput& in) -> ScreenshotJobResult {
    // The job runs off the test's thread, hence the lock. The lambda refers to seen and mutex, so
    // finish() must come before they go out of scope.
    std::lock_guard lock(mutex);
    seen.push_back(in);
    return ScreenshotOutput{{{fmt::format("Screen {} → Android Phone", in.index), "/x.png"}}, {}};
  };
  scope_.spawn(manual_generation_task(std::move(inputs), states_));
  finish();

  ASSERT_EQ(seen.size(), 3u);
  const Rgba black{0, 0, 0, 255}, grey{76, 76, 76, 255};
  const std::pair<TextPair, Rgba> want[] = {
      {{"Only", "Caption"}, black}, {{"", ""}, grey}, {{"", ""}, black}};
  for (std::uint32_t k = 0; k < 3; ++k) {
    SCOPED_TRACE(k);
    EXPECT_EQ(seen[k].source_path, current().locale_sources.at("en-US")[k]);
    EXPECT_EQ(seen[k].title, want[k].first.title);
    EXPECT_EQ(seen[k].subtitle, want[k].first.description);
    EXPECT_EQ(seen[k].background, want[k].second);
    EXPECT_EQ(seen[k].index, k + 1);
    EXPECT_EQ(seen[k].total, 3u);
    EXPECT_EQ(seen[k].locale, "en-US");
    EXPECT_EQ(seen[k].base, (project_dir_ / "fastlane/screenshots/ios").string());
    EXPECT_EQ(seen[k].ios_flags, std::vector<bool>(4, false));
    EXPECT_EQ(seen[k].android_flags, ANDROID_PHONE_ONLY);
  }
  EXPECT_EQ(current().output_paths.size(), 3u);
}

TEST_F(ManualRun, IosSwitchedOffWritesOnlyAndroidFilesAndNoPreviews) {
  project({{"en-US", {source("en1.png")}}}, {"en-US"});
  states_.project.update([](ProjectState& p) { p.export_ios = false; });
  start_manual_generation(states_);
  finish();
  EXPECT_EQ(states_.app_phase.peek(), AppPhase::Done);
  EXPECT_TRUE(current().generated_urls.empty());
  EXPECT_EQ(current().output_paths,
            (std::vector<OutputEntry>{{"Android Phone", android_file("en-US", 1, 1)}}));
  EXPECT_FALSE(
      fs::exists(project_dir_ / "fastlane/screenshots/ios/en-US/" / "iPhone 6.7\" Display-01.png"));
}

TEST_F(ManualRun, AbandonedRunDropsTheLateResult) {
  project({{"en-US", {source("en1.png")}}}, {"en-US"});
  start_manual_generation(states_);
  scope_.cancel();
  // The job still runs to its end on the pool; its result must not reach the screen.
  ASSERT_TRUE(async::run_until([&] { return fs::exists(android_file("en-US", 1, 1)); },
                               std::chrono::seconds(20)));
  // The condition is never true, so this just keeps things turning for 300 ms, to give a late
  // result the chance to show up.
  async::run_until([] { return false; }, std::chrono::milliseconds(300));
  EXPECT_EQ(states_.app_phase.peek(), AppPhase::GeneratingManual);
  // The language heading and the Processing line; a delivered result would have added Saved lines.
  EXPECT_EQ(states_.progress_log.peek().size(), 2u);
  EXPECT_FALSE(fs::exists(project_file()));
}

}  // namespace
}  // namespace qf
