// End-to-end export sessions: data folders written byte by byte, the real executable run in its own
// program folder, and the output files, the log lines and the exit status read back. Every run
// also checks that the data folders are byte for byte as they were written.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "common/Moddef.h"
#include "tests/fixture/StoreWriter.h"
#include "tests/support/TestSupport.h"

namespace {

using fixture::MasterEntry;

namespace fs = std::filesystem;

// The first line of an output under the standard settings. SettingsShapeTheLines spells out a
// header of its own, since it moves the columns and changes the separator.
const char* const kHeader = "<ticker>,<per>,<date>,<time>,<open>,<high>,<low>,<close>,<vol>,<o/i>";

// Puts CRLF after each line, the last one included, so an output that lacks its final line end
// does not compare equal. An empty list gives an empty text.
std::string Lines(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines)
    text += line + "\r\n";
  return text;
}

// Derives the other prices from the close, so that one number identifies a bar in the expected
// text: close 3 gives open 2.5, high 4 and low 2, written as "2.5000,4,2,3". Times count hours in
// steps of 100000 and minutes in steps of 1000: 930000 is exported as 093000 and 1000 as 000100.
Moddef::PriceBar Bar(int32_t date, int32_t time, double close) {
  Moddef::PriceBar bar{};
  bar.date = date;
  bar.time = time;
  bar.open = close - 0.5;
  bar.high = close + 1;
  bar.low = close - 1;
  bar.close = close;
  bar.volume = 100;
  bar.openInterest = 0;
  return bar;
}

// Names in a folder, sorted; empty when it does not exist.
std::vector<std::string> Entries(const std::string& folder) {
  std::vector<std::string> names;
  // With the error code a missing folder ends the loop before its first step instead of throwing.
  // An empty result therefore does not prove that the folder exists.
  std::error_code ec;
  for (auto it = fs::directory_iterator(folder, ec); !ec && it != fs::end(it); it.increment(ec)) {
    names.push_back(it->path().filename().string());
  }
  // Directory iteration has no defined order; the sort lets the tests compare against a fixed
  // list.
  std::sort(names.begin(), names.end());
  return names;
}

// Gives each test a price folder, an intraday store and a program folder of its own. Tests go
// through RunSession, which writes the settings, runs the program and compares both data folders
// with the snapshots taken in SetUp; the outputs are then read through Out and the log through
// FileLines.
class ExportSession : public ::testing::Test {
 protected:
  // The snapshots come last, once all the data files are written, since they are what every later
  // run is compared with.
  void SetUp() override {
    data_ = work_.Sub("data");
    store_ = work_.Sub("store");
    // Not created here: a run has to make the destination itself, unless the test puts something
    // there first.
    dest_ = work_.Sub("out");
    ASSERT_TRUE(support::MakeFolders(data_));
    ASSERT_TRUE(support::MakeFolders(store_));
    WritePriceFolder();
    WriteIntradayStore();
    sources_ = support::SnapshotFiles(data_);
    storeSources_ = support::SnapshotFiles(store_);
  }

  // Master: F1 daily, F2 intraday (8 fields), F3 header only, F4/F5 one name twice, F6 a name with
  // a separator. XMaster: F256 daily.
  void WritePriceFolder() {
    // Outputs are named after the security name, so F4 and F5 ask for the same output file. The
    // field count 8 of F2 agrees with the eight columns written to F2.DAT below.
    const std::vector<fixture::MasterRecord> master = {
        MasterEntry(1, "ENI SPA", "ENI"),
        MasterEntry(2, "FIB INTRA", "FIB", 'I', 8),
        MasterEntry(3, "EMPTY ONE", "EMP"),
        MasterEntry(4, "Crude Oil C 1983", "CLZ83"),
        MasterEntry(5, "Crude Oil C 1983", "CLF84"),
        MasterEntry(6, "AB/CD", "ABCD"),
    };
    ASSERT_TRUE(fixture::WriteBytesToFile(Data("Master"), fixture::MasterFile(master)));
    // This entry is numbered 256 and its data file ends in .MWD, not .DAT;
    // EachFailureIsLoggedAndTheRunGoesOn relies on F256.DAT being refused for that reason.
    fixture::XMasterRecord x;
    x.symbol = "TIT";
    x.name = "TELECOM ITALIA";
    x.period = 'D';
    x.fileNumber = 256;
    x.fieldMask = 127;
    x.firstDate = 20240101;
    x.lastDate = 20241231;
    ASSERT_TRUE(fixture::WriteBytesToFile(Data("XMaster"), fixture::XMasterFile({x})));

    // Daily rows: stored date, open, high, low, close, volume, open interest.
    ASSERT_TRUE(fixture::WriteBytesToFile(
        Data("F1.DAT"), fixture::PriceFile(7, {{1240115, 10.5f, 11.25f, 10, 11, 1500, 0},
                                               {1240116, 11, 12.5f, 10.75f, 12.25f, 2000, 3}})));
    // Intraday rows: stored date, stored time HHMMSS, open, high, low, close, volume, o/i.
    ASSERT_TRUE(fixture::WriteBytesToFile(
        Data("F2.DAT"), fixture::PriceFile(8, {{1240115, 93000, 100, 101, 99, 100.5f, 7, 1},
                                               {1240115, 93100, 100.5f, 102, 100, 101, 8, 2}})));
    // Listed in Master but without a single bar, which a run reports as 1010, not as an unreadable
    // file (1005).
    ASSERT_TRUE(fixture::WriteBytesToFile(Data("F3.DAT"), fixture::PriceFile(7, {})));
    // Stored dates count years from 1900: 831201 + 19000000 is 19831201, and 1240115 in the files
    // above is 20240115. F4 and F5 hold different dates and prices, so the content of the shared
    // output tells which of the two was exported.
    ASSERT_TRUE(fixture::WriteBytesToFile(
        Data("F4.DAT"), fixture::PriceFile(7, {{831201, 30, 31, 29, 30.5f, 10, 20}})));
    ASSERT_TRUE(fixture::WriteBytesToFile(
        Data("F5.DAT"), fixture::PriceFile(7, {{840102, 40, 41, 39, 40.5f, 11, 21}})));
    // The bar is valid, so the separator in the name is all that can make this export fail.
    ASSERT_TRUE(fixture::WriteBytesToFile(Data("F6.DAT"),
                                          fixture::PriceFile(7, {{1240115, 1, 1, 1, 1, 1, 1}})));
    ASSERT_TRUE(fixture::WriteBytesToFile(
        Data("F256.MWD"), fixture::PriceFile(7, {{1240117, 2.5f, 2.75f, 2.25f, 2.5f, 900, 0}})));
  }

