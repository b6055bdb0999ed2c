/*
 * Maps case through ICU, going from UTF-8 to UTF-16 and back, and leaves trimming to the encoding
 * helper. The root locale keeps results the same whatever language the system uses, so "I" lowers
 * to "i" even on a Turkish one.
 */
#include "tooling/text_case.h"

#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

#include "platform/encoding/encoding.h"

namespace qf {
namespace {

std::string utf8(const icu::UnicodeString& s) {
  std::string out;
  s.toUTF8String(out);
  return out;
}

// Byte length of the UTF-8 character at the start (1 for a broken byte).
std::size_t first_char_len(std::string_view text) {
  // Needs text that is not empty, as U8_NEXT reads a byte before it checks anything.
  std::int32_t i = 0;
  UChar32 c;
  U8_NEXT(text.data(), i, static_cast<std::int32_t>(text.size()), c);
  (void)c;
  return static_cast<std::size_t>(i);
}

}  // namespace

std::string to_lower_unicode(std::string_view text) {
  auto s = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), text.size()));
  return utf8(s.toLower(icu::Locale::getRoot()));
}

std::string upper_first_unicode(std::string_view text) {
  if (text.empty()) return {};
  const std::size_t len = first_char_len(text);
  auto first = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), len));
  // The mapping may change the length: "ßa" has a two-byte first character and becomes "SSa".
  return utf8(first.toUpper(icu::Locale::getRoot())) + std::string(text.substr(len));
}

std::string trim_unicode(std::string_view text) {
  return std::string(trim_white_space(text));
}

}  // namespace qf
