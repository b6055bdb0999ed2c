#pragma once
// One press of a build button: the request copied from the project and the settings, its checks,
// the script run on threads of its own with every output line sent over the build channel, and
// the drain that turns the channel's messages into the build log and phase.

#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "model/activity.h"
#include "model/project_state.h"
#include "model/settings.h"
#include "platform/process/process.h"
#include "tooling/build_channel.h"

namespace qf {

// The values a build works with, copied at the press.
struct BuildRequest {
  std::string script_name;  // "build_ios_distribution.sh", "build_android_release.sh", ...
  std::filesystem::path project_dir;
  std::string app_name;
  std::string project_slug;
  std::string ios_bundle_id;
  std::string android_bundle_id;
  std::optional<std::filesystem::path> logo_path;
  std::string apple_identity;
  std::string provisioning_profile;
  std::string ios_short_version;
};

BuildRequest make_build_request(std::string script_name, std::filesystem::path project_dir,
                                const ProjectState& project, const Settings& settings);

// The message that stops a build before it starts, if any.
std::optional<std::string> check_build_request(const BuildRequest& request);

// The state handles of the screen that shows the build.
struct BuildView {
  std::function<void(BuildPhase)> set_phase;
  std::function<void(std::string)> append_log;
  // Several lines at once, as one change of the log.
  std::function<void(std::vector<std::string>)> append_lines;
  std::function<void()> clear_log;
  std::function<void(OutputTab)> show_tab;
};

// Terminal escape sequences removed from one line.
std::string strip_ansi(std::string_view line);

// Runs `bash <script_path>` in the project folder with CI=1 and the project's environment map,
// sends every line of standard output (and, through build_stderr_thread, of standard error) and
// then exactly one final status. The status is the script's own: output that processes it left
// behind still write is read for a short grace after its exit, then no longer waited for. Blocks
// until then: run it on a thread of its own.
void build_script_thread(BuildSender sender, std::string script_name,
                         std::filesystem::path script_path, std::filesystem::path project_dir);
// Sends every line of the stream until its end, a read failure or the grace after `exit_watch`
// (the script's) turned readable; closes it.
void build_stderr_thread(BuildSender sender, Fd stream, Fd exit_watch);
// build_script_thread on a detached thread; false when no thread could be started.
bool start_build_script_thread(BuildSender sender, std::string script_name,
                               std::filesystem::path script_path,
                               std::filesystem::path project_dir);

// Takes every message that is ready into the view, the lines as one append. True when the build
// is over: a final status was seen, or every sender is gone without one.
bool drain_build_channel(BuildReceiver& receiver, const std::string& script_name,
                         const BuildView& view);

// The logo rewritten as an 8-bit RGB PNG (alpha discarded); the error is the image layer's text.
std::expected<void, std::string> convert_logo_to_png_job(const std::filesystem::path& source,
                                                         const std::filesystem::path& destination);

// The four build scripts written for the request (ensure_build_scripts); the names written, or
// why none could be.
std::expected<std::vector<std::string>, std::string> ensure_build_scripts_job(
    const BuildRequest& request);

// The final status of a script that ended without sending one (its threads could not run).
std::string build_ended_without_status(const std::string& script_name);

}  // namespace qf
