/*
 * Runs the manual generation from start to finish and reports it through the interface's signals.
 * Starting copies the project's settings into a run input, refuses locales without images and
 * spawns a coroutine, which renders the screenshots one after another on blocking workers. Between
 * jobs it updates the progress log and the project record, and at the end it stores the output
 * list, saves the project and shows the results. begin_generation must come first and
 * finish_generation last, since they clear and then complete the same record. A failed job sets
 * the error phase and skips the finish.
 */
#include "render/manual_run.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstdint>
#include <utility>

#include "model/local_image_url.h"
#include "platform/encoding/encoding.h"

namespace qf {

namespace {

// Returns a copy, so a locale absent from the map simply yields an empty list and the map is not
// changed by the lookup.
template <class Map>
typename Map::mapped_type entry_or_empty(const Map& map, const std::string& key) {
  const auto it = map.find(key);
  return it == map.end() ? typename Map::mapped_type{} : it->second;
}

// Mixes the channel with 30 % white, as 76.5 is 0.3 x 255. The cast drops the fraction: 0 becomes
// 76, 100 becomes 146, and 255 stays 255.
std::uint8_t lighten(std::uint8_t c) {
  const float v = static_cast<float>(c) * 0.7f + 76.5f;
  return static_cast<std::uint8_t>(std::clamp(v, 0.0f, 255.0f));
}

void set_phase(const GenerationStates& states, AppPhase phase) {
  states.app_phase.set(std::move(phase));
}

}  // namespace

void push_progress(const webui::Signal<ActivityLog>& log, std::string line) {
  log.update([&](ActivityLog& lines) { lines.push_back(std::move(line)); });
}

// A failed save does not stop the run; its message goes to save_error. A later success clears that
// message, and the signal is left alone when there is none to clear.
void save_generation(const GenerationStates& states, const ProjectState& record) {
  auto saved = save_project_state(states.project_dir, record);
  if (!saved)
    states.save_error.set(std::move(saved.error()));
  else if (states.save_error.peek())
    states.save_error.set(std::nullopt);
}

// A locale absent from the map and one with an empty list both count as missing. The result keeps
// the order of the locales, which the error message then shows.
std::vector<std::string> missing_image_locales(const std::vector<std::string>& locales,
                                               const SourcesByLocale& sources) {
  std::vector<std::string> missing;
  for (const std::string& code : locales) {
    const auto it = sources.find(code);
    if (it == sources.end() || it->second.empty()) missing.push_back(code);
  }
  return missing;
}

SourcesByLocale collect_sources_by_locale(const std::vector<std::string>& locales,
                                          const ProjectState& project) {
  SourcesByLocale map;
  for (const std::string& code : locales) map[code] = project.sources_for(code);
  return map;
}

TextsByLocale collect_texts_by_locale(const std::vector<std::string>& locales,
                                      const ProjectState& project) {
  TextsByLocale map;
  for (const std::string& code : locales) map[code] = project.texts_for(code);
  return map;
}

std::string missing_images_message(const std::vector<std::string>& missing) {
  return fmt::format("No images for locale(s): {}. Add images in each language tab.",
                     fmt::join(missing, ", "));
}

Rgba resolve_primary_color(const std::string& text) {
  return parse_hex_color(text).value_or(DEFAULT_PRIMARY_COLOR);
}

// Empty and unreadable text both fall back to a lighter primary, so the alternating backgrounds
// still differ for most colours. A primary of 100, 0, 255 gives 146, 76, 255, with alpha carried
// over.
Rgba resolve_secondary_color(const std::string& text, Rgba primary) {
  if (!text.empty()) {
    if (auto parsed = parse_hex_color(text)) return *parsed;
  }
  return {lighten(primary.r), lighten(primary.g), lighten(primary.b), primary.a};
}

// Switching the platform off replaces the flags for this run only; the targets chosen in the
// project stay as they were.
std::vector<bool> ios_job_flags(bool export_ios, const std::vector<bool>& targets) {
  return export_ios ? targets : std::vector<bool>(4, false);
}

std::vector<bool> android_job_flags(bool export_android, const std::vector<bool>& targets) {
  return export_android ? targets : std::vector<bool>(2, false);
}

// Folds two layers of failure into one: the outer error means the job itself did not complete, the
// inner one is the message the renderer returned.
ScreenshotJobResult job_outcome(async::JobResult<ScreenshotJobResult> finished) {
  if (!finished) return std::unexpected(fmt::format("Thread panic: {}", finished.error()));
  return std::move(*finished);
}

void begin_generation(const GenerationStates& states, AppPhase phase) {
  set_phase(states, std::move(phase));
  states.progress_log.set({});
  states.output_tab.set(OutputTab::Progress);
  // Old results are cleared in the record but not saved here, so the project file is not rewritten
  // until finish_generation.
  auto record = states.project.write();
  record->generated_urls.clear();
  record->output_paths.clear();
}

// Labels are logged before the entries are moved into run_output, which would leave them empty.
// With dedupe set, a preview whose path already occurs within a recorded URL is not added again;
// without it, each preview is appended.
void record_screenshot(const GenerationStates& states, ScreenshotOutput output, bool dedupe,
                       std::vector<OutputEntry>& run_output) {
  for (const OutputEntry& entry : output.entries)
    push_progress(states.progress_log, fmt::format("Saved: {}", entry.label));
  if (output.preview) {
    const std::string& p = *output.preview;
    auto record = states.project.write();
    auto& urls = record->generated_urls;
    const bool known = dedupe && std::any_of(urls.begin(), urls.end(), [&](const std::string& u) {
                         return u.find(p) != std::string::npos;
                       });
    if (!known) urls.push_back(std::string(LOCAL_IMAGE_PREFIX) + p);
  }
  std::move(output.entries.begin(), output.entries.end(), std::back_inserter(run_output));
}

void finish_generation(const GenerationStates& states, std::vector<OutputEntry> run_output,
                       std::string done_line) {
  {
    // The output list goes in before the save so that the file includes it. The inner scope drops
    // the write handle before the log, phase and tab signals are set.
    auto record = states.project.write();
    record->output_paths = std::move(run_output);
    save_generation(states, *record);
  }
  push_progress(states.progress_log, std::move(done_line));
  set_phase(states, AppPhase::Done);
  states.output_tab.set(OutputTab::GeneratedImages);
}

// Gathers the settings once, so edits made during a run do not reach it. The locales must be
// filled in first, because both collect calls read them from the result. render_job is not set
// here and keeps its default.
ManualRunInputs manual_run_inputs(const ProjectState& project,
                                  const std::filesystem::path& out_dir) {
  ManualRunInputs in;
  in.primary_color = project.primary_color;
  in.secondary_color = project.secondary_color;
  in.locales = project.locales;
  in.sources = collect_sources_by_locale(in.locales, project);
  in.captions = collect_texts_by_locale(in.locales, project);
  in.ios_targets = project.ios_targets;
  in.android_targets = project.android_targets;
  in.export_ios = project.export_ios;
  in.export_android = project.export_android;
  in.base = path_display(out_dir);
  return in;
}

void start_manual_generation(const GenerationStates& states) {
  ManualRunInputs inputs = manual_run_inputs(states.project.peek(), states.out_dir);
  // Checked before the task starts, so this error leaves the log and the results of an earlier run
  // in place.
  const auto missing = missing_image_locales(inputs.locales, inputs.sources);
  if (!missing.empty()) {
    set_phase(states, AppPhase::error(missing_images_message(missing)));
    return;
  }
  states.tasks->spawn(manual_generation_task(std::move(inputs), states));
}

// Both parameters are taken by value because the coroutine outlives the call that spawned it and
// needs its own copies after each suspension.
async::Task<void> manual_generation_task(ManualRunInputs in, GenerationStates states) {
  begin_generation(states, AppPhase::GeneratingManual);
  const Rgba primary = resolve_primary_color(in.primary_color);
  const Rgba secondary = resolve_secondary_color(in.secondary_color, primary);
  const std::vector<bool> ios_flags = ios_job_flags(in.export_ios, in.ios_targets);
  const std::vector<bool> android_flags = android_job_flags(in.export_android, in.android_targets);
  std::vector<OutputEntry> run_output;

  for (const std::string& code : in.locales) {
    const auto sources = entry_or_empty(in.sources, code);
    const auto captions = entry_or_empty(in.captions, code);
    const auto n = static_cast<std::uint32_t>(sources.size());
    push_progress(states.progress_log,
                  fmt::format("─── Generating locale: {} ({} image(s)) ───", code, n));
    // Numbering restarts for each locale. It is 1-based for file names and messages, hence the i -
    // 1 when indexing.
    for (std::uint32_t i = 1; i <= n; ++i) {
      push_progress(states.progress_log, fmt::format("[{}] Processing image {}/{}…", code, i, n));
      const TextPair caption = i - 1 < captions.size() ? captions[i - 1] : TextPair{};
      // The initialiser is positional and must follow the member order of ManualJobInput. Odd
      // screens get the primary background and even ones the secondary, so each locale opens with
      // the primary.
      ManualJobInput input{sources[i - 1],
                           caption.title,
                           caption.description,
                           code,
                           in.base,
                           ios_flags,
                           android_flags,
                           i,
                           n,
                           i % 2 == 1 ? primary : secondary};
      // The job owns its input and a copy of the render function, so the worker does not depend on
      // the loop's variables.
      auto job = [render = in.render_job, input = std::move(input)] { return render(input); };
      auto finished = co_await async::run_blocking(job);
      ScreenshotJobResult result = job_outcome(std::move(finished));
      // The first failure ends the whole run, remaining locales included. Files already exported
      // stay on disk, but output_paths remains empty because only finish_generation fills it.
      if (!result) {
        set_phase(states, AppPhase::error(std::move(result.error())));
        co_return;
      }
      record_screenshot(states, std::move(*result), false, run_output);
    }
  }
  finish_generation(
      states, std::move(run_output),
      fmt::format("Done! Manual screenshots generated for {} locale(s).", in.locales.size()));
}

}  // namespace qf
