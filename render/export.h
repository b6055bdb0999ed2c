#pragma once
// One finished portrait screenshot to one file per enabled store size.

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "model/project_state.h"
#include "platform/image/image.h"

namespace qf {

// Decodes png (any format decode_image knows), then export_to_targets. The iOS files go to
// <base>/<locale>/, the Android files to <base>/../android/<locale>/.
std::expected<std::vector<OutputEntry>, std::string> resize_to_targets(
    std::span<const std::uint8_t> png, std::uint32_t index, std::uint32_t total,
    const std::string& locale, const std::string& base, const std::vector<bool>& ios_flags,
    const std::vector<bool>& android_flags);

// What resize_to_targets does after decoding, for callers that hold the decoded canvas already.
// The sizes are rendered and encoded in parallel, the files written in export order; on a
// failure the files before it stay and only the message is returned.
std::expected<std::vector<OutputEntry>, std::string> export_to_targets(
    const Image& canvas, std::uint32_t index, std::uint32_t total, const std::string& locale,
    const std::string& base, const std::vector<bool>& ios_flags,
    const std::vector<bool>& android_flags);

// The Android export folder for an iOS export folder and a locale.
std::filesystem::path android_export_dir(const std::string& base, const std::string& locale);

// Cover-scales (Lanczos3, aspect kept) and cuts out the centre: exactly width x height.
Image fill_and_crop(const Image& image, std::uint32_t width, std::uint32_t height);

// The local-image path segment of the first entry whose label contains "6.7", if any.
std::optional<std::string> pick_preview(const std::vector<OutputEntry>& entries);

}  // namespace qf
