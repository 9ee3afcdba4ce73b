// The price file reader: record layouts, skipped records, counts from the file length, files cut
// short, the composed messages, conversion failures, and the busy flag and price file held by
// another program.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "run/Modmain.h"
#include "store/Modma.h"
#include "tests/fixture/StoreWriter.h"
#include "tests/support/TestSupport.h"
#include "util/ClsUtily.h"

namespace {

using fixture::Bytes;
using Moddef::BarArray;
using Moddef::PriceBar;
using Moddef::SecurityEntry;
using Rows = std::vector<std::vector<float>>;

// Placed in the error text before a read, so that a test can tell a text left alone from one the
// reader cleared or set.
const std::string kUntouched = "caller's text";

struct Folder {
  support::TempFolder temp;
  std::string Path(const std::string& name) const { return temp.Sub(name); }
  void Write(const std::string& name, const Bytes& bytes) const {
    ASSERT_TRUE(fixture::WriteBytesToFile(Path(name), bytes));
  }
  // The file number selects the price file; field count and period select its record layout. Name
  // and symbol match those that Composed expects in a message.
  SecurityEntry Entry(int32_t fileNumber, int32_t fieldCount, const std::string& period) const {
    SecurityEntry e;
    e.folder = temp.path();
    e.fileNumber = fileNumber;
    e.fieldCount = fieldCount;
    e.period = period;
    e.securityName = "ACME CORP";
    e.symbol = "ACM";
    return e;
  }
};

struct Read {
  bool ok = false;
  BarArray bars;
  std::string error = kUntouched;
};

// Builds a new ReadContext for the call, so nothing kept in it can pass from one read to the next.
// Language 2 gives the English messages and 1 the Italian ones.
Read ReadPrice(const SecurityEntry& entry, int32_t lLanguageCode = 2) {
  Read r;
  Modma::ReadContext readers;
  readers.lLanguageCode = lLanguageCode;
  r.ok = Modma::ReadPriceFile(readers, entry, r.bars, r.error);
  return r;
}

// Neither the busy flag nor the price file stays held after a read.
void ExpectReleased(const Folder& f, const std::string& priceName) {
  EXPECT_TRUE(support::CanTakeAtOnce(f.Path(Moddef::kBusyFlagFileName), false));
  EXPECT_TRUE(support::CanTakeAtOnce(f.Path(priceName), true));
}

PriceBar Bar(int32_t date, int32_t time, double open, double high, double low, double close,
             double volume, double openInterest) {
  return PriceBar{date, time, open, high, low, close, volume, openInterest};
}

// The comparison of doubles is exact, which sets the reader a rule: the stored single 12.34f must
// come back as the double 12.34. A plain widening would give about 12.34000015 and fail.
void ExpectBar(const PriceBar& got, const PriceBar& want) {
  EXPECT_EQ(got.date, want.date);
  EXPECT_EQ(got.time, want.time);
  EXPECT_EQ(got.open, want.open);
  EXPECT_EQ(got.high, want.high);
  EXPECT_EQ(got.low, want.low);
  EXPECT_EQ(got.close, want.close);
  EXPECT_EQ(got.volume, want.volume);
  EXPECT_EQ(got.openInterest, want.openInterest);
}

void ExpectZeroBar(const PriceBar& bar) {
  ExpectBar(bar, Bar(0, 0, 0, 0, 0, 0, 0, 0));
}

std::string Composed(int32_t number, const Folder& f, const std::string& priceName) {
  return Modmain::GetMessageText(number, 2) + " [" + f.Path(priceName) +
         "] - ACME CORP / ACM - Error " + std::to_string(number);
}

// ---- Layouts
// -------------------------------------------------------------------------------------

TEST(ReadPriceFile, FillsBarsByEveryRecordLayout) {
  // Intraday rows begin with date and time, the others with date alone. Then come the prices and
  // the volume, with open interest last in the 8-field intraday and 7-field daily forms. Where a
  // row has no open, the bar takes the close; the 4-field intraday row has one price for all four.
  // Periods such as "Q", "X" and the empty one use the daily forms.
  const struct {
    const char* period;
    int fieldCount;
    std::vector<float> row;
    // Dates are normalised: 1050315 and 50315 both read as 20050315, and 991231 as 19991231. So
    // are times: 93000 reads as 930000, 160000 as 1600000 and 1093015 as 930115. Values keep seven
    // significant digits, which turns the volume 12345678 into 12345680.
    PriceBar bar;
  } cases[] = {
      {"I",
       4,
       {1050315, 93000, 12.34f, 1500},
       Bar(20050315, 930000, 12.34, 12.34, 12.34, 12.34, 1500, 0)},
      {"I",
       6,
       {1050315, 93015, 13.5f, 11.25f, 12.34f, 1500},
       Bar(20050315, 930015, 12.34, 13.5, 11.25, 12.34, 1500, 0)},
      {"I",
       7,
       {1050315, 160000, 12.1f, 13.5f, 11.25f, 12.34f, 1500},
       Bar(20050315, 1600000, 12.1, 13.5, 11.25, 12.34, 1500, 0)},
      {"i",
       8,
       {991231, 1093015, 12.1f, 13.5f, 11.25f, 12.34f, 1500, 77},
       Bar(19991231, 930115, 12.1, 13.5, 11.25, 12.34, 1500, 77)},
      {"D",
       5,
       {1050315, 13.5f, 11.25f, 12.34f, 12345678},
       Bar(20050315, 0, 12.34, 13.5, 11.25, 12.34, 12345680, 0)},
      {"W",
       6,
       {1050315, 12.1f, 13.5f, 11.25f, 12.34f, 1500},
       Bar(20050315, 0, 12.1, 13.5, 11.25, 12.34, 1500, 0)},
      {"m",
       7,
       {1050315, 12.1f, 13.5f, 11.25f, 12.34f, 1500, 0.1f},
       Bar(20050315, 0, 12.1, 13.5, 11.25, 12.34, 1500, 0.1)},
      {"Y",
       7,
       {50315, 12.1f, 13.5f, 11.25f, 12.34f, 1500, 0},
       Bar(20050315, 0, 12.1, 13.5, 11.25, 12.34, 1500, 0)},
      {"Q",
       5,
       {1050315, 13.5f, 11.25f, 12.34f, 1500},
       Bar(20050315, 0, 12.34, 13.5, 11.25, 12.34, 1500, 0)},
      {"",
       6,
       {1050315, 12.1f, 13.5f, 11.25f, 12.34f, 1500},
       Bar(20050315, 0, 12.1, 13.5, 11.25, 12.34, 1500, 0)},
      {"X",
       7,
       {1050315, 12.1f, 13.5f, 11.25f, 12.34f, 1500, 9},
       Bar(20050315, 0, 12.1, 13.5, 11.25, 12.34, 1500, 9)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.period) + " " + std::to_string(c.fieldCount));
    Folder f;
    std::vector<float> second = c.row;
    second[0] = 1050316;  // a second bar, so that order is seen too
    f.Write("F3.DAT", fixture::PriceFile(c.fieldCount, {c.row, second}));
    const Read r = ReadPrice(f.Entry(3, c.fieldCount, c.period));
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(r.error, kUntouched);
    ASSERT_EQ(r.bars.size(), 3u);
    ExpectZeroBar(r.bars[0]);
    ExpectBar(r.bars[1], c.bar);
    PriceBar next = c.bar;
    next.date = 20050316;
    ExpectBar(r.bars[2], next);
    ExpectReleased(f, "F3.DAT");
  }
}

