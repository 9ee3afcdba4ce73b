// The Master/XMaster directory reader: which records become entries, how each field is filled,
// the 255-entry limit of Master, cut-short files, missing folders and the busy flag.
#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <ostream>
#include <string>
#include <vector>

#include "store/Modma.h"
#include "store/StoreIO.h"
#include "tests/fixture/StoreWriter.h"
#include "tests/support/TestSupport.h"
#include "util/ClsUtily.h"

namespace {

using fixture::Bytes;
using fixture::MasterRecord;
using fixture::XMasterRecord;
using Moddef::SecurityEntry;

// Each test case builds its own folder with this and fills it before reading. Names passed to Path
// and Write are relative to the temporary folder.
struct Folder {
  support::TempFolder temp;
  std::string Path(const std::string& name) const { return temp.Sub(name); }
  // ASSERT_TRUE leaves only this function when it fails, not the calling test, so a test whose
  // write failed still goes on to its read. The macro also needs the void return type.
  void Write(const std::string& name, const Bytes& bytes) const {
    ASSERT_TRUE(fixture::WriteBytesToFile(Path(name), bytes));
  }
};

struct Read {
  bool ok = false;
  bool missing = false;
  std::vector<SecurityEntry> entries;
};

// Both outputs start with wrong values on purpose: three stale entries and missing set to true. A
// reader that forgets to clear either of them, on success or on failure, is caught by the checks
// that follow.
Read ReadDirectory(const std::string& folder, bool holdFlag = true) {
  Read r;
  r.entries.resize(3);  // must be emptied by the reader
  r.missing = true;
  r.ok = Modma::ReadSecurityDirectory(folder, r.entries, r.missing, holdFlag);
  return r;
}

// A non-empty result has a blank element 0, so the real entries count from 1. This checks that
// every field of that element is empty or zero.
void ExpectEmptyEntry(const SecurityEntry& e) {
  EXPECT_EQ(e.folder, "");
  EXPECT_EQ(e.fileNumber, 0);
  EXPECT_EQ(e.securityName, "");
  EXPECT_EQ(e.symbol, "");
  EXPECT_EQ(e.fieldCount, 0);
  EXPECT_EQ(e.firstDate, 0);
  EXPECT_EQ(e.lastDate, 0);
  EXPECT_EQ(e.period, "");
  EXPECT_EQ(e.markChar, "");
  EXPECT_EQ(e.recordLength, 0);
  EXPECT_EQ(e.kindCode, 0);
  EXPECT_EQ(e.periodValue, 0);
  EXPECT_EQ(e.infoChar, "");
  EXPECT_EQ(e.startDate, 0);
  EXPECT_EQ(e.flagByte, 0);
  EXPECT_EQ(e.spare, 0);
}

// The number must not be 0, because a Master record numbered 0 is unused and gives no entry. The
// dates are in the short stored form: 1050103 has year part 105, which becomes 1900 + 105, so the
// key is 20050103.
MasterRecord Master(std::uint8_t number, const std::string& name) {
  MasterRecord r;
  r.fileNumber = number;
  r.name = name;
  r.symbol = name.substr(0, 4);
  r.firstDate = 1050103;
  r.lastDate = 1051230;
  return r;
}

// The number must be positive, since records numbered 0 or below are skipped. The dates already
// have four-digit years and come through the date step unchanged. The X before the name keeps
// symbol and name different, so mixing up the two fields shows.
XMasterRecord XMaster(std::int16_t number, const std::string& name) {
  XMasterRecord r;
  r.fileNumber = number;
  r.name = name;
  r.symbol = "X" + name;
  r.firstDate = 20050103;
  r.lastDate = 20051230;
  return r;
}

// ---- Field counts
// --------------------------------------------------------------------------------

TEST(GetFieldCountFromMask, OnlyTheListedMasksCount) {
  // Each listed count equals the number of bits set in its mask: 135 is 10000111 in binary, so 4,
  // and 127 has seven low bits set, so 7. Counting bits is not enough for the function, though: a
  // mask outside the list must give 0, and each listed mask counts for only one of the two kinds
  // of period.
  const struct {
    int mask;
    int32_t intraday;
    int32_t other;
  } listed[] = {{135, 4, 0}, {159, 6, 0}, {191, 7, 0}, {255, 8, 0},
                {31, 0, 5},  {63, 0, 6},  {127, 0, 7}};
  // All 256 byte values are tried, so the expected value stays 0 for every mask that the list does
  // not name.
  for (int mask = 0; mask <= 255; ++mask) {
    int32_t intraday = 0;
    int32_t other = 0;
    for (const auto& l : listed) {
      if (l.mask == mask) {
        intraday = l.intraday;
        other = l.other;
      }
    }
    const auto m = static_cast<int16_t>(mask);
    EXPECT_EQ(Modma::GetFieldCountFromMask(m, 30), intraday) << mask;
    // Only the exact code 30 selects the intraday column. Its neighbour 31 and its negative must
    // be treated like any other code.
    for (int code : {0, 70, 80, 90, 100, 31, -30}) {
      EXPECT_EQ(Modma::GetFieldCountFromMask(m, static_cast<int16_t>(code)), other)
          << mask << " / " << code;
    }
  }
}

// ---- Master and XMaster fields
// -------------------------------------------------------------------

TEST(ReadSecurityDirectory, FillsMasterFieldsWithTheDatesInTheirSwappedOrder) {
  Folder f;
  MasterRecord r;
  r.fileNumber = 5;
  // The two bytes differ, so reading them in the wrong order would give 0x3412 and fail.
  r.kindCode = 0x1234;
  r.recordLength = 24;
  r.fieldCount = 6;
  r.name = "ACME CORP";
  r.infoChar = 'x';
  // The two dates differ in value and in century, so exchanging them cannot go unnoticed. The year
  // part 105 gives 2005 and the year part 99 gives 1999.
  r.lastDate = 1050315;  // offset 25
  r.firstDate = 991231;  // offset 29
  r.period = 'd';
  // A negative value shows that the sign survives the reading.
  r.periodValue = -3;
  r.symbol = "ACM";
  r.markChar = '*';
  f.Write("Master", fixture::MasterFile({r}));

  const Read read = ReadDirectory(f.temp.path());
  ASSERT_TRUE(read.ok);
  EXPECT_FALSE(read.missing);
  ASSERT_EQ(read.entries.size(), 2u);
  ExpectEmptyEntry(read.entries[0]);
  const SecurityEntry& e = read.entries[1];
  EXPECT_EQ(e.folder, f.temp.path());
  EXPECT_EQ(e.fileNumber, 5);
  EXPECT_EQ(e.securityName, "ACME CORP");
  EXPECT_EQ(e.symbol, "ACM");
  EXPECT_EQ(e.fieldCount, 6);
  EXPECT_EQ(e.lastDate, 20050315);
  EXPECT_EQ(e.firstDate, 19991231);
  EXPECT_EQ(e.period, "d");
  EXPECT_EQ(e.markChar, "*");
  EXPECT_EQ(e.recordLength, 24);
  EXPECT_EQ(e.kindCode, 0x1234);
  EXPECT_EQ(e.periodValue, -3);
  EXPECT_EQ(e.infoChar, "x");
  // A Master record fills none of these three, so they must stay at zero. An XMaster record does
  // fill startDate and flagByte.
  EXPECT_EQ(e.startDate, 0);
  EXPECT_EQ(e.flagByte, 0);
  EXPECT_EQ(e.spare, 0);
}

TEST(ReadSecurityDirectory, FillsXMasterFieldsAfterTheMasterEntries) {
  Folder f;
  f.Write("Master", fixture::MasterFile({Master(1, "FIRST")}));
  XMasterRecord x;
  x.symbol = "XSYM";
  // With the field completely full there is no padding and no closing NUL, so the reader has to
  // stop at the field width by itself. The different last letter shows whether the final character
  // was lost.
  x.name = std::string(44, 'N') + "Z";  // all 45 characters of the field
  x.period = 'I';
  x.periodValue = 5;
  // 300 does not fit in one byte, so a reader that took only the low byte would report 44.
  x.fileNumber = 300;
  // The top bit is set: the byte must come back as 171 and not be sign-extended to -85.
  x.flagByte = 0xAB;
  x.fieldMask = 191;
  x.firstDate = 20050103;
  // The short form is used here beside an eight-digit firstDate, to show that XMaster dates go
  // through the same year rules as Master dates: 991231 becomes 19991231.
  x.lastDate = 991231;
  f.Write("XMaster", fixture::XMasterFile({x}));

  const Read read = ReadDirectory(f.temp.path());
  ASSERT_TRUE(read.ok);
  ASSERT_EQ(read.entries.size(), 3u);
  EXPECT_EQ(read.entries[1].securityName, "FIRST");
  const SecurityEntry& e = read.entries[2];
  EXPECT_EQ(e.folder, f.temp.path());
  EXPECT_EQ(e.fileNumber, 300);
  EXPECT_EQ(e.securityName, x.name);
  EXPECT_EQ(e.symbol, "XSYM");
  EXPECT_EQ(e.fieldCount, 7);
  EXPECT_EQ(e.recordLength, 28);
  EXPECT_EQ(e.firstDate, 20050103);
  // One stored date is expected in both firstDate and startDate.
  EXPECT_EQ(e.startDate, 20050103);
  EXPECT_EQ(e.lastDate, 19991231);
  EXPECT_EQ(e.period, "I");
  EXPECT_EQ(e.markChar, "");
  EXPECT_EQ(e.infoChar, "");
  EXPECT_EQ(e.kindCode, 0);
  EXPECT_EQ(e.periodValue, 5);
  EXPECT_EQ(e.flagByte, 0xAB);
  EXPECT_EQ(e.spare, 0);
}

TEST(ReadSecurityDirectory, XMasterFieldCountFollowsMaskAndUpperCasedPeriod) {
  const struct {
    char period;
    std::uint8_t mask;
    int32_t fieldCount;
  } cases[] = {
      {'D', 127, 7}, {'d', 127, 7}, {'d', 31, 5},  {'W', 63, 6},  {'q', 63, 6},
      {'D', 255, 0}, {'D', 135, 0}, {'I', 255, 8}, {'i', 135, 4}, {'i', 159, 6},
      {'I', 127, 0}, {'I', 31, 0},  {'Y', 0, 0},   {' ', 31, 5},
  };
  Folder f;
  // A Master with just its header must be there, or the read would end as missing before reaching
  // XMaster.
  f.Write("Master", fixture::MasterFile({}));
  std::vector<XMasterRecord> records;
  for (const auto& c : cases) {
    // Numbering from 256 keeps every record in use, so case i always lands in entry i + 1.
    XMasterRecord x = XMaster(static_cast<std::int16_t>(records.size() + 256), "N");
    x.period = c.period;
    x.fieldMask = c.mask;
    records.push_back(x);
  }
  f.Write("XMaster", fixture::XMasterFile(records));
  const Read read = ReadDirectory(f.temp.path());
  ASSERT_TRUE(read.ok);
  ASSERT_EQ(read.entries.size(), std::size(cases) + 1);
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(std::string(1, cases[i].period) + " " + std::to_string(cases[i].mask));
    const SecurityEntry& e = read.entries[i + 1];
    // The period keeps its stored letter case in the entry, even though the field count was chosen
    // by the upper-cased one.
    EXPECT_EQ(e.period, std::string(1, cases[i].period));
    EXPECT_EQ(e.fieldCount, cases[i].fieldCount);
    EXPECT_EQ(e.recordLength, 4 * cases[i].fieldCount);
  }
}

