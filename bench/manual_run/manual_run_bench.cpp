// The manual generation run of a project with 2 languages x 5 full-size screenshots (1290 x 2796)
// exported to all six store sizes, driven exactly as the screen drives it: the task on the
// interface loop, the jobs on the worker pool. Reports the wall time per image and the longest
// stall of the interface loop, seen by a 1 ms timer (the run must keep it under 50 ms).
//
//   manual_run_bench [rounds]

#include <glib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <random>
#include <vector>

#include <fmt/format.h>

#include "bench/support/stall_watch.h"
#include "platform/async/pool.h"
#include "platform/async/scope.h"
#include "platform/image/image.h"
#include "render/manual_run.h"

namespace fs = std::filesystem;
using namespace qf;
using Clock = std::chrono::steady_clock;
using qf::bench::StallWatch;

namespace {

// Must equal the number of codes given to project.locales in main, which indexes that list by
// language number.
constexpr int LANGUAGES = 2;
constexpr int IMAGES = 5;

// A screenshot-like source: bands of colour with some noise, so it compresses like a real one.
Image source_image(unsigned seed) {
  Image im(1290, 2796);
  // A fixed seed gives the same noise, and so the same file, on each run of the benchmark.
  std::mt19937 rng(seed);
  std::uniform_int_distribution<int> noise(0, 24);
  for (std::uint32_t y = 0; y < im.height; ++y) {
    // The integer division holds the value for 120 rows, then steps by 37: row 240 with seed 1
    // gives 2 * 37 + 50 = 124. The remainder caps a band at 199, so adding up to 24 of noise still
    // fits a byte.
    const auto band = static_cast<std::uint8_t>((y / 120 * 37 + seed * 50) % 200);
    for (std::uint32_t x = 0; x < im.width; ++x)
      im.set(x, y,
             {static_cast<std::uint8_t>(band + noise(rng)), static_cast<std::uint8_t>(x % 230),
              static_cast<std::uint8_t>(200 - band / 2), 255});
  }
  return im;
}

double ms(Clock::duration d) {
  return std::chrono::duration<double, std::milli>(d).count();
}

struct Round {
  double wall_ms;
  double longest_stall_ms;
  std::vector<double> job_ms;
};

// Runs the whole generation task once and returns its times. Any outcome but a complete run ends
// the process, since times of a partial run can't be compared.
Round run_once(const fs::path& project_dir, const ProjectState& project) {
  // Drops the previous round's exports, so that each round starts without output files.
  fs::remove_all(project_dir / "fastlane");
  async::Scope scope;
  GenerationStates states{project_dir,
                          project_dir / "fastlane" / "screenshots" / "ios",
                          webui::Signal<ProjectState>(project),
                          webui::Signal<AppPhase>(AppPhase::Idle),
                          {},
                          webui::Signal<OutputTab>(OutputTab::Progress),
                          &scope};
  // The jobs run on pool threads and all append to job_ms. Both are borrowed by reference, so the
  // scope has to be empty before this function returns.
  std::mutex mutex;
  std::vector<double> job_ms;
  ManualRunInputs inputs = manual_run_inputs(project, states.out_dir);
  inputs.render_job = [&](const ManualJobInput& in) {
    const auto t0 = Clock::now();
    auto result = render_manual_screenshot_job(in);
    // Taken only after the render, so the jobs still overlap.
    std::lock_guard lock(mutex);
    job_ms.push_back(ms(Clock::now() - t0));
    return result;
  };

  StallWatch watch;
  watch.start();
  const auto t0 = Clock::now();
  scope.spawn(manual_generation_task(std::move(inputs), states));
  // Keeps the interface loop turning until the spawned task has left the scope, for ten minutes at
  // most.
  async::run_until([&] { return scope.size() == 0; }, std::chrono::minutes(10));
  const auto wall = Clock::now() - t0;
  watch.stop();

  if (states.app_phase.peek() != AppPhase::Done) {
    std::fprintf(stderr, "run failed: %s\n", states.app_phase.peek().text.c_str());
    std::exit(1);
  }
  // 2 languages x 5 images x 6 store sizes make 60 paths.
  if (states.project.peek().output_paths.size() != LANGUAGES * IMAGES * 6) {
    std::fprintf(stderr, "expected %d files\n", LANGUAGES * IMAGES * 6);
    std::exit(1);
  }
  return {ms(wall), ms(watch.longest), job_ms};
}

}  // namespace

int main(int argc, char** argv) {
  // atoi gives 0 for text that is no number, and max turns that into one round.
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
  // The process id keeps two benchmarks running at once out of each other's files.
  const fs::path root =
      fs::temp_directory_path() / ("qf-manual-run-bench-" + std::to_string(::getpid()));
  const fs::path project_dir = root / "bench-app";
  fs::create_directories(project_dir / "shots");

  ProjectState project = ProjectState::with_defaults();
  project.locales = {"en-US", "fr-FR"};
  for (int l = 0; l < LANGUAGES; ++l) {
    const std::string& code = project.locales[l];
    for (int i = 1; i <= IMAGES; ++i) {
      const fs::path file = project_dir / "shots" / fmt::format("{}-{}.png", code, i);
      // The seeds run from 1 to 5 for the first language and from 6 to 10 for the second, so no
      // two sources are alike.
      if (!save_png(source_image(l * IMAGES + i), PngColor::Rgba, file)) return 1;
      project.locale_sources[code].push_back(file);
      project.locale_texts[code].push_back({fmt::format("Screen {}", i), "Smart. Fast. Private."});
    }
  }

  fmt::print(
      "manual run: {} languages x {} images, 1290 x 2796 sources, 6 store sizes, {} pool "
      "threads\n",
      LANGUAGES, IMAGES, async::WorkerPool::shared().size());
  run_once(project_dir, project);  // warm-up: font, page cache
  for (int r = 1; r <= rounds; ++r) {
    const Round round = run_once(project_dir, project);
    // A copy, because the round is const and the median needs sorted times.
    std::vector<double> jobs = round.job_ms;
    std::sort(jobs.begin(), jobs.end());
    fmt::print(
        "round {}: wall {:.0f} ms, {:.0f} ms per image (job median {:.0f} ms, max {:.0f} ms), "
        "longest interface stall {:.1f} ms\n",
        r, round.wall_ms, round.wall_ms / (LANGUAGES * IMAGES), jobs[jobs.size() / 2], jobs.back(),
        round.longest_stall_ms);
  }
  fs::remove_all(root);
  return 0;
}
