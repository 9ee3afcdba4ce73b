// The readings of the export command and of other programs' readers: EMaster's long names (read
// only when asked for, a damaged file ignored with a warning) and the stored-value rules (years of
// six-digit dates from 1900, volume and open interest as the exact stored single), against the
// session's rules, which stay as they were.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "common/Moddef.h"
#include "store/EMaster.h"
#include "store/Modma.h"
#include "store/StoredKeys.h"
#include "tests/fixture/StoreWriter.h"
#include "tests/support/TestSupport.h"

namespace {

using fixture::Bytes;
using fixture::EMasterRecord;
using Moddef::SecurityEntry;
using Modma::ValueRules;

// ---- The year rules -----------------------------------------------------------------------------

TEST(StoredValueRules, StoredDatesCountTheirYearsFrom1900) {
  struct Case {
    int32_t stored;
    int32_t stored1900;  // ValueRules::kStored
    int32_t session;     // ValueRules::kSession, as it always was
  };
  // The hundred thousands and above of a stored date hold its year. The rules part at the low
  // years: 280103 has year 28, which is 1928 stored and 2028 in a session, and 300101 is the last
  // row where they differ that way before 310101 gives 1931 under both. Year 105 gives 2005 and
  // year 199 gives 2099. Year 200 is raised by 1000 instead, so 2000101 becomes 12000101, while an
  // eight-digit date stands as it is. The offset is added to the whole number: -1 gives 19000000 -
  // 1 = 18999999.
  const Case cases[] = {
      {280103, 19280103, 20280103},   {50315, 19050315, 20050315},   {1220826, 20220826, 20220826},
      {300101, 19300101, 20300101},   {310101, 19310101, 19310101},  {991231, 19991231, 19991231},
      {1050315, 20050315, 20050315},  {1991231, 20991231, 20991231}, {2000101, 12000101, 12000101},
      {20050315, 20050315, 20050315}, {0, 19000000, 20000000},       {101, 19000101, 20000101},
      {-1, 18999999, 19999999},
  };
  for (const Case& c : cases) {
    int32_t key = 0;
    ASSERT_TRUE(Modma::NormalizeStoredDate(c.stored, key, ValueRules::kStored)) << c.stored;
    EXPECT_EQ(key, c.stored1900) << c.stored;
    ASSERT_TRUE(Modma::NormalizeStoredDate(c.stored, key, ValueRules::kSession)) << c.stored;
    EXPECT_EQ(key, c.session) << c.stored;
    ASSERT_TRUE(Modma::NormalizeStoredDate(c.stored, key)) << c.stored;
    EXPECT_EQ(key, c.session) << "the default is the session's rule: " << c.stored;
  }
}

TEST(StoredValueRules, TheInlineFormAgreesWithTheNamedOneForEveryYear) {
  for (int32_t year = -300; year <= 2100; ++year) {
    // Month and day take the sign of the year, so that a division by 10000 that drops the
    // remainder gives the year back: -3000315 gives -300, where -3000000 + 315 = -2999685 would
    // give -299 and the loop would test another year than it names.
    const int32_t stored = year * 10000 + (year < 0 ? -315 : 315);
    for (const ValueRules rules : {ValueRules::kSession, ValueRules::kStored}) {
      int32_t named = 0;
      int32_t inlined = 0;
      // The two forms must agree on success or failure as well as on the key. Both keys start at
      // 0, so a conversion that one form carries out and the other leaves undone also shows.
      ASSERT_EQ(Modma::NormalizeStoredDate(stored, named, rules),
                Modma::StoredDateToKeyBy(rules, stored, inlined))
          << stored;
      ASSERT_EQ(named, inlined) << stored;
    }
  }
}

// ---- Price files under the two rules ------------------------------------------------------------

class StoredValuesFolder : public ::testing::Test {
 protected:
  std::string Folder() const { return root_.path(); }
  std::string In(const std::string& name) const { return support::Join(Folder(), name); }
  // The fatal assertion needs a function that returns void, and it leaves this helper alone: the
  // test that called it goes on, already marked as failed.
  void Write(const std::string& name, const Bytes& bytes) const {
    ASSERT_TRUE(fixture::WriteBytesToFile(In(name), bytes));
  }

