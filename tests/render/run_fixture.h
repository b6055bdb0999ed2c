/*
 * Gives generation tests a throwaway project folder and the state signals that runs write to.
 * SetUp builds the folder and hands GenerationStates the fixture's own scope; a test then writes
 * source images, starts runs on that scope, calls finish() and reads the outcome from the signals
 * or from the saved project file. PhaseRecorder subscribes to the phase signal, because a look at
 * it afterwards would show just the last value.
 */
#pragma once
// A temporary project folder for the generation runs, fixture images written into it, and the
// screen's states the runs write, without any window.

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "model/project_state.h"
#include "platform/async/pool.h"
#include "platform/async/scope.h"
#include "platform/image/image.h"
#include "render/manual_run.h"

namespace qf {
// Readable entries in failure messages.
inline void PrintTo(const OutputEntry& e, std::ostream* out) {
  *out << "{" << e.label << ", " << e.path << "}";
}
}  // namespace qf

namespace qf::testing {

namespace fs = std::filesystem;

inline std::string file_bytes(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

inline Image decode_file(const fs::path& file) {
  const std::string bytes = file_bytes(file);
  auto image =
      decode_image(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
  EXPECT_TRUE(image.has_value()) << file;
  // The failed expectation does not end the test, so an empty image is returned rather than
  // reading an absent value.
  return image.value_or(Image{});
}

// Every value a phase signal takes, in order, as the screen would see them one by one.
class PhaseRecorder : public webui::detail::Core {
 public:
  // Reading the signal inside the tracking scope is what subscribes the recorder. Tracking gets a
  // weak pointer, so the caller should hold the returned one as long as phases are to be recorded.
  static std::shared_ptr<PhaseRecorder> watch(const webui::Signal<AppPhase>& phase) {
    auto recorder = std::make_shared<PhaseRecorder>(phase);
    const std::weak_ptr<webui::detail::Core> core = recorder;
    const webui::detail::Tracking tracking{&core, recorder.get(), 1};
    webui::detail::TrackingScope scope(&tracking);
    phase.read();
    return recorder;
  }
  explicit PhaseRecorder(webui::Signal<AppPhase> phase) : phase_(std::move(phase)) {}
  bool mark(std::uint64_t) override {
    // Compares kinds and not whole phases: kinds A, A, B, A are kept as A, B, A.
    if (kinds.empty() || kinds.back() != phase_.peek().kind) kinds.push_back(phase_.peek().kind);
    return true;
  }
  std::vector<AppPhaseKind> kinds;  // repeated writes of one value count once

 private:
  webui::Signal<AppPhase> phase_;
};

class RunTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    // Process id, suite and test name keep tests running in parallel out of each other's folders.
    root_ = fs::temp_directory_path() / ("qf-run-test-" + std::to_string(::getpid()) + "-" +
                                         info->test_suite_name() + "-" + info->name());
    fs::remove_all(root_);
    project_dir_ = root_ / "demo";
    fs::create_directories(project_dir_ / "shots");
    states_ = GenerationStates{project_dir_,
                               project_dir_ / "fastlane" / "screenshots" / "ios",
                               webui::Signal<ProjectState>(ProjectState::with_defaults()),
                               webui::Signal<AppPhase>(AppPhase::Idle),
                               {},
                               webui::Signal<OutputTab>(OutputTab::Progress),
                               &scope_};
  }
  void TearDown() override {
    // Cancelled before the folder goes, so that runs left over by a failed test are told to stop
    // first.
    scope_.cancel();
    std::error_code ec;
    fs::remove_all(root_, ec);
  }

  // A solid source screenshot in the project folder.
  fs::path source(const std::string& name, Rgba colour = {200, 30, 30, 255},
                  std::uint32_t width = 40, std::uint32_t height = 80) {
    const fs::path file = project_dir_ / "shots" / name;
    EXPECT_TRUE(save_png(Image(width, height, colour), PngColor::Rgba, file).has_value());
    return file;
  }
  fs::path not_an_image(const std::string& name) {
    const fs::path file = project_dir_ / "shots" / name;
    std::ofstream(file) << "this is no image";
    return file;
  }

  // The state in memory, while saved() parses the file anew; comparing both shows whether a run
  // stored its change.
  const ProjectState& current() { return states_.project.peek(); }
  ProjectState saved() { return load_project_state(project_dir_); }
  fs::path project_file() const { return project_dir_ / PROJECT_FILE_NAME; }

  // Runs the loop until every spawned run has ended.
  void finish() {
    // A timeout ends finish() alone; the calling test goes on.
    ASSERT_TRUE(async::run_until([&] { return scope_.size() == 0; }, std::chrono::seconds(60)));
  }

  fs::path root_;
  fs::path project_dir_;
  // Declared before states_, which holds its address, and so destroyed after it.
  async::Scope scope_;
  GenerationStates states_;
};

}  // namespace qf::testing
