// The intraday store: the Midf3000 directory reader and the I<n>.IDF bar file reader, over folders
// built byte by byte.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "common/Moddef.h"
#include "store/Modma.h"
#include "tests/fixture/StoreWriter.h"
#include "tests/support/TestSupport.h"
#include "util/ClsUtily.h"

namespace {

using namespace std::string_literals;
using Moddef::BarArray;
using Moddef::PriceBar;
using Moddef::SecurityEntry;

constexpr const char* kBusyFlag = "~flgdt.tmp";
constexpr int kShortHoldMs = 300;

// Comparing doubles with EXPECT_EQ would fail on equal NaNs and pass 0.0 against -0.0. The bit
// pattern settles both: 0.0 gives 0, while -0.0 gives a value with just the top bit set.
std::uint64_t Bits(double value) {
  std::uint64_t u = 0;
  std::memcpy(&u, &value, sizeof u);
  return u;
}

// Field for field, doubles by their bits (NaN payloads and -0 included).
void ExpectSameBar(const PriceBar& expected, const PriceBar& actual, std::size_t index) {
  SCOPED_TRACE("bar " + std::to_string(index));
  EXPECT_EQ(expected.date, actual.date);
  EXPECT_EQ(expected.time, actual.time);
  EXPECT_EQ(Bits(expected.open), Bits(actual.open));
  EXPECT_EQ(Bits(expected.high), Bits(actual.high));
  EXPECT_EQ(Bits(expected.low), Bits(actual.low));
  EXPECT_EQ(Bits(expected.close), Bits(actual.close));
  EXPECT_EQ(Bits(expected.volume), Bits(actual.volume));
  EXPECT_EQ(Bits(expected.openInterest), Bits(actual.openInterest));
}

// bars[0] all zero, then exactly `expected` at 1..n.
void ExpectBars(const std::vector<PriceBar>& expected, const BarArray& bars) {
  // The size must match before the loop indexes bars[k + 1]; a failed ASSERT leaves this helper at
  // once, though the calling test goes on.
  ASSERT_EQ(expected.size() + 1, bars.size());
  ExpectSameBar(PriceBar{}, bars[0], 0);
  for (std::size_t k = 0; k < expected.size(); ++k)
    ExpectSameBar(expected[k], bars[k + 1], k + 1);
}

// The six values are spread around base so that swapped fields show up: base 1.5 gives open 1.5,
// high 2.5, low 0.5, close 2, volume 150 and open interest 15.
PriceBar Bar(std::int32_t date, std::int32_t time, double base) {
  return PriceBar{date, time, base, base + 1, base - 1, base + 0.5, base * 100, base * 10};
}

// Each test gets its own fixture object and so its own folder_, with helpers to fill it, read it
// and check that nothing in it stays held. The two aliases below reuse this class under their own
// suite names, so directory and bar file tests are reported apart while sharing one fixture.
class IntradayStoreTest : public ::testing::Test {
 protected:
  std::string Path(const std::string& name) const { return support::Join(folder_.path(), name); }
  const std::string& Folder() const { return folder_.path(); }

  // ASSERT_TRUE returns from this helper, not from the test: after a failed write the test is
  // marked as failed but still runs on.
  void WriteFile(const std::string& name, const fixture::Bytes& bytes) const {
    ASSERT_TRUE(fixture::WriteBytesToFile(Path(name), bytes));
  }
  void WriteMidf(const fixture::Bytes& bytes) const { WriteFile("Midf3000", bytes); }

  // Reads the folder's directory, holding the busy flag.
  bool ReadDirectory(std::vector<SecurityEntry>& entries, bool& bFolderMissing,
                     bool bHoldBusyFlag = true) const {
    return Modma::ReadIntradayDirectory(Folder(), entries, bFolderMissing, bHoldBusyFlag);
  }

  // Carries the 8 fields and 56 bytes the directory reader gives an entry; 56 is two 32-bit
  // integers and six doubles (2 * 4 + 6 * 8). Name and symbol are fixed because Composed repeats
  // them in the expected message.
  SecurityEntry Entry(std::int32_t fileNumber) const {
    SecurityEntry entry;
    entry.folder = Folder();
    entry.fileNumber = fileNumber;
    entry.securityName = "Alpha Corp";
    entry.symbol = "ALP";
    entry.period = "I";
    entry.fieldCount = 8;
    entry.recordLength = 56;
    return entry;
  }