  // Master with F1 "CRUDE OIL C 1983" (7 fields) and F2 "SHORT TWO" (7 fields).
  void WriteMaster() const {
    Write("Master", fixture::MasterFile({fixture::MasterEntry(1, "CRUDE OIL C 1983", "CL83"),
                                         fixture::MasterEntry(2, "SHORT TWO", "TWO")}));
  }

  struct Listing {
    bool ok = false;
    std::vector<SecurityEntry> entries;
    std::vector<std::string> warnings;
  };
  // All readings share one context and one lease, with each hold ended inside the loop, so a
  // warning repeated in a later hold would show as a second element. The entries and the result
  // are those of the last reading; the tests expect the same number of entries after two readings
  // as after one, so a reading must replace the list and not add to it.
  Listing List(bool bLongNames, int readings = 1) const {
    Listing out;
    Modma::ReadContext context;
    Modma::FolderLease lease(context);
    context.bLongNames = bLongNames;
    for (int k = 0; k < readings; ++k) {
      bool missing = false;
      out.ok = Modma::ReadSecurityDirectory(context, Folder(), out.entries, missing);
      lease.End();  // each reading in a hold of its own
    }
    // The warnings are taken once, after the last reading, because they gather in the context,
    // which ends with this call.
    out.warnings = context.vWarnings;
    return out;
  }

  support::TempFolder root_;
};

TEST_F(StoredValuesFolder, VolumeAndOpenInterestKeepTheStoredSingleUnderTheStoredRules) {
  // The bars are asked for by path, but the file is resolved through the directory of its folder,
  // so a Master that lists F1 has to be there first.
  WriteMaster();
  // date, open, high, low, close, volume, open interest
  Write("F1.DAT",
        fixture::PriceFile(7, {{280103, 0.00968f, 12.34f, 516.4f, 1.5f, 152109408.0f, 4556700.5f},
                               {1220826, 10, 11, 9, 10.5f, 12345678.0f, 0}}));
  // The lambda returns the bars, so it can't use fatal assertions; the sizes are asserted again by
  // the caller before any bar is indexed. Each call has a context of its own, which keeps the two
  // rules apart.
  const auto read = [&](ValueRules rules) {
    Modma::ReadContext context;
    context.valueRules = rules;
    Moddef::BarArray bars;
    int32_t period = 0;
    std::string symbol;
    std::string name;
    std::string error;
    EXPECT_TRUE(Modma::LoadBarsForFile(context, In("F1.DAT"), bars, period, symbol, name, error));
    // Bars are counted from 1, with slot 0 unused, so two price records give a size of 3.
    EXPECT_EQ(bars.size(), 3u);
    return bars;
  };
  const Moddef::BarArray stored = read(ValueRules::kStored);
  const Moddef::BarArray session = read(ValueRules::kSession);
  ASSERT_EQ(stored.size(), 3u);
  ASSERT_EQ(session.size(), 3u);
  EXPECT_EQ(stored[1].date, 19280103);
  EXPECT_EQ(session[1].date, 20280103);
  EXPECT_EQ(stored[2].date, 20220826);
  EXPECT_EQ(session[2].date, 20220826);
  // Prices: the seven-digit step under both.
  EXPECT_EQ(stored[1].open, 0.00968);
  // The literal is a double, while the file holds the nearest single, which is a slightly
  // different number. Equality holds because the reader rounds the price to seven digits and so
  // gets back to the decimal value.
  EXPECT_EQ(stored[1].high, 12.34);
  EXPECT_EQ(stored[1].low, 516.4);
  EXPECT_EQ(session[1].open, 0.00968);
  // Volume and open interest: the single as it is, or its seven digits.
  EXPECT_EQ(stored[1].volume, 152109408.0);
  // Seven digits of 152109408 are 1521094, and the rest is filled with zeros: 152109400. The
  // stored rules keep all nine digits, which this single holds exactly.
  EXPECT_EQ(session[1].volume, 152109400.0);
  EXPECT_EQ(stored[1].openInterest, 4556700.5);
  EXPECT_EQ(session[1].openInterest, 4556700.0);
  EXPECT_EQ(stored[2].volume, static_cast<double>(12345678.0f));
  EXPECT_EQ(session[2].volume, 12345680.0);
}

// The same context reads the same single date twice, so the last date converted in the first
// reading is the first one met in the second. A conversion remembered without its rule would give
// 20280103 again.
TEST_F(StoredValuesFolder, TheLastDateOfAnotherRuleIsNotReusedByTheNextFile) {
  WriteMaster();
  Write("F1.DAT", fixture::PriceFile(7, {{280103, 1, 1, 1, 1, 1, 1}}));
  Modma::ReadContext context;
  Modma::FolderLease lease(context);
  Moddef::BarArray bars;
  int32_t period = 0;
  std::string symbol;
  std::string name;
  std::string error;
  ASSERT_TRUE(Modma::LoadBarsForFile(context, In("F1.DAT"), bars, period, symbol, name, error));
  EXPECT_EQ(bars[1].date, 20280103);
  // The hold ends before the rule changes, so each hold is read under one rule from start to end.
  lease.End();
  context.valueRules = ValueRules::kStored;
  ASSERT_TRUE(Modma::LoadBarsForFile(context, In("F1.DAT"), bars, period, symbol, name, error));
  EXPECT_EQ(bars[1].date, 19280103);
}

TEST_F(StoredValuesFolder, DirectoryDatesFollowTheRules) {
  // The first date is the one that tells the rules apart (1928 against 2028); 1220826 gives
  // 20220826 under both and shows that a seven-digit date isn't shifted.
  fixture::MasterRecord master = fixture::MasterEntry(1, "OLD INDEX", "OLD");
  master.firstDate = 280103;
  master.lastDate = 1220826;
  Write("Master", fixture::MasterFile({master}));
  Modma::ReadContext context;
  context.valueRules = ValueRules::kStored;
  std::vector<SecurityEntry> entries;
  bool missing = false;
  ASSERT_TRUE(Modma::ReadSecurityDirectory(context, Folder(), entries, missing));
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[1].firstDate, 19280103);
  EXPECT_EQ(entries[1].lastDate, 20220826);
}

