#pragma once
// The manual generation run: every source screenshot of every language rendered with its caption
// and exported to the store sizes, one job at a time on the worker pool, reported line by line in
// the progress log. The helpers here are shared with the AI run.

#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "model/activity.h"
#include "model/project_state.h"
#include "platform/async/blocking.h"
#include "platform/async/scope.h"
#include "platform/async/task.h"
#include "platform/image/image_types.h"
#include "platform/webui/signal.h"
#include "render/manual.h"
#include "render/screenshot_job.h"

namespace qf {

// What a generation run writes on the project screen, and where. The signals are the screen's own
// states (copies share their value), so an abandoned run leaves them consistent.
struct GenerationStates {
  std::filesystem::path project_dir;  // for the final save
  std::filesystem::path out_dir;      // the iOS export folder
  webui::Signal<ProjectState> project;
  webui::Signal<AppPhase> app_phase;
  webui::Signal<ActivityLog> progress_log;
  webui::Signal<OutputTab> output_tab;
  async::Scope* tasks = nullptr;  // the screen's tasks
  // The screen's line for a failed project save, shown until a save succeeds.
  webui::Signal<std::optional<std::string>> save_error;
};

using SourcesByLocale = std::map<std::string, std::vector<std::filesystem::path>>;
using TextsByLocale = std::map<std::string, std::vector<TextPair>>;

// The colour of the first image of every language when the project's primary colour is unusable.
inline constexpr Rgba DEFAULT_PRIMARY_COLOR{59, 130, 246, 255};  // #3B82F6

// The copies the manual run owns; later edits of the project do not reach it.
struct ManualRunInputs {
  std::string primary_color;
  std::string secondary_color;
  std::vector<std::string> locales;
  SourcesByLocale sources;
  TextsByLocale captions;
  std::vector<bool> ios_targets;
  std::vector<bool> android_targets;
  bool export_ios = true;
  bool export_android = true;
  std::string base;  // out_dir as text
  // The job each image goes through; tests put a failing one in.
  std::function<ScreenshotJobResult(const ManualJobInput&)> render_job =
      render_manual_screenshot_job;
};

void push_progress(const webui::Signal<ActivityLog>& log, std::string line);
// Saves the whole record; the outcome sets or clears the screen's save line.
void save_generation(const GenerationStates& states, const ProjectState& record);

// The codes, in the order of `locales`, with no source images.
std::vector<std::string> missing_image_locales(const std::vector<std::string>& locales,
                                               const SourcesByLocale& sources);
SourcesByLocale collect_sources_by_locale(const std::vector<std::string>& locales,
                                          const ProjectState& project);
TextsByLocale collect_texts_by_locale(const std::vector<std::string>& locales,
                                      const ProjectState& project);

// "No images for locale(s): ..." for the missing codes.
std::string missing_images_message(const std::vector<std::string>& missing);

// The background of the even images: the secondary colour, or one derived from the primary.
Rgba resolve_primary_color(const std::string& text);
Rgba resolve_secondary_color(const std::string& text, Rgba primary);

// The flag lists handed to every job: a switched-off platform gets all rows off.
std::vector<bool> ios_job_flags(bool export_ios, const std::vector<bool>& targets);
std::vector<bool> android_job_flags(bool export_android, const std::vector<bool>& targets);

// A finished pool job's outcome: a job that threw ends the run like a failed one, with the text.
ScreenshotJobResult job_outcome(async::JobResult<ScreenshotJobResult> finished);

// The start of either run: its phase, an empty log, the Progress tab, and no previews or saved
// files in the open record (saved only at the end).
void begin_generation(const GenerationStates& states, AppPhase phase);
// One image's files: a "Saved: " line each, its preview (when `dedupe`, only if no URL holds it
// already) and its entries appended to the run's list.
void record_screenshot(const GenerationStates& states, ScreenshotOutput output, bool dedupe,
                       std::vector<OutputEntry>& run_output);
// The end of a successful run: the saved files into the record, the save, the closing line, Done
// and the previews tab.
void finish_generation(const GenerationStates& states, std::vector<OutputEntry> run_output,
                       std::string done_line);

ManualRunInputs manual_run_inputs(const ProjectState& project,
                                  const std::filesystem::path& out_dir);

// The button's handler: checks that every language has images, then spawns the run into the
// screen's tasks. Returns at once.
void start_manual_generation(const GenerationStates& states);

async::Task<void> manual_generation_task(ManualRunInputs inputs, GenerationStates states);

}  // namespace qf
