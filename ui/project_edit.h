#pragma once
// A copyable handle for handlers and tasks that edit the open project: the record's signal and
// its folder, nothing else, so a handler does not keep the whole screen's state alive.

#include <filesystem>
#include <utility>

#include "model/project_state.h"
#include "platform/webui/signal.h"
#include "ui/project_screen.h"

namespace qf {

struct ProjectEdit {
  std::filesystem::path project_path;
  webui::Signal<ProjectState> project;

  // Take the record for writing, change it, save the whole record, release (re-renders).
  template <class F>
  void operator()(F&& change) const {
    auto record = project.write();
    std::forward<F>(change)(*record);
    save_project_state(project_path, *record);
  }
};

inline ProjectEdit project_edit(const ProjectScreen& s) {
  return {s.project_path, s.project};
}

}  // namespace qf
