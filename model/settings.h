#pragma once
// The user's global settings, kept in <config>/quiltframe/settings.json.

#include <cstdint>
#include <filesystem>
#include <string>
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

// The settings file path; creates its folder.
std::filesystem::path global_config_path();
// Never fails: no usable file gives the defaults (with FAL_KEY as the key).
Settings load_settings();
// Writes the whole record owner-only; failures are ignored.
void save_settings(const Settings& settings);

}  // namespace qf
