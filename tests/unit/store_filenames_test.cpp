// Period codes, data file kinds and the names and paths of an entry's data files.
#include <gtest/gtest.h>

#include <string>

#include "platform/platform.h"
#include "store/Modma.h"

using namespace std::string_literals;

namespace {

// A code needs exactly one letter, in either case. The length counts, so "D " and "DD" give 0
// although they start with a known letter, and so do empty text and a byte above 0x7F.
TEST(GetPeriodCode, ComparesTheWholeUpperCasedText) {
  const struct {
    // Text holding a NUL needs the s suffix or a count: a plain "I\0" would convert to "I", whose
    // code is 30, not 0.
    std::string period;
    int32_t code;
  } cases[] = {
      {"I", 30},   {"i", 30},    {"D", 70},   {"d", 70},  {"W", 80}, {"w", 80},
      {"M", 90},   {"m", 90},    {"Y", 100},  {"y", 100}, {"Q", 0},  {"q", 0},
      {"D ", 0},   {" D", 0},    {"DD", 0},   {"", 0},    {"X", 0},  {std::string(1, '\0'), 0},
      {"\xE9", 0}, {"Daily", 0}, {"I\0"s, 0},
  };
  for (const auto& c : cases) {
    // The brackets make blanks and empty text visible in a failure message.
    SCOPED_TRACE("[" + c.period + "]");
    EXPECT_EQ(Modma::GetPeriodCode(c.period), c.code);
  }
}

// The dot is one of the four characters: "F1DAT" ends in "1DAT" and gives 0, while a bare ".dat"
// gives 2. Shorter paths give 0.
TEST(GetDataFileKind, LooksAtTheLastFourCharactersOnly) {
  const struct {
    std::string path;
    int32_t kind;
  } cases[] = {
      {"C:\\data\\F1.DAT", 2},
      {"/data/f1.dat", 2},
      {"F256.MWD", 2},
      {"f256.mWd", 2},
      {"I7.IDF", 4},
      {"x/I7.Idf", 4},
      {".IDF", 4},
      {".dat", 2},
      {"F1.DAT ", 0},  // blanks after the extension are not trimmed
      {"F1.DA", 0},
      {"DAT", 0},
      {"", 0},
      {"F1.TXT", 0},
      {"F1DAT", 0},
      {"IDF", 0},
      {"F1.DAT.bak", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("[" + c.path + "]");
    EXPECT_EQ(Modma::GetDataFileKind(c.path), c.kind);
  }
}

// The price extension changes between 255 and 256, from DAT to MWD; the intraday one stays IDF.
// Number 0 is not rejected.
TEST(DataFileNames, PriceAndIntradayNamesByFileNumber) {
  const struct {
    int32_t number;
    std::string price;
    std::string intraday;
  } cases[] = {
      {1, "F1.DAT", "I1.IDF"},          {7, "F7.DAT", "I7.IDF"},
      {255, "F255.DAT", "I255.IDF"},    {256, "F256.MWD", "I256.IDF"},
      {1000, "F1000.MWD", "I1000.IDF"}, {0, "F0.DAT", "I0.IDF"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.number);
    Moddef::SecurityEntry entry;
    entry.fileNumber = c.number;
    EXPECT_EQ(Modma::GetPriceFileName(entry), c.price);
    EXPECT_EQ(Modma::GetIntradayFileName(entry), c.intraday);
  }
}

TEST(DataFilePaths, JoinTheEntryFolderWithOneSeparator) {
  // Taken from the platform so that the expected paths hold wherever the test runs.
  const std::string sep(1, platform::PathSeparator());
  Moddef::SecurityEntry entry;
  entry.fileNumber = 12;
  entry.folder = "data" + sep + "stocks";
  EXPECT_EQ(Modma::GetPriceFilePath(entry), "data" + sep + "stocks" + sep + "F12.DAT");
  EXPECT_EQ(Modma::GetIntradayFilePath(entry), "data" + sep + "stocks" + sep + "I12.IDF");
  entry.folder += sep;  // a trailing separator is not doubled
  // Above 255, so the path must also switch to MWD.
  entry.fileNumber = 300;
  EXPECT_EQ(Modma::GetPriceFilePath(entry), "data" + sep + "stocks" + sep + "F300.MWD");
  EXPECT_EQ(Modma::GetIntradayFilePath(entry), "data" + sep + "stocks" + sep + "I300.IDF");
}

}  // namespace
