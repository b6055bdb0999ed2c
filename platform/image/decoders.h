#pragma once
// The decoders behind decode_image, in a form without std::expected so that the fuzzing build
// (clang with libstdc++ 12, which lacks it there) can drive them directly.

#include <cstdint>
#include <span>
#include <string>

#include "platform/image/image_types.h"

namespace qf {

// On success fills out and returns true; otherwise sets error to the decoder's message.
bool decode_image_into(std::span<const std::uint8_t> bytes, Image& out, std::string& error);

}  // namespace qf