// Intraday layouts exist for 4, 6, 7 and 8 fields, the others for 5, 6 and 7. A count that suits
// the other kind is refused too, such as 5 for "I" or 8 for "D". The read fails without a message,
// so the caller has just the returned false to go by.
TEST(ReadPriceFile, FieldCountsWithoutALayoutAreNotRead) {
  const struct {
    const char* period;
    int fieldCount;
  } cases[] = {{"I", 5}, {"I", 3}, {"I", 9}, {"D", 4},  {"D", 8},
               {"Q", 8}, {"W", 0}, {"I", 0}, {"D", -1}, {"M", 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.period) + " " + std::to_string(c.fieldCount));
    Folder f;
    f.Write("F1.DAT", fixture::PriceFile(8, {{1050315, 1, 2, 3, 4, 5, 6, 7}}));
    const Read r = ReadPrice(f.Entry(1, c.fieldCount, c.period));
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.error, kUntouched);
    ExpectReleased(f, "F1.DAT");
  }
}

// The extension changes from DAT at 255 to MWD at 256. Both files numbered 256 are present with
// different contents: two bars from 20050316 on mean the MWD file was read, one bar from 2006
// would mean the DAT file.
TEST(ReadPriceFile, NamesTheFileByNumber) {
  Folder f;
  f.Write("F255.DAT", fixture::PriceFile(5, {{1050315, 2, 1, 1.5f, 10}}));
  f.Write("F256.MWD",
          fixture::PriceFile(5, {{1050316, 2, 1, 1.5f, 10}, {1050317, 2, 1, 1.5f, 10}}));
  f.Write("F256.DAT", fixture::PriceFile(5, {{1060101, 2, 1, 1.5f, 10}}));
  Read r = ReadPrice(f.Entry(255, 5, "D"));
  ASSERT_TRUE(r.ok);
  ASSERT_EQ(r.bars.size(), 2u);
  EXPECT_EQ(r.bars[1].date, 20050315);
  r = ReadPrice(f.Entry(256, 5, "D"));
  ASSERT_TRUE(r.ok);
  ASSERT_EQ(r.bars.size(), 3u);
  EXPECT_EQ(r.bars[1].date, 20050316);
}

