#pragma once
// A project screen over a project folder of its own: the folder and HOME under a fresh temporary
// folder per test, the settings and dialogs the root would share, and the saved file read back.

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "model/project_state.h"
#include "model/settings.h"
#include "platform/dialogs/scripted_dialogs.h"
#include "platform/webui/signal.h"
#include "platform/webui/testing.h"
#include "tests/ui/page_texts.h"
#include "ui/project_view.h"

namespace qf::testing {

namespace fs = std::filesystem;

// Dialogs that stay open until the test answers them, for what happens meanwhile.
class HeldDialogs final : public Dialogs {
 public:
  void pick_file(std::string, std::vector<FileFilter>, OnPath done) override {
    file_ = std::move(done);
  }
  void pick_files(std::string, std::vector<FileFilter>, OnPaths done) override {
    files_ = std::move(done);
  }
  void pick_folder(std::string, OnPath done) override { file_ = std::move(done); }

  bool open() const { return bool(file_) || bool(files_); }
  void answer_file(std::optional<fs::path> path) { std::exchange(file_, nullptr)(path); }
  void answer_files(std::vector<fs::path> paths) { std::exchange(files_, nullptr)(paths); }

 private:
  OnPath file_;
  OnPaths files_;
};

class ProjectScreenTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = fs::temp_directory_path() /
            ("qf-view-test-" + std::to_string(::getpid()) + "-" +
             ::testing::UnitTest::GetInstance()->current_test_info()->test_suite_name() + "-" +
             ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(root_);
    fs::create_directories(root_ / "home");
    ::setenv("HOME", (root_ / "home").c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (root_ / "home" / "config").c_str(), 1);
    ::unsetenv("FAL_KEY");
    project_dir_ = root_ / "demo";
    fs::create_directories(project_dir_);
  }
  void TearDown() override {
    harness_.reset();
    std::error_code ec;
    fs::permissions(root_, fs::perms::owner_all, fs::perm_options::add, ec);
    fs::remove_all(root_, ec);
  }

  // The project file the screen will open.
  void write_project(const ProjectState& state) { save_project_state(project_dir_, state); }
  static ProjectState new_project() { return ProjectState::with_defaults(); }

  // Mounts the screen on the project folder with the given dialogs (the scripted ones by default).
  webui::testing::Harness& open(Dialogs* dialogs = nullptr) {
    harness_ = std::make_unique<webui::testing::Harness>();
    harness_->provide(settings_);
    harness_->provide_ref<Dialogs>(dialogs != nullptr ? *dialogs : dialogs_);
    view_ = &harness_->mount<ProjectView>(ProjectViewProps{project_dir_, [this] { ++backs_; }});
    return *harness_;
  }
  webui::testing::Harness& h() { return *harness_; }
  ProjectView& view() { return *view_; }
  const ProjectScreen& screen() { return view_->screen(); }

  fs::path project_file() const { return project_dir_ / PROJECT_FILE_NAME; }
  std::string file_text() const {
    std::ifstream in(project_file(), std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }
  // The record as saved on disk.
  ProjectState saved() const {
    auto parsed = parse_project_state(file_text());
    EXPECT_TRUE(parsed.has_value()) << (parsed ? "" : parsed.error());
    return parsed.value_or(ProjectState{});
  }
  // Removes the file, so a test can see whether the next step saves at all.
  void forget_file() { fs::remove(project_file()); }
  bool file_saved() const { return fs::exists(project_file()); }

  fs::path root_;
  fs::path project_dir_;
  webui::Signal<Settings> settings_;
  ScriptedDialogs dialogs_;
  std::unique_ptr<webui::testing::Harness> harness_;
  ProjectView* view_ = nullptr;
  int backs_ = 0;
};

}  // namespace qf::testing