  // Midf3000: I3 one-minute bars, I4 empty, I5 a name that differs from F4's only in case.
  void WriteIntradayStore() {
    // The other two records are copies of this one and differ from it in name, symbol and file
    // number only; a field set here before the copies applies to all three.
    fixture::MidfRecord eur;
    eur.name = "EURUSD 1M";
    eur.symbol = "EURUSD";
    eur.fileNumber = 3;
    fixture::MidfRecord empty = eur;
    empty.name = "EMPTY IDF";
    empty.symbol = "NONE";
    empty.fileNumber = 4;
    fixture::MidfRecord crude = eur;
    crude.name = "CRUDE OIL C 1983";
    crude.symbol = "CL";
    crude.fileNumber = 5;
    ASSERT_TRUE(
        fixture::WriteBytesToFile(Store("Midf3000"), fixture::MidfFile({eur, empty, crude})));
    // The second bar lies within the same minute as the first: 930115 is exported as 093000 too,
    // so the two output lines share their time and differ in prices. Dates here carry the full
    // year, unlike those in the price files.
    ASSERT_TRUE(fixture::WriteBytesToFile(
        Store("I3.IDF"),
        fixture::IdfFile({Bar(20240115, 930000, 1.0875), Bar(20240115, 930115, 1.0876)})));
    // A file of zero bytes, whereas F3.DAT in the price folder still has its header. Both count as
    // having no bar.
    ASSERT_TRUE(fixture::WriteBytesToFile(Store("I4.IDF"), fixture::Bytes()));
    ASSERT_TRUE(
        fixture::WriteBytesToFile(Store("I5.IDF"), fixture::IdfFile({Bar(20240115, 0, 70)})));
  }

  std::string Data(const std::string& name) const { return fixture::JoinPath(data_, name); }
  std::string Store(const std::string& name) const { return fixture::JoinPath(store_, name); }
  // Reads dest_ at the time of the call, so a test that changes dest_ before its run gets matching
  // expected paths.
  std::string Out(const std::string& name) const { return fixture::JoinPath(dest_, name); }

  // Runs one session over the listed files and returns the exit status. The settings lines may be
  // adjusted before they are written.
  int RunSession(const std::vector<std::string>& files,
                 std::vector<std::string> settings = std::vector<std::string>(),
                 const std::vector<std::string>& args = {"sess"}) {
    // Empty settings stand for the standard ones, built at this point with the current dest_. A
    // test that passes its own settings names the destination in them itself.
    if (settings.empty()) settings = support::StandardSettings("exp", dest_);
    // The listed data files follow the settings lines directly, so the settings must be complete
    // before this step.
    settings.insert(settings.end(), files.begin(), files.end());
    // The session is stored under the name "sess", so arguments passed by a test have to start
    // with that name.
    EXPECT_TRUE(program_.WriteSession("sess", settings));
    const int status = program_.Run(args);
    // Checked after every run, failed ones included: a changed byte, a missing file or one left
    // behind in a data folder makes the maps differ.
    EXPECT_EQ(support::SnapshotFiles(data_), sources_) << "the price folder was changed";
    EXPECT_EQ(support::SnapshotFiles(store_), storeSources_) << "the intraday store was changed";
    return status;
  }

  // A run over two files whose destination cannot be examined: each fails with message 1003.
  void ExpectEveryFileFailsWithPathNotFound(const std::string& dest) {
    // One file from each store, so that both ways of reading data meet the bad destination.
    const int status =
        RunSession({Data("F1.DAT"), Store("I3.IDF")}, support::StandardSettings("exp", dest));
    EXPECT_EQ(status, 1);
    // The message quotes the destination as the settings give it. For an empty one the line reads
    // "Path not found [] - Error 1003".
    const std::string line = "Path not found [" + dest + "] - Error 1003";
    EXPECT_EQ(FileLines(), (std::vector<std::string>{line, line}));
  }

