// The leading-number conversion and the session settings load: line positions, line ends, numbers
// out of range, the list of data files, and what a failed load leaves in the record.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "common/Moddef.h"
#include "run/Modmain.h"
#include "tests/support/TestSupport.h"

namespace {

using Moddef::ExportSettings;

// ---- Leading-number conversion -----------------------------------------------------------------

struct NumberCase {
  std::string text;
  bool ok;
  // Read only when ok is true. For a refused number the test expects 0 whatever stands here, so
  // those cases write 0 by custom.
  int32_t value;
};

// One test body serves the suites below. Each suite groups the cases of one rule under its own
// prefix, so a failing name tells which rule broke.
class LeadingNumber : public ::testing::TestWithParam<NumberCase> {};

TEST_P(LeadingNumber, Converts) {
  const NumberCase& c = GetParam();
  // No case expects 12345, so a conversion that returns without setting its output shows up. That
  // matters for refused numbers too: they must leave 0 in lValue, not the value it had before the
  // call.
  int32_t lValue = 12345;
  EXPECT_EQ(Modmain::ConvertLeadingNumber(c.text, lValue), c.ok) << "[" << c.text << "]";
  EXPECT_EQ(lValue, c.ok ? c.value : 0) << "[" << c.text << "]";
}

// Written as a subtraction because 2147483648 does not fit a 32-bit int, so negating that literal
// would not be an int expression.
const int32_t kMin32 = -2147483647 - 1;

// Text without a number at its start is a success with value 0, not a failure. The first character
// that cannot continue the number ends it: "1,5" stops at the comma and "0x10" at the x. A
// carriage return ends it as well, unlike the line feed in the Blanks suite, so "1\r2" is 1 while
// "1\n2" is 12.
INSTANTIATE_TEST_SUITE_P(Plain, LeadingNumber,
                         ::testing::Values(NumberCase{"", true, 0}, NumberCase{"abc", true, 0},
                                           NumberCase{"42", true, 42}, NumberCase{"+42", true, 42},
                                           NumberCase{"-42", true, -42}, NumberCase{"007", true, 7},
                                           NumberCase{"12abc", true, 12},
                                           NumberCase{"4 close column", true, 4},
                                           NumberCase{"1,5", true, 1}, NumberCase{"0x10", true, 0},
                                           NumberCase{"--5", true, 0}, NumberCase{"+-5", true, 0},
                                           NumberCase{"-", true, 0}, NumberCase{"1\r2", true, 1}));

// Spaces, tabs and line feeds count for nothing, wherever they stand.
INSTANTIATE_TEST_SUITE_P(
    Blanks, LeadingNumber,
    ::testing::Values(NumberCase{"   93000", true, 93000}, NumberCase{"\t12\t", true, 12},
                      NumberCase{"2 0 2 4 0 1 1 5", true, 20240115}, NumberCase{"1\n2", true, 12},
                      NumberCase{"- 5", true, -5}, NumberCase{"2 . 5 e 1", true, 25},
                      NumberCase{"& H 1F", true, 31}));

// The exponent is applied before the rounding, and a tie goes to the even neighbour: "25e-1" is
// 2.5 and gives 2, "35e-1" is 3.5 and gives 4. An exponent without digits is dropped, so "5e+" is
// 5, and one that directly follows a bare point is not taken, so "5.e3" is 5 and not 5000. A huge
// positive exponent fails unless the digits are zero ("0e400" is 0); a huge negative one gives 0.
INSTANTIATE_TEST_SUITE_P(
    FractionsAndExponents, LeadingNumber,
    ::testing::Values(
        NumberCase{"2.5", true, 2}, NumberCase{"3.5", true, 4}, NumberCase{"1.5", true, 2},
        NumberCase{"0.5", true, 0}, NumberCase{"-0.5", true, 0}, NumberCase{"-1.5", true, -2},
        NumberCase{"-2.5", true, -2}, NumberCase{"2.4999999", true, 2},
        NumberCase{"2.5000001", true, 3}, NumberCase{"0.4", true, 0}, NumberCase{"0.6", true, 1},
        NumberCase{".5", true, 0}, NumberCase{"-.5", true, 0}, NumberCase{"5.", true, 5},
        NumberCase{"5.e3", true, 5}, NumberCase{"5e3", true, 5000}, NumberCase{"5E3", true, 5000},
        NumberCase{"1e+2", true, 100}, NumberCase{"1.5e1", true, 15}, NumberCase{"25e-1", true, 2},
        NumberCase{"35e-1", true, 4}, NumberCase{"5e-1", true, 0}, NumberCase{"15e-1", true, 2},
        NumberCase{"5e", true, 5}, NumberCase{"5e+", true, 5}, NumberCase{"5e-x", true, 5},
        NumberCase{"1e0000000000000000000000001", true, 10}, NumberCase{"1e-400", true, 0},
        NumberCase{"0e400", true, 0}, NumberCase{"-0", true, 0},
        NumberCase{"1e99999999999999999999", false, 0},
        NumberCase{"1e-99999999999999999999", true, 0}, NumberCase{"1e400", false, 0}));

// Taken exactly, whatever the number of digits: a double would get these wrong.
INSTANTIATE_TEST_SUITE_P(
    ExactDigits, LeadingNumber,
    ::testing::Values(NumberCase{"2.50000000000000000000000000001", true, 3},
                      NumberCase{"4.5" + std::string(60, '0'), true, 4},
                      NumberCase{"1" + std::string(400, '0') + "e-400", true, 1},
                      NumberCase{std::string(300, '0') + "17", true, 17},
                      NumberCase{"0." + std::string(300, '0') + "9", true, 0},
                      NumberCase{"2147483646.4999999999999999999999", true, 2147483646},
                      NumberCase{"21474836475e-1", false, 0},
                      NumberCase{"2147483647" + std::string(30, '0') + "e-30", true, 2147483647}));

INSTANTIATE_TEST_SUITE_P(Range, LeadingNumber,
                         ::testing::Values(NumberCase{"2147483647", true, 2147483647},
                                           NumberCase{"2147483648", false, 0},
                                           NumberCase{"-2147483648", true, kMin32},
                                           NumberCase{"-2147483649", false, 0},
                                           NumberCase{"99999999999", false, 0},
                                           NumberCase{"2147483647.4", true, 2147483647},
                                           NumberCase{"2147483647.5", false, 0},
                                           NumberCase{"2147483646.5", true, 2147483646},
                                           NumberCase{"-2147483648.4", true, kMin32},
                                           NumberCase{"-2147483648.5", true, kMin32},
                                           NumberCase{"-2147483648.6", false, 0}));

// "&H" and "&O" in either case: non-negative integers, out of range above 2147483647.
INSTANTIATE_TEST_SUITE_P(
    HexAndOctal, LeadingNumber,
    ::testing::Values(NumberCase{"&H10", true, 16}, NumberCase{"&hff", true, 255},
                      NumberCase{"&O17", true, 15}, NumberCase{"&o777", true, 511},
                      NumberCase{"&H1G", true, 1}, NumberCase{"&O78", true, 7},
                      NumberCase{"&H", true, 0}, NumberCase{"&O", true, 0},
                      NumberCase{"&X12", true, 0}, NumberCase{"&", true, 0},
                      NumberCase{"-&H10", true, 0}, NumberCase{"&H7FFFFFFF", true, 2147483647},
                      NumberCase{"&H80000000", false, 0}, NumberCase{"&HFFFFFFFF", false, 0},
                      NumberCase{"&O17777777777", true, 2147483647},
                      NumberCase{"&O20000000000", false, 0},
                      NumberCase{"&H" + std::string(40, '0') + "1", true, 1}));

// ---- Session settings load ---------------------------------------------------------------------

// 27 lines whose values all differ, so that a line read into the wrong field shows.
std::vector<std::string> DistinctFixedLines() {
  // Tests below replace single lines by their zero-based index: 0 and 1 are name and destination,
  // 2 to 5 the dates and times, 6 to 15 the column numbers, 16 to 20 the period texts, 21 and 22
  // the formats, 23 to 26 the separators with the qualifier at 24. Moving an entry silently
  // changes what those tests alter.
  return {"MyExport", "/out/dir", "20240101", "93000",    "20241231", "1730000", "1",  "2", "3",
          "4",        "5",        "6",        "7",        "8",        "9",       "10", "I", "D",
          "W",        "M",        "Y",        "YYYYMMDD", "HH:MM",    ";",       "'",  ",", "."};
}

// With bLastLineEnd false the last line stays open at the end of the file: {"a", "b"} and "\n"
// give "a\nb" instead of "a\nb\n". Tests use both forms to show that the final line end makes no
// difference.
std::string JoinLines(const std::vector<std::string>& lines, const std::string& lineEnd,
                      bool bLastLineEnd = true) {
  std::string text;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    text += lines[i];
    if (i + 1 < lines.size() || bLastLineEnd) text += lineEnd;
  }
  return text;
}