TEST(StoredValueRules, IntradayFileDatesOfSixDigitsCountFrom1900) {
  support::TempFolder root;
  ASSERT_TRUE(fixture::WriteBytesToFile(
      support::Join(root.path(), "Midf3000"),
      fixture::MidfFile({{"Index", "IDX", 1, "I", 1, 20240102, 280103}})));
  ASSERT_TRUE(
      fixture::WriteBytesToFile(support::Join(root.path(), "I1.IDF"),
                                fixture::IdfFile({{280103, 930017, 1, 2, 0.5, 1.5, 10, 0},
                                                  {20240102, 1705017, 1, 2, 0.5, 1.5, 10, 0}})));
  for (const ValueRules rules : {ValueRules::kSession, ValueRules::kStored}) {
    Modma::ReadContext context;
    context.valueRules = rules;
    Moddef::BarArray bars;
    int32_t period = 0;
    std::string symbol;
    std::string name;
    std::string error;
    ASSERT_TRUE(Modma::LoadBarsForFile(context, support::Join(root.path(), "I1.IDF"), bars, period,
                                       symbol, name, error));
    ASSERT_EQ(bars.size(), 3u);
    // The session's writer completes the year of the key as it always did.
    EXPECT_EQ(bars[1].date, rules == ValueRules::kStored ? 19280103 : 280103);
    EXPECT_EQ(bars[2].date, 20240102);
    EXPECT_EQ(bars[2].time, 1705017) << "the ticks carry the stored seconds under both";
  }
}

// ---- EMaster ------------------------------------------------------------------------------------

