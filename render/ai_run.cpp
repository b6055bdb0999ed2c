/*
 * Drives AI generation from the button to the exported files. start_ai_generation copies the
 * inputs, checks them, stores the theme and spawns ai_generation_task, which walks languages and
 * images in order and awaits ai_screenshot for each one. That coroutine sends the read, the frame
 * request, the download and the compositing to the worker pool one after another, and writes log
 * lines and phases to the shared screen states in between. The first failure becomes the error
 * phase and ends the whole run.
 */
#include "render/ai_run.h"

#include <fmt/format.h>

#include <algorithm>
#include <span>
#include <utility>

#include "model/file_limits.h"
#include "platform/encoding/encoding.h"
#include "platform/files/files.h"
#include "platform/image/image.h"
#include "render/fal_client.h"

namespace qf {

namespace {

namespace fs = std::filesystem;
using Failure = std::unexpected<std::string>;

std::string message_panic(const std::string& what) {
  return fmt::format("Thread panic: {}", what);
}

// A pool job that returns its own expected: a job that threw is a thread panic, its own failure
// goes through `wrap`.
template <class T, class Wrap>
std::expected<T, std::string> settle(async::JobResult<std::expected<T, std::string>> done,
                                     Wrap wrap) {
  // The outer layer has to be tested first, because the job's own result exists only when the job
  // did not throw. A panic message bypasses wrap and so carries no language or image number.
  if (!done) return Failure(message_panic(done.error()));
  if (!*done) return Failure(wrap(done->error()));
  return std::move(**done);
}

// The span borrows the string's memory, so text must outlive it.
std::span<const std::uint8_t> bytes_of(const std::string& text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

std::expected<Image, std::string> read_screenshot(const fs::path& path, const std::string& code,
                                                  std::uint32_t i) {
  auto bytes = read_file(path, MAX_IMAGE_FILE_BYTES);
  if (!bytes)
    return Failure(fmt::format("[{}] Failed to read image {}: {}", code, i, bytes.error()));
  auto image = decode_image(bytes_of(*bytes));
  if (!image)
    return Failure(fmt::format("[{}] Failed to decode image {}: {}", code, i, image.error()));
  return image;
}

// What every image of one run shares.
struct AiRun {
  // Both references point at parameters held in ai_generation_task's coroutine frame, which stays
  // alive while it awaits each ai_screenshot.
  const AiRunInputs& in;
  const GenerationStates& states;
  std::vector<bool> ios_flags;
  std::vector<bool> android_flags;

  void log(std::string line) const { push_progress(states.progress_log, std::move(line)); }
};

// One image from the source file to its exported files; the failure is the run's message.
async::Task<ScreenshotJobResult> ai_screenshot(const AiRun& run, const std::string& code,
                                               std::uint32_t i, std::uint32_t n,
                                               const fs::path& path) {
  // read_screenshot already puts the language and image number in its messages, so settle passes
  // them on unchanged.
  const auto keep = [](std::string m) { return m; };
  run.log(fmt::format("[{}] Reading image {}/{}: {}", code, i, n, path_display(path.filename())));
  // Decoding a full-size screenshot takes long enough to stall the interface; it goes to the
  // pool with the read.
  auto read_job = [path, code, i] { return read_screenshot(path, code, i); };
  // Each job captures copies, so the worker thread does not touch the references this coroutine
  // was given. It is a named local because g++ 12 destroys closure temporaries in a co_await
  // expression twice.
  auto read = co_await async::run_blocking(read_job);
  auto shot = settle(std::move(read), keep);
  if (!shot) co_return Failure(std::move(shot.error()));

  const std::string prompt = build_prompt(run.in.theme_prompt, run.in.phone_style, i, n);
  run.log(fmt::format("[{}] Generating frame {}/{} via FLUX…", code, i, n));
  auto request_job = [key = run.in.fal_key, prompt, steps = run.in.inference_steps] {
    return call_fal_text_to_image(key, prompt, AI_FRAME_WIDTH, AI_FRAME_HEIGHT, steps);
  };
  auto requested = co_await async::run_blocking(request_job);
  auto url = settle(std::move(requested), [&](const std::string& m) {
    return fmt::format("[{}] Frame generation failed for screen {}: {}", code, i, m);
  });
  if (!url) co_return Failure(std::move(url.error()));
  run.log(fmt::format("Got frame {}", i));

  run.log(fmt::format("[{}] Downloading frame {}…", code, i));
  auto download_job = [url = *url] { return download_image(url); };
  auto downloaded = co_await async::run_blocking(download_job);
  auto frame = settle(std::move(downloaded), [&](const std::string& m) {
    return fmt::format("[{}] Download failed for frame {}: {}", code, i, m);
  });
  if (!frame) co_return Failure(std::move(frame.error()));

  run.states.app_phase.set(AppPhase::ProcessingFrame);
  run.log(fmt::format("[{}] Compositing screenshot {}…", code, i));
  // Filled by position, so the order must follow the fields of AiFrameJobInput. The frame bytes
  // and the decoded screenshot are moved, not copied, as nothing below uses them again.
  AiFrameJobInput input{std::move(*frame),
                        code,
                        std::move(*shot),
                        run.in.base,
                        run.ios_flags,
                        run.android_flags,
                        i,
                        n};
  auto composite_job = [composite = run.in.composite_job, input = std::move(input)] {
    return composite(input);
  };
  auto composited = co_await async::run_blocking(composite_job);
  co_return job_outcome(std::move(composited));
}

}  // namespace

// Erasing before inserting moves a repeated theme to the front: {a, b, c} with b becomes {b, a,
// c}. Only a new theme can push the oldest entry out of a full list. The theme must not refer to
// an element of history, since erase and insert shift the elements.
void remember_theme(std::vector<std::string>& history, const std::string& theme) {
  std::erase(history, theme);
  history.insert(history.begin(), theme);
  if (history.size() > THEME_HISTORY_LIMIT) history.resize(THEME_HISTORY_LIMIT);
}

AiRunInputs ai_run_inputs(const ProjectState& project, const fs::path& out_dir,
                          const Settings& settings) {
  AiRunInputs in;
  in.theme_prompt = project.theme_prompt;
  in.locales = project.locales;
  // Reads in.locales, so the languages have to be copied before this call.
  in.sources = collect_sources_by_locale(in.locales, project);
  in.ios_targets = project.ios_targets;
  in.android_targets = project.android_targets;
  in.export_ios = project.export_ios;
  in.export_android = project.export_android;
  in.base = path_display(out_dir);
  in.fal_key = settings.fal_key;
  in.phone_style = settings.phone_style;
  in.inference_steps = settings.inference_steps;
  return in;
}

void start_ai_generation(const GenerationStates& states, const Settings& settings) {
  AiRunInputs inputs = ai_run_inputs(states.project.peek(), states.out_dir, settings);
  // A language without images stops the start here, before the theme is recorded or a task is
  // spawned.
  const auto missing = missing_image_locales(inputs.locales, inputs.sources);
  if (!missing.empty()) {
    states.app_phase.set(AppPhase::error(missing_images_message(missing)));
    return;
  }
  // Trimming serves only the empty check and the history: "  ocean " is remembered as "ocean",
  // while the run still builds its prompts from the text as typed.
  const std::string theme(trim_white_space(inputs.theme_prompt));
  if (theme.empty()) {
    states.app_phase.set(AppPhase::error("Please enter a theme prompt for AI generation."));
    return;
  }
  {
    // The write handle is destroyed at the end of this block, before the task is spawned.
    auto record = states.project.write();
    remember_theme(record->theme_history, theme);
    save_generation(states, *record);
  }
  states.tasks->spawn(ai_generation_task(std::move(inputs), states));
}

async::Task<void> ai_generation_task(AiRunInputs in, GenerationStates states) {
  begin_generation(states, AppPhase::GeneratingAi);
  // Tested after begin_generation, so the error is the last phase set when the key is missing.
  if (in.fal_key.empty()) {
    states.app_phase.set(
        AppPhase::error(fmt::format("No {} API key set. Click the gear icon.", FAL_SERVICE_NAME)));
    co_return;
  }
  const AiRun run{in, states, ios_job_flags(in.export_ios, in.ios_targets),
                  android_job_flags(in.export_android, in.android_targets)};
  std::vector<OutputEntry> run_output;

  for (const std::string& code : in.locales) {
    const auto found = in.sources.find(code);
    // A language with no entry gets an empty list: its header line is logged with 0 images and the
    // inner loop does not run.
    const std::vector<fs::path> sources =
        found == in.sources.end() ? std::vector<fs::path>{} : found->second;
    const auto n = static_cast<std::uint32_t>(sources.size());
    run.log(fmt::format("─── AI generating locale: {} ({} image(s)) ───", code, n));
    // Counts from 1 because messages and prompts use the number as it is; with three sources, i
    // runs 1 to 3 and reads sources[0] to sources[2].
    for (std::uint32_t i = 1; i <= n; ++i) {
      auto result = co_await ai_screenshot(run, code, i, n, sources[i - 1]);
      // One failed image also drops the remaining images and languages, and finish_generation is
      // not reached. Images finished earlier have already gone through record_screenshot.
      if (!result) {
        states.app_phase.set(AppPhase::error(std::move(result.error())));
        co_return;
      }
      record_screenshot(states, std::move(*result), true, run_output);
      // ai_screenshot left the phase at ProcessingFrame; this puts it back before the next image
      // is requested.
      states.app_phase.set(AppPhase::GeneratingAi);
    }
  }
  finish_generation(
      states, std::move(run_output),
      fmt::format("Done! AI screenshots generated for {} locale(s).", in.locales.size()));
}

}  // namespace qf
