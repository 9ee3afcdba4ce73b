/*
 * Builds the data folders the fault tests export from and turns file names or Held values into
 * full paths. Write comes first: it sets the two folder paths that Price, Store, File and HeldPath
 * build on. Index records and data files are tied by number, so a changed fileNumber needs a
 * changed file name. Nothing is held here; HeldPath only names the file.
 */
#include "tests/support/FaultStore.h"

#include <cstdint>
#include <string>
#include <vector>

#include "common/Moddef.h"
#include "tests/fixture/StoreWriter.h"
#include "tests/support/TestSupport.h"

namespace support {

namespace {

// Derives a whole bar from its close, keeping low < open < close < high: a close of 42 gives open
// 41.75, high 43 and low 41. The closes used below are above 1, so the lows stay positive.
Moddef::PriceBar Bar(int32_t date, int32_t time, double close) {
  Moddef::PriceBar bar{};
  bar.date = date;
  bar.time = time;
  bar.open = close - 0.25;
  bar.high = close + 1;
  bar.low = close - 1;
  bar.close = close;
  bar.volume = 100;
  return bar;
}

}  // namespace

bool FaultStore::Write(const std::string& work) {
  prices_ = fixture::JoinPath(work, "prices");
  store_ = fixture::JoinPath(work, "store");
  if (!MakeFolders(prices_) || !MakeFolders(store_)) return false;

  fixture::MasterRecord alpha;
  alpha.fileNumber = 1;
  alpha.name = "ALPHA";
  alpha.symbol = "AAA";
  alpha.fieldCount = 7;
  alpha.recordLength = 28;
  // Copied from alpha so that only the differences are set. The record length follows the field
  // count at four bytes a field: 7 gives 28, 8 gives 32.
  fixture::MasterRecord beta = alpha;
  beta.fileNumber = 2;
  beta.name = "BETA";
  beta.symbol = "BBB";
  beta.period = 'I';
  beta.fieldCount = 8;
  beta.recordLength = 32;
  fixture::XMasterRecord gamma;
  gamma.symbol = "GGG";
  gamma.name = "GAMMA";
  gamma.fileNumber = 256;

  fixture::MidfRecord delta;
  delta.name = "DELTA";
  delta.symbol = "DDD";
  delta.fileNumber = 1;
  fixture::MidfRecord epsilon = delta;
  epsilon.name = "EPSILON";
  epsilon.symbol = "EEE";
  epsilon.fileNumber = 2;
  fixture::MidfRecord longer = delta;
  longer.name = "LONG";
  longer.symbol = "LLL";
  longer.fileNumber = 3;
  std::vector<Moddef::PriceBar> many;
  // Date and time rise together without a repeat: 1000 bars share a date, so i = 1001 gives date
  // 20240102, time 100 and close 2001.
  for (int32_t i = 0; i < 20000; ++i) {
    many.push_back(Bar(20240101 + i / 1000, (i % 1000) * 100, 1000 + i));
  }

  // The chain stops at the first file that fails and leaves those before it on disk. Each price
  // row has as many values as the field count passed with it.
  return fixture::WriteBytesToFile(Price("Master"), fixture::MasterFile({alpha, beta})) &&
         fixture::WriteBytesToFile(Price("XMaster"), fixture::XMasterFile({gamma})) &&
         fixture::WriteBytesToFile(
             Price("F1.DAT"),
             fixture::PriceFile(7, {{1240115, 10.5f, 11.25f, 10, 11, 1500, 0},
                                    {1240116, 11, 12.5f, 10.75f, 12.25f, 2000, 3}})) &&
         fixture::WriteBytesToFile(
             Price("F2.DAT"),
             fixture::PriceFile(8, {{1240115, 93000, 100, 101, 99, 100.5f, 7, 1}})) &&
         fixture::WriteBytesToFile(
             Price("F256.MWD"),
             fixture::PriceFile(7, {{1240117, 2.5f, 2.75f, 2.25f, 2.5f, 900, 0}})) &&
         fixture::WriteBytesToFile(Store("Midf3000"),
                                   fixture::MidfFile({delta, epsilon, longer})) &&
         fixture::WriteBytesToFile(
             Store("I1.IDF"),
             fixture::IdfFile({Bar(20240115, 930000, 1.0875), Bar(20240115, 931000, 1.0876)})) &&
         fixture::WriteBytesToFile(Store("I2.IDF"), fixture::IdfFile({Bar(20240116, 0, 42)})) &&
         fixture::WriteBytesToFile(Store("I3.IDF"), fixture::IdfFile(many));
}

std::string FaultStore::Price(const std::string& name) const {
  return fixture::JoinPath(prices_, name);
}

std::string FaultStore::Store(const std::string& name) const {
  return fixture::JoinPath(store_, name);
}

std::string FaultStore::File(const std::string& name) const {
  // Whatever is not recognised falls to the price folder, so the busy flag's name gives the price
  // folder's path here.
  const bool intraday = name.find(".IDF") != std::string::npos || name == "Midf3000";
  return intraday ? Store(name) : Price(name);
}

std::string FaultStore::HeldPath(Held which, const std::string& program,
                                 const std::string& dest) const {
  switch (which) {
    case Held::kProgramFlag:
      return fixture::JoinPath(program, Moddef::kBusyFlagFileName);
    case Held::kPriceFlag:
      return Price(Moddef::kBusyFlagFileName);
    case Held::kStoreFlag:
      return Store(Moddef::kBusyFlagFileName);
    case Held::kMaster:
      return Price("Master");
    case Held::kXMaster:
      return Price("XMaster");
    case Held::kPriceFile:
      return Price("F1.DAT");
    case Held::kMidf:
      return Store("Midf3000");
    case Held::kBarFile:
      return Store("I1.IDF");
    case Held::kSettings:
      return fixture::JoinPath(fixture::JoinPath(program, "Cfgtmp"), "sess.cfg");
    case Held::kOutput:
      return fixture::JoinPath(dest, "exp_ALPHA.txt");
  }
  return "";
}

}  // namespace support
