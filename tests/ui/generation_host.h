/*
 * Gives UI tests a small component that draws the generation sections over a project folder, and a
 * fixture that owns the folder, the settings signal and the harness. A test writes the project
 * first and then calls open(), which mounts the component and so loads the project from disk.
 * After that, screen() shows the live signals and saved() reads the file again, so a test can tell
 * what is on the page from what was stored. h() and screen() dereference pointers that open()
 * fills, so they must not be used before it.
 */
#pragma once
// The generation sections and the output panel on a screen of their own, over a temporary
// project folder, so they can be tested without the whole project screen.

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "model/project_state.h"
#include "model/settings.h"
#include "platform/image/image.h"
#include "platform/webui/component.h"
#include "platform/webui/testing.h"
#include "tests/ui/page_texts.h"
#include "ui/generation_sections.h"
#include "ui/output_panel.h"
#include "ui/project_screen.h"

namespace qf::testing {

namespace fs = std::filesystem;

class GenerationHost : public webui::Component {
 public:
  // The project is read here, at mount time. use_context looks up the settings signal, so the
  // harness must have been given one before the mount.
  explicit GenerationHost(const fs::path& project_dir)
      : screen{.project_path = project_dir,
               .settings = use_context<webui::Signal<Settings>>(),
               .project = webui::Signal<ProjectState>(load_project_state(project_dir)),
               .app_phase = webui::Signal<AppPhase>(AppPhase::Idle),
               .output_tab = webui::Signal<OutputTab>(OutputTab::Progress),
               .tasks = &task_scope()} {}

  webui::Node render() override {
    return webui::el("div").cls("host")(render_ai_theme_card(screen), render_generate_row(screen),
                                        render_error_card(screen), render_output_panel(screen));
  }

  ProjectScreen screen;
};

class GenerationScreenTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id, suite and test name make the folder unique, so tests running side by side do
    // not share files.
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    root_ = fs::temp_directory_path() / ("qf-gen-test-" + std::to_string(::getpid()) + "-" +
                                         info->test_suite_name() + "-" + info->name());
    fs::remove_all(root_);
    // HOME and XDG_CONFIG_HOME are pointed into the folder to keep the user's own configuration
    // out of the tests.
    fs::create_directories(root_ / "home");
    ::setenv("HOME", (root_ / "home").c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (root_ / "home" / "config").c_str(), 1);
    project_dir_ = root_ / "demo";
    fs::create_directories(project_dir_ / "shots");
  }
  void TearDown() override {
    // The page goes first, while its project folder still exists. The error_code overload keeps a
    // failed cleanup from throwing.
    harness_.reset();
    std::error_code ec;
    fs::remove_all(root_, ec);
  }

  void write_project(const ProjectState& state) { save_project_state(project_dir_, state); }
  // Writes a real 30 by 60 PNG, so a generation run has something to decode.
  fs::path source(const std::string& name) {
    const fs::path file = project_dir_ / "shots" / name;
    EXPECT_TRUE(save_png(Image(30, 60, {10, 200, 90, 255}), PngColor::Rgba, file).has_value());
    return file;
  }

  webui::testing::Harness& open() {
    harness_ = std::make_unique<webui::testing::Harness>();
    harness_->provide(settings_);
    host_ = &harness_->mount<GenerationHost>(project_dir_);
    return *harness_;
  }
  webui::testing::Harness& h() { return *harness_; }
  ProjectScreen& screen() { return host_->screen; }
  ProjectState saved() const { return load_project_state(project_dir_); }

  fs::path root_;
  fs::path project_dir_;
  webui::Signal<Settings> settings_;
  std::unique_ptr<webui::testing::Harness> harness_;
  // Not owned: it is valid only while harness_ holds the component that open() mounted.
  GenerationHost* host_ = nullptr;
};

}  // namespace qf::testing