TEST(ReadSecurityDirectory, NamesAndSymbolsAreCutAtNulAndLoseTrailingSpacesOnly) {
  // The cut at the first NUL has to come before the trimming. "AB ", NUL, "CD" is first cut to "AB
  // " and then trimmed to "AB"; in the other order the space before the NUL would remain. Leading
  // spaces, tabs and bytes above 0x7F are kept. The strings with an inner NUL need the explicit
  // length, since the constructor would otherwise stop at the NUL.
  const struct {
    std::string stored;  // before padding
    char pad;
    std::string expected;
  } cases[] = {
      {"ACME", ' ', "ACME"},
      {"ACME", '\0', "ACME"},
      {"  LEAD", ' ', "  LEAD"},
      {"AB  ", '\0', "AB"},
      {std::string("AB\0CD", 5), ' ', "AB"},
      {std::string("AB \0CD", 6), ' ', "AB"},
      {std::string("\0ACME", 5), ' ', ""},
      {"", ' ', ""},
      {"", '\0', ""},
      {"FULL SIXTEEN CHR", ' ', "FULL SIXTEEN CHR"},
      {"TAB\t", ' ', "TAB\t"},
      {"\xC8\xE9", ' ', "\xC8\xE9"},
  };
  Folder f;
  std::vector<MasterRecord> masters;
  std::vector<XMasterRecord> xmasters;
  for (const auto& c : cases) {
    MasterRecord m = Master(static_cast<std::uint8_t>(masters.size() + 1), c.stored);
    // The symbol gets at most 14 characters, so the sixteen-character name is shortened to "FULL
    // SIXTEEN C" for it.
    m.symbol = c.stored.substr(0, 14);
    m.namePad = c.pad;
    m.symbolPad = c.pad;
    masters.push_back(m);
    XMasterRecord x = XMaster(static_cast<std::int16_t>(xmasters.size() + 256), c.stored);
    x.symbol = c.stored.substr(0, 14);
    x.namePad = c.pad;
    x.symbolPad = c.pad;
    xmasters.push_back(x);
  }
  f.Write("Master", fixture::MasterFile(masters));
  f.Write("XMaster", fixture::XMasterFile(xmasters));
  const Read read = ReadDirectory(f.temp.path());
  ASSERT_TRUE(read.ok);
  const std::size_t n = std::size(cases);
  // Element 0 comes first, then the n Master entries from index 1, then the n XMaster entries from
  // index 1 + n.
  ASSERT_EQ(read.entries.size(), 2 * n + 1);
  for (std::size_t i = 0; i < n; ++i) {
    SCOPED_TRACE(i);
    const std::string symbol = cases[i].expected.substr(0, 14);
    EXPECT_EQ(read.entries[1 + i].securityName, cases[i].expected);
    // Shortening to 14 characters could expose a space at the end, so the expected symbol is
    // trimmed again. For an empty symbol find_last_not_of returns npos, and npos + 1 wraps to 0,
    // which gives an empty string.
    EXPECT_EQ(read.entries[1 + i].symbol, symbol.substr(0, symbol.find_last_not_of(' ') + 1));
    EXPECT_EQ(read.entries[1 + n + i].securityName, cases[i].expected);
    EXPECT_EQ(read.entries[1 + n + i].symbol, symbol.substr(0, symbol.find_last_not_of(' ') + 1));
  }
}