// Must be kept in step with DistinctFixedLines, value by value. It does not look at sDataFiles, so
// each test that cares about the list checks it separately. The checks are non-fatal, so one run
// reports each field that is off, which makes a shift by one line easy to recognise.
void ExpectDistinctFixedFields(const ExportSettings& s) {
  EXPECT_EQ(s.sExportName, "MyExport");
  EXPECT_EQ(s.sDestPath, "/out/dir");
  EXPECT_EQ(s.lFromDate, 20240101);
  EXPECT_EQ(s.lFromTime, 93000);
  EXPECT_EQ(s.lToDate, 20241231);
  EXPECT_EQ(s.lToTime, 1730000);
  EXPECT_EQ(s.lColTicker, 1);
  EXPECT_EQ(s.lColDate, 2);
  EXPECT_EQ(s.lColTime, 3);
  EXPECT_EQ(s.lColPer, 4);
  EXPECT_EQ(s.lColOpen, 5);
  EXPECT_EQ(s.lColHigh, 6);
  EXPECT_EQ(s.lColLow, 7);
  EXPECT_EQ(s.lColClose, 8);
  EXPECT_EQ(s.lColVol, 9);
  EXPECT_EQ(s.lColOI, 10);
  EXPECT_EQ(s.sPerIntraday, "I");
  EXPECT_EQ(s.sPerDaily, "D");
  EXPECT_EQ(s.sPerWeekly, "W");
  EXPECT_EQ(s.sPerMonthly, "M");
  EXPECT_EQ(s.sPerYearly, "Y");
  EXPECT_EQ(s.sFileDateFormat, "YYYYMMDD");
  EXPECT_EQ(s.sFileTimeFormat, "HH:MM");
  EXPECT_EQ(s.sFieldSep, ";");
  EXPECT_EQ(s.sTextQualifier, "'");
  EXPECT_EQ(s.sDecimalSep, ",");
  EXPECT_EQ(s.sThousandsSep, ".");
}

