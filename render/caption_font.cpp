// The caption font's bytes, pulled into the object file by the assembler from the file CMake
// found at configure time (QF_CAPTION_FONT_FILE), so the program needs no font on disk.

#include "render/caption_font.h"

__asm__(
    ".pushsection .rodata.qf_caption_font, \"a\"\n"
    ".balign 16\n"
    "qf_caption_font_begin:\n"
    ".incbin \"" QF_CAPTION_FONT_FILE
    "\"\n"
    "qf_caption_font_end:\n"
    ".popsection\n");

extern "C" const std::uint8_t qf_caption_font_begin[];
extern "C" const std::uint8_t qf_caption_font_end[];

namespace qf {

std::span<const std::uint8_t> caption_font_bytes() {
  return {qf_caption_font_begin, qf_caption_font_end};
}

}  // namespace qf