TEST(ReadSecurityDirectory, SingleCharacterFieldsAreCopiedAsStored) {
  Folder f;
  MasterRecord r = Master(1, "N");
  // A NUL in a one-character field must give a string of length 1 that holds the NUL, not an empty
  // string, and a space must not be trimmed. The cut and trim rules of names and symbols do not
  // apply here.
  r.period = '\0';
  r.infoChar = ' ';
  r.markChar = '\0';
  f.Write("Master", fixture::MasterFile({r}));
  const Read read = ReadDirectory(f.temp.path());
  ASSERT_TRUE(read.ok);
  ASSERT_EQ(read.entries.size(), 2u);
  EXPECT_EQ(read.entries[1].period, std::string(1, '\0'));
  EXPECT_EQ(read.entries[1].infoChar, " ");
  EXPECT_EQ(read.entries[1].markChar, std::string(1, '\0'));
}

// ---- Which records become entries
// ----------------------------------------------------------------

TEST(ReadSecurityDirectory, SkipsUnusedRecordsOfBothFiles) {
  Folder f;
  f.Write("Master", fixture::MasterFile({Master(0, "UNUSED1"), Master(3, "A"), Master(0, "UNUSED2"),
                                         Master(4, "B")}));
  // In XMaster a negative number marks an unused record just as 0 does. A number below 256 is
  // still accepted there: record D has number 1 and becomes an entry.
  f.Write("XMaster", fixture::XMasterFile({XMaster(0, "ZERO"), XMaster(257, "C"),
                                           XMaster(-5, "NEG"), XMaster(1, "D")}));
  const Read read = ReadDirectory(f.temp.path());
  ASSERT_TRUE(read.ok);
  ASSERT_EQ(read.entries.size(), 5u);
  EXPECT_EQ(read.entries[1].securityName, "A");
  EXPECT_EQ(read.entries[2].securityName, "B");
  EXPECT_EQ(read.entries[3].securityName, "C");
  EXPECT_EQ(read.entries[4].securityName, "D");
  EXPECT_EQ(read.entries[4].fileNumber, 1);
}