// A record whose every field holds a value no settings file of these tests gives it.
ExportSettings SentinelSettings() {
  ExportSettings s;
  s.sExportName = s.sDestPath = "unset";
  s.lFromDate = s.lFromTime = s.lToDate = s.lToTime = -7;
  s.lColTicker = s.lColDate = s.lColTime = s.lColPer = s.lColOpen = -7;
  s.lColHigh = s.lColLow = s.lColClose = s.lColVol = s.lColOI = -7;
  s.sPerIntraday = s.sPerDaily = s.sPerWeekly = s.sPerMonthly = s.sPerYearly = "unset";
  s.sFileDateFormat = s.sFileTimeFormat = s.sFieldSep = s.sTextQualifier = "unset";
  s.sDecimalSep = s.sThousandsSep = "unset";
  // Shaped like a loaded list, which has an empty entry at index 0 so that the paths start at
  // index 1. "stale" must be gone after a good load and still be there after a failed one.
  s.sDataFiles = {"", "stale"};
  return s;
}

// Gives each test its own program folder with an empty Cfgtmp in it. The load gets just a file
// name and finds the file through run_.sProgramFolder, so a test can redirect it by changing that
// member.
class SessionSettings : public ::testing::Test {
 protected:
  void SetUp() override {
    run_.sProgramFolder = folder_.path();
    // A fatal failure here keeps the test body from running, so no test goes on without its
    // settings folder.
    ASSERT_TRUE(support::MakeFolders(folder_.Sub("Cfgtmp")));
  }

