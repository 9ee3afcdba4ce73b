// A soak: one session of more than 2,000 listed files over folders full of what real data folders
// hold, good and damaged: records cut short, wrong field counts, zero dates, dates that overflow,
// names of NULs, missing data files, listed files without an entry, a Master of 300 used records,
// a zero-length XMaster and Master, Midf3000 files whose lengths run past their end, bar files with
// NaN and absurd keys, and names that clash. The run must give exactly the right line for every
// file, in order, write the right number of lines into every output file, leave every source as it
// was, and stay well inside a small memory budget.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <limits>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "common/Moddef.h"
#include "tests/fixture/StoreWriter.h"
#include "tests/support/Rss.h"
#include "tests/support/TestSupport.h"
#include "util/ClsUtily.h"

namespace {

using fixture::MasterEntry;

namespace fs = std::filesystem;

const std::string kDone = "File Export correctly completed - ";
constexpr long long kMemoryBudgetBytes = 64LL * 1024 * 1024;

std::string UpperAscii(std::string text) {
  for (char& c : text) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return text;
}

// A stored name as the directory gives it: cut at its first NUL, without trailing spaces.
std::string CutAndTrim(const std::string& stored) {
  std::string text = stored.substr(0, stored.find('\0'));
  const std::size_t last = text.find_last_not_of(' ');
  text.erase(last == std::string::npos ? 0 : last + 1);
  return text;
}

std::size_t CountLines(const std::string& text) {
  std::size_t lines = 0;
  for (std::size_t at = text.find("\r\n"); at != std::string::npos; at = text.find("\r\n", at + 2))
    ++lines;
  return lines;
}

// What one listed file must give.
struct Listed {
  enum Outcome { kExported, kNotRead, kEmpty } outcome = kNotRead;
  std::string path;      // as listed
  std::string identity;  // the data file it names, for the clash rule
  std::string name;      // security name and symbol (exported, empty)
  std::string symbol;
  std::size_t dataLines = 0;  // data lines of the output file (exported)
};

Moddef::PriceBar Bar(int32_t date, int32_t time, double close) {
  Moddef::PriceBar bar{};
  bar.date = date;
  bar.time = time;
  bar.open = close - 0.5;
  bar.high = close + 1;
  bar.low = close - 1;
  bar.close = close;
  bar.volume = 1000;
  return bar;
}

// Three stored rows of a layout: dates 15-17 Jan 2024, intraday ones at 09:30.
std::vector<std::vector<float>> Rows(bool intraday, int fields) {
  std::vector<std::vector<float>> rows;
  for (int d = 0; d < 3; ++d) {
    std::vector<float> row = {static_cast<float>(1240115 + d)};
    if (intraday) row.push_back(93000);
    while (static_cast<int>(row.size()) < fields)
      row.push_back(10.5f + static_cast<float>(row.size()));
    rows.push_back(row);
  }
  return rows;
}

class Soak : public ::testing::Test {
 protected:
  void SetUp() override { dest_ = work_.Sub("out"); }

  std::string Folder(const std::string& name) {
    const std::string folder = work_.Sub("data/" + name);
    EXPECT_TRUE(support::MakeFolders(folder));
    return folder;
  }
  static std::string In(const std::string& folder, const std::string& name) {
    return fixture::JoinPath(folder, name);
  }
  void Write(const std::string& path, const fixture::Bytes& bytes) {
    ASSERT_TRUE(fixture::WriteBytesToFile(path, bytes));
  }
  void Add(Listed::Outcome outcome, const std::string& path, const std::string& name = "",
           const std::string& symbol = "", std::size_t dataLines = 0) {
    Listed l;
    l.outcome = outcome;
    l.path = path;
    l.identity = UpperAscii(path);
    l.name = name;
    l.symbol = symbol;
    l.dataLines = dataLines;
    distinct_.push_back(l);
  }

