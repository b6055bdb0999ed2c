/*
 * Runs one build from button press to final status without blocking the interface thread.
 * run_build_script validates the request, resets the view and spawns build_task, which converts
 * the logo, writes the scripts, starts the script on its own thread and then polls the channel for
 * its output. File work goes through run_blocking, and progress reaches the screen through the
 * BuildView callbacks. Problems found before the script starts end the task with an error phase,
 * except for the logo, whose failure is only logged.
 */
#include "tooling/build_task.h"

#include <fmt/format.h>

#include <chrono>
#include <iterator>
#include <system_error>

#include "platform/async/blocking.h"
#include "platform/async/timer.h"
#include "tooling/project_slug.h"

namespace qf {
namespace {

namespace fs = std::filesystem;

constexpr std::chrono::milliseconds DRAIN_INTERVAL{50};

// Takes references, which stay valid because build_task awaits it at once while holding both
// objects in its own frame.
async::Task<void> convert_logo(const BuildRequest& request, const BuildView& view) {
  fs::path source = *request.logo_path;
  fs::path destination = request.project_dir / "assets" / "icon.png";
  // Captures copies of the paths, so the job on the other thread shares nothing with this
  // coroutine.
  auto convert = [source, destination] { return convert_logo_to_png_job(source, destination); };
  auto result = co_await async::run_blocking(convert);
  // There are two layers of failure: the outer result tells whether the job ran to an answer, the
  // inner one whether the conversion worked.
  if (!result)
    view.append_log(fmt::format("⚠️  Logo task failed: {}", result.error()));
  else if (!*result)
    view.append_log(fmt::format("⚠️  Could not encode logo as PNG: {}", result->error()));
  else
    view.append_log("🖼️  Logo saved as true PNG to assets/icon.png");
}

}  // namespace

BuildView build_view(webui::Signal<BuildPhase> phase, webui::Signal<ActivityLog> log,
                     webui::Signal<OutputTab> tab) {
  return {[phase](BuildPhase p) { phase.set(std::move(p)); },
          [log](std::string line) {
            log.update([&](ActivityLog& l) { l.push_back(std::move(line)); });
          },
          [log](std::vector<std::string> lines) {
            // The whole batch goes in with a single signal update instead of one for each line.
            log.update([&](ActivityLog& l) {
              l.insert(l.end(), std::make_move_iterator(lines.begin()),
                       std::make_move_iterator(lines.end()));
            });
          },
          [log] { log.set({}); }, [tab](OutputTab t) { tab.set(t); }};
}

void run_build_script(const std::string& script_name, const fs::path& project_dir,
                      const ProjectState& project, const Settings& settings, BuildView view,
                      async::Scope& scope) {
  BuildRequest request = make_build_request(script_name, project_dir, project, settings);
  // A rejected request changes only the phase and the tab; the log of the previous build stays.
  if (auto problem = check_build_request(request)) {
    view.set_phase(BuildPhase::error(*problem));
    view.show_tab(OutputTab::Build);
    return;
  }
  view.set_phase(BuildPhase::running(script_name));
  // Cleared before the spawn, so that no line from the new task can be wiped.
  view.clear_log();
  view.show_tab(OutputTab::Build);
  scope.spawn(build_task(std::move(request), std::move(view)));
}

// Both parameters are taken by value because the coroutine outlives the call that spawned it.
async::Task<void> build_task(BuildRequest request, BuildView view) {
  // Checked before the logo, so a slug the scripts would misuse leaves the project untouched.
  if (auto problem = project_slug_problem(request.project_slug)) {
    view.set_phase(BuildPhase::error(std::move(*problem)));
    co_return;
  }
  if (request.logo_path) co_await convert_logo(request, view);

  auto write_scripts = [request] { return ensure_build_scripts_job(request); };
  auto written = co_await async::run_blocking(write_scripts);
  // An inner error is a refusal to write any script, so the build stops. Single failed writes are
  // merely missing from the list of names.
  if (written && !*written) {
    view.set_phase(BuildPhase::error(written->error()));
    co_return;
  }
  if (written) {
    std::vector<std::string> created;
    for (const auto& name : **written) created.push_back("📝 Created " + name);
    if (!created.empty()) view.append_lines(std::move(created));
  }

  const fs::path script_path = request.project_dir / request.script_name;
  std::error_code ec;
  // A status error, such as a folder that may not be searched, is reported in the same way as a
  // missing file.
  if (fs::status(script_path, ec).type() == fs::file_type::not_found || ec) {
    view.set_phase(
        BuildPhase::error(fmt::format("{} not found in project directory", request.script_name)));
    co_return;
  }
  view.append_log(fmt::format("▶ Running {}…", request.script_name));

  auto [sender, receiver] = make_build_channel();
  if (!start_build_script_thread(std::move(sender), request.script_name, script_path,
                                 request.project_dir)) {
    view.set_phase(BuildPhase::error("failed to spawn thread"));
    co_return;
  }
  // Sleeps before each drain and drains at least once; a true result from drain_build_channel ends
  // the loop and the task.
  do {
    auto tick = async::sleep(DRAIN_INTERVAL);
    co_await tick;
  } while (!drain_build_channel(receiver, request.script_name, view));
}

}  // namespace qf
