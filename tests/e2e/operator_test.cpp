// End-to-end operators' commands: --list over data folders written byte by byte, its --session form
// fed back to a real export, --version and --help, the refusals, and what these commands leave
// alone (the run log, the program folder's busy flag, Cfgtmp, a running export).
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "common/Moddef.h"
#include "platform/platform.h"
#include "tests/fixture/StoreWriter.h"
#include "tests/support/Capture.h"
#include "tests/support/TestSupport.h"

namespace {

using support::Captured;

using fixture::MasterEntry;

namespace fs = std::filesystem;

const char* const kListHeader =
    "path\tfile\tsymbol\tname\tperiod\tcode\tfields\tfirst\tlast\tbars\n";
const char* const kDone = "File Export correctly completed - ";

fixture::XMasterRecord XMasterEntry(std::int16_t fileNumber, const std::string& name,
                                    const std::string& symbol, std::uint8_t mask) {
  fixture::XMasterRecord x;
  x.fileNumber = fileNumber;
  x.name = name;
  x.symbol = symbol;
  x.period = 'D';
  x.fieldMask = mask;
  x.firstDate = 20230102;
  x.lastDate = 20231229;
  return x;
}

fixture::MidfRecord MidfEntry(std::int32_t fileNumber, const std::string& name,
                              const std::string& symbol, const std::string& period) {
  fixture::MidfRecord m;
  m.fileNumber = fileNumber;
  m.name = name;
  m.symbol = symbol;
  m.period = period;
  m.lastDate = 20240131;
  m.firstDate = 20240102;
  return m;
}

Moddef::PriceBar Bar(int32_t date, int32_t time, double close) {
  Moddef::PriceBar bar{};
  bar.date = date;
  bar.time = time;
  bar.open = close;
  bar.high = close + 1;
  bar.low = close - 1;
  bar.close = close;
  bar.volume = 10;
  return bar;
}

fixture::Bytes WithTail(fixture::Bytes bytes, std::size_t extra) {
  bytes.insert(bytes.end(), extra, 0x41);
  return bytes;
}

std::string Row(const std::string& path, const std::string& rest) {
  return path + "\t" + rest + "\n";
}

// The columns of each line of a listing after its header, by the line's path (its first column).
std::map<std::string, std::vector<std::string>> ListedColumns(const std::string& listing) {
  std::map<std::string, std::vector<std::string>> rows;
  std::size_t start = listing.find('\n');
  while (start != std::string::npos && start + 1 < listing.size()) {
    const std::size_t end = listing.find('\n', start + 1);
    const std::string line = listing.substr(start + 1, end - start - 1);
    std::vector<std::string> columns;
    for (std::size_t from = 0;;) {
      const std::size_t tab = line.find('\t', from);
      columns.push_back(line.substr(from, tab - from));
      if (tab == std::string::npos) break;
      from = tab + 1;
    }
    rows[columns[0]] = columns;
    start = end;
  }
  return rows;
}

std::vector<std::string> Entries(const std::string& folder) {
  std::vector<std::string> names;
  std::error_code ec;
  for (auto it = fs::directory_iterator(folder, ec); !ec && it != fs::end(it); it.increment(ec)) {
    names.push_back(it->path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

// The version the build gives the program: project(priceexport VERSION x.y.z) of the top file.
std::string ProjectVersion() {
  const std::string text =
      support::ReadText(support::Join(PRICEEXPORT_SOURCE_DIR, "CMakeLists.txt"));
  const std::string key = "project(priceexport VERSION ";
  const std::size_t at = text.find(key);
  if (at == std::string::npos) return std::string();
  const std::size_t start = at + key.size();
  return text.substr(start, text.find_first_of(" )", start) - start);
}

class OperatorCommands : public ::testing::Test {
 protected:
  void SetUp() override {
    prices_ = work_.Sub("prices");
    store_ = work_.Sub("store");
    both_ = work_.Sub("both places");  // a blank in the folder: one argument word all the same
    dest_ = work_.Sub("out");
    for (const std::string& folder : {prices_, store_, both_}) {
      ASSERT_TRUE(support::MakeFolders(folder));
    }
    WritePriceFolder();
    WriteIntradayStore();
    WriteBothFolder();
  }

  // Master: F1 daily (2 bars), an unused record, F2 intraday with a cut last record (3 bars), F3
  // without its file, F4 with field count 0, F5 header only. XMaster: F256 (1 bar), an unused
  // record, F300 with a mask that gives no field count and no file.
  void WritePriceFolder() {
    fixture::MasterRecord unused = MasterEntry(0, "UNUSED", "UNU", 'D', 7);
    const std::vector<fixture::MasterRecord> master = {
        MasterEntry(1, "ENI SPA", "ENI", 'D', 7),     unused,
        MasterEntry(2, "  FIB INTRA", "FIB", 'I', 8), MasterEntry(3, "CAF\xC9 GONE", "GON", 'W', 5),
        MasterEntry(4, "NO FIELDS", "NOF", 'M', 0),   MasterEntry(5, "HEADER ONLY", "HDR", 'Q', 7),
    };
    ASSERT_TRUE(fixture::WriteBytesToFile(In(prices_, "Master"), fixture::MasterFile(master)));
    ASSERT_TRUE(fixture::WriteBytesToFile(
        In(prices_, "XMaster"),
        fixture::XMasterFile({XMasterEntry(256, "TELECOM ITALIA", "TIT", 127),
                              XMasterEntry(0, "NOBODY", "NOB", 127),
                              XMasterEntry(300, "ODD MASK", "ODD", 255)})));

    ASSERT_TRUE(fixture::WriteBytesToFile(
        In(prices_, "F1.DAT"), fixture::PriceFile(7, {{1240115, 10, 11, 9, 10.5f, 100, 0},
                                                      {1240116, 11, 12, 10, 11, 90, 0}})));
    ASSERT_TRUE(fixture::WriteBytesToFile(
        In(prices_, "F2.DAT"),
        WithTail(fixture::PriceFile(8, {{1240115, 93000, 1, 2, 0.5f, 1.5f, 7, 0},
                                        {1240115, 93100, 1, 2, 0.5f, 1.5f, 7, 0},
                                        {1240115, 93200, 1, 2, 0.5f, 1.5f, 7, 0}}),
                 10)));
    ASSERT_TRUE(fixture::WriteBytesToFile(In(prices_, "F4.DAT"), fixture::Bytes(100, 0)));
    ASSERT_TRUE(fixture::WriteBytesToFile(In(prices_, "F5.DAT"), fixture::PriceFile(7, {})));
    ASSERT_TRUE(fixture::WriteBytesToFile(
        In(prices_, "F256.MWD"), fixture::PriceFile(7, {{1230105, 2, 3, 1, 2.5f, 900, 0}})));
  }

  // Midf3000: I3 (2 bars and a cut record), an unused record, I7 without its file.
  void WriteIntradayStore() {
    ASSERT_TRUE(fixture::WriteBytesToFile(
        In(store_, "Midf3000"), fixture::MidfFile({MidfEntry(3, "EURUSD 1M  ", "EURUSD", "i"),
                                                   MidfEntry(-1, "OLD", "OLD", "I"),
                                                   MidfEntry(7, "GBPUSD 1M", "GBPUSD", "I")})));
    ASSERT_TRUE(fixture::WriteBytesToFile(
        In(store_, "I3.IDF"),
        WithTail(fixture::IdfFile({Bar(20240102, 930000, 1.08), Bar(20240102, 931000, 1.09)}),
                 20)));
  }

  // Both stores in one folder, every data file present and holding bars.
  void WriteBothFolder() {
    ASSERT_TRUE(fixture::WriteBytesToFile(
        In(both_, "Master"), fixture::MasterFile({MasterEntry(1, "ACME CORP", "ACME", 'D', 7)})));
    ASSERT_TRUE(fixture::WriteBytesToFile(
        In(both_, "XMaster"), fixture::XMasterFile({XMasterEntry(256, "DELTA", "DLT", 127)})));
    ASSERT_TRUE(fixture::WriteBytesToFile(
        In(both_, "Midf3000"), fixture::MidfFile({MidfEntry(1, "EURUSD 1M", "EURUSD", "I")})));
    ASSERT_TRUE(fixture::WriteBytesToFile(
        In(both_, "F1.DAT"), fixture::PriceFile(7, {{1240115, 10, 11, 9, 10.5f, 100, 0}})));
    ASSERT_TRUE(fixture::WriteBytesToFile(
        In(both_, "F256.MWD"), fixture::PriceFile(7, {{1230105, 2, 3, 1, 2.5f, 900, 0}})));
    ASSERT_TRUE(fixture::WriteBytesToFile(In(both_, "I1.IDF"),
                                          fixture::IdfFile({Bar(20240102, 930000, 1.08)})));
  }

  static std::string In(const std::string& folder, const std::string& name) {
    return fixture::JoinPath(folder, name);
  }

  Captured Run(const std::vector<std::string>& args) {
    return support::RunCaptured(program_.exe(), args, 60);
  }

  std::string PriceListing() const {
    return std::string(kListHeader) +
           Row(In(prices_, "F1.DAT"), "1\tENI\tENI SPA\tD\t70\t7\t20240101\t20241231\t2") +
           Row(In(prices_, "F2.DAT"), "2\tFIB\t  FIB INTRA\tI\t30\t8\t20240101\t20241231\t3") +
           // The store's code page 1252 as the platform's text: UTF-8, or the bytes (Windows).
           Row(In(prices_, "F3.DAT"), std::string("3\tGON\tCAF") +
                                          (platform::NativeTextIsUtf8() ? "\xC3\x89" : "\xC9") +
                                          " GONE\tW\t80\t5\t20240101\t20241231\tmissing") +
           Row(In(prices_, "F4.DAT"), "4\tNOF\tNO FIELDS\tM\t90\t0\t20240101\t20241231\t?") +
           Row(In(prices_, "F5.DAT"), "5\tHDR\tHEADER ONLY\tQ\t0\t7\t20240101\t20241231\t0") +
           Row(In(prices_, "F256.MWD"),
               "256\tTIT\tTELECOM ITALIA\tD\t70\t7\t20230102\t20231229\t1") +
           Row(In(prices_, "F300.MWD"),
               "300\tODD\tODD MASK\tD\t70\t0\t20230102\t20231229\tmissing");
  }

  support::ProgramFolder program_;
  support::TempFolder work_;
  std::string prices_;
  std::string store_;
  std::string both_;
  std::string dest_;
};

TEST_F(OperatorCommands, ListsPriceFolderEntriesOfMasterAndXMaster) {
  const std::map<std::string, fixture::Bytes> before = support::SnapshotFiles(prices_);
  const Captured c = Run({"--list", prices_});
  EXPECT_EQ(c.status, 0);
  EXPECT_EQ(c.err, "");
  EXPECT_EQ(c.out, PriceListing());
  EXPECT_EQ(support::SnapshotFiles(prices_), before) << "the data folder was changed";
}

// Issue 36: --encoding as the export takes it; UTF-8 whatever the platform's text.
TEST_F(OperatorCommands, ListsNamesInTheEncodingAsked) {
  struct Case {
    std::vector<std::string> words;
    const char* name;  // F3's name in the listing
    int status;
  };
  const Case cases[] = {
      {{"--encoding", "utf8"}, "CAF\xC3\x89 GONE", 0},
      {{"--encoding=utf-8"}, "CAF\xC3\x89 GONE", 0},
      {{"--encoding", "cp1252"}, "CAF\xC9 GONE", 0},
      {{"--encoding", "latin9"}, nullptr, 2},
      {{"--encoding"}, nullptr, 2},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = {"--list", prices_};
    args.insert(args.end(), c.words.begin(), c.words.end());
    const Captured r = Run(args);
    EXPECT_EQ(r.status, c.status) << r.err;
    if (c.name != nullptr) {
      EXPECT_NE(r.out.find(std::string("\tGON\t") + c.name + "\t"), std::string::npos) << r.out;
    } else {
      EXPECT_NE(r.err.find("--encoding"), std::string::npos) << r.err;
    }
  }
}

// Separators after the folder do not reach the paths: each path splits back into the folder the
// export reads.
TEST_F(OperatorCommands, TrailingSeparatorsGiveTheSamePaths) {
  for (const std::string& tail : {support::Sep(), support::Sep() + support::Sep()}) {
    const Captured c = Run({"--list", prices_ + tail});
    EXPECT_EQ(c.status, 0) << tail;
    EXPECT_EQ(c.out, PriceListing()) << tail;
  }
}

TEST_F(OperatorCommands, ListsIntradayStoreEntries) {
  const Captured c = Run({"--list", store_});
  EXPECT_EQ(c.status, 0);
  EXPECT_EQ(c.err, "");
  EXPECT_EQ(
      c.out,
      std::string(kListHeader) +
          Row(In(store_, "I3.IDF"), "3\tEURUSD\tEURUSD 1M\ti\t30\t8\t20240102\t20240131\t2") +
          Row(In(store_, "I7.IDF"), "7\tGBPUSD\tGBPUSD 1M\tI\t30\t8\t20240102\t20240131\tmissing"));
}

TEST_F(OperatorCommands, ListsBothDirectoriesOfOneFolderPriceFilesFirst) {
  const Captured c = Run({"--list", both_});
  EXPECT_EQ(c.status, 0);
  EXPECT_EQ(c.err, "");
  EXPECT_EQ(c.out,
            std::string(kListHeader) +
                Row(In(both_, "F1.DAT"), "1\tACME\tACME CORP\tD\t70\t7\t20240101\t20241231\t1") +
                Row(In(both_, "F256.MWD"), "256\tDLT\tDELTA\tD\t70\t7\t20230102\t20231229\t1") +
                Row(In(both_, "I1.IDF"), "1\tEURUSD\tEURUSD 1M\tI\t30\t8\t20240102\t20240131\t1"));
}

// The --session form appended to the 27 fixed lines is a settings file that exports every entry.
TEST_F(OperatorCommands, SessionFormFeedsAnExport) {
  const Captured c = Run({"--list", both_, "--session"});
  ASSERT_EQ(c.status, 0);
  EXPECT_EQ(c.err, "");
  EXPECT_EQ(c.out, In(both_, "F1.DAT") + "\r\n" + In(both_, "F256.MWD") + "\r\n" +
                       In(both_, "I1.IDF") + "\r\n");

  std::string settings;
  for (const std::string& line : support::StandardSettings("op", dest_))
    settings += line + "\r\n";
  ASSERT_TRUE(support::MakeFolders(program_.Sub("Cfgtmp")));
  ASSERT_TRUE(support::WriteText(program_.Sub("Cfgtmp/listed.cfg"), settings + c.out));

  EXPECT_EQ(program_.Run({"listed"}, 60), 0);
  const std::vector<std::string> log = program_.LogLines();
  for (const char* done : {"ACME CORP / ACME", "DELTA / DLT", "EURUSD 1M / EURUSD"}) {
    EXPECT_NE(std::find(log.begin(), log.end(), std::string(kDone) + done), log.end()) << done;
  }
  EXPECT_EQ(Entries(dest_),
            (std::vector<std::string>{"op_ACME CORP.txt", "op_DELTA.txt", "op_EURUSD 1M.txt"}));
}

// An entry whose data file is missing stays in the session form: the list is the directory's.
TEST_F(OperatorCommands, SessionFormKeepsEntriesWithoutDataFile) {
  const Captured c = Run({"--list", "--session", store_});
  EXPECT_EQ(c.status, 0);
  EXPECT_EQ(c.out, In(store_, "I3.IDF") + "\r\n" + In(store_, "I7.IDF") + "\r\n");
}

TEST_F(OperatorCommands, RefusalsGoToStandardErrorWithStatus2) {
  ASSERT_TRUE(support::MakeFolders(work_.Sub("empty")));
  ASSERT_TRUE(support::MakeFolders(work_.Sub("xonly")));
  ASSERT_TRUE(fixture::WriteBytesToFile(work_.Sub("xonly/XMaster"),
                                        fixture::XMasterFile({XMasterEntry(256, "A", "A", 127)})));
  const std::vector<std::vector<std::string>> cases = {
      {"--list", work_.Sub("no such folder")},
      {"--list", work_.Sub("empty")},
      {"--list", work_.Sub("xonly")},     // XMaster without Master
      {"--list", In(prices_, "F1.DAT")},  // a file, not a folder
      {"--list"},
      {"--list", ""},
      {"--list", prices_, store_},
      {"--list", prices_, "--sesion"},
      {"--LIST", prices_},
      {"--session", prices_},  // no command of its own
      {"--bogus"},
      {"--"},
      {"--version", "extra"},
      {"--help", "extra"},
  };
  for (const std::vector<std::string>& args : cases) {
    std::string shown;
    for (const std::string& arg : args)
      shown += "[" + arg + "]";
    const Captured c = Run(args);
    EXPECT_EQ(c.status, 2) << shown;
    EXPECT_EQ(c.out, "") << shown;
    EXPECT_EQ(c.err.rfind("priceexport: ", 0), 0u) << shown << " " << c.err;
    EXPECT_TRUE(!c.err.empty() && c.err.back() == '\n') << shown;
  }
}

TEST_F(OperatorCommands, VersionAndHelp) {
  const std::string version = ProjectVersion();
  ASSERT_FALSE(version.empty());
  const Captured v = Run({"--version"});
  EXPECT_EQ(v.status, 0);
  EXPECT_EQ(v.err, "");
  EXPECT_EQ(v.out, "priceexport " + version + "\n");

  const Captured h = Run({"--help"});
  EXPECT_EQ(h.status, 0);
  EXPECT_EQ(h.err, "");
  EXPECT_EQ(h.out.rfind("priceexport " + version, 0), 0u);
  for (const char* part :
       {"priceexport SESSION [LANGUAGE]", "priceexport --list FOLDER ",
        "priceexport --list FOLDER --session", "priceexport --version", "priceexport --help",
        "\n  17-21 ", "\n  28...", "\n  0  ", "\n  1  ", "\n  2  ", "\n  3  "}) {
    EXPECT_NE(h.out.find(part), std::string::npos) << part;
  }
}

// None of the commands writes the run log, takes the program folder's busy flag or makes Cfgtmp.
TEST_F(OperatorCommands, LeaveTheProgramFolderAlone) {
  const std::vector<std::string> before = Entries(program_.path());
  const std::vector<std::vector<std::string>> cases = {
      {"--list", prices_},
      {"--list", both_, "--session"},
      {"--list", work_.Sub("none")},
      {"--version"},
      {"--help"},
      {"--bogus"},
  };
  for (const std::vector<std::string>& args : cases)
    Run(args);
  EXPECT_EQ(Entries(program_.path()), before);
  EXPECT_FALSE(support::FileExists(program_.Sub("logexp.log")));
  EXPECT_FALSE(support::FileExists(program_.Sub(Moddef::kBusyFlagFileName)));
}

// The data folder's busy flag is waited for as an export waits for it.
TEST_F(OperatorCommands, WaitsForTheDataFolderBusyFlag) {
  support::FileHolder holder;
  ASSERT_TRUE(holder.Start(In(prices_, Moddef::kBusyFlagFileName), true, 20000));
  std::atomic<bool> finished{false};
  Captured c;
  std::thread lister([&]() {
    c = Run({"--list", prices_});
    finished = true;
  });
  platform::SleepMilliseconds(500);
  EXPECT_FALSE(finished.load()) << "the listing did not wait for the held flag";
  holder.Release();
  lister.join();
  EXPECT_EQ(c.status, 0);
  EXPECT_EQ(c.out, PriceListing());
}

// An export that runs (here: waits for the program folder's busy flag) does not keep an operator
// from listing a folder with the same program file.
TEST_F(OperatorCommands, ListWhileAnExportRuns) {
  std::string settings;
  for (const std::string& line : support::StandardSettings("op", dest_))
    settings += line + "\r\n";
  ASSERT_TRUE(support::MakeFolders(program_.Sub("Cfgtmp")));
  ASSERT_TRUE(
      support::WriteText(program_.Sub("Cfgtmp/sess.cfg"), settings + In(both_, "F1.DAT") + "\r\n"));
  support::FileHolder holder;
  ASSERT_TRUE(holder.Start(program_.Sub(Moddef::kBusyFlagFileName), true, 20000));
  support::Child exporter;
  ASSERT_TRUE(exporter.Start(program_.exe(), {"sess"}));
  platform::SleepMilliseconds(1000);  // time for the export to take the instance token
  ASSERT_TRUE(exporter.Running());
  ASSERT_EQ(program_.Run({"sess"}, 15), 3) << "the export does not hold the instance token";

  const Captured c = Run({"--list", both_});
  EXPECT_EQ(c.status, 0);
  EXPECT_EQ(c.out.rfind(kListHeader, 0), 0u);
  EXPECT_TRUE(exporter.Running());

  holder.Release();
  EXPECT_EQ(exporter.Wait(60), 0);
}

// The bars column is what an export writes of the file, for data files that end in a record cut
// short just below, at and just above half its length, after an even and after an odd number of
// whole records. The readers' count, rounded half to even, would show one bar more at the half
// after the odd number and above the half after both. The cut record begins as a whole one does,
// date and all, so a reader that made a bar of it would write that bar.
TEST_F(OperatorCommands, BarsAreTheBarsAnExportWrites) {
  struct Case {
    bool bIntraday;
    int whole;   // whole data records
    int cutOff;  // bytes of the cut record less or more than half a record
  };
  const std::vector<Case> cases = {
      {false, 2, -1}, {false, 2, 0}, {false, 2, 1}, {false, 3, -1}, {false, 3, 0}, {false, 3, 1},
      {true, 2, -1},  {true, 2, 0},  {true, 2, 1},  {true, 3, -1},  {true, 3, 0},  {true, 3, 1},
  };
  const std::string folder = work_.Sub("cut");
  ASSERT_TRUE(support::MakeFolders(folder));
  std::vector<fixture::MasterRecord> master;
  std::vector<fixture::MidfRecord> midf;
  std::vector<std::string> paths;
  std::vector<std::string> names;
  for (std::size_t k = 0; k < cases.size(); ++k) {
    const Case& c = cases[k];
    const auto number = static_cast<std::uint8_t>(k + 1);
    const char* const kCutWords[] = {"BELOW", "AT", "ABOVE"};
    const std::string name = std::string(c.bIntraday ? "INTRA " : "PRICE ") +
                             std::to_string(c.whole) + " " + kCutWords[c.cutOff + 1];
    fixture::Bytes bytes;
    fixture::Bytes record;
    if (c.bIntraday) {
      midf.push_back(MidfEntry(number, name, "I" + std::to_string(k), "I"));
      std::vector<Moddef::PriceBar> bars;
      for (int i = 0; i < c.whole; ++i)
        bars.push_back(Bar(20240102, 930000 + 1000 * i, 1.08));
      bytes = fixture::IdfFile(bars);
      record = fixture::IdfRecordBytes(Bar(20240102, 940000, 1.09));
    } else {
      master.push_back(MasterEntry(number, name, "P" + std::to_string(k), 'D', 7));
      std::vector<std::vector<float>> rows;
      for (int i = 0; i < c.whole; ++i)
        rows.push_back({static_cast<float>(1240102 + i), 10, 11, 9, 10.5f, 100, 0});
      bytes = fixture::PriceFile(7, rows);
      record = fixture::PriceFile(7, {{1240110, 10, 11, 9, 10.5f, 100, 0}});
      record.erase(record.begin(), record.begin() + 28);  // the header record
    }
    const auto cut = static_cast<std::ptrdiff_t>(record.size() / 2) + c.cutOff;
    bytes.insert(bytes.end(), record.begin(), record.begin() + cut);
    const std::string file =
        (c.bIntraday ? "I" : "F") + std::to_string(k + 1) + (c.bIntraday ? ".IDF" : ".DAT");
    ASSERT_TRUE(fixture::WriteBytesToFile(In(folder, file), bytes));
    paths.push_back(In(folder, file));
    names.push_back(name);
  }
  ASSERT_TRUE(fixture::WriteBytesToFile(In(folder, "Master"), fixture::MasterFile(master)));
  ASSERT_TRUE(fixture::WriteBytesToFile(In(folder, "Midf3000"), fixture::MidfFile(midf)));

  const Captured listed = Run({"--list", folder});
  ASSERT_EQ(listed.status, 0) << listed.err;
  const std::map<std::string, std::vector<std::string>> rows = ListedColumns(listed.out);

  std::vector<std::string> lines = support::StandardSettings("cut", dest_);
  lines.insert(lines.end(), paths.begin(), paths.end());
  ASSERT_TRUE(program_.WriteSession("cut", lines));
  ASSERT_EQ(program_.Run({"cut"}, 60), 0) << program_.LogText();

  for (std::size_t k = 0; k < cases.size(); ++k) {
    const std::string text = support::ReadText(support::Join(dest_, "cut_" + names[k] + ".txt"));
    const auto written = std::count(text.begin(), text.end(), '\n') - 1;  // after the header line
    ASSERT_EQ(rows.count(paths[k]), 1u) << paths[k];
    EXPECT_EQ(rows.at(paths[k]).at(9), std::to_string(written)) << names[k];
    EXPECT_EQ(written, cases[k].whole) << names[k];
  }
}

// first is the earlier of an entry's two dates and last the later, in each kind of directory and
// whichever of the entry's fields holds which: real Master files keep the earlier date at offset
// 25, the field the reader takes the last date from.
TEST_F(OperatorCommands, FirstIsTheEarlierDateInEveryDirectory) {
  const std::string folder = work_.Sub("dates");
  ASSERT_TRUE(support::MakeFolders(folder));
  fixture::MasterRecord earlierFirst = MasterEntry(1, "EARLIER FIRST", "EF");
  earlierFirst.lastDate = 1240102;  // offset 25
  earlierFirst.firstDate = 1240131;
  fixture::MasterRecord laterFirst = MasterEntry(2, "LATER FIRST", "LF");
  laterFirst.lastDate = 1240131;
  laterFirst.firstDate = 1240102;
  ASSERT_TRUE(fixture::WriteBytesToFile(In(folder, "Master"),
                                        fixture::MasterFile({earlierFirst, laterFirst})));

  fixture::XMasterRecord xEarlierFirst = XMasterEntry(256, "EARLIER FIRST", "XEF", 127);
  xEarlierFirst.firstDate = 20240102;  // offset 108
  xEarlierFirst.lastDate = 20240131;
  fixture::XMasterRecord xLaterFirst = XMasterEntry(257, "LATER FIRST", "XLF", 127);
  xLaterFirst.firstDate = 20240131;
  xLaterFirst.lastDate = 20240102;
  ASSERT_TRUE(fixture::WriteBytesToFile(In(folder, "XMaster"),
                                        fixture::XMasterFile({xEarlierFirst, xLaterFirst})));

  fixture::MidfRecord iEarlierFirst = MidfEntry(1, "EARLIER FIRST", "IEF", "I");
  iEarlierFirst.lastDate = 20240102;  // the first of the two stored dates
  iEarlierFirst.firstDate = 20240131;
  fixture::MidfRecord iLaterFirst = MidfEntry(2, "LATER FIRST", "ILF", "I");
  iLaterFirst.lastDate = 20240131;
  iLaterFirst.firstDate = 20240102;
  ASSERT_TRUE(fixture::WriteBytesToFile(In(folder, "Midf3000"),
                                        fixture::MidfFile({iEarlierFirst, iLaterFirst})));

  const Captured c = Run({"--list", folder});
  ASSERT_EQ(c.status, 0) << c.err;
  const std::map<std::string, std::vector<std::string>> rows = ListedColumns(c.out);
  const std::vector<std::string> files = {"F1.DAT",   "F2.DAT", "F256.MWD",
                                          "F257.MWD", "I1.IDF", "I2.IDF"};
  EXPECT_EQ(rows.size(), files.size());
  for (const std::string& file : files) {
    ASSERT_EQ(rows.count(In(folder, file)), 1u) << file;
    const std::vector<std::string>& columns = rows.at(In(folder, file));
    EXPECT_EQ(columns.at(7), "20240102") << file;
    EXPECT_EQ(columns.at(8), "20240131") << file;
  }
}

// A first word without "--" is a session name as before, even one that reads like an option's.
TEST_F(OperatorCommands, OrdinaryWordsStillNameSessions) {
  for (const char* sessionName : {"list", "-list", "version"}) {
    const std::string session = sessionName;
    std::vector<std::string> lines = support::StandardSettings("op", dest_);
    lines.push_back(In(both_, "F1.DAT"));
    ASSERT_TRUE(program_.WriteSession(session, lines));
    EXPECT_EQ(program_.Run({session}, 60), 0) << session;
    const std::vector<std::string> log = program_.LogLines();
    ASSERT_GE(log.size(), 2u) << session;
    EXPECT_EQ(log[log.size() - 2], std::string(kDone) + "ACME CORP / ACME") << session;
    EXPECT_EQ(log.back().rfind("End - op - ", 0), 0u) << session;
  }
}

}  // namespace
