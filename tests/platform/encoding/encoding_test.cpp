/*
 * Checks UTF-8 validation and repair, percent coding and white space trimming with tables of byte
 * strings. Most inputs are written as hex escapes, so the exact bytes handed over do not depend on
 * the source encoding. The functions are called directly and share no state, and SCOPED_TRACE
 * names the failing row in the table loops.
 */
#include "platform/encoding/encoding.h"

#include <gtest/gtest.h>

namespace qf {
namespace {

TEST(Utf8, ValidityAndLossyReplacement) {
  struct Case {
    std::string in;
    bool valid;
    std::string lossy;
  };
  // A bad sequence costs one U+FFFD per maximal subpart. E2 86 is a good start cut short, so it
  // gives one; after ED the byte A0 is out of range, so ED, A0 and 80 give three.
  const Case cases[] = {
      {"", true, ""},
      {"plain ascii", true, "plain ascii"},
      {"caf\xC3\xA9 \xE2\x86\x92 \xF0\x9F\x8E\x89", true,
       "caf\xC3\xA9 \xE2\x86\x92 \xF0\x9F\x8E\x89"},
      {"a\xFFz", false, "a\xEF\xBF\xBDz"},
      {"\xC3", false, "\xEF\xBF\xBD"},                  // truncated at the end
      {"\xE2\x86z", false, "\xEF\xBF\xBDz"},            // one maximal subpart, one U+FFFD
      {"\xC0\xAF", false, "\xEF\xBF\xBD\xEF\xBF\xBD"},  // overlong
      {"\xED\xA0\x80", false, "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // surrogate
      {"\xF4\x90\x80\x80", false,
       "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // > U+10FFFF
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(is_valid_utf8(c.in), c.valid);
    EXPECT_EQ(to_utf8_lossy(c.in), c.lossy);
  }
}

// Works on bytes, so C3 A9 becomes two escapes. A space becomes %20, and a slash is escaped too,
// so a whole path fits into one component.
TEST(Percent, EncodesEverythingButUnreservedBytes) {
  EXPECT_EQ(percent_encode("/tmp/shot 1.png"), "%2Ftmp%2Fshot%201.png");
  EXPECT_EQ(percent_encode("A-z_0.9~"), "A-z_0.9~");
  EXPECT_EQ(percent_encode("#?%+"), "%23%3F%25%2B");
  EXPECT_EQ(percent_encode("\xC3\xA9"), "%C3%A9");
}

TEST(Percent, DecodesEitherCaseAndKeepsStrayPercentSigns) {
  // A percent sign without two hex digits after it stays as it is. In %%41 the first is followed
  // by %4 and is kept, then %41 becomes A. A plus sign is not turned into a space.
  const std::pair<std::string, std::string> cases[] = {
      {"%2Ftmp%2fshot%201.png", "/tmp/shot 1.png"},
      {"100%", "100%"},
      {"%4", "%4"},
      {"%zz1", "%zz1"},
      {"a+b", "a+b"},
      {"%%41", "%A"},
      {"%C3%A9", "\xC3\xA9"},
  };
  for (const auto& [in, out] : cases) {
    SCOPED_TRACE(in);
    EXPECT_EQ(percent_decode(in), out);
  }
}

TEST(Percent, RoundTripsEveryByte) {
  std::string all;
  // The counter is an int because an 8-bit one could never reach 256 and end the loop. The string
  // includes a zero byte.
  for (int b = 0; b < 256; ++b) all += static_cast<char>(b);
  EXPECT_EQ(percent_decode(percent_encode(all)), all);
}

}  // namespace
}  // namespace qf

namespace qf {
namespace {

TEST(TrimWhiteSpace, RemovesUnicodeWhiteSpaceAtBothEndsOnly) {
  const std::pair<std::string, std::string> cases[] = {
      {"", ""},
      {" \t\r\n", ""},
      {"  a b  ", "a b"},
      {"\xC2\xA0x\xE3\x80\x80", "x"},      // no-break space, ideographic space
      {"\xE2\x80\x8Bx", "\xE2\x80\x8Bx"},  // zero-width space is no white space
      {"\xE2\x80\xA8x\xE2\x80\xA9", "x"},  // line and paragraph separators
      {" caf\xC3\xA9 ", "caf\xC3\xA9"},
      {" \xFF ", "\xFF"},         // trimming stops at what is not UTF-8
      {"\xE2\x80 ", "\xE2\x80"},  // a cut sequence before the blank stays
  };
  for (const auto& [in, out] : cases) {
    SCOPED_TRACE(in);
    EXPECT_EQ(trim_white_space(in), out);
  }
}

}  // namespace
}  // namespace qf