// Unlike the intraday reader, which empties the bars, this one leaves the caller's bars as they
// were when the file is not found. A caller that ignores the returned false would go on with old
// data.
TEST(ReadPriceFile, MissingFileFailsBeforeTouchingAnything) {
  Folder f;
  f.Write("F256.DAT", fixture::PriceFile(5, {{1050315, 2, 1, 1.5f, 10}}));  // not F256.MWD
  Read r;
  r.bars.resize(4);
  r.bars[2].close = 9;
  r.ok = Modma::ReadPriceFile(support::NewReaders(), f.Entry(256, 5, "D"), r.bars, r.error);
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.error, kUntouched);
  ASSERT_EQ(r.bars.size(), 4u);
  EXPECT_EQ(r.bars[2].close, 9);
  EXPECT_FALSE(support::FileExists(f.Path(Moddef::kBusyFlagFileName)));
}

TEST(ReadPriceFile, FindsThePriceFileWhateverItsLetterCase) {
  Folder f;
  f.Write("f9.dat", fixture::PriceFile(5, {{1050315, 2, 1, 1.5f, 10}}));
  const Read r = ReadPrice(f.Entry(9, 5, "D"));
  ASSERT_TRUE(r.ok);
  EXPECT_EQ(r.bars.size(), 2u);
}

// ---- Skipped records and counts
// ------------------------------------------------------------------

// A 5-field end-of-day file whose rows are given by date; date 0 rows are the empty ones.
Bytes DailyFile(const std::vector<float>& dates) {
  Rows rows;
  for (float d : dates)
    rows.push_back({d, 2, 1, 1.5f, 100});
  return fixture::PriceFile(5, rows);
}

// Overwrites the raw bytes of a record's first field. The stride of 20 is 5 fields of 4 bytes, so
// this fits the output of DailyFile and no other field count; record 7 starts at byte 140. The
// record must be present in the file.
void SetField1(Bytes& file, std::size_t record, std::array<unsigned char, 4> bytes) {
  const std::size_t at = record * 20;  // record 0 is the header
  for (std::size_t k = 0; k < 4; ++k)
    file[at + k] = bytes[k];
}

TEST(ReadPriceFile, SkipsRecordsWhoseFirstFieldIsZeroOrNotANumber) {
  Folder f;
  // The dates 7, 8 and 9 are placeholders in records 7, 9 and 10, which the lines below overwrite.
  // Four real dates remain among the eleven rows.
  Bytes file = DailyFile({0, 1050301, 1050302, 0, 0, 1050303, 7, 1050304, 8, 9, 0});
  // The check for an empty record takes the stored bytes as an IEEE single, before the MBF
  // conversion, so these patterns are set as raw bytes.
  SetField1(file, 7, {0x00, 0x00, 0x00, 0x80});   // negative zero as an IEEE single
  SetField1(file, 9, {0x00, 0x00, 0xC0, 0x7F});   // NaN as an IEEE single
  SetField1(file, 10, {0x01, 0x00, 0x80, 0xFF});  // another NaN, sign set
  f.Write("F1.DAT", file);
  const Read r = ReadPrice(f.Entry(1, 5, "D"));
  ASSERT_TRUE(r.ok);
  ASSERT_EQ(r.bars.size(), 1u + 4u);
  EXPECT_EQ(r.bars[1].date, 20050301);
  EXPECT_EQ(r.bars[2].date, 20050302);
  EXPECT_EQ(r.bars[3].date, 20050303);
  EXPECT_EQ(r.bars[4].date, 20050304);
  ExpectZeroBar(r.bars[0]);
}

