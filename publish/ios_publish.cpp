/*
 * Publishes iOS screenshots to App Store Connect as a background coroutine. start_ios_publish
 * resets the visible state and spawns app_store_publish_task, which runs the steps in order:
 * credentials, token, app, version, localisations, names, then the files per locale and display
 * type. Each step needs the result of the one before, and file and network work goes through
 * off_thread. A step either fails the run, with its text passed up to the phase, or is only logged
 * as a warning. The remaining functions choose the files and read the credentials, and touch no
 * run state.
 */
#include "publish/ios_publish.h"

#include <fmt/format.h>

#include <algorithm>
#include <system_error>

#include "model/file_limits.h"
#include "model/tables.h"
#include "platform/encoding/encoding.h"
#include "platform/files/files.h"
#include "publish/asc_client.h"
#include "publish/asc_token.h"

namespace qf {
namespace {

namespace fs = std::filesystem;
using publish_detail::off_thread;

using Failure = std::unexpected<std::string>;

// Everything a run needs after it has authenticated.
struct AscRun {
  // References, not copies: they point at the parameters of app_store_publish_task, which live in
  // its coroutine frame for as long as the run does.
  const IosPublishInputs& in;
  const IosPublishStates& states;
  // Empty until run_steps has minted the token, so no service call may come before that.
  std::string token;