  // The log lines between the Start and the End line of the last run.
  std::vector<std::string> FileLines() const { return program_.RunLines(); }

  // The program has a folder apart from work_, so listings of work_ show nothing of the program's
  // own files, such as its log.
  support::ProgramFolder program_;
  support::TempFolder work_;
  std::string data_;
  std::string store_;
  std::string dest_;
  // The state RunSession expects of data_, as storeSources_ is for store_. A test that rewrites a
  // data file must take the matching snapshot again before it runs a session, or the run is blamed
  // for the change.
  std::map<std::string, fixture::Bytes> sources_;
  std::map<std::string, fixture::Bytes> storeSources_;
};

// Start of the log line of an exported file; the security name, " / " and the symbol follow.
const char* const kDone = "File Export correctly completed - ";

TEST_F(ExportSession, ExportsFilesOfBothStores) {
  const int status =
      RunSession({Data("F1.DAT"), Data("F256.MWD"), Data("F2.DAT"), Store("I3.IDF")});
  EXPECT_EQ(status, 0);
  // Log lines come in the order the files are listed, whichever store or directory they belong to.
  EXPECT_EQ(FileLines(), (std::vector<std::string>{
                             std::string(kDone) + "ENI SPA / ENI",
                             std::string(kDone) + "TELECOM ITALIA / TIT",
                             std::string(kDone) + "FIB INTRA / FIB",
                             std::string(kDone) + "EURUSD 1M / EURUSD",
                         }));
  // Whole values are written without decimals and the others with four: 10.5 becomes 10.5000 while
  // 10 stays 10.
  EXPECT_EQ(support::ReadText(Out("exp_ENI SPA.txt")),
            Lines({kHeader, "ENI,D,20240115,000000,10.5000,11.2500,10,11,1500,0",
                   "ENI,D,20240116,000000,11,12.5000,10.7500,12.2500,2000,3"}));
  EXPECT_EQ(support::ReadText(Out("exp_TELECOM ITALIA.txt")),
            Lines({kHeader, "TIT,D,20240117,000000,2.5000,2.7500,2.2500,2.5000,900,0"}));
  // The stored time 93000 has five digits and is padded to 093000. Bars without a time, as in the
  // daily files, get 000000.
  EXPECT_EQ(support::ReadText(Out("exp_FIB INTRA.txt")),
            Lines({kHeader, "FIB,I,20240115,093000,100,101,99,100.5000,7,1",
                   "FIB,I,20240115,093100,100.5000,102,100,101,8,2"}));
  EXPECT_EQ(support::ReadText(Out("exp_EURUSD 1M.txt")),
            Lines({kHeader, "EURUSD,I,20240115,093000,0.5875,2.0875,0.0875,1.0875,100,0",
                   "EURUSD,I,20240115,093000,0.5876,2.0876,0.0876,1.0876,100,0"}));
  // Compares the full listing, so a temporary or stray file left in the destination fails the test
  // as well.
  EXPECT_EQ(Entries(dest_),
            (std::vector<std::string>{"exp_ENI SPA.txt", "exp_EURUSD 1M.txt", "exp_FIB INTRA.txt",
                                      "exp_TELECOM ITALIA.txt"}));
}

TEST_F(ExportSession, SettingsShapeTheLines) {
  std::vector<std::string> settings = support::StandardSettings("exp", dest_);
  // Settings 6 to 15 hold the output position of one column each. The positions used here are 1 to
  // 4, 6 and 7; as no column asks for 5, that place is filled with N/A in the header and in each
  // row.
  settings[6] = "1";  // ticker
  settings[7] = "2";  // date
  settings[8] = "3";  // time
  settings[9] = "6";  // per
  // Position 0 leaves a column out, here open, high and low. The -1 given to the open interest
  // below has the same effect.
  settings[10] = settings[11] = settings[12] = "0";
  settings[13] = "4";   // close
  settings[14] = "7";   // vol
  settings[15] = "-1";  // o/i
  settings[21] = "DD/MM/YYYY";
  settings[22] = "HH:MM";
  settings[23] = "\t";
  settings[24] = "\"";
  settings[25] = ",";
  settings[26] = ".";
  const int status = RunSession({Data("F1.DAT")}, settings);
  EXPECT_EQ(status, 0);
  // With a tab as separator the header is spaced by three blanks while the rows hold real tabs.
  // The qualifier encloses ticker and period, but not dates, numbers, N/A or the header. The
  // decimal and thousands marks turn 12.25 into 12,2500 and 1500 into 1.500.
  EXPECT_EQ(support::ReadText(Out("exp_ENI SPA.txt")),
            Lines({"<ticker>   <date>   <time>   <close>   N/A   <per>   <vol>",
                   "\"ENI\"\t15/01/2024\t00:00\t11\tN/A\t\"D\"\t1.500",
                   "\"ENI\"\t16/01/2024\t00:00\t12,2500\tN/A\t\"D\"\t2.000"}));
}

