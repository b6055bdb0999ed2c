#pragma once
// The user's global settings, kept in <config>/quiltframe/settings.json.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace qf {

std::string default_phone_style();        // "modern smartphone"
std::string default_ios_short_version();  // "1.0"

struct Settings {
  std::string fal_key;  // secret: never logged or shown
  std::string phone_style = default_phone_style();
  std::uint32_t inference_steps = 28;
  std::vector<std::filesystem::path> recent_projects;
  std::string apple_identity;
  std::string provisioning_profile;
  std::string ios_short_version = default_ios_short_version();

  bool operator==(const Settings&) const = default;
};

// The file's text: the 7 members in field order. Fails when a recent project path is not UTF-8.
std::expected<std::string, std::string> serialize_settings(const Settings& settings);
// A record from the file's text; "fal_key" and "inference_steps" must be present.
std::expected<Settings, std::string> parse_settings(std::string_view text);

// The settings file path; creates its folder.
std::filesystem::path global_config_path();
// Never fails: no usable file gives the defaults (with FAL_KEY as the key).
Settings load_settings();
// Writes the whole record owner-only; failures are ignored.
void save_settings(const Settings& settings);

}  // namespace qf