TEST(ReadSecurityDirectory, MasterGivesAtMost255EntriesAndReadsNothingAfterThem) {
  Folder f;
  std::vector<MasterRecord> records;
  for (int i = 1; i <= 300; ++i) {
    // The unused records scattered among the others must not use up the limit. 36 of them stand
    // before the 256th used record, so a reader that counted records instead of entries would stop
    // too early.
    if (i % 7 == 0) records.push_back(Master(0, "UNUSED"));
    records.push_back(
        Master(static_cast<std::uint8_t>((i - 1) % 255 + 1), "M" + std::to_string(i)));
    // The 256th used record holds a date that cannot be converted: it must never be read.
    if (i == 256) records.back().lastDate = 3e9f;
  }
  f.Write("Master", fixture::MasterFile(records));
  f.Write("XMaster", fixture::XMasterFile({XMaster(256, "X1"), XMaster(1000, "X2")}));

  const Read read = ReadDirectory(f.temp.path());
  ASSERT_TRUE(read.ok);
  // Element 0, the 255 entries allowed from Master and both XMaster records make 258. Reaching the
  // Master limit must not keep XMaster from being read.
  ASSERT_EQ(read.entries.size(), 1u + 255u + 2u);
  for (int i = 1; i <= 255; ++i) {
    ASSERT_EQ(read.entries[static_cast<std::size_t>(i)].securityName, "M" + std::to_string(i));
  }
  EXPECT_EQ(read.entries[256].securityName, "X1");
  EXPECT_EQ(read.entries[257].securityName, "X2");
  EXPECT_EQ(read.entries[257].fileNumber, 1000);
}