TEST(ReadPriceFile, AFirstFieldThatIsOnlyZeroAfterConversionStillGivesABar) {
  // 00 00 00 02 is an MBF zero, but not a zero IEEE single before conversion: the record is read.
  Folder f;
  Bytes file = DailyFile({1050301, 1050302});
  SetField1(file, 2, {0x00, 0x00, 0x00, 0x02});
  f.Write("F1.DAT", file);
  const Read r = ReadPrice(f.Entry(1, 5, "D"));
  ASSERT_TRUE(r.ok);
  ASSERT_EQ(r.bars.size(), 3u);
  // The converted date is 0, and normalising 0 gives 20000000.
  EXPECT_EQ(r.bars[2].date, 20000000);
}

// The count is the length after the 20-byte header divided by 20, with halves rounded to the even
// number: 50 bytes give 30 / 20 = 1.5 and so 2, 70 bytes give 2.5 and so 2 as well. It can exceed
// the records present, as at 71 bytes, where 2.55 becomes 3 but two are whole, so the reader must
// also stop at the end of the file.
TEST(ReadPriceFile, CountsRecordsFromTheLengthAndStopsAtTheEnd) {
  const Bytes full = DailyFile({1050301, 1050302, 1050303});  // 20-byte records
  const struct {
    std::size_t length;
    bool ok;
    std::size_t bars;
  } cases[] = {
      {0, false, 0},  {10, false, 0}, {19, false, 0}, {20, false, 0},  // at most the header
      {29, false, 0}, {30, false, 0},                                  // 0.5 rounds to 0
      {31, false, 0}, {39, false, 0},                 // count 1, but the record is cut short
      {40, true, 1},  {49, true, 1},  {50, true, 1},  // 1.5 rounds to 2: only one is there
      {51, true, 1},  {60, true, 2},  {70, true, 2},  {71, true, 2},  {79, true, 2}, {80, true, 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.length);
    Folder f;
    f.Write("F1.DAT", Bytes(full.begin(), full.begin() + static_cast<std::ptrdiff_t>(c.length)));
    const Read r = ReadPrice(f.Entry(1, 5, "D"));
    EXPECT_EQ(r.ok, c.ok);
    if (c.ok) {
      EXPECT_EQ(r.error, kUntouched);
      ASSERT_EQ(r.bars.size(), c.bars + 1);
      for (std::size_t i = 1; i <= c.bars; ++i) {
        EXPECT_EQ(r.bars[i].date, 20050300 + static_cast<int32_t>(i));
      }
    } else {
      EXPECT_EQ(r.error, Composed(1010, f, "F1.DAT"));
    }
    ExpectReleased(f, "F1.DAT");
  }
}

TEST(ReadPriceFile, EveryRecordSkippedIsAnEmptyFile) {
  Folder f;
  f.Write("F1.DAT", DailyFile({0, 0, 0}));
  const Read r = ReadPrice(f.Entry(1, 5, "D"));
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.error, Composed(1010, f, "F1.DAT"));
  ExpectReleased(f, "F1.DAT");
}

// The language changes the message text alone; the path, the names, the word Error and the number
// stay the same.
TEST(ReadPriceFile, ComposesTheMessagesInTheRunLanguage) {
  Folder f;
  f.Write("F1.DAT", DailyFile({}));
  Read r = ReadPrice(f.Entry(1, 5, "D"), 2);
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.error,
            "The data file is empty [" + f.Path("F1.DAT") + "] - ACME CORP / ACM - Error 1010");
  r = ReadPrice(f.Entry(1, 5, "D"), 1);
  EXPECT_EQ(r.error,
            "Il file non contiene dati [" + f.Path("F1.DAT") + "] - ACME CORP / ACM - Error 1010");
}

