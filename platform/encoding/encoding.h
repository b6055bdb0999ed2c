#pragma once
// UTF-8 checks and the percent-encoding of one URL component.

#include <filesystem>
#include <string>
#include <string_view>

namespace qf {

bool is_valid_utf8(std::string_view bytes);
// Replaces every ill-formed sequence by U+FFFD (one per maximal ill-formed subpart).
std::string to_utf8_lossy(std::string_view bytes);
// A path's text for display: its bytes, with ill-formed sequences replaced by U+FFFD.
inline std::string path_display(const std::filesystem::path& path) {
  return to_utf8_lossy(path.native());
}

// Removes the characters with Unicode's White_Space property from both ends. Trimming stops at an
// ill-formed sequence, which is kept.
std::string_view trim_white_space(std::string_view text);

// Keeps ASCII letters, digits and "-._~"; every other byte, "/" and the blank included, becomes
// "%XX" with upper-case hexadecimal digits.
std::string percent_encode(std::string_view bytes);
// "%" and two hexadecimal digits (either case) become that byte; anything else, a stray "%" and "+"
// included, stays as it is.
std::string percent_decode(std::string_view text);

}  // namespace qf