TEST(ReadSecurityDirectory, XMasterHasNoEntryLimit) {
  Folder f;
  f.Write("Master", fixture::MasterFile({}));
  std::vector<XMasterRecord> records;
  for (int i = 0; i < 2000; ++i)
    records.push_back(XMaster(static_cast<std::int16_t>(256 + i), "X"));
  f.Write("XMaster", fixture::XMasterFile(records));
  const Read read = ReadDirectory(f.temp.path());
  ASSERT_TRUE(read.ok);
  ASSERT_EQ(read.entries.size(), 2001u);
  EXPECT_EQ(read.entries[2000].fileNumber, 2255);
}

TEST(ReadSecurityDirectory, RecordsCutShortAtTheEndYieldNothing) {
  // Each file is a header and two records of the same size as the header: 3 x 53 = 159 bytes for
  // Master and 3 x 150 = 450 for XMaster. Dropping 52 bytes leaves one byte of B, dropping 53
  // removes B exactly, and dropping 54 also cuts into A, so nothing is left of Master.
  const Bytes master = fixture::MasterFile({Master(1, "A"), Master(2, "B")});
  const Bytes xmaster = fixture::XMasterFile({XMaster(256, "C"), XMaster(257, "D")});
  const struct {
    std::size_t masterCut;  // bytes dropped from the end
    std::size_t xmasterCut;
    std::vector<std::string> names;
  } cases[] = {
      {0, 0, {"A", "B", "C", "D"}},
      {1, 0, {"A", "C", "D"}},
      {52, 149, {"A", "C"}},
      {53, 150, {"A", "C"}},
      {54, 150, {"C"}},
      {106, 300, {}},                  // header only, both files
      {107, 301, {}},                  // part of a header
      {master.size(), 0, {"C", "D"}},  // an empty Master
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.masterCut) + " / " + std::to_string(c.xmasterCut));
    Folder f;
    f.Write("Master",
            Bytes(master.begin(), master.end() - static_cast<std::ptrdiff_t>(c.masterCut)));
    f.Write("XMaster",
            Bytes(xmaster.begin(), xmaster.end() - static_cast<std::ptrdiff_t>(c.xmasterCut)));
    const Read read = ReadDirectory(f.temp.path());
    ASSERT_TRUE(read.ok);
    EXPECT_FALSE(read.missing);
    // Element 0 exists only when there is at least one real entry, so the size rule of names plus
    // one does not hold for an empty result.
    if (c.names.empty()) {
      EXPECT_TRUE(read.entries.empty());  // no element 0 either
      continue;
    }
    ASSERT_EQ(read.entries.size(), c.names.size() + 1);
    for (std::size_t i = 0; i < c.names.size(); ++i) {
      EXPECT_EQ(read.entries[i + 1].securityName, c.names[i]);
    }
  }
}

