/*
 * Finds, reads and writes the user's settings file, with one field table serving both directions.
 * The path is worked out afresh for each load and save from the environment, falling back to the
 * password database for the home folder. Loading gives either the parsed record or the defaults
 * with a key from the environment; the two are not mixed.
 */
#include "model/settings.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>

#include "model/file_limits.h"
#include "model/json_fields.h"
#include "platform/encoding/encoding.h"
#include "platform/files/files.h"

namespace qf {
namespace {

namespace fs = std::filesystem;
using namespace json_fields;

// A file lacking one of the two required members fails to parse, and load_settings then treats the
// whole file as unusable.
constexpr std::array<Field<Settings>, 7> SETTINGS_FIELDS{{
    field<&Settings::fal_key>("fal_key", /*required=*/true),
    field<&Settings::phone_style>("phone_style"),
    field<&Settings::inference_steps>("inference_steps", /*required=*/true),
    field<&Settings::recent_projects>("recent_projects"),
    field<&Settings::apple_identity>("apple_identity"),
    field<&Settings::provisioning_profile>("provisioning_profile"),
    field<&Settings::ios_short_version>("ios_short_version"),
}};

// The settings file holds the text-to-image key: nobody but its owner may ever read it.
constexpr auto OWNER_ONLY = fs::perms::owner_read | fs::perms::owner_write;

std::optional<fs::path> home_folder() {
  if (const char* home = std::getenv("HOME"); home && *home) return fs::path(home);
  const long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
  // sysconf gives -1 when the system names no limit, and the buffer is then 16384 bytes.
  std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
  passwd entry{};
  passwd* found = nullptr;
  // getpwuid_r also returns 0 when the user has no entry, leaving found null. pw_dir points into
  // the local buffer, so the path is built before returning.
  if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found &&
      found->pw_dir && *found->pw_dir)
    return fs::path(found->pw_dir);
  return std::nullopt;
}

// The XDG rule: an absolute XDG_CONFIG_HOME, else ~/.config; the working folder when neither.
fs::path config_folder() {
  // An empty or relative value, such as "conf", is skipped and the home folder is tried next.
  if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && fs::path(xdg).is_absolute())
    return fs::path(xdg);
  if (auto home = home_folder()) return *home / ".config";
  return fs::path(".");
}

// FAL_KEY counts only on this path, so a usable file wins even if its key is empty. A value that
// is not UTF-8 is ignored.
Settings no_usable_file() {
  Settings s;
  if (const char* key = std::getenv("FAL_KEY"); key && is_valid_utf8(key)) s.fal_key = key;
  return s;
}

}  // namespace

std::string default_phone_style() {
  return "modern smartphone";
}
std::string default_ios_short_version() {
  return "1.0";
}

std::expected<std::string, std::string> serialize_settings(const Settings& settings) {
  return write_record(settings, SETTINGS_FIELDS);
}

std::expected<Settings, std::string> parse_settings(std::string_view text) {
  return read_record(text, SETTINGS_FIELDS, Settings{});
}

fs::path global_config_path() {
  const fs::path folder = config_folder() / "quiltframe";
  std::error_code ignored;
  // An error here is dropped and the path is returned regardless, so callers must cope with a
  // folder that does not exist.
  fs::create_directories(folder, ignored);
  return folder / "settings.json";
}

Settings load_settings() {
  const fs::path file = global_config_path();
  if (const auto text = read_file(file, MAX_RECORD_FILE_BYTES)) {
    if (auto settings = parse_settings(*text)) {
      forget_unreadable(file);
      return std::move(*settings);
    }
  }
  std::error_code ec;
  if (fs::exists(fs::symlink_status(file, ec))) remember_unreadable(file);
  return no_usable_file();
}

void save_settings(const Settings& settings) {
  const auto text = serialize_settings(settings);
  // A record that cannot be serialized leaves the existing file as it was.
  if (!text) return;
  // A failed save changes nothing on disk and is not reported; the live record stays the truth.
  [[maybe_unused]] const auto written = replace_file(global_config_path(), *text, OWNER_ONLY);
}

}  // namespace qf
