#pragma once
// The Google Play publish run: per project language, replace the listing's phone screenshots and
// feature graphic with the exported Android files, inside one edit.

#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "model/project_state.h"
#include "platform/async/scope.h"
#include "platform/async/task.h"
#include "publish/publish_states.h"

namespace qf {

struct AndroidPublishInputs {
  std::filesystem::path project_dir;
  std::string android_bundle_id;
  std::vector<OutputEntry> output_paths;
};

// Sets the phase to Running, empties the log, shows the Publish tab and spawns the task.
void start_android_publish(const std::filesystem::path& project_dir, const ProjectState& project,
                           AndroidPublishStates states, async::Scope& scope);

async::Task<void> google_play_publish_task(AndroidPublishInputs inputs,
                                           AndroidPublishStates states);

void push_android_publish_log(const AndroidPublishStates& states, std::string line);

// Android exports whose files still exist, as (label, path), in the order of the list.
std::vector<OutputEntry> collect_android_screenshots(const std::vector<OutputEntry>& outputs);
bool android_screenshot_filter(const OutputEntry& entry);

// A file belongs to a locale when it lies in that locale's Android export folder of the project
// (fastlane/screenshots/android/<locale>/), compared as whole path components.
bool is_android_file_of(const std::filesystem::path& project_dir, std::string_view locale,
                        const std::filesystem::path& file);
bool is_android_phone_output(const std::filesystem::path& project_dir, std::string_view locale,
                             const OutputEntry& entry);
bool is_android_feature_output(const std::filesystem::path& project_dir, std::string_view locale,
                               const OutputEntry& entry);
std::vector<std::filesystem::path> collect_android_phone_outputs(
    const std::filesystem::path& project_dir, std::string_view locale,
    const std::vector<OutputEntry>& android_files);
std::vector<std::filesystem::path> collect_android_feature_outputs(
    const std::filesystem::path& project_dir, std::string_view locale,
    const std::vector<OutputEntry>& android_files);

}  // namespace qf