TEST(ReadSecurityDirectory, MasterWithoutUsedRecordsAndNoXMasterGivesAnEmptyList) {
  // An absent XMaster is not an error: the read succeeds and missing stays false. Only the lack of
  // Master counts as missing.
  Folder f;
  f.Write("Master", fixture::MasterFile({Master(0, "A"), Master(0, "B")}));
  const Read read = ReadDirectory(f.temp.path());
  EXPECT_TRUE(read.ok);
  EXPECT_FALSE(read.missing);
  EXPECT_TRUE(read.entries.empty());
}

// ---- Folders and files -------------------------------------------------------------------------

TEST(ReadSecurityDirectory, MissingFolderOrMissingMasterCountsAsMissing) {
  Folder f;
  // XMaster alone is not enough: without a Master its valid record must not be returned.
  f.Write("XMaster", fixture::XMasterFile({XMaster(256, "X")}));
  const std::string noFolder = f.Path("nowhere");
  for (const std::string& folder : {f.temp.path(), noFolder, std::string()}) {
    SCOPED_TRACE(folder);
    for (bool hold : {true, false}) {
      const Read read = ReadDirectory(folder, hold);
      EXPECT_FALSE(read.ok);
      EXPECT_TRUE(read.missing);
      EXPECT_TRUE(read.entries.empty());
    }
  }
  // Nothing was created in a folder that only lacked its Master.
  EXPECT_FALSE(support::FileExists(f.Path(Moddef::kBusyFlagFileName)));
}

TEST(ReadSecurityDirectory, FindsDirectoryFilesWhateverTheirLetterCase) {
  Folder f;
  f.Write("MASTER", fixture::MasterFile({Master(1, "UPPER")}));
  f.Write("xmaster", fixture::XMasterFile({XMaster(256, "LOWER")}));
  const Read read = ReadDirectory(f.temp.path());
  ASSERT_TRUE(read.ok);
  ASSERT_EQ(read.entries.size(), 3u);
  EXPECT_EQ(read.entries[1].securityName, "UPPER");
  EXPECT_EQ(read.entries[2].securityName, "LOWER");
}

TEST(ReadSecurityDirectory, FolderWithTrailingSeparatorIsKeptAsGivenInEntries) {
  Folder f;
  f.Write("Master", fixture::MasterFile({Master(1, "A")}));
  // The separator must neither break the opening of the files nor be removed from the folder text
  // stored in the entry.
  const std::string folder = f.temp.path() + support::Sep();
  const Read read = ReadDirectory(folder);
  ASSERT_TRUE(read.ok);
  ASSERT_EQ(read.entries.size(), 2u);
  EXPECT_EQ(read.entries[1].folder, folder);
}

TEST(ReadSecurityDirectory, AnUnconvertibleDateFailsTheWholeReadAndClosesEverything) {
  const struct {
    const char* what;
    float masterDate;
    std::int32_t xmasterDate;
  } cases[] = {
      {"Master date beyond 32 bits", 3e9f, 20050101},
      {"Master date far beyond the decimal range", 1e30f, 20050101},
      {"XMaster date that overflows", 1050101.0f, INT32_MIN},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Folder f;
    MasterRecord m = Master(1, "A");
    m.firstDate = c.masterDate;
    XMasterRecord x = XMaster(256, "B");
    x.lastDate = c.xmasterDate;
    // A good record stands before the bad one, so an entry has already been read when the
    // conversion fails. The result must still be empty, not a partial list.
    f.Write("Master", fixture::MasterFile({Master(2, "OK"), m}));
    f.Write("XMaster", fixture::XMasterFile({x}));
    const Read read = ReadDirectory(f.temp.path());
    EXPECT_FALSE(read.ok);
    EXPECT_FALSE(read.missing);
    EXPECT_TRUE(read.entries.empty());
    // The early exit on failure has to release the flag and both files as the normal end does, or
    // the next program to want them would be blocked.
    EXPECT_TRUE(support::CanTakeAtOnce(f.Path(Moddef::kBusyFlagFileName), false));
    EXPECT_TRUE(support::CanTakeAtOnce(f.Path("Master"), true));
    EXPECT_TRUE(support::CanTakeAtOnce(f.Path("XMaster"), true));
  }
}

