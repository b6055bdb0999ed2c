#pragma once
// The four build scripts written into a project folder before every build: an App Store IPA, a
// signed Google Play bundle, a release APK and a test-device APK. Every project value is written
// once, as a single-quoted shell assignment, so no value can run as a command.

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "model/env.h"

namespace qf {

inline constexpr const char* IOS_DISTRIBUTION_SCRIPT = "build_ios_distribution.sh";
inline constexpr const char* ANDROID_RELEASE_SCRIPT = "build_android_release.sh";
inline constexpr const char* ANDROID_SCRIPT = "build_android.sh";
inline constexpr const char* APK_SCRIPT = "build_apk.sh";

// Configuration keys (project .env or the process environment) of the two upload keystores.
// The passwords have no default: a release build without one stops with a message naming the key.
inline constexpr const char* RELEASE_KEYSTORE_PATH_KEY = "QUILTFRAME_RELEASE_KEYSTORE_PATH";
inline constexpr const char* RELEASE_KEYSTORE_PASSWORD_KEY = "QUILTFRAME_RELEASE_KEYSTORE_PASSWORD";
inline constexpr const char* LUMENOTE_KEYSTORE_PATH_KEY = "QUILTFRAME_LUMENOTE_KEYSTORE_PATH";
inline constexpr const char* LUMENOTE_KEYSTORE_PASSWORD_KEY =
    "QUILTFRAME_LUMENOTE_KEYSTORE_PASSWORD";

struct KeystoreConfig {
  std::optional<std::string> release_path;  // none: $HOME/code/dioxus/keystores/...
  std::optional<std::string> release_password;
  std::optional<std::string> lumenote_path;  // none: $HOME/code/temp_duvadivuvuz_lumenote/...
  std::optional<std::string> lumenote_password;
};

KeystoreConfig keystore_config(const EnvMap& env);

struct BuildScriptValues {
  std::string app_name;
  std::string project_slug;
  std::string ios_bundle_id;
  std::string android_package;
  std::string signing_identity;
  std::string provisioning_profile;
  std::string ios_version;
  KeystoreConfig keystores;
};

struct BuildScript {
  std::string file_name;
  std::string text;
  unsigned mode;  // 0755, or 0700 for the script that holds a keystore password
};

// The four scripts in the order they are written.
std::vector<BuildScript> render_build_scripts(const BuildScriptValues& values);

// "com.example." and the slug with its first character upper-cased.
std::string old_android_package(const std::string& slug);

// Writes the four scripts, replacing them; returns the names written (a failed write is left out).
// A slug that is not a single folder name would send the scripts' removals outside the project:
// then nothing is written and the error is project_slug_problem's message.
std::expected<std::vector<std::string>, std::string> write_build_scripts(
    const std::filesystem::path& project_dir, const BuildScriptValues& values);

// As write_build_scripts, with the keystores configured in the project's .env (or the process
// environment).
std::expected<std::vector<std::string>, std::string> ensure_build_scripts(
    const std::filesystem::path& project_dir, const std::string& app_name,
    const std::string& project_slug, const std::string& ios_bundle_id,
    const std::string& android_package, const std::string& signing_identity,
    const std::string& provisioning_profile, const std::string& ios_version);

}  // namespace qf