TEST_F(ExportSession, EachFailureIsLoggedAndTheRunGoesOn) {
  // With this folder in place a name holding a separator would land inside it.
  ASSERT_TRUE(support::MakeFolders(Out("exp_AB")));
  // The one good file is listed last, so its output shows that none of the seven failures before
  // it ended the run.
  const int status = RunSession({
      Data("F1.TXT"),    // no store has this extension
      "F1.DAT",          // no folder
      Data("F9.DAT"),    // no entry has this number
      Data("F256.DAT"),  // the directory names F256.MWD
      Data("F3.DAT"),    // no bar
      Store("I4.IDF"),   // no bar
      Data("F6.DAT"),    // a name holding a separator
      Data("F1.DAT"),    // still exported
  });
  // A single failed file is enough for status 1, even though another was exported.
  EXPECT_EQ(status, 1);
  // The 1010 lines name the security because its directory entry was found; the 1005 lines have
  // only the path to show.
  EXPECT_EQ(FileLines(),
            (std::vector<std::string>{
                "Reading data file error [" + Data("F1.TXT") + "] - Error 1005",
                "Reading data file error [F1.DAT] - Error 1005",
                "Reading data file error [" + Data("F9.DAT") + "] - Error 1005",
                "Reading data file error [" + Data("F256.DAT") + "] - Error 1005",
                "The data file is empty [" + Data("F3.DAT") + "] - EMPTY ONE / EMP - Error 1010",
                "The data file is empty [" + Store("I4.IDF") + "] - EMPTY IDF / NONE - Error 1010",
                "Opening destination text file error [" + Out("exp_AB/CD.txt") + "] - Error 1006",
                std::string(kDone) + "ENI SPA / ENI",
            }));
  // Nothing was made for the failed files.
  EXPECT_EQ(Entries(dest_), (std::vector<std::string>{"exp_AB", "exp_ENI SPA.txt"}));
  // The listing above has already shown that this folder exists, so an empty result here means
  // that nothing landed inside it.
  EXPECT_TRUE(Entries(Out("exp_AB")).empty());
}

