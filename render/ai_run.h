#pragma once
// The AI generation run: for every source screenshot of every language, a themed device frame
// from the text-to-image service, the screenshot pasted into its grey screen, and the result
// exported to the store sizes. One request, one download and one compositing job at a time.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "model/project_state.h"
#include "model/settings.h"
#include "platform/async/task.h"
#include "platform/encoding/encoding.h"  // trim_white_space, which the run applies to the theme
#include "render/compose.h"
#include "render/fal_client.h"
#include "render/manual_run.h"

namespace qf {

// The size of the frames asked for: the 6.7" portrait canvas.
inline constexpr std::uint32_t AI_FRAME_WIDTH = 1290;
inline constexpr std::uint32_t AI_FRAME_HEIGHT = 2796;
inline constexpr std::size_t THEME_HISTORY_LIMIT = 20;

// The copies the AI run owns; later edits of the project or the settings do not reach it.
struct AiRunInputs {
  std::string theme_prompt;  // as typed
  std::vector<std::string> locales;
  SourcesByLocale sources;
  std::vector<bool> ios_targets;
  std::vector<bool> android_targets;
  bool export_ios = true;
  bool export_android = true;
  std::string base;  // out_dir as text
  std::string fal_key;
  std::string phone_style;
  std::uint32_t inference_steps = 28;
  // The job each downloaded frame goes through; tests put a failing one in.
  std::function<ScreenshotJobResult(const AiFrameJobInput&)> composite_job = composite_ai_frame_job;
};

// The theme to the front of the history, once, and at most THEME_HISTORY_LIMIT entries kept.
void remember_theme(std::vector<std::string>& history, const std::string& theme);

AiRunInputs ai_run_inputs(const ProjectState& project, const std::filesystem::path& out_dir,
                          const Settings& settings);

// The button's handler: checks the languages and the theme, records the theme in the project's
// history (saved at once), then spawns the run into the screen's tasks. Returns at once.
void start_ai_generation(const GenerationStates& states, const Settings& settings);

async::Task<void> ai_generation_task(AiRunInputs inputs, GenerationStates states);

}  // namespace qf
