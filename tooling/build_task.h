#pragma once
// The build as a task on the interface thread: logo, scripts, then the script's output drained
// from the build channel every 50 ms until its final status.

#include <filesystem>
#include <string>

#include "model/project_state.h"
#include "model/settings.h"
#include "platform/async/scope.h"
#include "platform/async/task.h"
#include "platform/webui/signal.h"
#include "tooling/build_runner.h"

namespace qf {

// The view over the project screen's build state: phase, log and the output panel's tab.
BuildView build_view(webui::Signal<BuildPhase> phase, webui::Signal<ActivityLog> log,
                     webui::Signal<OutputTab> tab);

// The handler of the build buttons: checks the request, sets the phase, clears the log, shows the
// Build tab and starts build_task in `scope` (the project screen's).
void run_build_script(const std::string& script_name, const std::filesystem::path& project_dir,
                      const ProjectState& project, const Settings& settings, BuildView view,
                      async::Scope& scope);

async::Task<void> build_task(BuildRequest request, BuildView view);

}  // namespace qf
