#pragma once
// The installed fonts that supply the characters a font lacks, found through fontconfig. What a
// lookup finds (the ranked fonts per script and language) and the bytes of every file opened are
// kept for the program's life, so text neither searches fonts per glyph nor reads a file twice.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace qf {

// One face of a font file. The bytes are shared by every thread and stay valid and unchanged
// for the program's life.
struct FontFile {
  std::string path;
  int face_index = 0;
  std::span<const std::uint8_t> bytes;
};

struct FallbackQuery {
  // ISO 15924 code of the characters' script ("Arab", "Deva", "Hani"); empty when unknown.
  std::string script;
  // Language for regional glyph forms (Chinese and Japanese Han differ), in fontconfig's form
  // ("zh-cn", "ar"); empty for none.
  std::string language;
  bool bold = true;
};

struct FallbackChoice {
  std::vector<FontFile> fonts;
  // Per character of the run: an index into `fonts`, or -1 where no installed font has it.
  std::vector<int> font_of;
};

// Assigns fonts to a run of characters of one script. The best-ranked sans-serif font (bold
// ones first when asked) that has every character takes the whole run, so letters that join or
// combine stay in one font; failing that, each character takes the best font that has it.
// Thread-safe.
FallbackChoice choose_fallback_fonts(std::u32string_view run, const FallbackQuery& query);

// The fontconfig language for characters of `script` in a caption of `locale` (a BCP 47 code
// such as "zh-Hans" or "ar-SA"): the locale's language and likely region when the locale is
// written in that script, else empty.
std::string fallback_language(std::string_view locale, std::string_view script);

}  // namespace qf