  // The name is relative to Cfgtmp and may include a subfolder, which must exist already. Tests
  // that call this twice rely on the second text replacing the first. The assertion leaves only
  // this helper: the calling test goes on after a failed write.
  void WriteSettings(const std::string& text, const std::string& name = "sess.cfg") {
    ASSERT_TRUE(support::WriteText(folder_.Sub("Cfgtmp/" + name), text));
  }

  support::TempFolder folder_;
  Modmain::RunContext run_;
};

TEST_F(SessionSettings, LoadsEveryLineIntoItsField) {
  std::vector<std::string> lines = DistinctFixedLines();
  lines.push_back("/data/F1.DAT");
  lines.push_back("/data/F2.MWD");
  WriteSettings(JoinLines(lines, "\r\n"));

  // Starting from odd values shows a field that the load skipped: it would still hold -7 or
  // "unset", whereas a fresh record could hide the omission.
  ExportSettings s = SentinelSettings();
  ASSERT_TRUE(Modmain::LoadSessionSettings(run_, "sess.cfg", s));
  ExpectDistinctFixedFields(s);
  EXPECT_EQ(s.sDataFiles, (std::vector<std::string>{"", "/data/F1.DAT", "/data/F2.MWD"}));
}

// Lines end at CR LF, at LF or at a lone CR, in any mixture.
class SessionSettingsLineEnds : public SessionSettings,
                                public ::testing::WithParamInterface<const char*> {};

TEST_P(SessionSettingsLineEnds, SameRecordForEveryLineEnd) {
  std::vector<std::string> lines = DistinctFixedLines();
  lines.push_back("/data/F1.DAT");
  // The blank line between the two paths must leave no gap in the list, whichever line end is in
  // use.
  lines.push_back("");
  lines.push_back("/data/F2.DAT");
  for (const bool bLast : {true, false}) {
    // Without the last line end, the second path runs up to the end of the file and must still
    // count as a line.
    WriteSettings(JoinLines(lines, GetParam(), bLast));
    ExportSettings s = SentinelSettings();
    ASSERT_TRUE(Modmain::LoadSessionSettings(run_, "sess.cfg", s)) << bLast;
    ExpectDistinctFixedFields(s);
    EXPECT_EQ(s.sDataFiles, (std::vector<std::string>{"", "/data/F1.DAT", "/data/F2.DAT"}));
  }
}

INSTANTIATE_TEST_SUITE_P(Ends, SessionSettingsLineEnds, ::testing::Values("\r\n", "\n", "\r"),
                         [](const ::testing::TestParamInfo<const char*>& p) {
                           // The names follow the order of the values passed above, so a change to
                           // one order needs the same change here.
                           return std::string(p.index == 0 ? "CrLf" : p.index == 1 ? "Lf" : "Cr");
                         });

TEST_F(SessionSettings, MixedLineEnds) {
  const std::vector<std::string> lines = DistinctFixedLines();
  const char* ends[] = {"\r\n", "\n", "\r"};
  std::string text;
  // The ends take turns by index. The 27th line has index 26, and 26 % 3 is 2, so a lone CR
  // separates the fixed lines from the first path.
  for (std::size_t i = 0; i < lines.size(); ++i)
    text += lines[i] + ends[i % 3];
  text += "/data/F1.DAT\r\r\n/data/F2.DAT\n\r";  // a CR CR LF and an LF CR give empty lines
  WriteSettings(text);
  ExportSettings s = SentinelSettings();
  ASSERT_TRUE(Modmain::LoadSessionSettings(run_, "sess.cfg", s));
  ExpectDistinctFixedFields(s);
  EXPECT_EQ(s.sDataFiles, (std::vector<std::string>{"", "/data/F1.DAT", "/data/F2.DAT"}));
}

