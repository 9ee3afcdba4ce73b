// Resolution of a listed data file to its directory entry and its bars, over an intraday store and
// a price data folder built byte by byte.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "common/Moddef.h"
#include "store/Modma.h"
#include "tests/fixture/StoreWriter.h"
#include "tests/support/TestSupport.h"
#include "util/ClsUtily.h"

namespace {

using Moddef::BarArray;
using Moddef::PriceBar;

constexpr const char* kBusyFlag = "~flgdt.tmp";

bool CanTakeAtOnce(const std::string& path, bool bReadOnly) {
  ClsUtily& util = ClsUtily::Instance();
  int32_t lHandle = 0;
  if (!util.OpenFile(path, lHandle, 0, bReadOnly)) return false;
  util.CloseFile(lHandle);
  return true;
}

PriceBar Bar(std::int32_t date, std::int32_t time, double base) {
  return PriceBar{date, time, base, base + 1, base - 1, base + 0.5, base * 100, base * 10};
}

// What one call hands back. The out-parameters start with marker values so that a field the call
// leaves alone shows.
struct Outcome {
  bool ok = false;
  BarArray bars;
  std::int32_t lPeriodCode = -99;
  std::string sSymbol = "symbol untouched";
  std::string sName = "name untouched";
  std::string sErrorText = "text untouched";
};

Outcome Load(const std::string& sDataFile) {
  Outcome out;
  out.ok = Modma::LoadBarsForFile(sDataFile, out.bars, out.lPeriodCode, out.sSymbol, out.sName,
                                  out.sErrorText);
  return out;
}

// A false result that carries no message of its own.
void ExpectUnresolved(const Outcome& out) {
  EXPECT_FALSE(out.ok);
  EXPECT_EQ("", out.sErrorText);
  EXPECT_EQ(0, out.lPeriodCode);
  EXPECT_EQ("symbol untouched", out.sSymbol);
  EXPECT_EQ("name untouched", out.sName);
}

class ResolutionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(support::MakeFolders(IntradayFolder()));
    ASSERT_TRUE(support::MakeFolders(PriceFolder()));
  }
  std::string IntradayFolder() const { return root_.Sub("intraday"); }
  std::string PriceFolder() const { return root_.Sub("eod"); }
  std::string InIntraday(const std::string& name) const {
    return support::Join(IntradayFolder(), name);
  }
  std::string InPrice(const std::string& name) const { return support::Join(PriceFolder(), name); }

  void Write(const std::string& path, const fixture::Bytes& bytes) const {
    ASSERT_TRUE(fixture::WriteBytesToFile(path, bytes));
  }
  fixture::Bytes Read(const std::string& path) const {
    fixture::Bytes bytes;
    EXPECT_TRUE(fixture::ReadBytesFromFile(path, bytes));
    return bytes;
  }

  // An intraday store: Alpha in I3.IDF (intraday), Beta in I12.IDF (daily), and I5.IDF that the
  // directory does not list.
  void MakeIntradayStore() const {
    Write(InIntraday("Midf3000"), fixture::MidfFile({
                                      {"Unused", "U", 0, "I", 1, 0, 0},
                                      {"Alpha Corp  ", "ALP", 3, "I", 1, 20050316, 20050315},
                                      {"Beta", "BET", 12, "D", 1, 20050316, 20050315},
                                  }));
    Write(InIntraday("I3.IDF"), fixture::IdfFile(alphaBars_));
    Write(InIntraday("I12.IDF"), fixture::IdfFile(betaBars_));
    Write(InIntraday("I5.IDF"), fixture::IdfFile(betaBars_));
  }

  // A price data folder: Gamma in F12.DAT (daily, 7 fields) and Delta, from XMaster, in F256.MWD.
  // F256.DAT lies beside it but belongs to no entry.
  void MakePriceFolder() const {
    fixture::MasterRecord gamma;
    gamma.fileNumber = 12;
    gamma.recordLength = 28;
    gamma.fieldCount = 7;
    gamma.name = "Gamma";
    gamma.symbol = "GAM";
    gamma.period = 'D';
    Write(InPrice("Master"), fixture::MasterFile({gamma}));
    fixture::XMasterRecord delta;
    delta.symbol = "DEL";
    delta.name = "Delta";
    delta.period = 'W';
    delta.fileNumber = 256;
    delta.fieldMask = 127;
    Write(InPrice("XMaster"), fixture::XMasterFile({delta}));
    const fixture::Bytes prices = fixture::PriceFile(7, {{1050315, 10, 11, 9, 10.5, 1000, 7}});
    Write(InPrice("F12.DAT"), prices);
    Write(InPrice("F256.MWD"), prices);
    Write(InPrice("F256.DAT"), prices);
  }

  support::TempFolder root_;
  const std::vector<PriceBar> alphaBars_ = {Bar(20050315, 930000, 1.5), Bar(0, 0, 9),
                                            Bar(20050316, 931000, 2.5)};
  const std::vector<PriceBar> betaBars_ = {Bar(20050315, 0, 7)};
};

