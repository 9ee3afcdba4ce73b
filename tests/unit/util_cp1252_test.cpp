// Code page 1252 text as UTF-8: ASCII kept, the Latin-1 range and the 0x80-0x9F characters of the
// code page converted, its undefined bytes as U+FFFD.
#include <gtest/gtest.h>

#include <string>

#include "util/Cp1252.h"

namespace {

struct Case {
  std::string cp1252;
  std::string utf8;
};

TEST(Cp1252ToUtf8, ConvertsEachByteToItsCharacter) {
  const Case cases[] = {
      {"", ""},
      {"ACME CORP / 01", "ACME CORP / 01"},
      {"utilit\xE0", "utilit\xC3\xA0"},            // a with grave accent
      {"\xA0\xFF", "\xC2\xA0\xC3\xBF"},            // no-break space, y with diaeresis
      {"\x80", "\xE2\x82\xAC"},                    // euro sign
      {"\x8A\x9F", "\xC5\xA0\xC5\xB8"},            // S with caron, Y with diaeresis
      {"\x93x\x94", "\xE2\x80\x9Cx\xE2\x80\x9D"},  // curly quotes
      {"\x81\x8D\x8F\x90\x9D",                     // undefined in the code page
       "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
      {std::string("a\0b", 3), std::string("a\0b", 3)},  // a NUL stays a NUL
  };
  for (const Case& c : cases) {
    std::string out = "stale";
    EXPECT_TRUE(ClsUtilyText::Cp1252ToUtf8(c.cp1252, out));
    EXPECT_EQ(out, c.utf8);
  }
}

// Kept apart, the undefined bytes become the control characters of their numbers; the defined
// ones are converted as above.
TEST(Cp1252ToUtf8, KeepsUndefinedBytesApartWhenAsked) {
  std::string out;
  EXPECT_TRUE(ClsUtilyText::Cp1252ToUtf8("\x81\x8D\x8F\x90\x9D\x80", out,
                                         ClsUtilyText::Cp1252Undefined::kSameNumber));
  EXPECT_EQ(out, "\xC2\x81\xC2\x8D\xC2\x8F\xC2\x90\xC2\x9D\xE2\x82\xAC");
}

}  // namespace