// A CR LF split across two reads of the file is still one line end: the line before it is made
// long enough to put the CR at the last byte of a power-of-two chunk.
TEST_F(SessionSettings, CrLfAcrossReadChunks) {
  for (const std::size_t chunk : {4096u, 8192u, 65536u}) {
    std::vector<std::string> lines = DistinctFixedLines();
    // The name fills bytes 0 to chunk - 2, which puts the CR at chunk - 1 and the LF at chunk. For
    // 4096 that is CR at byte 4095 and LF at 4096, the first byte of the next chunk.
    lines[0] = std::string(chunk - 1, 'n');
    WriteSettings(JoinLines(lines, "\r\n"));
    ExportSettings s = SentinelSettings();
    ASSERT_TRUE(Modmain::LoadSessionSettings(run_, "sess.cfg", s)) << chunk;
    EXPECT_EQ(s.sExportName, lines[0]);
    // Were the LF taken as a line end of its own, an empty line would slip in here: sDestPath
    // would be empty, each later field would get the line before its own, and "." would end up in
    // the file list.
    EXPECT_EQ(s.sDestPath, "/out/dir") << chunk;
    EXPECT_EQ(s.sThousandsSep, ".") << chunk;
    EXPECT_TRUE(s.sDataFiles.empty()) << chunk;
  }
}

// An empty list is really empty: it lacks even the blank entry at index 0 that a list with paths
// has. The old entries of the record are removed too.
TEST_F(SessionSettings, TwentySevenLinesGiveAnEmptyList) {
  for (const bool bLast : {true, false}) {
    WriteSettings(JoinLines(DistinctFixedLines(), "\r\n", bLast));
    ExportSettings s = SentinelSettings();
    ASSERT_TRUE(Modmain::LoadSessionSettings(run_, "sess.cfg", s)) << bLast;
    ExpectDistinctFixedFields(s);
    EXPECT_TRUE(s.sDataFiles.empty());
  }
}

TEST_F(SessionSettings, OnlyBlankLinesAfterTheFixedOnesGiveAnEmptyList) {
  std::vector<std::string> lines = DistinctFixedLines();
  // The line of three spaces counts as blank because list lines are trimmed before they are
  // tested.
  lines.insert(lines.end(), {"", "   ", ""});
  WriteSettings(JoinLines(lines, "\r\n"));
  ExportSettings s = SentinelSettings();
  ASSERT_TRUE(Modmain::LoadSessionSettings(run_, "sess.cfg", s));
  EXPECT_TRUE(s.sDataFiles.empty());
}

// The record is filled line by line, so a failure keeps what was read up to that point. The line
// end after the 26th line does not count as an empty 27th line; otherwise the load would succeed
// with an empty thousands separator. The list is not touched by a load that fails this early.
TEST_F(SessionSettings, TwentySixLinesFailWithTheirFieldsFilled) {
  std::vector<std::string> lines = DistinctFixedLines();
  lines.pop_back();
  WriteSettings(JoinLines(lines, "\r\n"));
  ExportSettings s = SentinelSettings();
  EXPECT_FALSE(Modmain::LoadSessionSettings(run_, "sess.cfg", s));
  EXPECT_EQ(s.sExportName, "MyExport");
  EXPECT_EQ(s.lColOI, 10);
  EXPECT_EQ(s.sDecimalSep, ",");
  EXPECT_EQ(s.sThousandsSep, "unset");
  EXPECT_EQ(s.sDataFiles, (std::vector<std::string>{"", "stale"}));
}

// An empty file has no first line at all, which is a failure. An empty line would be a valid text
// value.
TEST_F(SessionSettings, EmptyFileFails) {
  WriteSettings("");
  ExportSettings s = SentinelSettings();
  EXPECT_FALSE(Modmain::LoadSessionSettings(run_, "sess.cfg", s));
  EXPECT_EQ(s.sExportName, "unset");
}

TEST_F(SessionSettings, ElevenDigitNumberFailsWithTheLinesBeforeFilled) {
  std::vector<std::string> lines = DistinctFixedLines();
  // The value is above 2147483647, so the load stops at the third line.
  lines[2] = "20240101000";
  WriteSettings(JoinLines(lines, "\r\n"));
  ExportSettings s = SentinelSettings();
  EXPECT_FALSE(Modmain::LoadSessionSettings(run_, "sess.cfg", s));
  EXPECT_EQ(s.sExportName, "MyExport");
  EXPECT_EQ(s.sDestPath, "/out/dir");
  // ConvertLeadingNumber gives 0 for a refused number, yet the field must keep its old value: the
  // refused result never reaches the record.
  EXPECT_EQ(s.lFromDate, -7);
  EXPECT_EQ(s.lFromTime, -7);
  EXPECT_EQ(s.sThousandsSep, "unset");
}