// A shorter file may lose bars at its end but must not alter, reorder or invent one, so each
// successful result is compared with the start of the full read.
TEST(ReadPriceFile, EveryLengthOfAFileReadsAPrefixOfItsBars) {
  const struct {
    const char* period;
    int fieldCount;
  } layouts[] = {{"I", 4}, {"I", 8}, {"D", 5}, {"D", 7}};
  for (const auto& l : layouts) {
    SCOPED_TRACE(std::string(l.period) + " " + std::to_string(l.fieldCount));
    Rows rows;
    for (int k = 0; k < 6; ++k) {
      std::vector<float> row(static_cast<std::size_t>(l.fieldCount), 1.25f);
      // The third row is empty, so six rows give five bars and the zero bar.
      row[0] = k == 2 ? 0.0f : static_cast<float>(1050301 + k);
      if (l.period[0] == 'I') row[1] = static_cast<float>(93000 + k);
      rows.push_back(row);
    }
    const Bytes full = fixture::PriceFile(l.fieldCount, rows);
    Folder f;
    f.Write("F2.DAT", full);
    const SecurityEntry entry = f.Entry(2, l.fieldCount, l.period);
    const Read whole = ReadPrice(entry);
    ASSERT_TRUE(whole.ok);
    ASSERT_EQ(whole.bars.size(), 6u);
    for (std::size_t length = 0; length <= full.size(); ++length) {
      SCOPED_TRACE(length);
      f.Write("F2.DAT", Bytes(full.begin(), full.begin() + static_cast<std::ptrdiff_t>(length)));
      const Read r = ReadPrice(entry);
      if (r.ok) {
        ASSERT_GE(r.bars.size(), 2u);
        ASSERT_LE(r.bars.size(), whole.bars.size());
        for (std::size_t i = 0; i < r.bars.size(); ++i)
          ExpectBar(r.bars[i], whole.bars[i]);
      } else {
        EXPECT_EQ(r.error, Composed(1010, f, "F2.DAT"));
      }
      ASSERT_TRUE(support::CanTakeAtOnce(f.Path(Moddef::kBusyFlagFileName), false));
    }
  }
}

TEST(ReadPriceFile, ReadsFilesOfManyBlocks) {
  // Enough records to span many read blocks, with empty records around the block edges.
  for (int fieldCount : {5, 6, 7}) {
    SCOPED_TRACE(fieldCount);
    Rows rows;
    std::vector<int32_t> dates;
    std::vector<double> closes;
    for (int k = 0; k < 30000; ++k) {
      const bool empty = k % 2340 == 0 || k % 2731 == 2730 || k % 997 == 5;
      std::vector<float> row(static_cast<std::size_t>(fieldCount), 1.0f);
      const int32_t day = k % 10000;
      // Days run from 0 to 9999 and repeat; the reader does not check them against a calendar, so
      // 1059999 is read as 20059999.
      row[0] = empty ? 0.0f : static_cast<float>(1050000 + day);
      // 1234 / 100.0 is the double nearest to 12.34, the same one the reader must make of the
      // stored single, so the comparison below can be exact.
      const double close = static_cast<double>(1000 + k % 1000) / 100.0;
      // The close is the fourth field of the 5-field row and the fifth when an open precedes the
      // high.
      row[fieldCount == 5 ? 3 : 4] = static_cast<float>(close);
      rows.push_back(row);
      if (!empty) {
        dates.push_back(20050000 + day);
        closes.push_back(close);
      }
    }
    Folder f;
    f.Write("F4.DAT", fixture::PriceFile(fieldCount, rows));
    const Read r = ReadPrice(f.Entry(4, fieldCount, "D"));
    ASSERT_TRUE(r.ok);
    ASSERT_EQ(r.bars.size(), dates.size() + 1);
    for (std::size_t i = 0; i < dates.size(); ++i) {
      ASSERT_EQ(r.bars[i + 1].date, dates[i]) << i;
      ASSERT_EQ(r.bars[i + 1].close, closes[i]) << i;
    }
  }
}

