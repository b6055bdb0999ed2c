#pragma once
// The App Store publish run: for every language and App Store display type, replace the
// screenshots of an editable version's screenshot set with the exported files.

#include <expected>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "model/env.h"
#include "model/project_state.h"
#include "model/settings.h"
#include "platform/async/scope.h"
#include "platform/async/task.h"
#include "publish/publish_states.h"

namespace qf {

// Copies taken when the button is pressed; later edits do not reach a running task.
struct IosPublishInputs {
  std::filesystem::path project_dir;
  std::string bundle_id;
  std::vector<std::string> locales;
  std::vector<OutputEntry> output_paths;
  std::string app_name;
  std::string version;  // "1.0" when the settings hold none
};

IosPublishInputs ios_publish_inputs(const std::filesystem::path& project_dir,
                                    const ProjectState& project, const Settings& settings);

// Sets the phase to Running, empties the log, shows the Publish tab and spawns the task.
void start_ios_publish(const std::filesystem::path& project_dir, const ProjectState& project,
                       const Settings& settings, IosPublishStates states, async::Scope& scope);

async::Task<void> app_store_publish_task(IosPublishInputs inputs, IosPublishStates states);

void push_ios_publish_log(const IosPublishStates& states, std::string line);

// Exported files whose label holds both the display label and the locale code in brackets
// ("[en-US]", as the export writes it), and that still exist, in the order of the list.
std::vector<std::filesystem::path> screenshot_files_for(const std::vector<OutputEntry>& outputs,
                                                        std::string_view display_label,
                                                        std::string_view locale);

// Calls `found` with every listed entry whose name is UTF-8, starts with the display label and
// ends in ".png", in listing order. An entry that cannot be read is passed over.
void find_prefixed_pngs(std::filesystem::directory_iterator listing, std::string_view display_label,
                        const std::function<void(std::filesystem::path)>& found);
std::vector<std::filesystem::path> collect_prefixed_pngs(
    std::filesystem::directory_iterator listing, std::string_view display_label);

struct AscCredentials {
  std::string key_id;
  std::string issuer_id;
  std::string key_path;
};
// The three API-key settings, or the message naming the first one missing.
std::expected<AscCredentials, std::string> asc_credentials(const EnvMap& env);

}  // namespace qf