// Names and symbols come from the data folders and may hold line breaks and other control bytes.
// A name holding one names no file: its export fails with 1006 for the output path and creates
// nothing. The log keeps one line per listed file, the control bytes written as "?", in the paths
// of the 1006 lines and in the symbols of the 1011 lines alike. A NUL ends a stored text, so a name
// cut there is a plain name.
TEST_F(ExportSession, ControlBytesInNamesAndSymbolsKeepOneLogLineAFileAndNameNoFile) {
  // These folders lie beside the usual data folders, so the SetUp files and their snapshots stay
  // as they are.
  const std::string prices = work_.Sub("names");
  const std::string intraday = work_.Sub("names-store");
  ASSERT_TRUE(support::MakeFolders(prices));
  ASSERT_TRUE(support::MakeFolders(intraday));
  // Built by length, because a string made from the literal "\0" would end at that byte and be
  // empty.
  const std::string nul(1, '\0');
  // Takes the name as the log shows it, with "?" already in place, not as it is stored.
  const auto refused = [this](const std::string& shown) {
    return "Opening destination text file error [" + Out("exp_" + shown + ".txt") +
           "] - Error 1006";
  };
  const auto done = [](const std::string& shown) { return std::string(kDone) + shown; };
  // What goes into a directory entry, and the log line its export must give.
  struct Named {
    std::string name;
    std::string symbol;
    std::string line;
  };
  const std::vector<Named> master = {
      {"CR\rNAME", "CR", refused("CR?NAME")},
      {"LF\nNAME", "LF", refused("LF?NAME")},
      {"TAB\tDEL\x7F", "TD", refused("TAB?DEL?")},
      {"NUL" + nul + "\r\nCUT", "NC", done("NUL / NC")},
      {"CLEAN", "S\r\nY", done("CLEAN / S??Y")},
  };
  const std::vector<Named> xmaster = {
      {"X\r\nMASTER", "XM", refused("X??MASTER")},
      {"XCLEAN", "X\x1B" + nul + "\nZ", done("XCLEAN / X?")},
  };
  // The escape in "\x01M" ends before the M only because M is no hex digit; a letter from A to F
  // there would be read as part of the number.
  const std::vector<Named> midf = {
      {"MI\nDF", "MD", refused("MI?DF")},
      {"MIDF" + nul + "\r\n", "\x01M", done("MIDF / ?M")},
  };

  // Both lists grow together in the loops below: entry n of expected is the log line of entry n of
  // listed.
  std::vector<std::string> listed;
  std::vector<std::string> expected;
  std::vector<fixture::MasterRecord> masterRecords;
  // File numbers start at 1 here and at 256 in the XMaster loop, so the names F1.DAT onward and
  // F256.MWD onward cannot meet in the one folder they share.
  for (std::size_t k = 0; k < master.size(); ++k) {
    const auto number = static_cast<std::uint8_t>(k + 1);
    masterRecords.push_back(MasterEntry(number, master[k].name, master[k].symbol));
    const std::string file = fixture::JoinPath(prices, "F" + std::to_string(number) + ".DAT");
    ASSERT_TRUE(fixture::WriteBytesToFile(
        file, fixture::PriceFile(7, {{1240115, 10.5f, 11.25f, 10, 11, 1500, 0}})));
    listed.push_back(file);
    expected.push_back(master[k].line);
  }
  std::vector<fixture::XMasterRecord> xmasterRecords;
  for (std::size_t k = 0; k < xmaster.size(); ++k) {
    fixture::XMasterRecord x;
    x.symbol = xmaster[k].symbol;
    x.name = xmaster[k].name;
    x.fileNumber = static_cast<std::int16_t>(256 + k);
    xmasterRecords.push_back(x);
    const std::string file = fixture::JoinPath(prices, "F" + std::to_string(256 + k) + ".MWD");
    ASSERT_TRUE(fixture::WriteBytesToFile(
        file, fixture::PriceFile(7, {{1240117, 2.5f, 2.75f, 2.25f, 2.5f, 900, 0}})));
    listed.push_back(file);
    expected.push_back(xmaster[k].line);
  }
  std::vector<fixture::MidfRecord> midfRecords;
  for (std::size_t k = 0; k < midf.size(); ++k) {
    fixture::MidfRecord r;
    r.name = midf[k].name;
    r.symbol = midf[k].symbol;
    r.fileNumber = static_cast<std::int32_t>(k + 1);
    midfRecords.push_back(r);
    const std::string file = fixture::JoinPath(intraday, "I" + std::to_string(k + 1) + ".IDF");
    ASSERT_TRUE(fixture::WriteBytesToFile(file, fixture::IdfFile({Bar(20240115, 930000, 1.5)})));
    listed.push_back(file);
    expected.push_back(midf[k].line);
  }
  // The directories are written after the loops, once all their records are collected, and must be
  // in place before the run, which takes names and symbols from them.
  ASSERT_TRUE(fixture::WriteBytesToFile(fixture::JoinPath(prices, "Master"),
                                        fixture::MasterFile(masterRecords)));
  ASSERT_TRUE(fixture::WriteBytesToFile(fixture::JoinPath(prices, "XMaster"),
                                        fixture::XMasterFile(xmasterRecords)));
  ASSERT_TRUE(fixture::WriteBytesToFile(fixture::JoinPath(intraday, "Midf3000"),
                                        fixture::MidfFile(midfRecords)));

  EXPECT_EQ(RunSession(listed), 1);
  EXPECT_EQ(FileLines(), expected);
  std::vector<std::string> broken;
  // Goes through the whole log, the Start and End lines included, which FileLines leaves out.
  for (const std::string& line : program_.LogLines()) {
    const auto control = [](char c) {
      // Without the cast, bytes from 0x80 up are negative where char is signed and would be taken
      // for control bytes.
      return static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) == 0x7F;
    };
    if (std::any_of(line.begin(), line.end(), control)) broken.push_back(line);
  }
  EXPECT_TRUE(broken.empty()) << "log lines holding a control byte: " << broken.size();
  // Outputs exist for just the four names without a control byte before their end, two of them cut
  // at a NUL.
  EXPECT_EQ(Entries(dest_), (std::vector<std::string>{"exp_CLEAN.txt", "exp_MIDF.txt",
                                                      "exp_NUL.txt", "exp_XCLEAN.txt"}));
}

TEST_F(ExportSession, ItalianMessages) {
  // The second argument "1" selects the Italian messages. The "Error 1005" at the end of a failure
  // line is the same in both languages.
  const int status = RunSession({Data("F1.TXT"), Data("F1.DAT")},
                                support::StandardSettings("exp", dest_), {"sess", "1"});
  EXPECT_EQ(status, 1);
  EXPECT_EQ(FileLines(), (std::vector<std::string>{
                             "Errore nella lettura dei dati [" + Data("F1.TXT") + "] - Error 1005",
                             "Esportazione file terminata correttamente - ENI SPA / ENI",
                         }));
}

TEST_F(ExportSession, CoincidingNamesNeverOverwriteEachOther) {
  const std::string crude = Out("exp_Crude Oil C 1983.txt");
  // Gives a path with "/./" in it: another text for the same file, so comparing the listed paths
  // as plain strings would take it for a second security.
  const std::string f4SpelledAgain = fixture::JoinPath(fixture::JoinPath(data_, "."), "F4.DAT");
  // The order matters: F4 claims the name first, F5 and I5 are then refused, and F4 comes back
  // last to show that a file may replace its own output.
  const int status = RunSession({Data("F4.DAT"), Data("F5.DAT"), Store("I5.IDF"), f4SpelledAgain});
  EXPECT_EQ(status, 1);
  EXPECT_EQ(FileLines(),
            (std::vector<std::string>{
                std::string(kDone) + "Crude Oil C 1983 / CLZ83",
                "Opening destination text file error [" + crude + "] - Error 1006",
                // The names differ in letter case only: the same file where names ignore case.
                "Opening destination text file error [" + Out("exp_CRUDE OIL C 1983.txt") +
                    "] - Error 1006",
                // The same data file by another spelling of its path: replaced, not a clash.
                std::string(kDone) + "Crude Oil C 1983 / CLZ83",
            }));
  // The 1983 bar belongs to F4; the bar of F5 is dated 19840102 and must not show up here.
  EXPECT_EQ(support::ReadText(crude),
            Lines({kHeader, "CLZ83,D,19831201,000000,30,31,29,30.5000,10,20"}));
  // One file even on a system where the two letter cases could stand side by side.
  EXPECT_EQ(Entries(dest_), (std::vector<std::string>{"exp_Crude Oil C 1983.txt"}));
}