// Prices, times and dates come back again and again in real files; the reader keeps their
// conversions by stored bits. Whatever it keeps from earlier records and files, every field reads
// as the plain chain of conversions of its own bytes: files whose values recur from a small pool
// (kept and found again, slots shared by several values) and files whose values never recur, read
// in turn.
TEST(ReadPriceFile, RecurringAndFreshValuesReadAsTheirOwnConversions) {
  std::mt19937 rng(20261222);
  // Amounts from 0.01 to 9000.00. A recurring file draws at least 6000 times from these 3000, so
  // values come back within a file and between files.
  std::vector<float> pool;
  for (int k = 0; k < 3000; ++k)
    pool.push_back(static_cast<float>(std::uniform_int_distribution<int>(1, 900000)(rng)) / 100.0f);
  const auto fresh = [&]() {
    // Any finite single of the range prices and volumes take, of either sign.
    const float magnitude = std::ldexp(std::uniform_real_distribution<float>(1.0f, 2.0f)(rng),
                                       std::uniform_int_distribution<int>(-40, 40)(rng));
    return rng() % 2 == 0 ? magnitude : -magnitude;
  };
  // The stored value of a field, as the reader must make it of the field's bytes.
  const auto plainDouble = [](float value) {
    // The single becomes MBF bytes, is turned back to IEEE in place, and then goes through
    // SingleToDouble. The lambda keeps nothing between calls, which makes it a reference for
    // whatever the reader keeps.
    std::array<unsigned char, 4> bytes = fixture::MbfFromFloat(value);
    Modma::MbfToIeeeSingle(bytes.data());
    float single = 0;
    std::memcpy(&single, bytes.data(), sizeof single);
    double d = 0;
    EXPECT_TRUE(Modma::SingleToDouble(single, d));
    return d;
  };
  const auto plainKey = [](float value, bool isTime) {
    // A date or time does not go through SingleToDouble: the single becomes a 32-bit integer,
    // which is then normalised, so a stored 1050315 ends as 20050315.
    std::array<unsigned char, 4> bytes = fixture::MbfFromFloat(value);
    Modma::MbfToIeeeSingle(bytes.data());
    float single = 0;
    std::memcpy(&single, bytes.data(), sizeof single);
    int32_t stored = 0;
    int32_t key = 0;
    EXPECT_TRUE(Modma::SingleToLong(single, stored));
    EXPECT_TRUE(isTime ? Modma::NormalizeStoredTime(stored, key)
                       : Modma::NormalizeStoredDate(stored, key));
    return key;
  };
  const struct {
    const char* period;
    int fieldCount;
  } layouts[] = {{"D", 7}, {"I", 8}, {"I", 4}, {"W", 5}};
  Folder f;
  int fileNumber = 0;
  // This makes 24 files in turn: three rounds of four layouts, each with recurring and then fresh
  // values. Later recurring files meet again values read before the fresh ones came between.
  for (int round = 0; round < 3; ++round) {
    for (const auto& layout : layouts) {
      for (const bool recurring : {true, false}) {
        SCOPED_TRACE(std::string(layout.period) + std::to_string(layout.fieldCount) +
                     (recurring ? " recurring" : " fresh") + " round " + std::to_string(round));
        const bool intraday = layout.period[0] == 'I';
        Rows rows;
        for (int k = 0; k < 3000; ++k) {
          std::vector<float> row;
          // Intraday rows put 390 records on one date, so the date recurs; the other rows get a
          // new date number each. No date is 0, so no row is skipped and bars[k + 1] belongs to
          // rows[k].
          row.push_back(static_cast<float>(1100101 + (intraday ? k / 390 : k)));
          if (intraday) {
            // A trading day of minutes, or times from anywhere in the day, to the hundredth.
            const int time = recurring ? 93000 + (k % 390) * 100 + (k % 7 == 0 ? k % 97 : 0)
                                       : std::uniform_int_distribution<int>(0, 2359599)(rng);
            row.push_back(static_cast<float>(time));
          }
          while (static_cast<int>(row.size()) < layout.fieldCount)
            row.push_back(recurring ? pool[rng() % pool.size()] : fresh());
          rows.push_back(row);
        }
        const std::string name = "F" + std::to_string(++fileNumber) + ".DAT";
        f.Write(name, fixture::PriceFile(layout.fieldCount, rows));
        const Read r = ReadPrice(f.Entry(fileNumber, layout.fieldCount, layout.period));
        ASSERT_TRUE(r.ok) << r.error;
        ASSERT_EQ(r.bars.size(), rows.size() + 1);
        for (std::size_t k = 0; k < rows.size(); ++k) {
          const std::vector<float>& row = rows[k];
          const PriceBar& bar = r.bars[k + 1];
          ASSERT_EQ(bar.date, plainKey(row[0], false)) << k;
          std::size_t next = 1;
          if (intraday) {
            ASSERT_EQ(bar.time, plainKey(row[next++], true)) << k;
          }
          std::vector<double> values;
          for (; next < row.size(); ++next)
            values.push_back(plainDouble(row[next]));
          // The stored values fill the fields from the end: ... close, volume[, open interest].
          const bool withOpenInterest =
              layout.fieldCount == 8 || (layout.fieldCount == 7 && !intraday);
          // Walking back from the end serves all four layouts. For 7 daily fields the six values
          // give open interest at 5, volume at 4, close at 3, low at 2, high at 1 and open at 0.
          // For 4 intraday fields the two values are volume at 1 and close at 0, and v is then 0.
          std::size_t v = values.size();
          if (withOpenInterest) {
            ASSERT_EQ(bar.openInterest, values[--v]) << k;
          }
          ASSERT_EQ(bar.volume, values[--v]) << k;
          ASSERT_EQ(bar.close, values[--v]) << k;
          // Not met by the 4-field intraday row. The 5-field row passes here with v = 2 and then
          // skips the check of the open, which it does not store.
          if (v >= 2) {
            ASSERT_EQ(bar.low, values[--v]) << k;
            ASSERT_EQ(bar.high, values[--v]) << k;
          }
          if (v >= 1) {
            ASSERT_EQ(bar.open, values[--v]) << k;
          }
        }
      }
    }
  }
}

