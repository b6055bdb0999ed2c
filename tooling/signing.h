#pragma once
// The code-signing identities and provisioning profiles the settings dialog offers for iOS builds.
// The lookups block (a child process, file reads): run them on the worker pool. Every failure
// gives an empty list or leaves an entry out; nothing is reported.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qf {

struct ProvisioningProfileEntry {
  std::string name;  // the profile's Name, else the file name without its extension
  std::string path;  // full path as text (ill-formed UTF-8 replaced by U+FFFD)
  bool operator==(const ProvisioningProfileEntry&) const = default;
};

// The valid code-signing identities from `security find-identity -v -p codesigning`, Apple
// Distribution and Apple Development only, in the tool's order. Empty without the tool.
std::vector<std::string> list_signing_identities_job();
// The same from the tool's standard output: empty when it is not valid UTF-8.
std::vector<std::string> parse_signing_identities(std::string_view output);
// The quoted identity name of one output line when it is one we keep.
std::optional<std::string> signing_identity_filter(std::string_view line);

// The profiles in ~/Library/MobileDevice/Provisioning Profiles, distribution profiles first.
std::vector<ProvisioningProfileEntry> list_provisioning_profiles_job();
std::filesystem::path provisioning_profiles_folder();
// One entry per readable "*.mobileprovision" directly in the folder, in listing order, unsorted.
std::vector<ProvisioningProfileEntry> provisioning_profile_scan(
    const std::filesystem::path& folder);
std::optional<ProvisioningProfileEntry> read_provisioning_profile_entry(
    const std::filesystem::path& file);
// Names holding "distribution" or "appstore" (any case) first, then by their bytes.
bool profile_sort_order(const std::string& a, const std::string& b);
// Stable: equal names keep their order.
void sort_provisioning_profiles(std::vector<ProvisioningProfileEntry>& profiles);

}  // namespace qf
