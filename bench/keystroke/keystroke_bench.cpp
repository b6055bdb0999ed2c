// One keystroke in a caption field of the project screen, the whole way: the page's input event
// in, the handler's change of the record, the atomic save of the whole project file (written on
// every keystroke, nothing is debounced), the render of the screen, the diff and the mutation
// batch applied to the headless page. The project has 10 languages with 10 captioned images each.
// Goal: under 3 ms at the median. The median, 90th percentile and worst keystroke are reported as
// counters; the save alone and the event-to-batch path without the file are measured beside it.
// Run: build/<dir>/bench/keystroke/keystroke_bench

#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "model/project_state.h"
#include "model/settings.h"
#include "model/tables.h"
#include "platform/dialogs/scripted_dialogs.h"
#include "platform/webui/signal.h"
#include "platform/webui/testing.h"
#include "ui/project_view.h"

namespace fs = std::filesystem;
using namespace qf;

namespace {

constexpr std::size_t IMAGES_PER_LANGUAGE = 10;

fs::path make_folder() {
  std::string pattern = (fs::temp_directory_path() / "qf-keystroke-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("no temporary folder");
  return pattern;
}

ProjectState big_project() {
  ProjectState p = ProjectState::with_defaults();
  p.app_name = "Lumenote";
  p.project_slug = "lumenote";
  p.ios_bundle_id = p.android_bundle_id = "com.kestrova.lumenote";
  p.locales.clear();
  for (const auto& lang : LANGUAGES) {
    const std::string code(lang.code);
    p.locales.push_back(code);
    for (std::size_t i = 0; i < IMAGES_PER_LANGUAGE; ++i) {
      p.locale_sources[code].push_back(fs::path("/home/me/Pictures/lumenote-shots") / code /
                                       ("screen_" + std::to_string(i + 1) + ".png"));
      p.locale_texts[code].push_back(
          {"Screen " + std::to_string(i + 1) + " title",
           "A short description of what screen " + std::to_string(i + 1) + " shows"});
    }
  }
  std::rotate(p.locales.begin(), p.locales.begin() + 1, p.locales.end());  // "en-US" first
  p.locale = p.locales.front();
  p.manual_texts = p.locale_texts[p.locale];
  p.theme_history = {"soft pastel gradients", "dark neon", "paper and ink"};
  return p;
}

// The screen over a fresh copy of the big project, ready for typing.
struct Screen {
  Screen() : folder(make_folder()) {
    ::setenv("HOME", folder.c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (folder / "config").c_str(), 1);
    project = folder / "Lumenote";
    fs::create_directories(project);
    save_project_state(project, big_project());
    harness.provide(webui::Signal<Settings>());
    harness.provide_ref<Dialogs>(dialogs);
    harness.mount<ProjectView>(ProjectViewProps{project, [] {}});
    harness.settle();
  }
  ~Screen() {
    std::error_code ec;
    fs::remove_all(folder, ec);
  }
  // The title field of the fourth image of the shown language.
  const webui::testing::PageNode& title_field() {
    return *harness.find_all(".source-item .manual-inputs").at(3)->elements().at(0);
  }

  fs::path folder;
  fs::path project;
  ScriptedDialogs dialogs;
  webui::testing::Harness harness;
};

// What a user types, one more character per keystroke, starting over now and then.
std::string typed(std::size_t keystroke) {
  static const std::string text = "Welcome to your notes, everywhere you go";
  return text.substr(0, 1 + keystroke % text.size());
}

void report(benchmark::State& state, std::vector<double>& ms) {
  if (ms.empty()) return;
  std::sort(ms.begin(), ms.end());
  state.counters["median_ms"] = ms[ms.size() / 2];
  state.counters["p90_ms"] = ms[ms.size() * 9 / 10];
  state.counters["max_ms"] = ms.back();
}

void BM_CaptionKeystroke(benchmark::State& state) {
  Screen screen;
  const auto& field = screen.title_field();
  std::vector<double> ms;
  std::size_t n = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    screen.harness.input(field, typed(n++));
    ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                     .count());
  }
  if (load_project_state(screen.project).locale_texts.at("en-US")[3].title != typed(n - 1))
    state.SkipWithError("the last keystroke did not reach the file");
  report(state, ms);
}
BENCHMARK(BM_CaptionKeystroke)->Unit(benchmark::kMillisecond);

// The atomic save of the whole record on its own (serialise, write, flush to disk, rename).
void BM_SaveProjectFile(benchmark::State& state) {
  const fs::path folder = make_folder();
  ProjectState p = big_project();
  std::vector<double> ms;
  std::size_t n = 0;
  for (auto _ : state) {
    p.locale_texts["en-US"][3].title = typed(n++);
    const auto start = std::chrono::steady_clock::now();
    save_project_state(folder, p);
    ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                     .count());
  }
  report(state, ms);
  fs::remove_all(folder);
}
BENCHMARK(BM_SaveProjectFile)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