// ---- Conversion failures
// -------------------------------------------------------------------------

TEST(ReadPriceFile, AValueThatDoesNotConvertFailsTheRead) {
  // 3e9 is above the 32-bit maximum 2147483647, and 1e30 and -8e28 lie outside the decimal range
  // of about 7.9e28 either way. The last date still fits in 32 bits; normalising it is what takes
  // it out.
  const struct {
    const char* what;
    const char* period;
    std::vector<float> row;
  } cases[] = {
      {"date beyond 32 bits", "D", {3e9f, 1, 1, 1, 1}},
      {"price beyond the decimal range", "D", {1050315, 1e30f, 1, 1, 1}},
      {"volume beyond the decimal range", "D", {1050315, 1, 1, 1, -8e28f}},
      {"time beyond 32 bits", "I", {1050315, -3e9f, 1, 1}},
      {"date whose key leaves 32 bits", "I", {-2147481000.0f, 93000, 1, 1}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Folder f;
    const int fieldCount = static_cast<int>(c.row.size());
    f.Write("F1.DAT", fixture::PriceFile(fieldCount, {{1050301, 93000, 1, 1, 1}, c.row}));
    const Read r = ReadPrice(f.Entry(1, fieldCount, c.period));
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.error, kUntouched);
    ExpectReleased(f, "F1.DAT");
  }
}

// ---- Sharing
// -------------------------------------------------------------------------------------

TEST(ReadPriceFile, LeavesTheSourceUnchangedAndReleasesBothFiles) {
  Folder f;
  const Bytes file = DailyFile({1050301, 0, 1050302});
  f.Write("F1.DAT", file);
  for (int round = 0; round < 3; ++round) {
    const Read r = ReadPrice(f.Entry(1, 5, "D"));
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(r.bars.size(), 3u);
    ExpectReleased(f, "F1.DAT");
  }
  Bytes now;
  ASSERT_TRUE(fixture::ReadBytesFromFile(f.Path("F1.DAT"), now));
  EXPECT_EQ(now, file);
  // The flag file stays in the folder after the reads, with nothing in it.
  ASSERT_TRUE(fixture::ReadBytesFromFile(f.Path(Moddef::kBusyFlagFileName), now));
  EXPECT_TRUE(now.empty());
}

TEST(ReadPriceFile, WaitsForFilesHeldBrieflyByAnotherProgram) {
  for (bool holdFlag : {true, false}) {
    SCOPED_TRACE(holdFlag ? "busy flag" : "price file");
    Folder f;
    f.Write("F1.DAT", DailyFile({1050301, 1050302}));
    support::FileHolder holder;
    // The 300 ms hold ends by itself while the read is waiting; Release comes after the read, so
    // the read cannot depend on it.
    ASSERT_TRUE(holdFlag ? holder.Start(f.Path(Moddef::kBusyFlagFileName), true, 300)
                         : holder.Start(f.Path("F1.DAT"), false, 300));
    const Read r = ReadPrice(f.Entry(1, 5, "D"));
    EXPECT_TRUE(r.ok) << r.error;
    EXPECT_EQ(r.bars.size(), 3u);
    EXPECT_EQ(r.error, kUntouched);
    holder.Release();
    ExpectReleased(f, "F1.DAT");
  }
}

}  // namespace
