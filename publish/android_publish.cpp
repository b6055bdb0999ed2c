/*
 * Replaces a project's Google Play phone screenshots and feature graphics, one language after
 * another, inside a single edit that is committed at the end. The publish task runs its steps
 * strictly in order: authenticate, create the edit, pick the files, upload per language, commit.
 * Each step fills or reads the shared PlayRun and returns an Outcome, and the first failed step
 * puts its message in the phase and ends the task. Blocking work goes through off_thread, while
 * log lines and phase changes are made by the task itself. The path and label checks in the second
 * half decide which exported file belongs to which language and image type.
 */
#include "publish/android_publish.h"

#include <fmt/format.h>

#include <algorithm>
#include <system_error>

#include "model/env.h"
#include "platform/encoding/encoding.h"
#include "publish/google_play_client.h"
#include "publish/google_token.h"
#include "render/export.h"

namespace qf {
namespace {

namespace fs = std::filesystem;
using publish_detail::off_thread;
using Failure = std::unexpected<std::string>;
using Outcome = std::expected<void, std::string>;

// Both phrases are searched for inside an entry's label, case-sensitively, so text may stand
// before or after them. An entry whose label holds neither is left out of the run.
constexpr std::string_view PHONE_LABEL = "Android Phone";
constexpr std::string_view FEATURE_LABEL = "Android Feature";

// One image type of one listing with the files that are to replace its images. An empty list means
// the listing's images of that type stay untouched.
struct UploadJob {
  const char* image_type;
  std::vector<fs::path> files;
};

// What the run carries from step to step once it has its edit.
struct PlayRun {
  // A reference, so the states must outlive the run. They do, because both live in the frame of
  // google_play_publish_task.
  const AndroidPublishStates& states;
  fs::path project_dir;
  // The token and package stay empty until authenticate fills them, and the edit id until
  // create_edit does, so later steps depend on that order.
  std::string token;
  std::string package;
  std::string edit_id;