  // A price folder of 200 Master entries, each tenth kind of entry damaged in its own way, and 300
  // XMaster entries.
  void WritePriceFolder() {
    const std::string folder = Folder("prices");
    std::vector<fixture::MasterRecord> master;
    for (int n = 1; n <= 200; ++n) {
      std::string name = "G" + std::to_string(n);
      const std::string symbol = "S" + std::to_string(n);
      if (n == 16) name = std::string(16, '\0');  // clashes with the intraday I16
      if (n == 26) name = std::string("CUT\0HIDDEN", 10);
      if (n == 36) name = "CLASH";  // clashes with the intraday "clash"
      const std::string shown = CutAndTrim(name);
      const std::string file = In(folder, "F" + std::to_string(n) + ".DAT");
      const int kind = n % 10;
      // Good layouts for kinds 6 to 9; the damaged kinds use the daily seven-field layout.
      const char period = kind == 7 ? 'W' : kind == 8 ? 'I' : kind == 9 ? 'i' : 'D';
      const int fields = kind == 7 ? 5 : kind == 8 ? 8 : kind == 9 ? 4 : 7;
      const bool intraday = period == 'I' || period == 'i';
      master.push_back(MasterEntry(static_cast<std::uint8_t>(n), name, symbol, period,
                                   static_cast<std::uint8_t>(kind == 4 ? 9 : fields)));
      switch (kind) {
        case 0:  // entry without its data file
          Add(Listed::kNotRead, file);
          break;
        case 1:  // the header record only
          Write(file, fixture::PriceFile(7, {}));
          Add(Listed::kEmpty, file, shown, symbol);
          break;
        case 2:  // every date zero
          Write(file, fixture::PriceFile(7, {{0, 1, 1, 1, 1, 1, 1}, {0, 2, 2, 2, 2, 2, 2}}));
          Add(Listed::kEmpty, file, shown, symbol);
          break;
        case 3: {  // cut short inside the third record
          fixture::Bytes bytes = fixture::PriceFile(7, Rows(false, 7));
          bytes.resize(bytes.size() - 12);
          Write(file, bytes);
          Add(Listed::kExported, file, shown, symbol, 2);
          break;
        }
        case 4:  // a field count no layout has
          Write(file, fixture::PriceFile(7, Rows(false, 7)));
          Add(Listed::kNotRead, file);
          break;
        case 5: {  // a date that overflows the 32-bit range
          std::vector<std::vector<float>> rows = Rows(false, 7);
          rows[1][0] = 1e10f;
          Write(file, fixture::PriceFile(7, rows));
          Add(Listed::kNotRead, file);
          break;
        }
        default:
          Write(file, fixture::PriceFile(fields, Rows(intraday, fields)));
          Add(Listed::kExported, file, shown, symbol, 3);
          break;
      }
    }
    Write(In(folder, "Master"), fixture::MasterFile(master));

    std::vector<fixture::XMasterRecord> xmaster;
    for (int n = 256; n < 556; ++n) {
      fixture::XMasterRecord x;
      x.fileNumber = static_cast<std::int16_t>(n);
      x.name = "X" + std::to_string(n);
      x.symbol = "XS" + std::to_string(n);
      x.fieldMask = n % 50 == 1 ? 255 : 127;  // 255 is no daily mask: field count 0
      xmaster.push_back(x);
      const std::string file = In(folder, "F" + std::to_string(n) + ".MWD");
      if (n % 50 == 0) {
        Add(Listed::kNotRead, file);  // no data file
        continue;
      }
      Write(file, fixture::PriceFile(7, Rows(false, 7)));
      if (n % 50 == 1) {
        Add(Listed::kNotRead, file);
      } else {
        Add(Listed::kExported, file, x.name, x.symbol, 3);
      }
    }
    Write(In(folder, "XMaster"), fixture::XMasterFile(xmaster));

    // Listed files that no entry names, and one that names an entry in another letter case.
    Add(Listed::kNotRead, In(folder, "F201.DAT"));
    Add(Listed::kNotRead, In(folder, "F300.DAT"));  // the entry names F300.MWD
    Add(Listed::kNotRead, In(folder, "F1.TXT"));
    Listed lower;
    lower.outcome = Listed::kExported;
    lower.path = In(folder, "f7.dat");
    lower.identity = UpperAscii(In(folder, "F7.DAT"));
    lower.name = "G7";
    lower.symbol = "S7";
    lower.dataLines = 3;
    distinct_.push_back(lower);
  }