// Resolving one listed file reads the directory as the whole read does, but only checks that the
// other records' dates convert instead of converting them. It must fail for exactly the records the
// whole read fails for: dates around every bound where a conversion starts to fail (2^30, 32 bits,
// the decimal range, the lowest date key), of both signs, in the other records of either file.
TEST(ReadSecurityDirectory, ResolvingOneFileFailsForExactlyTheDatesTheWholeReadFailsFor) {
  std::vector<float> mbfDates = {0.0f, 1050101.0f, -1.0f, 1e30f, -1e30f, 3e38f};
  for (float bound : {1073741824.0f, 2147483648.0f, 2147480000.0f, 1e10f, 7.9e28f}) {
    for (float sign : {1.0f, -1.0f}) {
      // Each bound is tried itself, with the five singles next to it towards zero and the six
      // beyond it, so both the last value that converts and the first that fails are covered
      // wherever the exact limit lies.
      float v = sign * bound;
      for (int step = 0; step < 6; ++step) {
        mbfDates.push_back(v);
        v = std::nextafter(v, 0.0f);
      }
      v = sign * bound;
      for (int step = 0; step < 6; ++step) {
        v = std::nextafter(v, sign * 3e38f);
        mbfDates.push_back(v);
      }
    }
  }
  // The lowest date that converts is -2147480000. For -2147480001 the floor division by 10000
  // gives -214749, and multiplying back gives -2147490000, which no longer fits in 32 bits.
  const std::vector<std::int32_t> xmasterDates = {
      0, 20050101, -1, -2147479999, -2147480000, -2147480001, -2147483000, INT32_MIN, INT32_MAX};
  Folder f;
  // The whole read serves as the reference, and its result is compared with that of looking up
  // file number 1, whose own record is always good. Any failure can therefore come only from the
  // other records.
  const auto agree = [&](const std::string& what) {
    const Read whole = ReadDirectory(f.temp.path());
    SecurityEntry entry;
    bool found = false;
    const bool resolved =
        Modma::FindSecurityEntry(support::NewReaders(), f.temp.path(), 1, entry, found);
    EXPECT_EQ(resolved, whole.ok) << what;
    // The found flag is checked only after a successful lookup.
    EXPECT_TRUE(!resolved || found) << what;
  };
  for (const float date : mbfDates) {
    for (const bool first : {true, false}) {
      MasterRecord other = Master(2, "OTHER");
      (first ? other.firstDate : other.lastDate) = date;
      // The wanted record comes first, so a lookup that stopped at its match would never see the
      // bad date behind it and would disagree with the whole read.
      f.Write("Master", fixture::MasterFile({Master(1, "WANTED"), other}));
      f.Write("XMaster", fixture::XMasterFile({XMaster(256, "X")}));
      agree("Master date " + std::to_string(date) + (first ? " first" : " last"));
    }
  }
  for (const std::int32_t date : xmasterDates) {
    for (const bool first : {true, false}) {
      XMasterRecord other = XMaster(300, "OTHER");
      (first ? other.firstDate : other.lastDate) = date;
      f.Write("Master", fixture::MasterFile({Master(1, "WANTED")}));
      // The wanted file is found in Master, yet the dates in XMaster must still be checked,
      // including those of its second record.
      f.Write("XMaster", fixture::XMasterFile({XMaster(256, "X"), other}));
      agree("XMaster date " + std::to_string(date) + (first ? " first" : " last"));
    }
  }
}