// ---- Intraday store -----------------------------------------------------------------------------

TEST_F(ResolutionTest, ListedIntradayFileResolvesInAnyLetterCase) {
  MakeIntradayStore();
  const fixture::Bytes directoryBefore = Read(InIntraday("Midf3000"));
  const fixture::Bytes barsBefore = Read(InIntraday("I3.IDF"));
  struct Case {
    std::string listed;
    std::string name;
    std::string symbol;
    std::int32_t periodCode;
    std::size_t barCount;
  };
  const std::vector<Case> cases = {
      {"I3.IDF", "Alpha Corp", "ALP", Moddef::kPeriodIntraday, 2},
      {"i3.idf", "Alpha Corp", "ALP", Moddef::kPeriodIntraday, 2},
      {"I3.Idf", "Alpha Corp", "ALP", Moddef::kPeriodIntraday, 2},
      {"i12.IDF", "Beta", "BET", Moddef::kPeriodDaily, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.listed);
    const Outcome out = Load(InIntraday(c.listed));
    ASSERT_TRUE(out.ok);
    EXPECT_EQ("", out.sErrorText);
    EXPECT_EQ(c.name, out.sName);
    EXPECT_EQ(c.symbol, out.sSymbol);
    EXPECT_EQ(c.periodCode, out.lPeriodCode);
    ASSERT_EQ(c.barCount + 1, out.bars.size());
    EXPECT_EQ(0, out.bars[0].date);
    EXPECT_LT(0, out.bars[1].date);
    EXPECT_TRUE(CanTakeAtOnce(InIntraday(kBusyFlag), false));
  }
  const Outcome alpha = Load(InIntraday("i3.idf"));
  ASSERT_EQ(3u, alpha.bars.size());
  EXPECT_EQ(20050315, alpha.bars[1].date);
  EXPECT_EQ(930000, alpha.bars[1].time);
  EXPECT_EQ(1.5, alpha.bars[1].open);
  EXPECT_EQ(20050316, alpha.bars[2].date);

  EXPECT_EQ(directoryBefore, Read(InIntraday("Midf3000")));
  EXPECT_EQ(barsBefore, Read(InIntraday("I3.IDF")));
}

TEST_F(ResolutionTest, ListedFilesThatNameNoEntryAreNotResolved) {
  MakeIntradayStore();
  const std::vector<std::string> listed = {
      InIntraday("I5.IDF"),                            // a bar file the directory does not list
      InIntraday("I03.IDF"),                           // the number written differently
      InIntraday("I0.IDF"),                            // the unused record's number
      root_.Sub("other") + support::Sep() + "I3.IDF",  // a folder that does not exist
      root_.path() + support::Sep() + "I3.IDF",        // a folder without a directory
  };
  for (const std::string& path : listed) {
    SCOPED_TRACE(path);
    ExpectUnresolved(Load(path));
  }
}

TEST_F(ResolutionTest, PathsWithoutAKnownExtensionAreRejectedWithoutReading) {
  MakeIntradayStore();
  const std::vector<std::string> listed = {
      InIntraday("I3.IDF "),   // spaces after the extension
      InIntraday("I3.IDF  "),  //
      InIntraday("I3.txt"),    // another extension
      InIntraday("I3IDF"),     //
      InIntraday("I3.ID"),     //
      "IDF",                   // shorter than an extension
      "",
  };
  for (const std::string& path : listed) {
    SCOPED_TRACE("\"" + path + "\"");
    ExpectUnresolved(Load(path));
  }
  // The folder was never read: its busy flag was never created.
  EXPECT_FALSE(support::FileExists(InIntraday(kBusyFlag)));
}

