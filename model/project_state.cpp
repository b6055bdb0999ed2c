/*
 * Turns a project folder's JSON file into a ProjectState and back, and brings older or incomplete
 * records up to date as they are loaded. One field table drives both directions, so reading and
 * writing agree on the keys. Loading parses the file or falls back to defaults, then runs a chain
 * of small in-place steps that move legacy sources, captions and the bundle id to their current
 * places. The chain depends on its order, because later steps pad what earlier ones have put
 * there. Saving builds the complete text first and replaces the file afterwards.
 */
#include "model/project_state.h"

#include <algorithm>
#include <cstdio>

#include <fmt/format.h>

#include "model/file_limits.h"
#include "model/json_fields.h"
#include "model/tables.h"
#include "platform/encoding/encoding.h"
#include "platform/files/files.h"

namespace qf {
namespace {

namespace fs = std::filesystem;
using namespace json_fields;

constexpr std::string_view EN_US = "en-US";

// A member of ProjectState is neither read nor written until it has a row here, and the array's
// count must grow with the rows. The read-only row lets an old file still deliver its bundle_id to
// migrate_bundle_id.
constexpr std::array<Field<ProjectState>, 24> PROJECT_FIELDS{{
    field<&ProjectState::source_paths>("source_paths"),
    field<&ProjectState::locale_sources>("locale_sources"),
    field<&ProjectState::manual_texts>("manual_texts"),
    field<&ProjectState::locale_texts>("locale_texts"),
    field<&ProjectState::primary_color>("primary_color"),
    field<&ProjectState::secondary_color>("secondary_color"),
    field<&ProjectState::theme_prompt>("theme_prompt"),
    field<&ProjectState::theme_history>("theme_history"),
    field<&ProjectState::locale>("locale"),
    field<&ProjectState::locales>("locales"),
    field<&ProjectState::generated_urls>("generated_urls"),
    field<&ProjectState::output_paths>("output_paths"),
    field<&ProjectState::logo_path>("logo_path"),
    field<&ProjectState::app_name>("app_name"),
    field<&ProjectState::project_slug>("project_slug"),
    read_only_field<&ProjectState::bundle_id>("bundle_id"),
    field<&ProjectState::ios_bundle_id>("ios_bundle_id"),
    field<&ProjectState::android_bundle_id>("android_bundle_id"),
    field<&ProjectState::platform_type>("platform_type"),
    field<&ProjectState::export_ios>("export_ios"),
    field<&ProjectState::export_android>("export_android"),
    field<&ProjectState::ios_targets>("ios_targets"),
    field<&ProjectState::android_targets>("android_targets"),
    field<&ProjectState::desktop_targets>("desktop_targets"),
}};

// The file's record, or the defaults. A file that is there but unusable is remembered, so that the
// first save moves it aside instead of destroying it; a usable one (perhaps repaired since) is not.
ProjectState read_project_file(const fs::path& file) {
  if (const auto text = read_file(file, MAX_RECORD_FILE_BYTES)) {
    if (auto record = parse_project_state(*text)) {
      forget_unreadable(file);
      return std::move(*record);
    }
  }
  std::error_code ec;
  // symlink_status does not follow links, so a dangling link also counts as a file that is there.
  if (fs::exists(fs::symlink_status(file, ec))) remember_unreadable(file);
  return ProjectState::with_defaults();
}

// Missing flags become true and surplus ones are cut off: for a table of four rows, {false, true}
// becomes {false, true, true, true}.
void fit_length(std::vector<bool>& flags, std::size_t length) {
  flags.resize(length, true);
}

void fit_target_lists(ProjectState& s) {
  fit_length(s.ios_targets, IOS_TARGETS.size());
  fit_length(s.android_targets, ANDROID_TARGETS.size());
  fit_length(s.desktop_targets, DESKTOP_TARGETS.size());
}

// An en-US already in the list keeps its position: {fr-FR, en-US} stays as it is, while {fr-FR}
// becomes {en-US, fr-FR}.
void ensure_en_us(ProjectState& s) {
  if (s.locales.empty())
    s.locales = default_locales();
  else if (std::ranges::find(s.locales, EN_US) == s.locales.end())
    s.locales.insert(s.locales.begin(), std::string(EN_US));
}

// Components as the user would see them: doubled and trailing separators and inner "." parts do
// not make a path different.
std::vector<std::string> components(const fs::path& p) {
  std::vector<std::string> out;
  for (const auto& part : p) {
    const std::string& s = part.native();
    // "/a//b/" and "/a/./b" both give "/", "a", "b". A leading "." is kept, so "./a" differs from
    // "a", and ".." is not resolved.
    if (s.empty() || (s == "." && !out.empty())) continue;
    out.push_back(s);
  }
  return out;
}

void move_legacy_sources(ProjectState& s) {
  auto& en = s.locale_sources[std::string(EN_US)];
  std::vector<std::vector<std::string>> known;
  for (const auto& p : en) known.push_back(components(p));
  for (auto& p : s.source_paths) {
    auto parts = components(p);
    if (std::ranges::find(known, parts) != known.end()) continue;
    // Remembering the path just accepted also drops a second copy of it within source_paths
    // itself.
    known.push_back(std::move(parts));
    en.push_back(std::move(p));
  }
  s.source_paths.clear();
}

// Captions already stored for en-US win over the legacy ones. This has to run before
// fill_language_entries, whose padding can make the en-US list non-empty and so block the copy.
void copy_legacy_captions(ProjectState& s) {
  if (s.manual_texts.empty()) return;
  auto& en = s.locale_texts[std::string(EN_US)];  // an empty entry is replaced anyway
  if (en.empty()) en = s.manual_texts;
}

void fill_language_entries(ProjectState& s) {
  for (const auto& code : s.locales) {
    const auto sources = s.locale_sources.find(code);
    // Called even for a count of 0, so that a language without sources still gets a caption list.
    // With three sources and one caption, two empty pairs are added.
    s.ensure_texts_len(code, sources == s.locale_sources.end() ? 0 : sources->second.size());
    s.locale_sources.try_emplace(code);
  }
}

// Fills just the platform ids that are still empty, so an id set for one platform survives while
// the other takes the legacy value.
void migrate_bundle_id(ProjectState& s) {
  if (s.bundle_id.empty()) return;
  if (s.ios_bundle_id.empty()) s.ios_bundle_id = s.bundle_id;
  if (s.android_bundle_id.empty()) s.android_bundle_id = s.bundle_id;
}

}  // namespace

std::string default_locale() {
  return std::string(EN_US);
}
std::vector<std::string> default_locales() {
  return {std::string(EN_US)};
}
std::vector<bool> default_ios_targets() {
  return std::vector<bool>(IOS_TARGETS.size(), true);
}
std::vector<bool> default_android_targets() {
  return std::vector<bool>(ANDROID_TARGETS.size(), true);
}
std::vector<bool> default_desktop_targets() {
  return std::vector<bool>(DESKTOP_TARGETS.size(), true);
}

ProjectState ProjectState::with_defaults() {
  ProjectState s;
  s.primary_color = "#3B82F6";
  s.secondary_color = "#FFFFFF";
  return s;
}

// Uses find rather than operator[], so asking for an unknown language gives an empty list and adds
// no entry to the map.
std::vector<fs::path> ProjectState::sources_for(const std::string& code) const {
  const auto it = locale_sources.find(code);
  return it == locale_sources.end() ? std::vector<fs::path>{} : it->second;
}

std::vector<TextPair> ProjectState::texts_for(const std::string& code) const {
  const auto it = locale_texts.find(code);
  return it == locale_texts.end() ? std::vector<TextPair>{} : it->second;
}

// Grows the list but never shortens it, so captions beyond n are kept.
void ProjectState::ensure_texts_len(const std::string& code, std::size_t n) {
  auto& texts = locale_texts[code];
  if (texts.size() < n) texts.resize(n);
}

std::expected<std::string, std::string> serialize_project_state(const ProjectState& state) {
  return write_record(state, PROJECT_FIELDS);
}

std::expected<ProjectState, std::string> parse_project_state(std::string_view text) {
  return read_record(text, PROJECT_FIELDS, ProjectState{});
}

std::expected<void, std::string> save_project_state(const fs::path& project_dir,
                                                    const ProjectState& state) {
  std::string failure;
  // A record that cannot be serialized stops here, before the existing file is touched.
  if (const auto text = serialize_project_state(state); !text) {
    failure = fmt::format("⚠️  Failed to serialize project state: {}", text.error());
  } else {
    const fs::path file = project_dir / PROJECT_FILE_NAME;
    if (auto written = replace_file(file, *text); !written)
      failure = fmt::format("⚠️  Failed to save project state to {}: {}", quoted_path(file),
                            written.error());
  }
  if (failure.empty()) return {};
  fmt::print(stderr, "[QuiltFrame] {}\n", failure);
  return std::unexpected(std::move(failure));
}

ProjectState load_project_state(const fs::path& project_dir) {
  ProjectState s = read_project_file(project_dir / PROJECT_FILE_NAME);
  fit_target_lists(s);
  // Counted now because move_legacy_sources empties the list, and the decision to save below still
  // needs to know.
  const std::size_t legacy_sources = s.source_paths.size();
  ensure_en_us(s);
  if (legacy_sources > 0) move_legacy_sources(s);
  copy_legacy_captions(s);
  fill_language_entries(s);
  s.locale = s.locales.front();
  migrate_bundle_id(s);
  // Writes the moved sources back so that the next load finds source_paths empty and skips this
  // step. The bundle id must be migrated by now, since the written text no longer carries it. If
  // the save fails, the caller still gets the normalised record.
  if (legacy_sources > 0) save_project_state(project_dir, s);
  return s;
}

}  // namespace qf