TEST(ReadSecurityDirectory, LeavesSourcesUnchangedAndReleasesTheBusyFlag) {
  Folder f;
  const Bytes master = fixture::MasterFile({Master(1, "A"), Master(0, "U"), Master(2, "B")});
  const Bytes xmaster = fixture::XMasterFile({XMaster(256, "C")});
  f.Write("Master", master);
  f.Write("XMaster", xmaster);
  // The second round starts with the flag file that the first one left behind, which must not
  // hinder the read.
  for (int round = 0; round < 2; ++round) {
    const Read read = ReadDirectory(f.temp.path());
    ASSERT_TRUE(read.ok);
    // Element 0, A, B and C; the record numbered 0 gives nothing.
    EXPECT_EQ(read.entries.size(), 4u);
    EXPECT_TRUE(support::CanTakeAtOnce(f.Path(Moddef::kBusyFlagFileName), false));
    EXPECT_TRUE(support::CanTakeAtOnce(f.Path("Master"), true));
    EXPECT_TRUE(support::CanTakeAtOnce(f.Path("XMaster"), true));
  }
  Bytes now;
  ASSERT_TRUE(fixture::ReadBytesFromFile(f.Path("Master"), now));
  EXPECT_EQ(now, master);
  ASSERT_TRUE(fixture::ReadBytesFromFile(f.Path("XMaster"), now));
  EXPECT_EQ(now, xmaster);
  // The flag file stays, empty: it is taken and let go, never written.
  ASSERT_TRUE(fixture::ReadBytesFromFile(f.Path(Moddef::kBusyFlagFileName), now));
  EXPECT_TRUE(now.empty());
}

TEST(ReadSecurityDirectory, WithoutHoldingTheFlagItNeitherCreatesNorWaitsForIt) {
  Folder f;
  f.Write("Master", fixture::MasterFile({Master(1, "A")}));
  Read read = ReadDirectory(f.temp.path(), false);
  ASSERT_TRUE(read.ok);
  EXPECT_EQ(read.entries.size(), 2u);
  EXPECT_FALSE(support::FileExists(f.Path(Moddef::kBusyFlagFileName)));

  // A flag held by another program does not matter either.
  support::FileHolder holder;
  // The hold asked for is far longer than the 300 used where waiting is expected, so a read that
  // waited for the flag would not get through unnoticed.
  ASSERT_TRUE(holder.Start(f.Path(Moddef::kBusyFlagFileName), true, 60000));
  read = ReadDirectory(f.temp.path(), false);
  EXPECT_TRUE(read.ok);
  EXPECT_EQ(read.entries.size(), 2u);
  holder.Release();
}

TEST(ReadSecurityDirectory, WaitsForABusyFlagHeldBrieflyByAnotherProgram) {
  Folder f;
  f.Write("Master", fixture::MasterFile({Master(1, "A")}));
  support::FileHolder holder;
  // The flag is already taken when the read begins, so a reader that gave up at the first refusal
  // would fail here.
  ASSERT_TRUE(holder.Start(f.Path(Moddef::kBusyFlagFileName), true, 300));
  const Read read = ReadDirectory(f.temp.path());
  EXPECT_TRUE(read.ok);
  EXPECT_EQ(read.entries.size(), 2u);
  // The holder has to be finished before the next check, which is meant to show only whether the
  // reader itself let go of the flag.
  holder.Release();
  EXPECT_TRUE(support::CanTakeAtOnce(f.Path(Moddef::kBusyFlagFileName), false));
}

TEST(ReadSecurityDirectory, WaitsForDirectoryFilesHeldBrieflyByAnotherProgram) {
  for (const char* held : {"Master", "XMaster"}) {
    SCOPED_TRACE(held);
    Folder f;
    f.Write("Master", fixture::MasterFile({Master(1, "A")}));
    f.Write("XMaster", fixture::XMasterFile({XMaster(256, "B")}));
    support::FileHolder holder;
    ASSERT_TRUE(holder.Start(f.Path(held), false, 300));
    const Read read = ReadDirectory(f.temp.path());
    EXPECT_TRUE(read.ok);
    // The count matters as much as ok: an absent XMaster is no error, so a reader that took a held
    // XMaster for an absent one would still succeed, but with 2 entries instead of 3.
    EXPECT_EQ(read.entries.size(), 3u);
    holder.Release();
    EXPECT_TRUE(support::CanTakeAtOnce(f.Path(Moddef::kBusyFlagFileName), false));
  }
}

}  // namespace
