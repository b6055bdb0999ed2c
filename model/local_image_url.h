#pragma once
// The address under which the web view shows a file from the disk: "/localimg/" and the file's path
// as one percent-encoded segment (ill-formed UTF-8 replaced by U+FFFD first).

#include <filesystem>
#include <string>

#include "platform/encoding/encoding.h"

namespace qf {

inline constexpr std::string_view LOCAL_IMAGE_PREFIX = "/localimg/";

inline std::string local_image_url(const std::filesystem::path& file) {
  return std::string(LOCAL_IMAGE_PREFIX) + percent_encode(path_display(file));
}

}  // namespace qf
