#pragma once
// The App Store Connect client: from a bundle identifier to an editable version's localisations,
// and per localisation and display type, the screenshot set and its uploads. Every call is
// blocking (run it on the worker pool), sends one request at a time on a connection of its own,
// and returns either its result or the message the publish run shows.

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include <nlohmann/json.hpp>

namespace qf {

// Locale code -> localisation identifier. A hash map: no order is promised.
using AscLocalizationMap = std::unordered_map<std::string, std::string>;

// The states in which a version's metadata and screenshots can still be changed.
bool asc_is_editable_state(std::string_view app_store_state);

std::expected<std::string, std::string> asc_find_app(const std::string& token,
                                                     const std::string& bundle_id);

// The newest editable version among the 20 newest, else the newest of any state, else none.
std::expected<std::optional<std::string>, std::string> asc_fetch_any_version(
    const std::string& token, const std::string& app_id);

// An existing version, or a new one with `version` ("1.0" when empty).
std::expected<std::string, std::string> asc_find_or_create_version(const std::string& token,
                                                                   const std::string& app_id,
                                                                   const std::string& version);

std::expected<AscLocalizationMap, std::string> asc_list_localizations(
    const std::string& token, const std::string& version_id);

std::expected<void, std::string> asc_set_localization_name(const std::string& token,
                                                           const std::string& localization_id,
                                                           const std::string& app_name);

// The string `code` of each element of a response's `errors` array, in order.
std::vector<std::string> asc_error_codes(const nlohmann::json& errors);

std::expected<std::string, std::string> asc_get_or_create_screenshot_set(
    const std::string& token, const std::string& localization_id, const std::string& display_type);

// Fails only when the set's screenshots cannot be listed; each deletion's outcome is ignored.
std::expected<void, std::string> asc_delete_all_screenshots_in_set(const std::string& token,
                                                                   const std::string& set_id);

// Reserve, send the parts the service asks for, commit.
std::expected<void, std::string> asc_upload_screenshot(const std::string& token,
                                                       const std::string& set_id,
                                                       const std::filesystem::path& file);

}  // namespace qf