TEST_F(StoredValuesFolder, EMasterCases) {
  struct Case {
    const char* what;
    const char* name;  // the spelling of the file
    Bytes bytes;
    const char* long1;  // F1's long name after the reading
    const char* long2;  // F2's
    bool warned;
    // The warning's words, where it warns: the file is ignored, or names other securities.
    const char* warning = "ignored (";
  };
  // The fields are the file number, the symbol, the short name, the long name and the character
  // that pads the texts. The short name differs from the one in Master, so a reading that took the
  // wrong name would show.
  const EMasterRecord fed{1, "CL83", "30-Day Fed Fund", "30-Day Fed Funds C 198810", '\0'};
  const EMasterRecord blankPadded{2, "TWO", "SHORT TWO", "Second Security Long Name", ' '};
  const EMasterRecord emptyLong{2, "TWO", "SHORT TWO", "", '\0'};
  const EMasterRecord unused{0, "NONE", "NONE", "Unused Record", '\0'};
  // It repeats F1's number and symbol with another long name: the first record of a number has to
  // win.
  const EMasterRecord later1{1, "CL83", "DUP", "A Later Record Of F1", '\0'};
  const EMasterRecord noEntry{200, "X", "X", "No Master Entry", '\0'};
  // A record of another security under F1's number (an EMaster left from another folder), and one
  // whose symbol is padded before and after as some writers pad it.
  const EMasterRecord otherSecurity{1, "HO2__1979", "HEATING OIL", "Heating Oil C 197902", '\0'};
  const EMasterRecord leadingBlank{2, "  TWO", "SHORT TWO", "Second Security Long Name", ' '};
  Bytes shortFile = fixture::EMasterFile({fed});
  shortFile.resize(100);
  // The header still counts two records, but the last one lacks 10 bytes. The whole file is
  // dropped, so even the first record, which is complete, gives no name.
  Bytes cutRecord = fixture::EMasterFile({fed, blankPadded});
  cutRecord.resize(cutRecord.size() - 10);
  // The header counts one record while two are present. Unlike a count that is too high, this is
  // not damage: the first is read, the second is left out and nothing is warned of.
  Bytes longerThanCounted = fixture::EMasterFile({fed, blankPadded}, 1);
  const Case cases[] = {
      {"long names, NUL and blank padding", "EMaster", fixture::EMasterFile({fed, blankPadded}),
       "30-Day Fed Funds C 198810", "Second Security Long Name", false},
      {"any letter case", "emaster", fixture::EMasterFile({fed}), "30-Day Fed Funds C 198810", "",
       false},
      {"an empty long name means the short one", "EMASTER", fixture::EMasterFile({emptyLong}), "",
       "", false},
      {"unused records, later duplicates and numbers without an entry", "EMaster",
       fixture::EMasterFile({unused, fed, later1, noEntry}), "30-Day Fed Funds C 198810", "",
       false},
      {"records past the header's count are not read", "EMaster", longerThanCounted,
       "30-Day Fed Funds C 198810", "", false},
      {"a header counting no record", "EMaster", fixture::EMasterFile({fed}, 0), "", "", false},
      {"shorter than its header: ignored", "EMaster", shortFile, "", "", true},
      {"an empty file: ignored", "EMaster", Bytes(), "", "", true},
      {"fewer records than the header counts: ignored", "EMaster", cutRecord, "", "", true},
      {"a count beyond the records: ignored", "EMaster", fixture::EMasterFile({fed}, 255), "", "",
       true},
      {"another security's record names no entry", "EMaster",
       fixture::EMasterFile({otherSecurity, blankPadded}), "", "Second Security Long Name", true,
       "does not match its Master/XMaster"},
      {"a symbol padded otherwise is the same", "EMaster", fixture::EMasterFile({leadingBlank}), "",
       "Second Security Long Name", false},
  };
  WriteMaster();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Every spelling is removed, not just the one about to be written: where file names are
    // case-sensitive, the file of an earlier case would otherwise lie beside the new one and could
    // be read in its place. A spelling that isn't there makes the removal fail, which doesn't
    // matter.
    for (const char* other : {"EMaster", "emaster", "EMASTER"})
      std::remove(In(other).c_str());
    Write(c.name, c.bytes);
    // Two readings, so that a warning given once per hold instead of once per folder would be
    // counted twice.
    const Listing listing = List(true, 2);
    ASSERT_TRUE(listing.ok) << "EMaster never fails the directory";
    // Slot 0 holds no security, so the two Master records stand at 1 and 2.
    ASSERT_EQ(listing.entries.size(), 3u);
    EXPECT_EQ(listing.entries[1].securityName, "CRUDE OIL C 1983");
    EXPECT_EQ(listing.entries[1].longName, c.long1);
    EXPECT_EQ(listing.entries[2].longName, c.long2);
    EXPECT_EQ(listing.warnings.size(), c.warned ? 1u : 0u) << "once per folder, however many holds";
    if (c.warned && !listing.warnings.empty()) {
      EXPECT_NE(listing.warnings[0].find("EMaster of " + Folder() + " " + c.warning),
                std::string::npos)
          << listing.warnings[0];
    }
    // A reading that does not ask for long names (a session's) does not read EMaster at all.
    const Listing session = List(false);
    ASSERT_TRUE(session.ok);
    EXPECT_EQ(session.entries[1].longName, "");
    EXPECT_TRUE(session.warnings.empty());
    // The two forms of the reader agree.
    Modma::LongNames parsed;
    std::string problem;
    // A record of another security is warned about too, but the parser sees the bytes alone and
    // has no directory to compare them with. Such a file parses well, and the mismatch comes up
    // when a name is looked up with a symbol.
    const bool damaged = c.warned && std::string(c.warning) == "ignored (";
    EXPECT_EQ(Modma::ParseEMaster(c.bytes.data(), c.bytes.size(), parsed, problem), !damaged);
    // One flag serves both lookups and isn't reset between them, so a lookup may raise it but must
    // not clear it: in the case of the other security, F1 raises it and F2, which matches, has to
    // leave it up.
    bool other = false;
    // This also holds after a failed parse, where the expected name is empty: a damaged file must
    // leave no names behind in the result.
    EXPECT_EQ(parsed.For(1, "CL83", other), c.long1);
    EXPECT_EQ(parsed.For(2, "TWO", other), c.long2);
    EXPECT_EQ(other, c.warned && !damaged);
  }
}

