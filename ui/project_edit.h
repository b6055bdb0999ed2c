#pragma once
// A copyable handle for handlers and tasks that edit the open project: the record's signal, its
// folder and the screen's save line, nothing else, so a handler does not keep the whole screen's
// state alive.

#include <filesystem>
#include <optional>
#include <string>
#include <utility>

#include "model/project_state.h"
#include "platform/webui/signal.h"
#include "ui/project_screen.h"

namespace qf {

struct ProjectEdit {
  std::filesystem::path project_path;
  webui::Signal<ProjectState> project;
  webui::Signal<std::optional<std::string>> save_error;

  // Take the record for writing, change it, save the whole record, release (re-renders).
  template <class F>
  void operator()(F&& change) const {
    auto record = project.write();
    std::forward<F>(change)(*record);
    save_project_edit(project_path, *record, save_error);
  }
};

inline ProjectEdit project_edit(const ProjectScreen& s) {
  return {s.project_path, s.project, s.save_error};
}

}  // namespace qf