  std::string Composed(const std::string& text, std::int32_t fileNumber,
                       const std::string& number) const {
    // For the text "The data file is empty", file 3 and number "1010" this gives that text, the
    // path of I3.IDF in brackets, then "- Alpha Corp / ALP - Error 1010".
    return text + " [" + Path("I" + std::to_string(fileNumber) + ".IDF") +
           "] - Alpha Corp / ALP - Error " + number;
  }

  // Nothing of the folder stays held after a read.
  void ExpectFolderFree(const std::string& dataFile) const {
    // Call this after a FileHolder has been released, or the holder's own grip would be taken for
    // one the reader left behind.
    EXPECT_TRUE(support::CanTakeAtOnce(Path(kBusyFlag), false));
    if (!dataFile.empty()) {
      EXPECT_TRUE(support::CanTakeAtOnce(Path(dataFile), true));
    }
  }

  support::TempFolder folder_;
};

// ---- Midf3000 -----------------------------------------------------------------------------------

using IntradayDirectoryTest = IntradayStoreTest;

// Compares an entry with the record it came from. Name and symbol are expected unchanged, so it
// suits records without trailing spaces or NULs in those two texts; period and dates must match as
// stored.
void ExpectEntryFrom(const fixture::MidfRecord& record, const std::string& folder,
                     const SecurityEntry& entry) {
  EXPECT_EQ(folder, entry.folder);
  EXPECT_EQ(record.fileNumber, entry.fileNumber);
  EXPECT_EQ(record.name, entry.securityName);
  EXPECT_EQ(record.symbol, entry.symbol);
  // The record holds no field count or record length; the reader supplies 8 and 56, as well as the
  // blanks, zeros and -1 checked below.
  EXPECT_EQ(8, entry.fieldCount);
  EXPECT_EQ(record.firstDate, entry.firstDate);
  EXPECT_EQ(record.lastDate, entry.lastDate);
  EXPECT_EQ(record.period, entry.period);
  EXPECT_EQ(" ", entry.markChar);
  EXPECT_EQ(56, entry.recordLength);
  EXPECT_EQ(-1, entry.kindCode);
  EXPECT_EQ(record.periodValue, entry.periodValue);
  EXPECT_EQ(" ", entry.infoChar);
  EXPECT_EQ(0, entry.startDate);
  EXPECT_EQ(0, entry.flagByte);
  EXPECT_EQ(0, entry.spare);
}

// Leaves out the fields that the reader fills with constants, such as fieldCount and markChar; a
// test that cares about them checks them itself.
void ExpectSameEntry(const SecurityEntry& a, const SecurityEntry& b) {
  EXPECT_EQ(a.folder, b.folder);
  EXPECT_EQ(a.fileNumber, b.fileNumber);
  EXPECT_EQ(a.securityName, b.securityName);
  EXPECT_EQ(a.symbol, b.symbol);
  EXPECT_EQ(a.firstDate, b.firstDate);
  EXPECT_EQ(a.lastDate, b.lastDate);
  EXPECT_EQ(a.period, b.period);
  EXPECT_EQ(a.periodValue, b.periodValue);
}

// A record counts as used when its file number is above 0. Of the six records the numbers 3, 12
// and the 32-bit maximum pass, while 0, -7 and the minimum are dropped, so records 1, 3 and 5 land
// in entries 1, 2 and 3.
TEST_F(IntradayDirectoryTest, UsedRecordsBecomeEntriesInFileOrderAndUnusedOnesAreSkipped) {
  const std::vector<fixture::MidfRecord> records = {
      {"Unused Zero", "UZ", 0, "I", 1, 20050101, 20040101},
      {"Alpha Corp", "ALP", 3, "I", 5, 20050315, 20040102},
      {"Unused Negative", "UN", -7, "I", 1, 20050101, 20040101},
      {"Beta", "BET", 12, "D", 1, 1050316, 1040103},
      {"Unused Min", "UM", std::numeric_limits<std::int32_t>::min(), "I", 1, 1, 1},
      {"Gamma", "GAM", std::numeric_limits<std::int32_t>::max(), "W", -3, -20050101, 0},
  };
  WriteMidf(fixture::MidfFile(records));
  const fixture::Bytes before = fixture::MidfFile(records);

  std::vector<SecurityEntry> entries(5);  // emptied by the reader
  bool bFolderMissing = true;
  ASSERT_TRUE(ReadDirectory(entries, bFolderMissing));
  EXPECT_FALSE(bFolderMissing);
  ASSERT_EQ(4u, entries.size());
  // Entry 0 is a plain default entry that shifts the real ones to start at 1. It does not get the
  // constants of a real entry: its field count is 0, not 8, and its mark is empty, not a space.
  ExpectSameEntry(SecurityEntry{}, entries[0]);
  EXPECT_EQ(0, entries[0].fieldCount);
  EXPECT_EQ("", entries[0].markChar);
  ExpectEntryFrom(records[1], Folder(), entries[1]);
  ExpectEntryFrom(records[3], Folder(), entries[2]);
  ExpectEntryFrom(records[5], Folder(), entries[3]);

  fixture::Bytes after;
  ASSERT_TRUE(fixture::ReadBytesFromFile(Path("Midf3000"), after));
  EXPECT_EQ(before, after);
  ExpectFolderFree("Midf3000");
}

// The cut at the first NUL comes before the trimming: "Alpha", two spaces, NUL, "xyz" is first cut
// to "Alpha" with its two spaces and then loses them. In the other order the spaces would survive,
// because the text ends in "xyz" when it is trimmed. Leading spaces, tabs and bytes above 127
// stay.
TEST_F(IntradayDirectoryTest, NamesAndSymbolsAreCutAtNulAndLoseTrailingSpacesOnly) {
  struct Case {
    std::string stored;
    std::string expected;
  };
  // The s suffix makes a std::string of the full literal; without it the conversion from a C
  // string would stop at the embedded NUL, and the text behind it would not reach the file.
  const std::vector<Case> cases = {
      {"Alpha   ", "Alpha"},
      {"   Alpha", "   Alpha"},
      {"  Al pha  ", "  Al pha"},
      {"\0Alpha"s, ""},
      {"Al\0pha  "s, "Al"},
      {"Alpha  \0xyz"s, "Alpha"},
      {"Alpha\t", "Alpha\t"},
      {"     ", ""},
      {"", ""},
      {"\xC8\xE9t\xE9 ", "\xC8\xE9t\xE9"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("stored \"" + c.stored + "\"");
    WriteMidf(fixture::MidfFile({{c.stored, c.stored, 4, "I", 1, 0, 0}}));
    std::vector<SecurityEntry> entries;
    bool bFolderMissing = true;
    ASSERT_TRUE(ReadDirectory(entries, bFolderMissing));
    ASSERT_EQ(2u, entries.size());
    EXPECT_EQ(c.expected, entries[1].securityName);
    EXPECT_EQ(c.expected, entries[1].symbol);
  }
}

// The directory reader does not normalise: 50315, 1050315 and 20050315 stay three different
// numbers in the entries, and a period keeps its case, spaces and NULs, unlike names and symbols.
// Code that needs one form of date from these fields must do the conversion itself.
TEST_F(IntradayDirectoryTest, PeriodAndDatesAreKeptExactlyAsStored) {
  const std::vector<fixture::MidfRecord> records = {
      {"Lower", "L", 1, "i", 1, 20050315, 20040101},
      {"Two digit year", "T", 2, "I", 1, 50315, 40101},
      {"Three digit year", "H", 3, "I", 1, 1050315, 1040101},
      {"Long period", "P", 4, " I x", 1, -1, std::numeric_limits<std::int32_t>::max()},
      {"Empty period", "E", 5, "", 1, 0, 0},
      {"Nul in period", "N", 6, "I\0"s, 1, 0, 0},
  };
  WriteMidf(fixture::MidfFile(records));
  std::vector<SecurityEntry> entries;
  bool bFolderMissing = true;
  ASSERT_TRUE(ReadDirectory(entries, bFolderMissing));
  ASSERT_EQ(records.size() + 1, entries.size());
  for (std::size_t k = 0; k < records.size(); ++k) {
    SCOPED_TRACE(records[k].name);
    ExpectEntryFrom(records[k], Folder(), entries[k + 1]);
  }
  // The entry keeps the lower-case "i", and GetPeriodCode still takes it for intraday.
  EXPECT_EQ(Moddef::kPeriodIntraday, Modma::GetPeriodCode(entries[1].period));
}

// Having no used record is not a failure: the answer is true, and the list is left wholly empty,
// without even the default entry at 0. Callers can therefore not count on entries[0] being there.
TEST_F(IntradayDirectoryTest, FilesWithoutUsedRecordsGiveTrueAndNoEntries) {
  const std::vector<fixture::Bytes> files = {
      {},
      fixture::MidfFile({{"A", "A", 0, "I", 1, 0, 0}, {"B", "B", -1, "I", 1, 0, 0}}),
  };
  for (const fixture::Bytes& bytes : files) {
    SCOPED_TRACE(std::to_string(bytes.size()) + " bytes");
    WriteMidf(bytes);
    std::vector<SecurityEntry> entries(3);
    bool bFolderMissing = true;
    EXPECT_TRUE(ReadDirectory(entries, bFolderMissing));
    EXPECT_FALSE(bFolderMissing);
    EXPECT_TRUE(entries.empty());
  }
}

TEST_F(IntradayDirectoryTest, MissingDirectoryOrFolderIsReportedAsMissing) {
  // Bar files without their directory do not make a store.
  WriteFile("I1.IDF", fixture::IdfFile({Bar(20050315, 930000, 1.5)}));
  const std::vector<std::string> folders = {Folder(), Path("absent"), "", "   "};
  for (const std::string& folder : folders) {
    SCOPED_TRACE("folder \"" + folder + "\"");
    std::vector<SecurityEntry> entries(2);
    bool bFolderMissing = false;
    EXPECT_FALSE(Modma::ReadIntradayDirectory(folder, entries, bFolderMissing, true));
    EXPECT_TRUE(bFolderMissing);
    EXPECT_TRUE(entries.empty());
  }
  // Nothing was taken in the folder: its busy flag was never created.
  EXPECT_FALSE(support::FileExists(Path(kBusyFlag)));
}

// The file is written as MIDF3000 while the other tests use Midf3000. Where the file system tells
// case apart, opening one fixed spelling would miss it.
TEST_F(IntradayDirectoryTest, DirectoryNameIsFoundInAnyLetterCase) {
  WriteFile("MIDF3000", fixture::MidfFile({{"Alpha", "ALP", 3, "I", 1, 0, 0}}));
  std::vector<SecurityEntry> entries;
  bool bFolderMissing = true;
  ASSERT_TRUE(ReadDirectory(entries, bFolderMissing));
  ASSERT_EQ(2u, entries.size());
  EXPECT_EQ(3, entries[1].fileNumber);
}

// Every prefix of a directory reads without failing and yields the entries of the records it holds
// whole: a record cut short ends the reading.
TEST_F(IntradayDirectoryTest, EveryTruncationYieldsTheEntriesOfTheWholeRecords) {
  const std::vector<fixture::MidfRecord> records = {
      {"Alpha  ", "ALP", 3, "I", 1, 20050315, 20040101},
      {"Unused", "U", 0, "I", 1, 0, 0},
      {"Beta", "BET", 12, "D", 7, 1050316, 1040103},
      {"Gamma", "", 9, "i", 2, 3, 4},
  };
  const fixture::Bytes full = fixture::MidfFile(records);
  // Records differ in size because their texts do, so the offset just past each one is summed up
  // here; recordEnds[k] is the shortest file length at which record k is whole.
  std::vector<std::size_t> recordEnds;
  std::size_t end = 0;
  for (const fixture::MidfRecord& r : records) {
    end += fixture::MidfRecordBytes(r).size();
    recordEnds.push_back(end);
  }
  // Shows that the file is as long as its records together, with no room for a header or trailer;
  // the offsets above would be wrong otherwise.
  ASSERT_EQ(full.size(), end);

  std::vector<SecurityEntry> fullEntries;
  bool bFolderMissing = true;
  WriteMidf(full);
  ASSERT_TRUE(ReadDirectory(fullEntries, bFolderMissing));
  ASSERT_EQ(4u, fullEntries.size());

  for (std::size_t length = 0; length <= full.size(); ++length) {
    SCOPED_TRACE("length " + std::to_string(length));
    WriteMidf(fixture::Bytes(full.begin(), full.begin() + static_cast<std::ptrdiff_t>(length)));
    std::size_t expectedUsed = 0;
    for (std::size_t k = 0; k < records.size(); ++k) {
      // A whole but unused record adds nothing: at length recordEnds[1] just Alpha counts, which
      // makes 1 used record and so 2 entries.
      if (recordEnds[k] <= length && records[k].fileNumber > 0) ++expectedUsed;
    }
    std::vector<SecurityEntry> entries;
    ASSERT_TRUE(ReadDirectory(entries, bFolderMissing));
    EXPECT_FALSE(bFolderMissing);
    ASSERT_EQ(expectedUsed == 0 ? 0u : expectedUsed + 1, entries.size());
    for (std::size_t k = 1; k < entries.size(); ++k)
      ExpectSameEntry(fullEntries[k], entries[k]);
  }
}

// A text length below 0, or one that runs past the end of the file, ends the reading at that
// record, even when well-formed records follow.
TEST_F(IntradayDirectoryTest, ImpossibleTextLengthsEndTheReading) {
  const fixture::MidfRecord good = {"Alpha", "ALP", 3, "I", 1, 20050315, 20040101};
  const fixture::MidfRecord later = {"Later", "LAT", 4, "I", 1, 20050315, 20040101};
  enum Field { kName, kSymbol, kPeriod };
  struct Case {
    const char* label;
    Field field;
    std::int16_t length;
  };
  const std::vector<Case> cases = {
      {"name -1", kName, -1},
      {"name -32768", kName, -32768},
      {"symbol -2", kSymbol, -2},
      {"period -1", kPeriod, -1},
      {"name past end", kName, 5000},
      {"symbol past end", kSymbol, 32767},
      {"period past end", kPeriod, 300},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    fixture::Bytes bytes = fixture::MidfRecordBytes(good);
    // The bad record, field by field, with the chosen field's length replaced.
    auto text = [&](Field field, const std::string& value) {
      if (c.field == field) {
        // The real text still follows, so the false length is the sole damage. For "symbol -2" the
        // bytes are -2 as a 16-bit number, then BAD, then the rest of a good record.
        fixture::PutI16(bytes, c.length);
        bytes.insert(bytes.end(), value.begin(), value.end());
      } else {
        fixture::PutVarText(bytes, value);
      }
    };
    text(kName, "Bad");
    text(kSymbol, "BAD");
    fixture::PutI32(bytes, 5);
    text(kPeriod, "I");
    fixture::PutI32(bytes, 1);
    fixture::PutI32(bytes, 20050315);
    fixture::PutI32(bytes, 20040101);
    const fixture::Bytes tail = fixture::MidfRecordBytes(later);
    bytes.insert(bytes.end(), tail.begin(), tail.end());
    WriteMidf(bytes);

    std::vector<SecurityEntry> entries;
    bool bFolderMissing = true;
    ASSERT_TRUE(ReadDirectory(entries, bFolderMissing));
    ASSERT_EQ(2u, entries.size());
    ExpectEntryFrom(good, Folder(), entries[1]);
    ExpectFolderFree("Midf3000");
  }
}

// A directory larger than any single read: no limit on the number of entries, and records that
// straddle the blocks of the reading arrive whole.
TEST_F(IntradayDirectoryTest, LargeDirectoryIsReadWhole) {
  std::vector<fixture::MidfRecord> records;
  for (std::int32_t n = 1; n <= 6000; ++n) {
    // The 0 to 12 trailing spaces vary the record size, so records meet the reader's block edges
    // at different points, and they must be gone from the names. Every fifth record has file
    // number 0, which leaves 6000 - 1200 = 4800 used ones.
    records.push_back({"Security number " + std::to_string(n) + std::string(n % 13, ' '),
                       "S" + std::to_string(n), n % 5 == 0 ? 0 : n, n % 2 ? "I" : "D", n, n, -n});
  }
  WriteMidf(fixture::MidfFile(records));
  std::vector<SecurityEntry> entries;
  bool bFolderMissing = true;
  ASSERT_TRUE(ReadDirectory(entries, bFolderMissing));
  ASSERT_EQ(4800u + 1, entries.size());
  std::size_t k = 1;
  for (const fixture::MidfRecord& r : records) {
    if (r.fileNumber <= 0) continue;
    ASSERT_EQ(r.fileNumber, entries[k].fileNumber);
    ASSERT_EQ("Security number " + std::to_string(r.fileNumber), entries[k].securityName);
    ASSERT_EQ(r.firstDate, entries[k].firstDate);
    ++k;
  }
}

// Three reads: without the flag while none exists, without it while another program holds it, and
// with it once it is free. The first must not create the file.
TEST_F(IntradayDirectoryTest, BusyFlagIsTakenOnlyWhenAskedFor) {
  WriteMidf(fixture::MidfFile({{"Alpha", "ALP", 3, "I", 1, 0, 0}}));
  std::vector<SecurityEntry> entries;
  bool bFolderMissing = true;

  ASSERT_TRUE(ReadDirectory(entries, bFolderMissing, /*bHoldBusyFlag=*/false));
  EXPECT_EQ(2u, entries.size());
  EXPECT_FALSE(support::FileExists(Path(kBusyFlag)));

  // Held by another program: a reader that does not ask for the flag is not held up.
  support::FileHolder holder;
  ASSERT_TRUE(holder.Start(Path(kBusyFlag), true));
  ASSERT_TRUE(ReadDirectory(entries, bFolderMissing, /*bHoldBusyFlag=*/false));
  EXPECT_EQ(2u, entries.size());
  holder.Release();

  ASSERT_TRUE(ReadDirectory(entries, bFolderMissing, /*bHoldBusyFlag=*/true));
  EXPECT_EQ(2u, entries.size());
  // The flag file stays in the folder after the read, empty; just the hold on it is given up.
  EXPECT_TRUE(support::FileExists(Path(kBusyFlag)));
  EXPECT_EQ("", support::ReadText(Path(kBusyFlag)));
  ExpectFolderFree("Midf3000");
}

// The hold lasts 300 ms, so the reader has to wait it out and then return the same entries as from
// a free folder, with no sign of the delay.
TEST_F(IntradayDirectoryTest, WaitsWhileAnotherProgramHoldsTheFlagOrTheDirectoryBriefly) {
  WriteMidf(fixture::MidfFile({{"Alpha", "ALP", 3, "I", 1, 0, 0}}));
  WriteFile(kBusyFlag, {});
  for (const std::string name : {kBusyFlag, "Midf3000"}) {
    SCOPED_TRACE(name);
    support::FileHolder holder;
    ASSERT_TRUE(holder.Start(Path(name), name == kBusyFlag, kShortHoldMs));
    std::vector<SecurityEntry> entries;
    bool bFolderMissing = true;
    ASSERT_TRUE(ReadDirectory(entries, bFolderMissing));
    EXPECT_EQ(2u, entries.size());
    holder.Release();
    ExpectFolderFree("Midf3000");
  }
}

// ---- I<n>.IDF -----------------------------------------------------------------------------------

using IntradayFileTest = IntradayStoreTest;

TEST_F(IntradayFileTest, RecordsAreBarsFromTheFirstByteWithValuesPassedUnchanged) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  double payloadNan = 0;
  // A NaN whose low bits are set, put in place through memcpy so that no conversion can alter
  // them. ExpectSameBar then shows whether the reader passes the bits on as they are.
  const std::uint64_t payloadBits = 0xFFF8000000ABCDEFull;
  std::memcpy(&payloadNan, &payloadBits, sizeof payloadNan);
  // The reader does not check or adjust these values: the date 1050315 is not widened to 20050315,
  // and the time -5 passes as it is. A date above 0 is what makes a whole record a bar.
  const std::vector<PriceBar> stored = {
      {20050315, 930000, 1.5, 2.25, 1.0, 1.75, 12345.0, 0.0},
      {1050315, 2359999, -0.0, nan, inf, -inf, payloadNan,
       std::numeric_limits<double>::denorm_min()},
      {1, -5, std::numeric_limits<double>::max(), std::numeric_limits<double>::lowest(), 1e-300,
       0.1, -7.0, 3.0},
  };
  WriteFile("I3.IDF", fixture::IdfFile(stored));
  const fixture::Bytes before = fixture::IdfFile(stored);

  BarArray bars(7, Bar(9, 9, 9));  // replaced by the reader
  std::string sErrorText = "left alone";
  ASSERT_TRUE(Modma::ReadIntradayFile(support::NewReaders(), Entry(3), bars, sErrorText));
  // On success the text is not cleared, so callers must go by the returned flag and not by the
  // text.
  EXPECT_EQ("left alone", sErrorText);
  ExpectBars(stored, bars);

  fixture::Bytes after;
  ASSERT_TRUE(fixture::ReadBytesFromFile(Path("I3.IDF"), after));
  EXPECT_EQ(before, after);
  ExpectFolderFree("I3.IDF");
}

// A record is kept when its date is above 0, wherever it stands. In "everywhere" eight records
// give three bars, which sit at 1 to 3 without gaps.
TEST_F(IntradayFileTest, RecordsWithoutADateAreSkippedAnywhere) {
  const std::int32_t kMin = std::numeric_limits<std::int32_t>::min();
  struct Case {
    const char* label;
    std::vector<std::int32_t> dates;
  };
  const std::vector<Case> cases = {
      {"first", {0, 20050101, 20050102}},
      {"middle", {20050101, -1, 0, 20050102}},
      {"last", {20050101, 20050102, 0}},
      {"everywhere", {kMin, 20050101, 0, 0, 20050102, -20050103, 20050104, -1}},
      {"none", {20050101, 20050102, 20050103}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    std::vector<PriceBar> stored;
    std::vector<PriceBar> expected;
    for (std::size_t k = 0; k < c.dates.size(); ++k) {
      stored.push_back(Bar(c.dates[k], static_cast<std::int32_t>(k) * 1000, 10.0 + double(k)));
      if (c.dates[k] > 0) expected.push_back(stored.back());
    }
    WriteFile("I3.IDF", fixture::IdfFile(stored));
    BarArray bars;
    std::string sErrorText;
    ASSERT_TRUE(Modma::ReadIntradayFile(support::NewReaders(), Entry(3), bars, sErrorText));
    EXPECT_EQ("", sErrorText);
    ExpectBars(expected, bars);
    ExpectFolderFree("I3.IDF");
  }
}

// An empty file and a file of undated records end the same way, as error 1010. The folder must be
// free even though the read failed.
TEST_F(IntradayFileTest, FileWithoutBarsGivesTheEmptyFileMessage) {
  const std::vector<fixture::Bytes> files = {
      {},
      fixture::IdfFile({Bar(0, 930000, 1), Bar(-1, 930000, 2),
                        Bar(std::numeric_limits<std::int32_t>::min(), 0, 3)}),
  };
  for (const fixture::Bytes& bytes : files) {
    SCOPED_TRACE(std::to_string(bytes.size()) + " bytes");
    WriteFile("I3.IDF", bytes);
    BarArray bars;
    std::string sErrorText;
    EXPECT_FALSE(Modma::ReadIntradayFile(support::NewReaders(), Entry(3), bars, sErrorText));
    EXPECT_EQ(Composed("The data file is empty", 3, "1010"), sErrorText);
    ExpectFolderFree("I3.IDF");
  }
}

// Every prefix of a small file: whole records are bars, a record cut short at the end is none, and
// a file without a whole bar gives the empty-file message. Lengths 28/29 and 83/84 lie on the
// rounding of the record count.
TEST_F(IntradayFileTest, EveryTruncationYieldsTheWholeRecords) {
  const std::vector<PriceBar> stored = {Bar(20050101, 930000, 1), Bar(20050102, 931000, 2),
                                        Bar(20050103, 932000, 3)};
  const fixture::Bytes full = fixture::IdfFile(stored);
  for (std::size_t length = 0; length <= full.size(); ++length) {
    SCOPED_TRACE("length " + std::to_string(length));
    WriteFile("I5.IDF",
              fixture::Bytes(full.begin(), full.begin() + static_cast<std::ptrdiff_t>(length)));
    BarArray bars;
    std::string sErrorText;
    // Integer division gives the whole records: 111 bytes hold one, 112 hold two. At 84 bytes, one
    // and a half records, the answer is still one bar.
    const std::size_t whole = length / 56;
    const bool ok = Modma::ReadIntradayFile(support::NewReaders(), Entry(5), bars, sErrorText);
    if (whole == 0) {
      EXPECT_FALSE(ok);
      EXPECT_EQ(Composed("The data file is empty", 5, "1010"), sErrorText);
    } else {
      ASSERT_TRUE(ok);
      EXPECT_EQ("", sErrorText);
      ExpectBars(std::vector<PriceBar>(stored.begin(),
                                       stored.begin() + static_cast<std::ptrdiff_t>(whole)),
                 bars);
    }
    ExpectFolderFree("I5.IDF");
  }
}

// A file of 28 bytes or less holds no record by its count: the reader answers without opening it,
// so a bar file held by another program does not hold the answer up.
TEST_F(IntradayFileTest, ShortFileIsEmptyWithoutOpeningIt) {
  const fixture::Bytes record = fixture::IdfRecordBytes(Bar(20050101, 930000, 1));
  for (std::size_t length : {std::size_t{0}, std::size_t{1}, std::size_t{28}}) {
    SCOPED_TRACE("length " + std::to_string(length));
    WriteFile("I3.IDF",
              fixture::Bytes(record.begin(), record.begin() + static_cast<std::ptrdiff_t>(length)));
    support::FileHolder holder;
    // The hold is in place before the read and released after it, so the empty-file answer has to
    // come from the length alone.
    ASSERT_TRUE(holder.Start(Path("I3.IDF"), false));
    BarArray bars;
    std::string sErrorText;
    EXPECT_FALSE(Modma::ReadIntradayFile(support::NewReaders(), Entry(3), bars, sErrorText));
    EXPECT_EQ(Composed("The data file is empty", 3, "1010"), sErrorText);
    EXPECT_TRUE(support::CanTakeAtOnce(Path(kBusyFlag), false));
    holder.Release();
  }
}

TEST_F(IntradayFileTest, MissingBarFileLeavesTheTextAndTouchesNothing) {
  WriteFile("I4.IDF", fixture::IdfFile({Bar(20050101, 930000, 1)}));
  struct Case {
    const char* label;
    SecurityEntry entry;
  };
  SecurityEntry otherNumber = Entry(3);
  SecurityEntry missingFolder = Entry(4);
  missingFolder.folder = Path("absent");
  SecurityEntry emptyFolder = Entry(4);
  emptyFolder.folder = "";
  for (const Case& c : {Case{"other number", otherNumber}, Case{"missing folder", missingFolder},
                        Case{"empty folder", emptyFolder}}) {
    SCOPED_TRACE(c.label);
    BarArray bars(3);
    std::string sErrorText = "left alone";
    EXPECT_FALSE(Modma::ReadIntradayFile(support::NewReaders(), c.entry, bars, sErrorText));
    EXPECT_EQ("left alone", sErrorText);
    // The old bars are dropped even though no file was found, so the caller is not left with data
    // of an earlier read.
    EXPECT_TRUE(bars.empty());
  }
  EXPECT_FALSE(support::FileExists(Path(kBusyFlag)));
}

// Large files are read in blocks; records on either side of a block's edge arrive whole.
TEST_F(IntradayFileTest, LargeFileIsReadWhole) {
  std::vector<PriceBar> stored;
  std::vector<PriceBar> expected;
  for (std::int32_t k = 0; k < 9001; ++k) {
    // Every k with k % 7 == 3 is undated, which removes 1286 of the 9001 records and leaves 7715
    // bars. The skips shift the bars against the records, so a misplaced one is noticed.
    stored.push_back(Bar(k % 7 == 3 ? 0 : 20000000 + k, k, 0.25 * k));
    if (stored.back().date > 0) expected.push_back(stored.back());
  }
  WriteFile("I300.IDF", fixture::IdfFile(stored));
  BarArray bars;
  std::string sErrorText;
  ASSERT_TRUE(Modma::ReadIntradayFile(support::NewReaders(), Entry(300), bars, sErrorText));
  ExpectBars(expected, bars);
}

TEST_F(IntradayFileTest, WaitsWhileAnotherProgramHoldsTheFlagOrTheBarFileBriefly) {
  const std::vector<PriceBar> stored = {Bar(20050101, 930000, 1), Bar(20050102, 931000, 2)};
  WriteFile("I3.IDF", fixture::IdfFile(stored));
  WriteFile(kBusyFlag, {});
  for (const std::string name : {kBusyFlag, "I3.IDF"}) {
    SCOPED_TRACE(name);
    support::FileHolder holder;
    ASSERT_TRUE(holder.Start(Path(name), name == kBusyFlag, kShortHoldMs));
    BarArray bars;
    std::string sErrorText;
    ASSERT_TRUE(Modma::ReadIntradayFile(support::NewReaders(), Entry(3), bars, sErrorText));
    EXPECT_EQ("", sErrorText);
    ExpectBars(stored, bars);
    holder.Release();
    ExpectFolderFree("I3.IDF");
  }
}

}  // namespace