  void log(std::string line) const { push_ios_publish_log(states, std::move(line)); }
};

// Offers load_env both the project's own .env and the one in its fastlane folder.
std::expected<EnvMap, std::string> load_project_env(const fs::path& project_dir) {
  return load_env({project_dir / ".env", project_dir / "fastlane" / ".env"});
}

std::string display_name(const fs::path& file) {
  return path_display(file.filename());
}

// Size limit, read failure and wrong encoding all end in one message that names the path. The
// UTF-8 test turns a good read into a failure so that the next line handles both.
std::expected<std::string, std::string> read_key_text(const std::string& key_path) {
  auto text = read_file(key_path, MAX_KEY_FILE_BYTES);
  if (text && !is_valid_utf8(*text)) text = Failure("stream did not contain valid UTF-8");
  if (!text) return Failure(fmt::format("Cannot read .p8 key at {}: {}", key_path, text.error()));
  return text;
}

// Exported files first; when none of this type is left, the language's export folder.
std::vector<fs::path> files_for(const AscRun& run, std::string_view label,
                                const std::string& locale) {
  // The exported list wins as soon as it has one existing file; the two sources are never mixed.
  auto files = screenshot_files_for(run.in.output_paths, label, locale);
  if (!files.empty()) return files;
  std::error_code ec;
  fs::directory_iterator listing(run.in.project_dir / "fastlane" / "screenshots" / "ios" / locale,
                                 ec);
  // A folder that is missing or cannot be opened is not an error; files is still empty here and
  // the caller skips the type.
  if (ec) return files;
  files = collect_prefixed_pngs(std::move(listing), label);
  // Directory order is unspecified, so sorting gives the uploads the same order on every run. The
  // comparison is by character: "a10.png" comes before "a2.png".
  std::sort(files.begin(), files.end());
  return files;
}

// Replaces the screenshots of one display type in one locale: choose files, find or create the
// set, clear it, upload. Any upload that fails ends the run, and files already sent stay on the
// service.
async::Task<std::expected<void, std::string>> publish_display_type(const AscRun& run,
                                                                   const std::string& locale,
                                                                   const std::string& loc_id,
                                                                   const AscDisplayType& type) {
  const std::string label(type.label);
  const std::string display_type(type.screenshotDisplayType);
  const auto files = files_for(run, label, locale);
  // Tested before the service is touched. Without files the set is not cleared, so screenshots
  // already online stay, and the skip counts as success so that the other types still run.
  if (files.empty()) {
    run.log(fmt::format("   ⏭  No files for {} [{}] — skipping", label, locale));
    co_return std::expected<void, std::string>{};
  }
  run.log(fmt::format("   📱 {} — {} screenshot(s)", label, files.size()));

  auto set = co_await off_thread(asc_get_or_create_screenshot_set, run.token, loc_id, display_type);
  if (!set)
    co_return Failure(fmt::format("[{}] {}: screenshot set error: {}", locale, label, set.error()));
  const std::string set_id = *set;
  // Clearing comes before the first upload, as it would otherwise delete the new files too. If it
  // fails, the run only logs a warning and adds the new files to what is there.
  auto cleared = co_await off_thread(asc_delete_all_screenshots_in_set, run.token, set_id);
  if (!cleared)
    run.log(fmt::format("   ⚠️  Could not clear existing screenshots: {}", cleared.error()));

  for (const fs::path& file : files) {
    const std::string name = display_name(file);
    run.log(fmt::format("   ⬆  {}…", name));
    // One file at a time, each awaited before the next begins, so the screenshots are reserved in
    // the sorted or exported order.
    auto uploaded = co_await off_thread(asc_upload_screenshot, run.token, set_id, file);
    if (!uploaded) {
      co_return Failure(fmt::format("[{}] {} {}: {}", locale, label, name, uploaded.error()));
    }
    run.log(fmt::format("   ✅ {}", name));
  }
  co_return std::expected<void, std::string>{};
}

// Walks every locale and, within it, every display type. A locale the version lacks is logged and
// skipped, but an error from a display type stops both loops and is handed up unchanged.
async::Task<std::expected<void, std::string>> publish_locales(const AscRun& run,
                                                              const AscLocalizationMap& map) {
  // Copied so that the default can be filled in without changing the inputs: a project that lists
  // no locales publishes "en-US" alone.
  auto locales = run.in.locales;
  if (locales.empty()) locales = {"en-US"};
  for (const std::string& locale : locales) {
    const auto found = map.find(locale);
    if (found == map.end()) {
      run.log(
          fmt::format("⚠️  No localization found for {} — skipping (create it in App Store "
                      "Connect first)",
                      locale));
      continue;
    }
    run.log(fmt::format("─── Locale: {} (loc_id: {}) ───", locale, found->second));
    for (const AscDisplayType& type : ASC_DISPLAY_TYPES) {
      auto done = co_await publish_display_type(run, locale, found->second, type);
      if (!done) co_return done;
    }
  }
  co_return std::expected<void, std::string>{};
}

// Covers every localisation in the map, not just the locales the project lists. A name that cannot
// be set is logged and does not stop the screenshots.
async::Task<void> set_app_names(const AscRun& run, const AscLocalizationMap& map) {
  run.log(
      fmt::format("✏️  Setting app name to \"{}\" on all localizations…", run.in.app_name));
  for (const auto& [locale, id] : map) {
    auto named = co_await off_thread(asc_set_localization_name, run.token, id, run.in.app_name);
    if (!named)
      run.log(fmt::format("   ⚠️  Could not set name for {}: {}", locale, named.error()));
  }
}

// The separator goes in front of each entry but the first, so "de" and "fr" give "de, fr" and an
// empty map gives an empty string.
std::string joined_locales(const AscLocalizationMap& map) {
  std::string out;
  for (const auto& [locale, id] : map) out += (out.empty() ? "" : ", ") + locale;
  return out;
}

// From the API key to the localisation map; the run's failures up to that point.
async::Task<std::expected<void, std::string>> run_steps(AscRun& run) {
  const IosPublishInputs& in = run.in;
  // Settings and key are read before anything is sent, so a missing entry or an unreadable key
  // ends the run without a network call.
  auto env = co_await off_thread(load_project_env, in.project_dir);
  if (!env) co_return Failure(env.error());
  auto credentials = asc_credentials(*env);
  if (!credentials) co_return Failure(credentials.error());
  auto key_text = co_await off_thread(read_key_text, credentials->key_path);
  if (!key_text) co_return Failure(key_text.error());

  run.log("🔑 Authenticating with App Store Connect…");
  // Minting needs only the clock and the key, no request, so it is called directly. The service
  // first sees the token in the app lookup, which is where a refused key would show.
  auto token = asc_mint_jwt(credentials->key_id, credentials->issuer_id, *key_text);
  if (!token) co_return Failure(fmt::format("JWT error: {}", token.error()));
  // Stored in the run because the steps below and the functions they call all read it from there.
  // The one token serves the whole run and is not renewed.
  run.token = *token;
  run.log("✅ Authenticated");

  // The call arguments are copied into each job; nothing here is shared with the pool.
  run.log(fmt::format("🔍 Looking up app: {}", in.bundle_id));
  auto app = co_await off_thread(asc_find_app, run.token, in.bundle_id);
  if (!app) co_return Failure(fmt::format("App lookup failed: {}", app.error()));
  run.log(fmt::format("   App ID: {}", *app));

  run.log("🔍 Finding (or creating) app version…");
  auto version_id = co_await off_thread(asc_find_or_create_version, run.token, *app, in.version);
  if (!version_id) co_return Failure(fmt::format("Version lookup failed: {}", version_id.error()));
  run.log(fmt::format("   Version ID: {}", *version_id));

  run.log("🌐 Fetching localizations…");
  auto map = co_await off_thread(asc_list_localizations, run.token, *version_id);
  if (!map) co_return Failure(fmt::format("Localization fetch failed: {}", map.error()));
  run.log(fmt::format("   Found localizations: {}", joined_locales(*map)));

  // An empty app name means the names online are left alone.
  if (!in.app_name.empty()) co_await set_app_names(run, *map);
  co_return co_await publish_locales(run, *map);
}

}  // namespace

// Copies what the run needs, so later edits to the project or settings do not reach a publish
// already under way. An empty short version becomes "1.0".
IosPublishInputs ios_publish_inputs(const fs::path& project_dir, const ProjectState& project,
                                    const Settings& settings) {
  return IosPublishInputs{
      project_dir,
      project.ios_bundle_id,
      project.locales,
      project.output_paths,
      project.app_name,
      settings.ios_short_version.empty() ? std::string("1.0") : settings.ios_short_version,
  };
}

// The state is reset before the task is spawned, so that the log and phase of an earlier run
// cannot overwrite or mix with what the new one writes. states is moved into the task last, after
// its final use here.
void start_ios_publish(const fs::path& project_dir, const ProjectState& project,
                       const Settings& settings, IosPublishStates states, async::Scope& scope) {
  states.phase.set(PublishPhase::Running);
  states.log.set({});
  states.output_tab.set(OutputTab::Publish);
  scope.spawn(app_store_publish_task(ios_publish_inputs(project_dir, project, settings),
                                     std::move(states)));
}

// Takes its parameters by value because the coroutine goes on after start_ios_publish has
// returned. It alone sets the final phase: the error text of the failed step, or Success.
async::Task<void> app_store_publish_task(IosPublishInputs inputs, IosPublishStates states) {
  AscRun run{inputs, states, {}};
  auto done = co_await run_steps(run);
  if (!done) {
    states.phase.set(PublishPhase::error(done.error()));
    co_return;
  }
  run.log("🎉 iOS screenshots uploaded to App Store Connect successfully!");
  states.phase.set(PublishPhase::Success);
}

void push_ios_publish_log(const IosPublishStates& states, std::string line) {
  states.log.update([&](ActivityLog& log) { log.push_back(std::move(line)); });
}

// Keeps the outputs whose label contains both the display label and the bracketed locale and whose
// file still exists, in export order. For "en" it looks for "[en]", which "[en-US]" does not
// contain.
std::vector<fs::path> screenshot_files_for(const std::vector<OutputEntry>& outputs,
                                           std::string_view display_label,
                                           std::string_view locale) {
  // The export writes the locale in brackets; a bare code would also match a longer one ("en"
  // inside "en-US").
  const std::string bracketed = fmt::format("[{}]", locale);
  std::vector<fs::path> files;
  for (const auto& entry : outputs) {
    // With an error code, exists does not throw; a path that cannot be checked counts as missing.
    std::error_code ec;
    if (entry.label.find(display_label) != std::string::npos &&
        entry.label.find(bracketed) != std::string::npos && fs::exists(entry.path, ec)) {
      files.push_back(entry.path);
    }
  }
  return files;
}

// Hands each match to the callback in directory order. The name must begin with the label and end
// in ".png" in lower case; names that are not UTF-8 are passed over.
void find_prefixed_pngs(fs::directory_iterator listing, std::string_view display_label,
                        const std::function<void(fs::path)>& found) {
  std::error_code ec;
  // increment reports a failure through ec where ++ would throw. An error midway ends the walk
  // quietly, and the files found so far stand.
  for (auto it = std::move(listing); !ec && it != fs::directory_iterator(); it.increment(ec)) {
    const std::string name = it->path().filename().native();
    if (is_valid_utf8(name) && name.starts_with(display_label) && name.ends_with(".png")) {
      found(it->path());
    }
  }
}

std::vector<fs::path> collect_prefixed_pngs(fs::directory_iterator listing,
                                            std::string_view display_label) {
  std::vector<fs::path> files;
  find_prefixed_pngs(std::move(listing), display_label,
                     [&](fs::path file) { files.push_back(std::move(file)); });
  return files;
}

// Pairs each variable name with the field it fills. The first one missing, in table order, ends
// the search and is the only one named in the error.
std::expected<AscCredentials, std::string> asc_credentials(const EnvMap& env) {
  AscCredentials out;
  const std::pair<const char*, std::string*> keys[] = {
      {"APP_STORE_CONNECT_API_KEY_KEY_ID", &out.key_id},
      {"APP_STORE_CONNECT_API_KEY_ISSUER_ID", &out.issuer_id},
      {"APP_STORE_CONNECT_API_KEY_KEY_FILEPATH", &out.key_path},
  };
  for (const auto& [key, field] : keys) {
    auto value = env_value(env, key);
    if (!value) return Failure(fmt::format("Missing {} in .env", key));
    *field = std::move(*value);
  }
  return out;
}

}  // namespace qf