TEST_F(SessionSettings, OutOfRangeOnTheLastNumberLine) {
  std::vector<std::string> lines = DistinctFixedLines();
  // One above the largest value, on the last line read as a number. The column before it is
  // filled, and none of the text lines after it may be taken.
  lines[15] = "2147483648";
  WriteSettings(JoinLines(lines, "\r\n"));
  ExportSettings s = SentinelSettings();
  EXPECT_FALSE(Modmain::LoadSessionSettings(run_, "sess.cfg", s));
  EXPECT_EQ(s.lColVol, 9);
  EXPECT_EQ(s.lColOI, -7);
  EXPECT_EQ(s.sPerIntraday, "unset");
}

// Unlike a number out of range, a line without digits does not stop the load. The 0 it gives
// cannot be told from a 0 written in the file.
TEST_F(SessionSettings, NumberLinesTakeTheirLeadingNumber) {
  std::vector<std::string> lines = DistinctFixedLines();
  lines[2] = "2 0 2 4 0 1 1 5";  // a date key with blanks between its digits
  lines[3] = "   93000";         // leading spaces
  lines[13] = "4 close column";  // a number followed by words
  lines[14] = "no number here";  // no number: 0, and the load goes on
  lines[15] = "\t-3.5 units";    // rounds half to even
  WriteSettings(JoinLines(lines, "\r\n"));
  ExportSettings s = SentinelSettings();
  ASSERT_TRUE(Modmain::LoadSessionSettings(run_, "sess.cfg", s));
  EXPECT_EQ(s.lFromDate, 20240115);
  EXPECT_EQ(s.lFromTime, 93000);
  EXPECT_EQ(s.lColClose, 4);
  EXPECT_EQ(s.lColVol, 0);
  EXPECT_EQ(s.lColOI, -4);
}

// The fixed text lines are not trimmed, in contrast to the list lines. Trimming would turn a field
// separator of one space into no separator.
TEST_F(SessionSettings, TextLinesAreKeptAsRead) {
  std::vector<std::string> lines = DistinctFixedLines();
  lines[0] = "  Spaced Name  ";
  lines[23] = " ";   // a separator of one space
  lines[24] = "";    // no qualifier
  lines[22] = "\t";  // a tab stays a tab
  WriteSettings(JoinLines(lines, "\r\n"));
  ExportSettings s = SentinelSettings();
  ASSERT_TRUE(Modmain::LoadSessionSettings(run_, "sess.cfg", s));
  EXPECT_EQ(s.sExportName, "  Spaced Name  ");
  EXPECT_EQ(s.sFieldSep, " ");
  EXPECT_EQ(s.sTextQualifier, "");
  EXPECT_EQ(s.sFileTimeFormat, "\t");
}

// Of the seven added lines four are blank and vanish. The other three follow the empty entry at
// index 0 in file order, and the space inside a path stays.
TEST_F(SessionSettings, ListLinesTrimmedAndBlankOnesSkipped) {
  std::vector<std::string> lines = DistinctFixedLines();
  lines.insert(lines.end(),
               {"", "   /data/F1.DAT   ", "    ", "", "\t\t", "  /data/with space/F2.DAT", " "});
  WriteSettings(JoinLines(lines, "\r\n"));
  ExportSettings s = SentinelSettings();
  ASSERT_TRUE(Modmain::LoadSessionSettings(run_, "sess.cfg", s));
  // Only spaces are trimmed: a line of tabs is an entry.
  EXPECT_EQ(s.sDataFiles,
            (std::vector<std::string>{"", "/data/F1.DAT", "\t\t", "/data/with space/F2.DAT"}));
}

