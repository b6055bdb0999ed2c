#pragma once
// The caption font (Roboto Bold), carried inside the program.

#include <cstdint>
#include <span>

namespace qf {

std::span<const std::uint8_t> caption_font_bytes();

}  // namespace qf