  // A Master of 300 used records: only the first 255 count. Number 250 is used only by record
  // 281, so F250.DAT has no entry; number 1 appears twice and the first one wins.
  void WriteMasterOf300() {
    const std::string folder = Folder("master300");
    std::vector<fixture::MasterRecord> master;
    for (int i = 0; i < 300; ++i) {
      int number = i < 255 ? i + 1 : 100;
      if (i == 249) number = 1;
      if (i == 280) number = 250;
      master.push_back(MasterEntry(static_cast<std::uint8_t>(number), "M" + std::to_string(i),
                                   "MS" + std::to_string(i), 'D', 7));
    }
    Write(In(folder, "Master"), fixture::MasterFile(master));
    for (int number : {1, 100, 250, 255}) {
      Write(In(folder, "F" + std::to_string(number) + ".DAT"),
            fixture::PriceFile(7, Rows(false, 7)));
    }
    Add(Listed::kExported, In(folder, "F1.DAT"), "M0", "MS0", 3);
    Add(Listed::kExported, In(folder, "F100.DAT"), "M99", "MS99", 3);
    Add(Listed::kExported, In(folder, "F255.DAT"), "M254", "MS254", 3);
    Add(Listed::kNotRead, In(folder, "F250.DAT"));
  }

  void WriteSmallPriceFolders() {
    const std::string zeroX = Folder("zeroxmaster");
    Write(In(zeroX, "Master"), fixture::MasterFile({MasterEntry(1, "ZX1", "ZXS1", 'D', 7)}));
    Write(In(zeroX, "XMaster"), fixture::Bytes());
    Write(In(zeroX, "F1.DAT"), fixture::PriceFile(7, Rows(false, 7)));
    Add(Listed::kExported, In(zeroX, "F1.DAT"), "ZX1", "ZXS1", 3);

    const std::string zeroM = Folder("zeromaster");
    Write(In(zeroM, "Master"), fixture::Bytes());
    Write(In(zeroM, "F1.DAT"), fixture::PriceFile(7, Rows(false, 7)));
    Add(Listed::kNotRead, In(zeroM, "F1.DAT"));

    // One entry whose directory date overflows: the whole directory fails.
    const std::string badDate = Folder("baddirectorydate");
    fixture::MasterRecord bad = MasterEntry(2, "BAD", "BADS", 'D', 7);
    bad.lastDate = 3e9f;
    Write(In(badDate, "Master"), fixture::MasterFile({MasterEntry(1, "OK", "OKS", 'D', 7), bad}));
    Write(In(badDate, "F1.DAT"), fixture::PriceFile(7, Rows(false, 7)));
    Add(Listed::kNotRead, In(badDate, "F1.DAT"));

    const std::string noMaster = Folder("nomaster");
    fixture::XMasterRecord x;
    x.name = "NOMASTER";
    x.symbol = "NM";
    Write(In(noMaster, "XMaster"), fixture::XMasterFile({x}));
    Write(In(noMaster, "F256.MWD"), fixture::PriceFile(7, Rows(false, 7)));
    Add(Listed::kNotRead, In(noMaster, "F256.MWD"));

    Add(Listed::kNotRead, work_.Sub("data/nowhere/F1.DAT"));
  }

  // An intraday store of 300 entries, each tenth kind damaged in its own way.
  void WriteIntradayStore() {
    const std::string folder = Folder("intraday");
    std::vector<fixture::MidfRecord> midf;
    const std::vector<Moddef::PriceBar> three = {
        Bar(20240115, 930000, 1.5), Bar(20240115, 931000, 2.5), Bar(20240116, 1600000, 3.5)};
    for (int n = 1; n <= 300; ++n) {
      fixture::MidfRecord r;
      r.name = "I" + std::to_string(n) + "   ";  // trailing spaces go
      r.symbol = "IS" + std::to_string(n);
      r.fileNumber = n;
      if (n == 16) r.name = std::string(8, '\0');
      if (n == 36) r.name = "clash";
      if (n == 46) r.name = std::string("NUL\0\0 INSIDE", 12);
      midf.push_back(r);
      const std::string name = CutAndTrim(r.name);
      const std::string file = In(folder, "I" + std::to_string(n) + ".IDF");
      switch (n % 10) {
        case 0:
          Add(Listed::kNotRead, file);
          break;
        case 1:
          Write(file, fixture::Bytes());
          Add(Listed::kEmpty, file, name, r.symbol);
          break;
        case 2:
        case 3: {  // 28 bytes: no record; 29 bytes: one promised, cut short
          fixture::Bytes bytes = fixture::IdfFile(three);
          bytes.resize(n % 10 == 2 ? 28 : 29);
          Write(file, bytes);
          Add(Listed::kEmpty, file, name, r.symbol);
          break;
        }
        case 4:
          Write(file, fixture::IdfFile({Bar(0, 930000, 1), Bar(-20240115, 930000, 1)}));
          Add(Listed::kEmpty, file, name, r.symbol);
          break;
        case 5: {
          Moddef::PriceBar odd = Bar(20240115, 930000, std::numeric_limits<double>::quiet_NaN());
          odd.high = std::numeric_limits<double>::infinity();
          odd.low = -std::numeric_limits<double>::infinity();
          Write(file, fixture::IdfFile({odd}));
          Add(Listed::kExported, file, name, r.symbol, 1);
          break;
        }
        case 6:  // keys far outside any window
          Write(file, fixture::IdfFile({Bar(2147483647, -2147483647 - 1, 1), Bar(1, 99999999, 2)}));
          Add(Listed::kExported, file, name, r.symbol, 0);
          break;
        case 7: {  // three bars, then a record cut short
          fixture::Bytes bytes = fixture::IdfFile(three);
          bytes.resize(bytes.size() + 30, 0x11);
          Write(file, bytes);
          Add(Listed::kExported, file, name, r.symbol, 3);
          break;
        }
        default:
          Write(file, fixture::IdfFile(three));
          Add(Listed::kExported, file, name, r.symbol, 3);
          break;
      }
    }
    Write(In(folder, "Midf3000"), fixture::MidfFile(midf));
  }

