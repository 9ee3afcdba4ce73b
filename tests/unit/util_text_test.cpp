// Splitting, character replacement (plain and zone forms), cutting at NUL, list bounds.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "util/ClsUtily.h"

namespace {

ClsUtily& Util() {
  return ClsUtily::Instance();
}

// ---- GetArrayFromMultiStringWithDelimitator
// --------------------------------------------------------

struct SplitCase {
  std::string text;
  std::string separator;
  std::vector<std::string> expected;
};

TEST(GetArrayFromMultiStringWithDelimitator,
     SplitsAtEveryDelimiterAndDropsOnlyATrailingEmptyPiece) {
  const SplitCase cases[] = {
      {"a,b,c", ",", {"a", "b", "c"}},
      {"a,,b", ",", {"a", "", "b"}},
      {",a", ",", {"", "a"}},
      {"a,", ",", {"a"}},
      {",", ",", {""}},
      {",,", ",", {"", ""}},
      {"a,,", ",", {"a", ""}},
      {"", ",", {}},
      {"abc", ",", {"abc"}},
      {" a , b ", ",", {" a ", " b "}},
      // Empty or longer separators never equal one character: the whole text is the only entry.
      {"a,b", "", {"a,b"}},
      {"a,b,,c", ",,", {"a,b,,c"}},
      {"", "", {}},
      // Bytes are compared as they are, NUL and bytes above 127 included.
      {std::string("a\0b", 3), std::string(1, '\0'), {"a", "b"}},
      {"x\xE9y\xE9", "\xE9", {"x", "y"}},
      // Exact comparison: a letter in the other case is no delimiter.
      {"aXbxc", "x", {"aXb", "c"}},
  };
  for (const SplitCase& c : cases) {
    SCOPED_TRACE("text '" + c.text + "' separator '" + c.separator + "'");
    EXPECT_EQ(Util().GetArrayFromMultiStringWithDelimitator(c.text, c.separator), c.expected);
  }
}

// ---- GetUbound0 / GetLbound0
// --------------------------------------------------------------------------

TEST(ListBounds, AListWithoutEntriesHasBothBoundsMinusOne) {
  const std::vector<std::string> never;
  EXPECT_EQ(ClsUtily::GetUbound0(never), -1);
  EXPECT_EQ(ClsUtily::GetLbound0(never), -1);

  const std::vector<std::string> split = Util().GetArrayFromMultiStringWithDelimitator("", ",");
  EXPECT_EQ(ClsUtily::GetUbound0(split), -1);
  EXPECT_EQ(ClsUtily::GetLbound0(split), -1);

  std::vector<int> emptied(4);
  emptied.clear();
  EXPECT_EQ(ClsUtily::GetUbound0(emptied), -1);
  EXPECT_EQ(ClsUtily::GetLbound0(emptied), -1);
}

TEST(ListBounds, ASizedListReportsItsLastIndexAndStorageStartsAtZero) {
  // A list numbered from 1 keeps an unused element 0: entries 1 to 5 are six elements.
  const std::vector<std::string> fromOne(6);
  EXPECT_EQ(ClsUtily::GetUbound0(fromOne), 5);
  EXPECT_EQ(ClsUtily::GetLbound0(fromOne), 0);

  const std::vector<int> single(1);
  EXPECT_EQ(ClsUtily::GetUbound0(single), 0);
  EXPECT_EQ(ClsUtily::GetLbound0(single), 0);

  const std::vector<std::string> split =
      Util().GetArrayFromMultiStringWithDelimitator("a,b,c", ",");
  EXPECT_EQ(ClsUtily::GetUbound0(split), 2);
}

// ---- MyReplaceStr
// ---------------------------------------------------------------------------------------

struct ReplaceCase {
  std::string text;
  std::string find;
  std::string replace;
  bool noReplaceThisZone;
  std::string startZone;
  std::string endZone;
  std::string expected;
};

void CheckReplace(const ReplaceCase& c) {
  SCOPED_TRACE("text '" + c.text + "' find '" + c.find + "' replace '" + c.replace + "' zones '" +
               c.startZone + "' '" + c.endZone + "'" + (c.noReplaceThisZone ? " (zone)" : ""));
  std::string text = c.text;
  const std::string returned =
      Util().MyReplaceStr(text, c.find, c.replace, c.noReplaceThisZone, c.startZone, c.endZone);
  EXPECT_EQ(returned, c.expected);
  EXPECT_EQ(text, c.expected) << "the result is stored into the argument too";
}

TEST(MyReplaceStr, PlainFormReplacesEveryOccurrenceIgnoringCase) {
  const ReplaceCase cases[] = {
      {"1.234.567", ".", ",", false, "", "", "1,234,567"},
      {"1.234.567", ".", "", false, "", "", "1234567"},
      // Inserted text is never examined again.
      {"1.234.567", ".", "..", false, "", "", "1..234..567"},
      {"...", ".", ".x.", false, "", "", ".x..x..x."},
      {"1.234.567", ".", ".", false, "", "", "1.234.567"},
      {"Aa", "a", "x", false, "", "", "xx"},
      {"Aa", "A", "x", false, "", "", "xx"},
      // The replacement differs from sFind in case only: not equal exactly, so it is made.
      {"aA", "a", "A", false, "", "", "AA"},
      // Case folding covers ASCII letters only: bytes above 127 are compared as they are.
      {"\xE0\xC0", "\xE0", "x", false, "", "", "x\xC0"},
      {"", ".", ",", false, "", "", ""},
      {"abc", "", "x", false, "", "", "abc"},
      {"no dots", ".", ",", false, "", "", "no dots"},
      // The text may be the separator's own character throughout.
      {"....", ".", "", false, "", "", ""},
      // A longer sFind: only the first character of each occurrence is replaced.
      {"abcABC", "bc", "x", false, "", "", "axcAxC"},
      {"aaa", "aa", "x", false, "", "", "xaa"},
      {"ab", "abc", "x", false, "", "", "ab"},
  };
  for (const ReplaceCase& c : cases)
    CheckReplace(c);
}

TEST(MyReplaceStr, ZoneFormLeavesProtectedZonesAndMarkersUntouched) {
  const ReplaceCase cases[] = {
      {"1,2 (3,4) 5", ",", ";", true, "(", ")", "1;2 (3,4) 5"},
      {"(1,(2,3),4),5", ",", ";", true, "(", ")", "(1,(2,3),4);5"},
      // An end marker of a zone that is not open is an ordinary character, and depth never goes
      // below zero.
      {"),1", ",", ";", true, "(", ")", ");1"},
      {"),(,),,", ",", ";", true, "(", ")", ");(,);;"},
      // An unclosed zone protects the rest of the text.
      {"1,(2,3", ",", ";", true, "(", ")", "1;(2,3"},
      {"1,(2,3),[4,5]", ",", ";", true, "(,[", "),]", "1;(2,3);[4,5]"},
      // Pairs are counted apart; a character is protected while any pair is open.
      {"(1,[2,)3,]4),5", ",", ";", true, "(,[", "),]", "(1,[2,)3,]4);5"},
      // Start and end the same character: each occurrence toggles the zone.
      {"a,'b,c',d", ",", ";", true, "'", "'", "a;'b,c';d"},
      {"a,'b,c", ",", ";", true, "'", "'", "a;'b,c"},
      // The zone form compares exactly.
      {"Aa", "a", "x", true, "(", ")", "Ax"},
      {"A,a", "a", "x", true, "(", ")", "A,x"},
      // Markers longer than one character never match.
      {"1,<<2,3", ",", ";", true, "<<", ">>", "1;<<2;3"},
      // A longer sFind never equals one character: nothing is replaced.
      {"a,,b", ",,", ";", true, "(", ")", "a,,b"},
  };
  for (const ReplaceCase& c : cases)
    CheckReplace(c);
}

TEST(MyReplaceStr, ZoneArgumentsThatForbidAReplacementLeaveTheTextUnchanged) {
  const ReplaceCase cases[] = {
      // Two start markers, one end marker.
      {"1,(2,3),[4,5]", ",", ";", true, "(,[", ")", "1,(2,3),[4,5]"},
      // A marker equal to sCharReplace, or to sFind.
      {"1,(2,3),[4,5]", ",", ";", true, ";", ";", "1,(2,3),[4,5]"},
      {"a.(b.)", ".", ";", true, "(", ".", "a.(b.)"},
      {"a.(b.)", ".", ";", true, "(,[", "),;", "a.(b.)"},
      // An empty marker entry equals an empty replacement.
      {"1,(2,3)", ",", "", true, ",(", ",)", "1,(2,3)"},
      // sFind empty or equal to the replacement forbids everything whatever the zones.
      {"1,(2,3)", "", ";", true, "(", ")", "1,(2,3)"},
      {"1,(2,3)", ",", ",", true, "(", ")", "1,(2,3)"},
  };
  for (const ReplaceCase& c : cases)
    CheckReplace(c);

  // With a non-empty replacement the same empty entries are harmless: they never match.
  CheckReplace({"1,(2,3)", ",", ";", true, ",(", ",)", "1;(2,3)"});
}

TEST(MyReplaceStr, BlankZonesOrNoZoneFlagGiveThePlainForm) {
  const ReplaceCase cases[] = {
      {"(a,b)", ",", ";", true, "(", "", "(a;b)"},
      {"(a,b)", ",", ";", true, "(", "   ", "(a;b)"},
      {"(a,b)", ",", ";", true, "", ")", "(a;b)"},
      {"(a,b)", ",", ";", true, " ", ")", "(a;b)"},
      {"(a,b)", ",", ";", false, "(", ")", "(a;b)"},
      // The plain form ignores case even when zones were asked for but are blank.
      {"Aa", "a", "x", true, "(", " ", "xx"},
  };
  for (const ReplaceCase& c : cases)
    CheckReplace(c);
}

TEST(MyReplaceStr, ArgumentsSharingTheTextAreReadUnchanged) {
  std::string text = "a.b";
  // sCharReplace is the very object being replaced in.
  EXPECT_EQ(Util().MyReplaceStr(text, ".", text, false, "", ""), "aa.bb");
  EXPECT_EQ(text, "aa.bb");
}

// ---- GetStringUntilNull
// -----------------------------------------------------------------------------

TEST(GetStringUntilNull, CutsAtTheFirstNul) {
  const struct {
    std::string text;
    std::string expected;
  } cases[] = {
      {std::string("ABC\0XYZ", 7), "ABC"},
      {std::string("\0ABC", 4), ""},
      {"ABC", "ABC"},
      {"", ""},
      {std::string("AB\0\0\0\0", 6), "AB"},
      {std::string("A\0B\0C", 5), "A"},
      {"Name    ", "Name    "},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Util().GetStringUntilNull(c.text), c.expected) << "length " << c.text.size();
  }
}

}  // namespace