TEST_F(ExportSession, SameFileListedTwiceIsExportedTwice) {
  const int status = RunSession({Data("F1.DAT"), Data("F1.DAT")});
  EXPECT_EQ(status, 0);
  EXPECT_EQ(FileLines(), (std::vector<std::string>{std::string(kDone) + "ENI SPA / ENI",
                                                   std::string(kDone) + "ENI SPA / ENI"}));
  // The bars appear once: the second export replaces the first instead of adding to it.
  EXPECT_EQ(support::ReadText(Out("exp_ENI SPA.txt")),
            Lines({kHeader, "ENI,D,20240115,000000,10.5000,11.2500,10,11,1500,0",
                   "ENI,D,20240116,000000,11,12.5000,10.7500,12.2500,2000,3"}));
}

TEST_F(ExportSession, EarlierOutputIsReplacedNotAppendedTo) {
  ASSERT_TRUE(support::MakeFolders(dest_));
  // The old text is far longer than the new one, so writing over it without cutting the file would
  // leave a tail of x behind.
  ASSERT_TRUE(support::WriteText(Out("exp_TELECOM ITALIA.txt"),
                                 std::string(5000, 'x') + "\r\nold line\r\n"));
  const std::string expected =
      Lines({kHeader, "TIT,D,20240117,000000,2.5000,2.7500,2.2500,2.5000,900,0"});
  EXPECT_EQ(RunSession({Data("F256.MWD")}), 0);
  EXPECT_EQ(support::ReadText(Out("exp_TELECOM ITALIA.txt")), expected);
  // A second run replaces the first run's file too.
  EXPECT_EQ(RunSession({Data("F256.MWD")}), 0);
  EXPECT_EQ(support::ReadText(Out("exp_TELECOM ITALIA.txt")), expected);
}

TEST_F(ExportSession, MissingDestinationLevelsAreCreated) {
  // Changed before the run, so the standard settings and Out both use the new path. None of its
  // four levels below the work folder exists yet.
  dest_ = work_.Sub("out/2024/jan/daily");
  EXPECT_EQ(RunSession({Data("F256.MWD")}), 0);
  EXPECT_EQ(support::ReadText(Out("exp_TELECOM ITALIA.txt")),
            Lines({kHeader, "TIT,D,20240117,000000,2.5000,2.7500,2.2500,2.5000,900,0"}));
}

TEST_F(ExportSession, EmptyExportNameStartsTheFileNameWithUnderscore) {
  // The output name is the export name, an underscore, the security name and ".txt"; with the
  // first part empty the underscore remains.
  EXPECT_EQ(RunSession({Data("F256.MWD")}, support::StandardSettings("", dest_)), 0);
  EXPECT_EQ(Entries(dest_), (std::vector<std::string>{"_TELECOM ITALIA.txt"}));
}

// The export name is the host's: a separator in it is used as given, and the file lands in that
// subfolder of the destination. Only the security name is held to a plain file name.
TEST_F(ExportSession, ExportNameHoldingASeparatorIsUsedAsGiven) {
  // Here "daily" is part of the export name and not of the destination setting, so the test makes
  // the folder itself.
  ASSERT_TRUE(support::MakeFolders(Out("daily")));
  const std::string exportName = "daily" + support::Sep() + "exp";
  EXPECT_EQ(
      RunSession({Data("F256.MWD"), Data("F6.DAT")}, support::StandardSettings(exportName, dest_)),
      1);
  // Both names lead to a path with a separator in it, but only the one that comes from the
  // security, AB/CD, is refused.
  EXPECT_EQ(FileLines(), (std::vector<std::string>{
                             std::string(kDone) + "TELECOM ITALIA / TIT",
                             "Opening destination text file error [" +
                                 Out(exportName + "_AB/CD.txt") + "] - Error 1006",
                         }));
  EXPECT_EQ(support::ReadText(Out(exportName + "_TELECOM ITALIA.txt")),
            Lines({kHeader, "TIT,D,20240117,000000,2.5000,2.7500,2.2500,2.5000,900,0"}));
  EXPECT_EQ(Entries(dest_), (std::vector<std::string>{"daily"}));
  EXPECT_EQ(Entries(Out("daily")), (std::vector<std::string>{"exp_TELECOM ITALIA.txt"}));
}

