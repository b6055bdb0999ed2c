#pragma once
// A new Dioxus app project: Cargo.toml, Dioxus.toml, src/main.rs, .gitignore and, for iOS, the
// signing entitlements and the build number the IPA script counts up.

#include <expected>
#include <filesystem>
#include <string>

#include "model/platform_type.h"

namespace qf {

// Creates the folder (and its parents) and writes the files; the project record is the caller's.
// A folder that already holds anything is refused before anything is written ("{folder} already
// exists and is not empty — …"); an empty one is used. The first failure among the folders and
// the three main files ends it with its message; files written before it stay.
std::expected<void, std::string> scaffold_new_project(const std::filesystem::path& project_dir,
                                                      const std::string& app_name,
                                                      const std::string& slug,
                                                      const std::string& bundle_id,
                                                      PlatformType platform);

// "Cannot write src/main.rs: {}" with the system's error text.
std::string main_rs_write_error(const std::string& system_error);

// The texts of the generated files, each value escaped for its language.
std::string cargo_toml_text(const std::string& slug, PlatformType platform);
std::string dioxus_toml_text(const std::string& app_name, const std::string& slug,
                             const std::string& bundle_id, PlatformType platform);
std::string main_rs_text(const std::string& app_name);
std::string gitignore_text();
std::string entitlements_text(const std::string& bundle_id);
std::string build_number_text();

}  // namespace qf