TEST_F(ResolutionTest, PathWithoutAFolderSeparatorIsNotResolved) {
  MakeIntradayStore();
  ExpectUnresolved(Load("I3.IDF"));
  ExpectUnresolved(Load("F12.DAT"));
}

TEST_F(ResolutionTest, FirstOfTwoEntriesWithTheSameNumberWins) {
  Write(InIntraday("Midf3000"), fixture::MidfFile({
                                    {"First", "FST", 3, "D", 1, 0, 0},
                                    {"Second", "SND", 3, "I", 1, 0, 0},
                                }));
  Write(InIntraday("I3.IDF"), fixture::IdfFile(alphaBars_));
  const Outcome out = Load(InIntraday("I3.IDF"));
  ASSERT_TRUE(out.ok);
  EXPECT_EQ("First", out.sName);
  EXPECT_EQ("FST", out.sSymbol);
  EXPECT_EQ(Moddef::kPeriodDaily, out.lPeriodCode);
}

TEST_F(ResolutionTest, ReaderMessageIsPassedThroughAndNothingElseIsSet) {
  Write(InIntraday("Midf3000"), fixture::MidfFile({{"Alpha Corp", "ALP", 7, "I", 1, 0, 0}}));
  Write(InIntraday("I7.IDF"), fixture::IdfFile({Bar(0, 930000, 1), Bar(-1, 930000, 2)}));
  const Outcome out = Load(InIntraday("i7.idf"));
  EXPECT_FALSE(out.ok);
  // The reader names the file as the directory gives it, not as it was listed.
  EXPECT_EQ("The data file is empty [" + InIntraday("I7.IDF") + "] - Alpha Corp / ALP - Error 1010",
            out.sErrorText);
  EXPECT_EQ(0, out.lPeriodCode);
  EXPECT_EQ("symbol untouched", out.sSymbol);
  EXPECT_EQ("name untouched", out.sName);
  EXPECT_TRUE(CanTakeAtOnce(InIntraday(kBusyFlag), false));
}

TEST_F(ResolutionTest, ListedEntryWhoseBarFileIsMissingGivesNoMessage) {
  Write(InIntraday("Midf3000"), fixture::MidfFile({{"Alpha Corp", "ALP", 8, "I", 1, 0, 0}}));
  ExpectUnresolved(Load(InIntraday("I8.IDF")));
}

// ---- Price data folder --------------------------------------------------------------------------

TEST_F(ResolutionTest, ListedPriceFileResolvesInAnyLetterCase) {
  MakePriceFolder();
  const fixture::Bytes masterBefore = Read(InPrice("Master"));
  const fixture::Bytes pricesBefore = Read(InPrice("F12.DAT"));
  struct Case {
    std::string listed;
    std::string name;
    std::string symbol;
    std::int32_t periodCode;
  };
  const std::vector<Case> cases = {
      {"F12.DAT", "Gamma", "GAM", Moddef::kPeriodDaily},
      {"f12.dat", "Gamma", "GAM", Moddef::kPeriodDaily},
      {"F256.mwd", "Delta", "DEL", Moddef::kPeriodWeekly},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.listed);
    const Outcome out = Load(InPrice(c.listed));
    ASSERT_TRUE(out.ok);
    EXPECT_EQ("", out.sErrorText);
    EXPECT_EQ(c.name, out.sName);
    EXPECT_EQ(c.symbol, out.sSymbol);
    EXPECT_EQ(c.periodCode, out.lPeriodCode);
    ASSERT_EQ(2u, out.bars.size());
    EXPECT_EQ(20050315, out.bars[1].date);
    EXPECT_EQ(10.5, out.bars[1].close);
    EXPECT_TRUE(CanTakeAtOnce(InPrice(kBusyFlag), false));
  }
  EXPECT_EQ(masterBefore, Read(InPrice("Master")));
  EXPECT_EQ(pricesBefore, Read(InPrice("F12.DAT")));
}

TEST_F(ResolutionTest, PriceFileNamedOtherwiseThanItsEntryIsNotResolved) {
  MakePriceFolder();
  // Number 256 names F256.MWD; F256.DAT exists but is no entry's file.
  ExpectUnresolved(Load(InPrice("F256.DAT")));
  ExpectUnresolved(Load(InPrice("F13.DAT")));
  // A price file listed with the intraday extension is looked for in an intraday directory.
  ExpectUnresolved(Load(InPrice("F12.IDF")));
  ExpectUnresolved(Load(InIntraday("F12.DAT")));
}

}  // namespace
