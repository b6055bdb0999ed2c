#pragma once
// How large a file that the program reads whole may be, by what the file is for: far above any
// real file of its kind, far below what would exhaust the memory.

#include <cstdint>

namespace qf {

// Source screenshots, logos and exported images; their decoded pixels stay under the decoders'
// own limit, which is far larger.
inline constexpr std::uintmax_t MAX_IMAGE_FILE_BYTES = std::uintmax_t{64} << 20;
// The project file and the settings file; a larger one is not used.
inline constexpr std::uintmax_t MAX_RECORD_FILE_BYTES = std::uintmax_t{64} << 20;
// Private keys and service-account key files (a few KiB in practice) and ".env" files.
inline constexpr std::uintmax_t MAX_KEY_FILE_BYTES = std::uintmax_t{1} << 20;
// Provisioning profiles: signed property lists of some tens of KiB.
inline constexpr std::uintmax_t MAX_PROFILE_FILE_BYTES = std::uintmax_t{4} << 20;

}  // namespace qf