// When the file cannot be opened, nothing in the record changes, the old list included. That
// differs from a load that fails midway.
TEST_F(SessionSettings, MissingFileLeavesTheRecordUnchanged) {
  ExportSettings s = SentinelSettings();
  EXPECT_FALSE(Modmain::LoadSessionSettings(run_, "absent.cfg", s));
  EXPECT_EQ(s.sExportName, "unset");
  EXPECT_EQ(s.sDataFiles, (std::vector<std::string>{"", "stale"}));
}

TEST_F(SessionSettings, MissingSettingsFolderFails) {
  // This folder is never created, so the load finds neither Cfgtmp nor the file in it.
  run_.sProgramFolder = folder_.Sub("elsewhere");
  ExportSettings s = SentinelSettings();
  EXPECT_FALSE(Modmain::LoadSessionSettings(run_, "sess.cfg", s));
  EXPECT_EQ(s.sExportName, "unset");
}

TEST_F(SessionSettings, BlankFileNameFails) {
  // A good settings file is in place, so the failure comes from the name and not from an empty
  // folder.
  WriteSettings(JoinLines(DistinctFixedLines(), "\r\n"));
  ExportSettings s = SentinelSettings();
  EXPECT_FALSE(Modmain::LoadSessionSettings(run_, " ", s));
  EXPECT_FALSE(Modmain::LoadSessionSettings(run_, "", s));
  EXPECT_EQ(s.sExportName, "unset");
}

// Another process holding the file for a moment only delays the load.
TEST_F(SessionSettings, WaitsForAHolderToLetGo) {
  WriteSettings(JoinLines(DistinctFixedLines(), "\r\n"));
  support::FileHolder holder;
  // The test does not release the holder itself, so the load must outlast the hold to return true.
  // A log line is treated differently: it is dropped while the log is held.
  ASSERT_TRUE(holder.Start(folder_.Sub("Cfgtmp/sess.cfg"), false, 300));
  ExportSettings s = SentinelSettings();
  EXPECT_TRUE(Modmain::LoadSessionSettings(run_, "sess.cfg", s));
  ExpectDistinctFixedFields(s);
}

// The file is closed on every path: a failed load leaves it free for the next open.
TEST_F(SessionSettings, FileIsClosedAfterEveryLoad) {
  std::vector<std::string> lines = DistinctFixedLines();
  // Out of range on the third line makes the load give up with most of the file still unread, the
  // case where an early return could leave it open.
  lines[2] = "99999999999";
  WriteSettings(JoinLines(lines, "\r\n"));
  ExportSettings s;
  EXPECT_FALSE(Modmain::LoadSessionSettings(run_, "sess.cfg", s));
  WriteSettings(JoinLines(DistinctFixedLines(), "\r\n"));
  EXPECT_TRUE(Modmain::LoadSessionSettings(run_, "sess.cfg", s));
  support::FileHolder holder;
  // Taking the file from outside after one failed and one good load shows that neither of them
  // still holds it.
  EXPECT_TRUE(holder.Start(folder_.Sub("Cfgtmp/sess.cfg"), false, 1000));
}

// A session name is a file name inside Cfgtmp: one that climbs out of it (or names a file in a
// subfolder) is not looked for, although such a file exists.
TEST_F(SessionSettings, SessionNameWithASeparatorIsNotLookedFor) {
  // Both files hold complete, valid settings, so a false result can come only from the name and
  // not from the content.
  const std::string lines = JoinLines(DistinctFixedLines(), "\r\n");
  ASSERT_TRUE(support::WriteText(folder_.Sub("outside.cfg"), lines));
  ASSERT_TRUE(support::MakeFolders(folder_.Sub("Cfgtmp/sub")));
  WriteSettings(lines, "sub/inner.cfg");
  ExportSettings s = SentinelSettings();
  // Seen from Cfgtmp this path leads to the file written above, so a load that merely joined
  // folder and name would find it and succeed.
  EXPECT_FALSE(Modmain::LoadSessionSettings(run_, ".." + support::Sep() + "outside.cfg", s));
  EXPECT_FALSE(Modmain::LoadSessionSettings(run_, "sub" + support::Sep() + "inner.cfg", s));
  EXPECT_EQ(s.sExportName, "unset");
}

}  // namespace
