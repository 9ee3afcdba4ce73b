// Resolution of a listed data file to its directory entry and its bars, over an intraday store and
// a price data folder built byte by byte.
#include <gtest/gtest.h>

#include <climits>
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
  out.ok = Modma::LoadBarsForFile(support::NewReaders(), sDataFile, out.bars, out.lPeriodCode,
                                  out.sSymbol, out.sName, out.sErrorText);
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
    EXPECT_TRUE(support::CanTakeAtOnce(InIntraday(kBusyFlag), false));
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
  EXPECT_TRUE(support::CanTakeAtOnce(InIntraday(kBusyFlag), false));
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
    EXPECT_TRUE(support::CanTakeAtOnce(InPrice(kBusyFlag), false));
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

// The resolution as the whole directory gives it: every entry read, and the first whose trimmed,
// upper-cased price file path equals the listed one, read by the price file reader.
Outcome ResolveThroughTheWholeDirectory(const std::string& sDataFile) {
  Outcome out;
  out.lPeriodCode = 0;
  out.sErrorText = "";
  std::vector<Moddef::SecurityEntry> entries;
  bool bFolderMissing = false;
  Modma::ReadSecurityDirectory(ClsUtily::Instance().GetPathFromFileNameWithPath(sDataFile), entries,
                               bFolderMissing, true);
  const auto key = [](const std::string& path) {
    std::string text = path;
    text.erase(0, text.find_first_not_of(' '));
    text.erase(text.find_last_not_of(' ') + 1);
    for (char& c : text) {
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    return text;
  };
  for (std::size_t k = 1; k < entries.size(); ++k) {
    if (key(Modma::GetPriceFilePath(entries[k])) != key(sDataFile)) continue;
    out.ok = Modma::ReadPriceFile(support::NewReaders(), entries[k], out.bars, out.sErrorText);
    if (out.ok) {
      out.lPeriodCode = Modma::GetPeriodCode(entries[k].period);
      out.sSymbol = entries[k].symbol;
      out.sName = entries[k].securityName;
    }
    break;
  }
  return out;
}

// A folder with entries in both files, numbers used twice (within Master, and again in XMaster),
// unused records, and a price file for every number: every spelling of a listed path resolves to
// the entry, or to nothing, exactly as the first matching entry of the whole directory.
TEST_F(ResolutionTest, EveryListedSpellingResolvesAsTheWholeDirectoryGivesIt) {
  std::vector<fixture::MasterRecord> masters;
  for (int n : {1, 5, 0, 12, 5, 255, 7}) {
    fixture::MasterRecord r;
    r.fileNumber = static_cast<std::uint8_t>(n);
    r.name = "Master " + std::to_string(n) + (masters.size() == 4 ? " again" : "");
    r.symbol = "M" + std::to_string(masters.size());
    r.period = masters.size() % 2 == 0 ? 'D' : 'w';
    r.lastDate = 1050316;
    r.firstDate = 1050315;
    masters.push_back(r);
  }
  std::vector<fixture::XMasterRecord> xmasters;
  for (int n : {256, 7, 300, -4, 0, 12, 2147, 256}) {
    fixture::XMasterRecord r;
    r.fileNumber = static_cast<std::int16_t>(n);
    r.name = "XMaster " + std::to_string(n) + " (" + std::to_string(xmasters.size()) + ")";
    r.symbol = "X" + std::to_string(xmasters.size());
    r.period = 'M';
    r.firstDate = 20050315;
    r.lastDate = 20050316;
    xmasters.push_back(r);
  }
  Write(InPrice("Master"), fixture::MasterFile(masters));
  Write(InPrice("XMaster"), fixture::XMasterFile(xmasters));
  const fixture::Bytes prices = fixture::PriceFile(7, {{1050315, 10, 11, 9, 10.5, 1000, 7}});
  for (int n : {1, 5, 7, 12, 255})
    Write(InPrice("F" + std::to_string(n) + ".DAT"), prices);
  for (int n : {256, 300, 2147})
    Write(InPrice("F" + std::to_string(n) + ".MWD"), prices);
  Write(InPrice("F256.DAT"), prices);
  Write(InPrice("F0.DAT"), prices);
  Write(InPrice("F01.DAT"), prices);

  const std::string sep = support::Sep();
  const std::vector<std::string> names = {
      "F1.DAT",          "f1.dat",          "F01.DAT",
      "F001.DAT",        "F1.MWD",          "F5.DAT",
      "F7.dat",          "F12.DAT",         "F255.DAT",
      "F255.MWD",        "F256.MWD",        "f256.mwd",
      "F256.DAT",        "F300.Mwd",        "F2147.MWD",
      "F0.DAT",          "F-4.DAT",         "F+1.DAT",
      "F 1.DAT",         "F1 .DAT",         "FF1.DAT",
      "F.DAT",           "1.DAT",           "G1.DAT",
      "F4294967297.DAT", "F2147483648.MWD", "F99999999999.MWD",
      "F65792.MWD",      " F1.DAT",         "F13.DAT",
  };
  std::vector<std::string> listed;
  for (const std::string& name : names) {
    listed.push_back(PriceFolder() + sep + name);
    listed.push_back(PriceFolder() + sep + sep + name);
    listed.push_back("  " + PriceFolder() + sep + name);
  }
  listed.push_back(sep + "F1.DAT");
  listed.push_back("F1.DAT");
  for (const std::string& path : listed) {
    SCOPED_TRACE("[" + path + "]");
    const Outcome expected = ResolveThroughTheWholeDirectory(path);
    const Outcome out = Load(path);
    EXPECT_EQ(expected.ok, out.ok);
    if (expected.ok) {
      EXPECT_EQ(expected.sName, out.sName);
      EXPECT_EQ(expected.sSymbol, out.sSymbol);
      EXPECT_EQ(expected.lPeriodCode, out.lPeriodCode);
      EXPECT_EQ(expected.bars.size(), out.bars.size());
    } else {
      ExpectUnresolved(out);
    }
  }
  // The cases above must resolve some spellings, and the first entry of a number twice used.
  EXPECT_EQ("Master 5", Load(InPrice("f5.dat")).sName);
  EXPECT_EQ("Master 7", Load(InPrice("F7.DAT")).sName);
  EXPECT_EQ("XMaster 256 (0)", Load(InPrice("F256.MWD")).sName);
  EXPECT_EQ("XMaster 2147 (6)", Load(InPrice("f2147.mwd")).sName);
}

// Only the listed file's entry is needed, but every used record of both directory files is still
// read and its dates converted: one that does not convert, before or after the entry, in either
// file, fails the resolution as it fails the whole directory.
TEST_F(ResolutionTest, ADateThatDoesNotConvertAnywhereInTheDirectoryFailsTheResolution) {
  fixture::MasterRecord good;
  good.fileNumber = 1;
  good.name = "Good";
  good.symbol = "G";
  good.lastDate = 1050316;
  good.firstDate = 1050315;
  fixture::MasterRecord badMaster = good;
  badMaster.fileNumber = 2;
  badMaster.firstDate = 3e9f;  // beyond 32 bits
  fixture::XMasterRecord xgood;
  xgood.fileNumber = 300;
  xgood.name = "XGood";
  xgood.firstDate = 20050315;
  xgood.lastDate = 20050316;
  fixture::XMasterRecord badX = xgood;
  badX.fileNumber = 301;
  badX.lastDate = INT32_MIN;  // its date key overflows
  const fixture::Bytes prices = fixture::PriceFile(7, {{1050315, 10, 11, 9, 10.5, 1000, 7}});
  Write(InPrice("F1.DAT"), prices);
  Write(InPrice("F300.MWD"), prices);

  struct Case {
    std::vector<fixture::MasterRecord> master;
    std::vector<fixture::XMasterRecord> xmaster;
    bool resolves;
  };
  const std::vector<Case> cases = {
      {{good}, {xgood}, true},
      {{good, badMaster}, {xgood}, false},
      {{badMaster, good}, {xgood}, false},
      {{good}, {xgood, badX}, false},
      {{good}, {badX, xgood}, false},
  };
  for (std::size_t k = 0; k < cases.size(); ++k) {
    SCOPED_TRACE(k);
    Write(InPrice("Master"), fixture::MasterFile(cases[k].master));
    Write(InPrice("XMaster"), fixture::XMasterFile(cases[k].xmaster));
    for (const char* name : {"F1.DAT", "F300.MWD"}) {
      const Outcome out = Load(InPrice(name));
      EXPECT_EQ(cases[k].resolves, out.ok) << name;
      if (!cases[k].resolves) ExpectUnresolved(out);
      EXPECT_EQ(cases[k].resolves, ResolveThroughTheWholeDirectory(InPrice(name)).ok) << name;
    }
  }
}

}  // namespace
