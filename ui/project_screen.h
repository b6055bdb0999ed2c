#pragma once
// The project screen's state, shared by the screen's frame and its sections. ProjectView creates it
// when the screen is first shown, in this order, and hands a reference to every section's render
// function; the start handlers take copies of the handles they write. The handles are signals:
// copies share one value, so a task that holds one writes what the screen shows.

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "model/activity.h"
#include "model/project_state.h"
#include "model/settings.h"
#include "platform/async/scope.h"
#include "platform/webui/signal.h"

namespace qf {

// Saves the whole record and keeps the screen's save line up to date: a failure's message shows
// until a later save succeeds, so edits that stop reaching the disk do not go unnoticed.
inline void save_project_edit(const std::filesystem::path& project_path, const ProjectState& record,
                              const webui::Signal<std::optional<std::string>>& save_error) {
  auto saved = save_project_state(project_path, record);
  if (!saved)
    save_error.set(std::move(saved.error()));
  else if (save_error.peek())
    save_error.set(std::nullopt);
}

struct ProjectScreen {
  std::filesystem::path project_path;

  webui::Signal<Settings> settings;  // shared context of the root
  webui::Signal<ProjectState> project;
  webui::Signal<AppPhase> app_phase;
  webui::Signal<ActivityLog> progress_log;
  webui::Signal<bool> show_settings;
  webui::Signal<OutputTab> output_tab;
  webui::Signal<std::string> active_locale;
  webui::Signal<bool> lang_picker_open;
  webui::Signal<PublishPhase> publish_phase;
  webui::Signal<ActivityLog> publish_log;
  webui::Signal<AndroidPublishPhase> android_publish_phase;
  webui::Signal<ActivityLog> android_publish_log;
  webui::Signal<BuildPhase> build_phase;
  webui::Signal<ActivityLog> build_log;
  // The message of the last project save, while it failed.
  webui::Signal<std::optional<std::string>> save_error;
  // Why files picked last were left out (paths a project file cannot hold).
  webui::Signal<std::optional<std::string>> refused_paths;

  // The tasks started from the screen: abandoned when the screen goes.
  async::Scope* tasks = nullptr;

  // The per-language iOS export folder, shown as the header's subtitle.
  std::filesystem::path out_dir() const {
    return project_path / "fastlane" / "screenshots" / "ios";
  }

  // Every project edit: take the record for writing, change it, save the whole record, release
  // (which re-renders the screen). Nothing is debounced.
  template <class F>
  void edit_project(F&& change) const {
    auto record = project.write();
    std::forward<F>(change)(*record);
    save_project_edit(project_path, *record, save_error);
  }
};

}  // namespace qf
