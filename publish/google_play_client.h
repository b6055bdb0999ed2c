#pragma once
// The Google Play Android Developer API (v3) as far as store-listing images go: an edit, the
// images of one listing and image type, the commit. Blocking calls, one connection each.

#include <expected>
#include <filesystem>
#include <string>

namespace qf {

inline constexpr const char* GOOGLE_PLAY_PHONE_SCREENSHOTS = "PHONE_SCREENSHOTS";
inline constexpr const char* GOOGLE_PLAY_FEATURE_GRAPHIC = "FEATURE_GRAPHIC";

std::expected<std::string, std::string> google_play_create_edit(const std::string& token,
                                                                const std::string& package);

// A listing with no images of that type (404) counts as done.
std::expected<void, std::string> google_play_delete_images(const std::string& token,
                                                           const std::string& package,
                                                           const std::string& edit_id,
                                                           const std::string& locale,
                                                           const std::string& image_type);

std::expected<void, std::string> google_play_upload_image(
    const std::string& token, const std::string& package, const std::string& edit_id,
    const std::string& locale, const std::string& image_type, const std::filesystem::path& file);

std::expected<void, std::string> google_play_commit_edit(const std::string& token,
                                                         const std::string& package,
                                                         const std::string& edit_id);

// Abandons the edit; whatever happens is dropped.
void google_play_delete_edit(const std::string& token, const std::string& package,
                             const std::string& edit_id);

}  // namespace qf