  // Midf3000 files that end badly: the entries before the damage stand.
  void WriteDamagedDirectories() {
    fixture::MidfRecord a;
    a.name = "CUTA";
    a.symbol = "CA";
    a.fileNumber = 1;
    fixture::MidfRecord b = a;
    b.name = "CUTB";
    b.symbol = "CB";
    b.fileNumber = 2;
    const std::vector<Moddef::PriceBar> bars = {Bar(20240115, 930000, 1.5)};

    const std::string past = Folder("midfpastend");
    fixture::Bytes bytes = fixture::MidfFile({a, b});
    fixture::PutI16(bytes, 200);  // a third name of 200 bytes, with 5 behind it
    bytes.insert(bytes.end(), {'N', 'A', 'M', 'E', '3'});
    Write(In(past, "Midf3000"), bytes);
    for (const char* name : {"I1.IDF", "I2.IDF", "I3.IDF"})
      Write(In(past, name), fixture::IdfFile(bars));
    Add(Listed::kExported, In(past, "I1.IDF"), "CUTA", "CA", 1);
    Add(Listed::kExported, In(past, "I2.IDF"), "CUTB", "CB", 1);
    Add(Listed::kNotRead, In(past, "I3.IDF"));

    const std::string negative = Folder("midfnegative");
    fixture::MidfRecord c = a;
    c.name = "NEGA";
    c.symbol = "NA";
    bytes = fixture::MidfFile({c});
    fixture::PutI16(bytes, -3);
    fixture::Bytes rest = fixture::MidfRecordBytes(b);
    bytes.insert(bytes.end(), rest.begin(), rest.end());
    Write(In(negative, "Midf3000"), bytes);
    Write(In(negative, "I1.IDF"), fixture::IdfFile(bars));
    Write(In(negative, "I2.IDF"), fixture::IdfFile(bars));
    Add(Listed::kExported, In(negative, "I1.IDF"), "NEGA", "NA", 1);
    Add(Listed::kNotRead, In(negative, "I2.IDF"));
  }

  // The listed files: every distinct case once, and more picked among them up to 2,000, in an
  // order of a fixed seed (the generator is fully specified, so every platform lists the same).
  std::vector<Listed> Order() const {
    std::vector<Listed> order = distinct_;
    std::mt19937 random(20240115u);
    while (order.size() < 2000)
      order.push_back(distinct_[random() % distinct_.size()]);
    for (std::size_t i = order.size() - 1; i > 0; --i) {
      const std::size_t j = static_cast<std::size_t>(random() % (i + 1));
      std::swap(order[i], order[j]);
    }
    return order;
  }

