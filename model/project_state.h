#pragma once
// The persistent record of one app project folder, stored as quiltframe.json in that folder.

#include <expected>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "model/platform_type.h"

namespace qf {

// A caption: [title, description] in the file.
struct TextPair {
  std::string title;
  std::string description;
  bool operator==(const TextPair&) const = default;
};

// One exported file: [label, path] in the file. The label's form is how the publish runs pick
// files.
struct OutputEntry {
  std::string label;
  std::filesystem::path path;
  bool operator==(const OutputEntry&) const = default;
};

inline constexpr const char* PROJECT_FILE_NAME = "quiltframe.json";

std::string default_locale();
std::vector<std::string> default_locales();
std::vector<bool> default_ios_targets();
std::vector<bool> default_android_targets();
std::vector<bool> default_desktop_targets();

// Fields in file order; the JSON key of each is its name. Paths are kept as file-system paths
// (bytes on Linux), so a path that is not UTF-8 survives in memory until a save refuses it.
struct ProjectState {
  std::vector<std::filesystem::path> source_paths;  // legacy, moved into "en-US" on load
  std::map<std::string, std::vector<std::filesystem::path>> locale_sources;
  std::vector<TextPair> manual_texts;  // legacy mirror of the first language's captions
  std::map<std::string, std::vector<TextPair>> locale_texts;
  std::string primary_color;
  std::string secondary_color;
  std::string theme_prompt;
  std::vector<std::string> theme_history;
  std::string locale = default_locale();
  std::vector<std::string> locales = default_locales();
  std::vector<std::string> generated_urls;
  std::vector<OutputEntry> output_paths;
  std::optional<std::filesystem::path> logo_path;
  std::string app_name;
  std::string project_slug;
  std::string bundle_id;  // legacy: read, never written
  std::string ios_bundle_id;
  std::string android_bundle_id;
  PlatformType platform_type;
  bool export_ios = true;
  bool export_android = true;
  std::vector<bool> ios_targets = default_ios_targets();
  std::vector<bool> android_targets = default_android_targets();
  std::vector<bool> desktop_targets = default_desktop_targets();

  bool operator==(const ProjectState&) const = default;

  // A new project's record: the missing-key values, with the two default colours.
  static ProjectState with_defaults();

  std::vector<std::filesystem::path> sources_for(const std::string& locale) const;
  std::vector<TextPair> texts_for(const std::string& locale) const;
  // Creates the language's caption list if absent, then pads it with empty pairs to at least n.
  void ensure_texts_len(const std::string& locale, std::size_t n);
};

// The file's text for a record: 23 members in field order (bundle_id is never written). Fails
// when a path is not UTF-8.
std::expected<std::string, std::string> serialize_project_state(const ProjectState& state);
// A record from the file's text by the strict reading rules, before any normalisation.
std::expected<ProjectState, std::string> parse_project_state(std::string_view text);

// Writes the whole record to <project_dir>/quiltframe.json. A failure goes to standard error and
// comes back as the same message (without the program's prefix), for a screen to show.
std::expected<void, std::string> save_project_state(const std::filesystem::path& project_dir,
                                                    const ProjectState& state);

// Loads and normalises the record of a project folder; a missing or broken file gives the defaults.
ProjectState load_project_state(const std::filesystem::path& project_dir);

}  // namespace qf