TEST_F(StoredValuesFolder, TheResolvedNameIsTheLongOneOnlyWhereItIsAskedForAndGiven) {
  WriteMaster();
  const EMasterRecord fed{1, "CL83", "30-Day Fed Fund", "30-Day Fed Funds C 198810", '\0'};
  const EMasterRecord emptyLong{2, "TWO", "SHORT TWO", "", '\0'};
  Write("EMaster", fixture::EMasterFile({fed, emptyLong}));
  Write("F1.DAT", fixture::PriceFile(7, {{1050315, 10, 11, 9, 10.5f, 1000, 7}}));
  Write("F2.DAT", fixture::PriceFile(7, {{1050315, 10, 11, 9, 10.5f, 1000, 7}}));
  struct Case {
    bool bLongNames;
    const char* file;
    const char* name;
  };
  // F2 has an EMaster record with an empty long name, so it falls back to the short name even
  // where long names are asked for. For F1 the fallback would be visible, as its two names differ.
  const Case cases[] = {{true, "F1.DAT", "30-Day Fed Funds C 198810"},
                        {true, "F2.DAT", "SHORT TWO"},
                        {false, "F1.DAT", "CRUDE OIL C 1983"},
                        {false, "F2.DAT", "SHORT TWO"}};
  for (const Case& c : cases) {
    // A context for each case, so that long names read in one case can't reach the next, which may
    // not ask for them.
    Modma::ReadContext context;
    context.bLongNames = c.bLongNames;
    Moddef::BarArray bars;
    int32_t period = 0;
    std::string symbol;
    std::string name;
    std::string error;
    ASSERT_TRUE(Modma::LoadBarsForFile(context, In(c.file), bars, period, symbol, name, error));
    EXPECT_EQ(name, c.name) << c.file << " long names " << c.bLongNames;
  }
}

TEST_F(StoredValuesFolder, EMasterIsReadOncePerHoldAndAgainInTheNext) {
  WriteMaster();
  Write("F1.DAT", fixture::PriceFile(7, {{1050315, 10, 11, 9, 10.5f, 1000, 7}}));
  Write("F2.DAT", fixture::PriceFile(7, {{1050315, 10, 11, 9, 10.5f, 1000, 7}}));
  Write("EMaster", fixture::EMasterFile({{1, "CL83", "A", "First Name", '\0'}}));
  Modma::ReadContext context;
  Modma::FolderLease lease(context);
  context.bLongNames = true;
  Moddef::BarArray bars;
  int32_t period = 0;
  std::string symbol;
  std::string name;
  std::string error;
  ASSERT_TRUE(Modma::LoadBarsForFile(context, In("F1.DAT"), bars, period, symbol, name, error));
  EXPECT_EQ(name, "First Name");
  // What was read of EMaster belongs to the hold. Without this end the second load would still be
  // in the first hold, and the changed file would not have to be noticed.
  lease.End();
  // A cooperating program changes EMaster between two holds: the next hold reads it afresh.
  Write("EMaster", fixture::EMasterFile({{1, "CL83", "A", "Renamed", '\0'}}));
  // The name still holds the text of the first load, so the new one can only come from this
  // reading.
  ASSERT_TRUE(Modma::LoadBarsForFile(context, In("F1.DAT"), bars, period, symbol, name, error));
  EXPECT_EQ(name, "Renamed");
  lease.End();
}

}  // namespace