  void log(std::string line) const { push_android_publish_log(states, std::move(line)); }
  // Sets the phase but stops nothing: the caller still has to leave the task.
  void fail(std::string message) const {
    states.phase.set(AndroidPublishPhase::error(std::move(message)));
  }
  // True when the step failed, after putting its message in the phase.
  bool failed(const Outcome& outcome) const {
    if (!outcome) fail(outcome.error());
    return !outcome;
  }
};

// Label and folder must both fit. A file labelled "Android Phone" in the "de" export folder is no
// output of "fr", and a feature graphic in that folder is no phone output.
bool is_output_of(std::string_view kind, const fs::path& project_dir, std::string_view locale,
                  const OutputEntry& entry) {
  return entry.label.find(kind) != std::string::npos &&
         is_android_file_of(project_dir, locale, entry.path);
}

std::vector<fs::path> outputs_of(std::string_view kind, const fs::path& project_dir,
                                 std::string_view locale,
                                 const std::vector<OutputEntry>& android_files) {
  std::vector<fs::path> files;
  for (const auto& entry : android_files) {
    if (is_output_of(kind, project_dir, locale, entry)) files.push_back(entry.path);
  }
  return files;
}

// A locale that could not name a folder of its own (the export refuses those) owns no file.
bool names_a_folder(std::string_view locale) {
  // The explicit length of 2 keeps the NUL character in the search set; without it the literal
  // would end at the slash. "de-DE" passes, while "", "..", and "a/b" do not.
  return !locale.empty() && locale != "." && locale != ".." &&
         locale.find_first_of(std::string_view("/\0", 2)) == std::string_view::npos;
}

// The Android files that some language of the run owns, in the order of the list.
std::vector<OutputEntry> files_of_languages(const fs::path& project_dir,
                                            const std::vector<std::string>& languages,
                                            const std::vector<OutputEntry>& android_files) {
  // Looping over files rather than languages keeps the list's order and adds an entry once, even
  // if a language is listed twice.
  std::vector<OutputEntry> files;
  for (const auto& entry : android_files) {
    const bool owned = std::any_of(languages.begin(), languages.end(), [&](const auto& locale) {
      return is_android_file_of(project_dir, locale, entry.path);
    });
    if (owned) files.push_back(entry);
  }
  return files;
}

// Reads from disk, so authenticate runs it through off_thread. A failure here ends the run before
// anything is sent to Google.
std::expected<EnvMap, std::string> load_project_env(const fs::path& project_dir) {
  return load_env({project_dir / ".env", project_dir / "fastlane" / ".env"});
}

// Drops the result of the deletion: callers already have an error to report, and a failed cleanup
// must not replace it.
Outcome abandon_edit(const std::string& token, const std::string& package,
                     const std::string& edit_id) {
  google_play_delete_edit(token, package, edit_id);
  return {};
}

std::string file_name(const fs::path& file) {
  return path_display(file.filename());
}

// Never returns an empty list: without a list of locales, the project's single locale is used, so
// the run has at least one language to go through.
std::vector<std::string> run_languages(const ProjectState& project) {
  if (!project.locales.empty()) return project.locales;
  return {project.locale};
}

// A listing gets only its own language's files; one without any keeps what it has.
std::vector<UploadJob> upload_jobs(const fs::path& project_dir, const std::string& locale,
                                   const std::vector<OutputEntry>& android_files) {
  // The order matters: upload_locale reads entry 0 as the phone job and entry 1 as the feature
  // job.
  return {{GOOGLE_PLAY_PHONE_SCREENSHOTS,
           collect_android_phone_outputs(project_dir, locale, android_files)},
          {GOOGLE_PLAY_FEATURE_GRAPHIC,
           collect_android_feature_outputs(project_dir, locale, android_files)}};
}

// Handles one language within the open edit. For each image type it first deletes the listing's
// images and then uploads the new files one at a time, in list order.
async::Task<Outcome> upload_locale(const PlayRun& run, const std::string& locale,
                                   const std::vector<OutputEntry>& android_files) {
  run.log(fmt::format("─── Locale: {} ───", locale));
  const std::string token = run.token, package = run.package, edit = run.edit_id;
  const auto jobs = upload_jobs(run.project_dir, locale, android_files);
  if (jobs[0].files.empty() && jobs[1].files.empty()) {
    run.log(fmt::format("   ⏭  No Android files for {} — skipping", locale));
  }
  for (const UploadJob& job : jobs) {
    // Must come before the deletion, or a language with screenshots but no feature graphic would
    // lose the graphic it already has.
    if (job.files.empty()) continue;
    const std::string type = job.image_type;
    // Old images that will not go away do not stop the run.
    (void)co_await off_thread(google_play_delete_images, token, package, edit, locale, type);
    for (const fs::path& file : job.files) {
      const std::string name = file_name(file);
      run.log(fmt::format("⬆  [{}] Uploading {} ({})…", locale, name, type));
      auto uploaded =
          co_await off_thread(google_play_upload_image, token, package, edit, locale, type, file);
      // One failed file gives up the whole edit, including images uploaded for earlier languages,
      // since changes in an edit take effect only when it is committed.
      if (!uploaded) {
        co_await off_thread(abandon_edit, token, package, edit);
        co_return Failure(
            fmt::format("[{}] Upload failed for {}: {}", locale, name, uploaded.error()));
      }
      run.log(fmt::format("   ✅ {}", name));
    }
  }
  co_return Outcome{};
}

// The key file, the package and the token: everything before the edit.
async::Task<Outcome> authenticate(PlayRun& run, const AndroidPublishInputs& in) {
  // Settings are checked from the cheapest to the costliest: environment, package name, key file,
  // and only then the request for a token.
  auto env = co_await off_thread(load_project_env, in.project_dir);
  if (!env) co_return Failure(env.error());
  const auto key_path = env_value(*env, "GOOGLE_PLAY_JSON_KEY");
  if (!key_path) {
    co_return Failure(
        "Missing GOOGLE_PLAY_JSON_KEY env var.\nSet it to the path of your Google service-account "
        "JSON file in fastlane/.env or export it before launching the app.");
  }
  // The environment wins over the project. With ANDROID_PACKAGE_NAME set to com.a.one and a Bundle
  // ID of com.a.two, the run uses com.a.one; an empty Bundle ID counts as not set.
  auto package = env_value(*env, "ANDROID_PACKAGE_NAME");
  if (!package && !in.android_bundle_id.empty()) package = in.android_bundle_id;
  if (!package) {
    co_return Failure(
        "Cannot determine Android package name.\nSet ANDROID_PACKAGE_NAME in fastlane/.env or "
        "fill in Bundle ID in the project settings.");
  }
  run.package = *package;
  run.log(fmt::format("📦 Package: {}", run.package));

  auto key = co_await off_thread(read_service_account_key, fs::path(*key_path));
  if (!key) co_return Failure(key.error());

  run.log("🔑 Authenticating with Google…");
  auto token = co_await off_thread(google_play_access_token, key->client_email, key->private_key);
  if (!token) co_return Failure(fmt::format("Authentication failed: {}", token.error()));
  run.token = *token;
  run.log("✅ Authenticated");
  co_return Outcome{};
}

// Needs the token and package from authenticate. On failure there is no edit id yet, so there is
// nothing to abandon.
async::Task<Outcome> create_edit(PlayRun& run) {
  run.log("📝 Creating edit…");
  const std::string token = run.token, package = run.package;
  auto edit = co_await off_thread(google_play_create_edit, token, package);
  if (!edit) co_return Failure(fmt::format("Failed to create edit: {}", edit.error()));
  run.edit_id = *edit;
  run.log(fmt::format("   Edit ID: {}", run.edit_id));
  co_return Outcome{};
}

// The last request of the run. Until it succeeds, the uploaded images exist only in the edit and
// the public listing is unchanged.
async::Task<Outcome> commit_edit(const PlayRun& run) {
  run.log("💾 Committing edit…");
  const std::string token = run.token, package = run.package, edit = run.edit_id;
  auto committed = co_await off_thread(google_play_commit_edit, token, package, edit);
  if (!committed) co_return Failure(fmt::format("Failed to commit edit: {}", committed.error()));
  co_return Outcome{};
}

}  // namespace

void start_android_publish(const fs::path& project_dir, const ProjectState& project,
                           AndroidPublishStates states, async::Scope& scope) {
  states.phase.set(AndroidPublishPhase::Running);
  states.log.set({});
  states.output_tab.set(OutputTab::Publish);
  // The task outlives this call, so it gets its own copies of the values instead of references to
  // the project.
  AndroidPublishInputs inputs{project_dir, project.android_bundle_id, project.output_paths};
  scope.spawn(google_play_publish_task(std::move(inputs), std::move(states)));
}

// Both parameters are taken by value so that they live in the coroutine's frame across every
// suspension.
async::Task<void> google_play_publish_task(AndroidPublishInputs inputs,
                                           AndroidPublishStates states) {
  PlayRun run{states, inputs.project_dir, {}, {}, {}};
  if (run.failed(co_await authenticate(run, inputs))) co_return;
  if (run.failed(co_await create_edit(run))) co_return;

  // The languages are read here, after the awaits above, so they are those the project has now,
  // whereas the output paths are the ones copied at the start.
  const auto languages = run_languages(states.project.peek());
  const auto android_files = files_of_languages(inputs.project_dir, languages,
                                                collect_android_screenshots(inputs.output_paths));
  // By now an edit is open, so leaving the task has to abandon it as well. The phase is set first,
  // so the message shows without waiting for that request.
  if (android_files.empty()) {
    run.fail("No Android screenshots found. Generate screenshots first.");
    const std::string token = run.token, package = run.package, edit = run.edit_id;
    co_await off_thread(abandon_edit, token, package, edit);
    co_return;
  }
  run.log(fmt::format("🖼  Found {} Android screenshot(s) to upload across {} locale(s)",
                      android_files.size(), languages.size()));
  for (const std::string& locale : languages) {
    if (run.failed(co_await upload_locale(run, locale, android_files))) co_return;
  }
  if (run.failed(co_await commit_edit(run))) co_return;
  run.log("🎉 Android screenshots uploaded to Google Play successfully!");
  states.phase.set(AndroidPublishPhase::Success);
}

void push_android_publish_log(const AndroidPublishStates& states, std::string line) {
  states.log.update([&](ActivityLog& log) { log.push_back(std::move(line)); });
}

// The error_code overload does not throw: a path that cannot be examined counts as missing, and
// its entry is dropped.
bool android_screenshot_filter(const OutputEntry& entry) {
  const bool android = entry.label.find(PHONE_LABEL) != std::string::npos ||
                       entry.label.find(FEATURE_LABEL) != std::string::npos;
  std::error_code ec;
  return android && fs::exists(entry.path, ec);
}

std::vector<OutputEntry> collect_android_screenshots(const std::vector<OutputEntry>& outputs) {
  std::vector<OutputEntry> files;
  for (const auto& entry : outputs) {
    if (android_screenshot_filter(entry)) files.push_back(entry);
  }
  return files;
}

bool is_android_file_of(const fs::path& project_dir, std::string_view locale,
                        const fs::path& file) {
  // Without this check a locale such as ".." would point at a folder outside its own.
  if (!names_a_folder(locale)) return false;
  const fs::path folder = android_export_dir(
      (project_dir / "fastlane" / "screenshots" / "ios").string(), std::string(locale));
  // Absolute and without "." or "..", so that equal folders compare equal component by component.
  std::error_code ec;
  const fs::path want = fs::absolute(folder, ec).lexically_normal();
  // Compares the direct parent, so a file in a subfolder of the locale's folder does not match.
  // The normalising works on the text of the path and does not resolve symbolic links.
  const fs::path have = fs::absolute(file, ec).lexically_normal().parent_path();
  return !ec && have == want;
}

bool is_android_phone_output(const fs::path& project_dir, std::string_view locale,
                             const OutputEntry& entry) {
  return is_output_of(PHONE_LABEL, project_dir, locale, entry);
}

bool is_android_feature_output(const fs::path& project_dir, std::string_view locale,
                               const OutputEntry& entry) {
  return is_output_of(FEATURE_LABEL, project_dir, locale, entry);
}

// Expects a list that was already filtered for existing files; only label and folder are tested
// here.
std::vector<fs::path> collect_android_phone_outputs(const fs::path& project_dir,
                                                    std::string_view locale,
                                                    const std::vector<OutputEntry>& android_files) {
  return outputs_of(PHONE_LABEL, project_dir, locale, android_files);
}

std::vector<fs::path> collect_android_feature_outputs(
    const fs::path& project_dir, std::string_view locale,
    const std::vector<OutputEntry>& android_files) {
  return outputs_of(FEATURE_LABEL, project_dir, locale, android_files);
}

}  // namespace qf