TEST_F(ExportSession, DestinationThatCannotBeExaminedFailsEveryFile) {
  struct Case {
    const char* name;
    std::string dest;
  };
  // The second path has a level of 300 letters, more than the 255 that common file systems allow
  // for one name, so looking it up gives an error and not a plain "does not exist".
  const Case cases[] = {
      {"empty", ""},
      {"name too long", fixture::JoinPath(work_.Sub(std::string(300, 'n')), "out")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ExpectEveryFileFailsWithPathNotFound(c.dest);
  }
  // Neither run created anything, not even the usual "out" folder.
  EXPECT_EQ(Entries(work_.path()), (std::vector<std::string>{"data", "store"}));
}

TEST_F(ExportSession, DestinationThroughALoopOfLinksFailsEveryFile) {
  const std::string loopA = work_.Sub("loopA");
  const std::string loopB = work_.Sub("loopB");
  std::error_code ec;
  // The target does not exist yet, which a symbolic link allows; the second link then closes the
  // loop. Only this first call decides on the skip: once it has worked, a failure of the second is
  // an error.
  fs::create_directory_symlink(loopB, loopA, ec);
  if (ec) GTEST_SKIP() << "this platform cannot make symbolic links here (Wine cannot)";
  fs::create_directory_symlink(loopA, loopB, ec);
  ASSERT_FALSE(ec);
  ExpectEveryFileFailsWithPathNotFound(fixture::JoinPath(loopA, "out"));
  EXPECT_EQ(Entries(work_.path()), (std::vector<std::string>{"data", "loopA", "loopB", "store"}));
}

// The output file open keeps trying for 10 seconds before it gives up, so the next two tests each
// cost that long.
TEST_F(ExportSession, OutputPathIsAFolder) {
  // A folder already sits under the exact name of the output, so the file cannot be opened for
  // writing although the destination itself is fine.
  ASSERT_TRUE(support::MakeFolders(Out("exp_ENI SPA.txt")));
  EXPECT_EQ(RunSession({Data("F1.DAT"), Data("F256.MWD")}), 1);
  EXPECT_EQ(FileLines(),
            (std::vector<std::string>{
                "Opening destination text file error [" + Out("exp_ENI SPA.txt") + "] - Error 1006",
                std::string(kDone) + "TELECOM ITALIA / TIT",
            }));
  // The failed export must not have removed the folder to make room for its file.
  EXPECT_TRUE(fs::is_directory(Out("exp_ENI SPA.txt")));
}

TEST_F(ExportSession, ReadOnlyDestination) {
  // A destination folder without write permission; meaningless for a user the permissions do not
  // bind.
  const std::string locked = work_.Sub("locked");
  ASSERT_TRUE(support::MakeFolders(locked));
  // Replaces all permissions: the folder can still be listed and entered, but nothing can be
  // created in it.
  fs::permissions(locked, fs::perms::owner_read | fs::perms::owner_exec);
  // Tries to create a file, since the permission bits alone do not tell whether they hold for this
  // user; root, for one, can write regardless.
  const bool bound = !std::ofstream(fixture::JoinPath(locked, "probe")).is_open();
  if (!bound) {
    fs::permissions(locked, fs::perms::owner_all);
    GTEST_SKIP() << "permissions do not bind this user";
  }
  EXPECT_EQ(RunSession({Data("F256.MWD")}, support::StandardSettings("exp", locked)), 1);
  EXPECT_EQ(FileLines(),
            (std::vector<std::string>{"Opening destination text file error [" +
                                      fixture::JoinPath(locked, "exp_TELECOM ITALIA.txt") +
                                      "] - Error 1006"}));
  // Write permission is given back on this path as on the skipped one, so the folder is not left
  // locked.
  fs::permissions(locked, fs::perms::owner_all);
  EXPECT_TRUE(Entries(locked).empty());
}

// Window edges: inclusive at both ends, date first then time, every bar tested in file order.
TEST_F(ExportSession, DailyWindowEdges) {
  // The bars are out of date order on purpose: 20240115 follows 20240121, so a reader that stopped
  // at the first bar past the window would lose it. 20240110 and 20240120 lie on the edges and
  // stay; 20240109 and 20240121 are one day outside.
  ASSERT_TRUE(fixture::WriteBytesToFile(Data("F1.DAT"),
                                        fixture::PriceFile(7, {{1240120, 20, 20, 20, 20, 1, 0},
                                                               {1240109, 9, 9, 9, 9, 1, 0},
                                                               {1240110, 10, 10, 10, 10, 1, 0},
                                                               {1240121, 21, 21, 21, 21, 1, 0},
                                                               {1240115, 15, 15, 15, 15, 1, 0}})));
  sources_ = support::SnapshotFiles(data_);
  // The four numbers are start date, start time, end date and end time. Daily bars count as time
  // 0, so an end time of 0 still takes in the bar of the last day.
  EXPECT_EQ(RunSession({Data("F1.DAT")},
                       support::StandardSettings("exp", dest_, 20240110, 0, 20240120, 0)),
            0);
  EXPECT_EQ(
      support::ReadText(Out("exp_ENI SPA.txt")),
      Lines({kHeader, "ENI,D,20240120,000000,20,20,20,20,1,0",
             "ENI,D,20240110,000000,10,10,10,10,1,0", "ENI,D,20240115,000000,15,15,15,15,1,0"}));
}

// A window that starts below zero takes every bar: the comparisons are signed.
TEST_F(ExportSession, WindowFromBelowZero) {
  // Read as an unsigned 32-bit number, -1 would be 4294967295, later than any bar, and the output
  // would hold no rows.
  EXPECT_EQ(
      RunSession({Data("F1.DAT")}, support::StandardSettings("exp", dest_, -1, -1, 20240116, 0)),
      0);
  EXPECT_EQ(support::ReadText(Out("exp_ENI SPA.txt")),
            Lines({kHeader, "ENI,D,20240115,000000,10.5000,11.2500,10,11,1500,0",
                   "ENI,D,20240116,000000,11,12.5000,10.7500,12.2500,2000,3"}));
}

// Far more text than one write block: every line arrives, in order, once.
TEST_F(ExportSession, LongSeriesWrittenWhole) {
  std::vector<Moddef::PriceBar> bars;
  std::vector<std::string> expected = {kHeader};
  for (int32_t i = 0; i < 20000; ++i) {
    // For i = 19999 this gives 20000101 + 19 * 10000 = 20190101.
    const int32_t date = 20000101 + (i / 1000) * 10000;  // a new year every 1000 bars
    const int32_t minute = i % 1000;
    const int32_t close = 1000 + i;
    // Minute 999 is 16:39, stored as 16 * 100000 + 39 * 1000 = 1639000 and expected as 163900. The
    // close rises by one with each bar, so a lost, doubled or swapped line changes the text.
    bars.push_back(Bar(date, (minute / 60) * 100000 + (minute % 60) * 1000, close));
    char clock[16];
    std::snprintf(clock, sizeof clock, "%02d%02d00", minute / 60, minute % 60);
    // The open is half below the close, hence the whole part close - 1 followed by .5000: a close
    // of 1000 gives 999.5000.
    expected.push_back("EURUSD,I," + std::to_string(date) + "," + clock + "," +
                       std::to_string(close - 1) + ".5000," + std::to_string(close + 1) + "," +
                       std::to_string(close - 1) + "," + std::to_string(close) + ",100,0");
  }
  ASSERT_TRUE(fixture::WriteBytesToFile(Store("I3.IDF"), fixture::IdfFile(bars)));
  storeSources_ = support::SnapshotFiles(store_);
  EXPECT_EQ(RunSession({Store("I3.IDF")}), 0);
  const std::string text = support::ReadText(Out("exp_EURUSD 1M.txt"));
  // Guards the purpose of the test: 20000 rows of about 55 bytes come to some 1.1 million.
  EXPECT_GT(text.size(), 1000000u);
  // Compared inside EXPECT_TRUE so that a failure does not print two texts of over a megabyte.
  EXPECT_TRUE(text == Lines(expected)) << "the long output differs";
}

TEST_F(ExportSession, IntradayWindowEdges) {
  // A time counts only on the day of an edge: 1000 on the 16th is kept though it is below the
  // start time 930000, and 0 on the 17th is dropped though it is below the end time. 929999 and
  // 1600001 miss the edges by one. The time -5 on the first day is before the start only when
  // compared as signed.
  ASSERT_TRUE(fixture::WriteBytesToFile(Store("I3.IDF"), fixture::IdfFile({
                                                             Bar(20240114, 2359999, 1),
                                                             Bar(20240115, 929999, 2),
                                                             Bar(20240115, 930000, 3),
                                                             Bar(20240116, 1000, 4),
                                                             Bar(20240116, 1600000, 5),
                                                             Bar(20240116, 1600001, 6),
                                                             Bar(20240117, 0, 7),
                                                             Bar(20240115, 1200000, 8),
                                                             Bar(20240115, -5, 10),
                                                         })));
  storeSources_ = support::SnapshotFiles(store_);
  EXPECT_EQ(RunSession({Store("I3.IDF")}, support::StandardSettings("exp", dest_, 20240115, 930000,
                                                                    20240116, 1600000)),
            0);
  // The kept bars are those with closes 3, 4, 5 and 8, in file order, although the last one is
  // earlier in time than the two before it.
  EXPECT_EQ(support::ReadText(Out("exp_EURUSD 1M.txt")),
            Lines({kHeader, "EURUSD,I,20240115,093000,2.5000,4,2,3,100,0",
                   "EURUSD,I,20240116,000100,3.5000,5,3,4,100,0",
                   "EURUSD,I,20240116,160000,4.5000,6,4,5,100,0",
                   "EURUSD,I,20240115,120000,7.5000,9,7,8,100,0"}));
}

TEST_F(ExportSession, InvertedWindowGivesHeaderOnly) {
  // The start is later than the end, so no bar can match. That is still a successful export with
  // status 0, unlike a data file without bars, which fails with 1010.
  EXPECT_EQ(RunSession({Data("F1.DAT")},
                       support::StandardSettings("exp", dest_, 20240120, 0, 20240110, 0)),
            0);
  EXPECT_EQ(FileLines(), (std::vector<std::string>{std::string(kDone) + "ENI SPA / ENI"}));
  EXPECT_EQ(support::ReadText(Out("exp_ENI SPA.txt")), Lines({kHeader}));
}

}  // namespace