  support::TempFolder work_;
  support::ProgramFolder program_;
  std::string dest_;
  std::vector<Listed> distinct_;
};

TEST_F(Soak, TwoThousandFilesGoodAndDamaged) {
  WritePriceFolder();
  WriteMasterOf300();
  WriteSmallPriceFolders();
  WriteIntradayStore();
  WriteDamagedDirectories();
  const std::vector<Listed> order = Order();
  ASSERT_GE(order.size(), 2000u);

  // The expected line of each listed file; an output name first written for another data file
  // stays with that file, and a later export to it fails with 1006.
  std::vector<std::string> expected;
  std::map<std::string, std::string> owners;  // upper-cased output name -> data file
  std::map<std::string, std::size_t> outputLines;
  for (const Listed& l : order) {
    switch (l.outcome) {
      case Listed::kNotRead:
        expected.push_back("Reading data file error [" + l.path + "] - Error 1005");
        break;
      case Listed::kEmpty:
        expected.push_back("The data file is empty [" + l.path + "] - " + l.name + " / " +
                           l.symbol + " - Error 1010");
        break;
      case Listed::kExported: {
        const std::string output = "exp_" + l.name + ".txt";
        const auto owner = owners.find(UpperAscii(output));
        if (owner != owners.end() && owner->second != l.identity) {
          expected.push_back("Opening destination text file error [" +
                             fixture::JoinPath(dest_, output) + "] - Error 1006");
          break;
        }
        owners[UpperAscii(output)] = l.identity;
        outputLines[output] = 1 + l.dataLines;
        expected.push_back(kDone + l.name + " / " + l.symbol);
        break;
      }
    }
  }

  std::vector<std::string> settings = support::StandardSettings("exp", dest_);
  for (const Listed& l : order)
    settings.push_back(l.path);
  ASSERT_TRUE(program_.WriteSession("soak", settings));
  const std::map<std::string, fixture::Bytes> sources = support::SnapshotFiles(work_.Sub("data"));

  const support::MeasuredRun run = support::RunProcessMeasured(program_.exe(), {"soak"}, 300);
  EXPECT_EQ(run.status, 1);

  const std::vector<std::string> log = program_.LogLines();
  ASSERT_EQ(log.size(), expected.size() + 4) << "log lines";
  EXPECT_EQ(log[2].rfind("Start -  - ", 0), 0u);
  EXPECT_EQ(log.back().rfind("End - exp - ", 0), 0u);
  std::size_t wrong = 0;
  for (std::size_t i = 0; i < expected.size(); ++i) {
    if (log[3 + i] == expected[i]) continue;
    if (++wrong <= 10) {
      ADD_FAILURE() << "listed file " << i + 1 << " (" << order[i].path
                    << ")\n  logged:   " << log[3 + i] << "\n  expected: " << expected[i];
    }
  }
  EXPECT_EQ(wrong, 0u) << "log lines that differ";

  // Every output file has its header and the bars inside the window; nothing else was written.
  std::size_t files = 0;
  std::error_code ec;
  for (auto it = fs::directory_iterator(dest_, ec); !ec && it != fs::end(it); it.increment(ec)) {
    ++files;
    const std::string name = it->path().filename().string();
    const auto want = outputLines.find(name);
    if (want == outputLines.end()) {
      ADD_FAILURE() << "unexpected output file " << name;
      continue;
    }
    EXPECT_EQ(CountLines(support::ReadText(it->path().string())), want->second) << name;
  }
  EXPECT_EQ(files, outputLines.size());
  const std::string odd = support::ReadText(fixture::JoinPath(dest_, "exp_I5.txt"));
  EXPECT_NE(odd.find(",NaN,Inf,-Inf,NaN,"), std::string::npos) << odd;

  EXPECT_EQ(support::SnapshotFiles(work_.Sub("data")), sources) << "a data folder was changed";
  // Nothing is left held: every busy flag can be taken at once.
  std::vector<std::string> flags = {program_.Sub("~flgdt.tmp")};
  ec.clear();
  for (auto it = fs::directory_iterator(work_.Sub("data"), ec); !ec && it != fs::end(it);
       it.increment(ec)) {
    flags.push_back(fixture::JoinPath(it->path().string(), Moddef::kBusyFlagFileName));
  }
  for (const std::string& flag : flags) {
    ClsUtily& util = ClsUtily::Instance();
    int32_t lHandle = 0;
    EXPECT_TRUE(util.OpenFile(flag, lHandle, 0)) << flag << " is still held";
    util.CloseFile(lHandle);
  }
  ASSERT_GT(run.peakRssBytes, 0) << "the system gave no peak memory";
  // Under AddressSanitizer this holds only with a small quarantine, as .ci/sanitize sets it.
  EXPECT_LT(run.peakRssBytes, kMemoryBudgetBytes)
      << "peak resident set " << run.peakRssBytes / 1024 << " KiB";
}

}  // namespace
