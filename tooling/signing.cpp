/*
 * Gathers the two lists offered for iOS signing. Identities come from the output of a child
 * process, which is checked, split into lines and filtered by name. Profiles come from a folder
 * scan that reads each matching file, digs a display name out of its bytes and then sorts by that
 * name. The parsing, filtering and ordering steps are separate from the two jobs that do the
 * input, so they work on plain text and values.
 */
#include "tooling/signing.h"

#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <system_error>

#include "model/file_limits.h"
#include "platform/encoding/encoding.h"
#include "platform/files/files.h"
#include "platform/process/process.h"
#include "tooling/text_case.h"

namespace qf {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view IDENTITY_PREFIXES[] = {"Apple Distribution", "Apple Development"};
constexpr std::string_view PREFERRED_WORDS[] = {"distribution", "appstore"};
constexpr std::string_view PROFILE_FOLDER = "Library/MobileDevice/Provisioning Profiles";

// A HOME that is set and not empty wins; otherwise the password database is asked for the current
// user.
std::optional<fs::path> home_folder() {
  if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0') return home;
  std::string buffer(16384, '\0');
  passwd pw{};
  passwd* found = nullptr;
  // getpwuid_r returns 0 with a null result when the user has no entry, so both are tested. The
  // directory string lies inside buffer, so it is copied into a path before buffer goes.
  if (getpwuid_r(getuid(), &pw, buffer.data(), buffer.size(), &found) == 0 && found != nullptr &&
      found->pw_dir != nullptr)
    return fs::path(found->pw_dir);
  return std::nullopt;
}

// The text of <string> after <key>Name</key>, when all three markers are there.
std::optional<std::string> profile_name(std::string_view text) {
  constexpr std::string_view key = "<key>Name</key>", open = "<string>", close = "</string>";
  auto k = text.find(key);
  if (k == std::string_view::npos) return std::nullopt;
  // Each search starts behind the marker before it, so a <string> that belongs to an earlier key
  // is not taken.
  auto o = text.find(open, k + key.size());
  if (o == std::string_view::npos) return std::nullopt;
  auto begin = o + open.size();
  auto c = text.find(close, begin);
  if (c == std::string_view::npos) return std::nullopt;
  return trim_unicode(text.substr(begin, c - begin));
}

bool preferred(const std::string& name) {
  const std::string lower = to_lower_unicode(name);
  return std::ranges::any_of(PREFERRED_WORDS, [&](std::string_view word) {
    return lower.find(word) != std::string::npos;
  });
}

}  // namespace

std::optional<std::string> signing_identity_filter(std::string_view line) {
  auto first = line.find('"');
  if (first == std::string_view::npos) return std::nullopt;
  auto rest = line.substr(first + 1);
  // The last quote closes the name, so quotes inside it survive. A line with one quote finds none
  // here, and position 0 means an empty name.
  auto last = rest.rfind('"');
  if (last == std::string_view::npos || last == 0) return std::nullopt;
  std::string name(rest.substr(0, last));
  for (auto prefix : IDENTITY_PREFIXES)
    if (name.starts_with(prefix)) return name;
  return std::nullopt;
}

std::vector<std::string> parse_signing_identities(std::string_view output) {
  std::vector<std::string> names;
  if (!is_valid_utf8(output)) return names;
  for (const auto& line : split_lines(output))
    if (auto name = signing_identity_filter(line)) names.push_back(std::move(*name));
  return names;
}

std::vector<std::string> list_signing_identities_job() {
  auto run = run_captured({"security", "find-identity", "-v", "-p", "codesigning"});
  if (!run) return {};
  return parse_signing_identities(run->out);
}

fs::path provisioning_profiles_folder() {
  auto home = home_folder();
  // Without a home folder the path is relative, so the scan looks below the working directory.
  return home ? *home / PROFILE_FOLDER : fs::path(PROFILE_FOLDER);
}

std::optional<ProvisioningProfileEntry> read_provisioning_profile_entry(const fs::path& file) {
  auto bytes = read_file(file, MAX_PROFILE_FILE_BYTES);
  if (!bytes) return std::nullopt;
  // A profile is a property list wrapped in binary signature data, so ill-formed bytes are normal;
  // replacing them still leaves the markers searchable.
  const std::string text = to_utf8_lossy(*bytes);
  ProvisioningProfileEntry entry;
  // Only a missing Name falls back to the stem ("dev.mobileprovision" gives "dev"); a Name that is
  // present but blank stays empty.
  entry.name = profile_name(text).value_or(to_utf8_lossy(file.stem().native()));
  entry.path = path_display(file);
  return entry;
}

std::vector<ProvisioningProfileEntry> provisioning_profile_scan(const fs::path& folder) {
  std::vector<ProvisioningProfileEntry> entries;
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  // A folder that cannot be opened skips the loop, and an error while advancing ends it with the
  // entries found so far.
  for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
    const fs::path& path = it->path();
    if (path.extension() != ".mobileprovision") continue;
    if (auto entry = read_provisioning_profile_entry(path)) entries.push_back(std::move(*entry));
  }
  return entries;
}

bool profile_sort_order(const std::string& a, const std::string& b) {
  const bool pa = preferred(a), pb = preferred(b);
  // When just one name is preferred, it goes first: "Zeta Distribution" comes before "Alpha".
  if (pa != pb) return pa;
  return a < b;
}

void sort_provisioning_profiles(std::vector<ProvisioningProfileEntry>& profiles) {
  if (profiles.size() < 2) return;
  std::ranges::stable_sort(
      profiles, [](const auto& a, const auto& b) { return profile_sort_order(a.name, b.name); });
}

std::vector<ProvisioningProfileEntry> list_provisioning_profiles_job() {
  auto profiles = provisioning_profile_scan(provisioning_profiles_folder());
  sort_provisioning_profiles(profiles);
  return profiles;
}

}  // namespace qf
