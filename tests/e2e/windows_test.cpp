// End-to-end runs of the real program as a Windows program: paths with "\" separators (and what
// "/" is there), the raw command line with its quote characters, hidden, system and read-only
// files, exclusive sharing with another Windows process, the characters Windows forbids in file
// names, the program folder, and the single instance. Each test skips itself on another platform.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "common/Moddef.h"
#include "platform/platform.h"
#include "tests/fixture/StoreWriter.h"
#include "tests/support/Attributes.h"
#include "tests/support/TestSupport.h"
#include "util/ClsUtily.h"

namespace {

namespace fs = std::filesystem;

const char* const kHeader = "<ticker>,<per>,<date>,<time>,<open>,<high>,<low>,<close>,<vol>,<o/i>";
const char* const kDone = "File Export correctly completed - ";

std::string Lines(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines)
    text += line + "\r\n";
  return text;
}

std::string Upper(std::string text) {
  for (char& ch : text) {
    if (ch >= 'a' && ch <= 'z') ch = static_cast<char>(ch - 'a' + 'A');
  }
  return text;
}

// The one daily bar every price file of these tests holds, and the data line it gives.
std::vector<std::vector<float>> OneDailyRow() {
  return {{1240115, 10.5f, 11.25f, 10, 11, 1500, 0}};
}
std::string DailyLine(const std::string& symbol) {
  return symbol + ",D,20240115,000000,10.5000,11.2500,10,11,1500,0";
}

struct Security {
  std::string name;
  std::string symbol;
};

// Names in a folder, sorted; empty when it does not exist.
std::vector<std::string> Entries(const std::string& folder) {
  std::vector<std::string> names;
  std::error_code ec;
  for (auto it = fs::directory_iterator(folder, ec); !ec && it != fs::end(it); it.increment(ec)) {
    names.push_back(it->path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

bool IsWritable(const std::string& path) {
  std::error_code ec;
  const fs::perms perms = fs::status(path, ec).permissions();
  return !ec && (perms & fs::perms::owner_write) != fs::perms::none;
}

double SecondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

class WindowsRun : public ::testing::Test {
 protected:
  void SetUp() override {
    if (support::Sep() != "\\") GTEST_SKIP() << "Windows paths, attributes and processes only";
    dest_ = W("out");
  }

  // A path under the work folder, written with "\" as given.
  std::string W(const std::string& relative) const { return work_.path() + "\\" + relative; }
  std::string Out(const std::string& name) const { return dest_ + "\\" + name; }

  // A price folder whose Master lists the securities as F1, F2, ...; each F<n>.DAT holds the one
  // daily bar.
  void WritePriceFolder(const std::string& folder, const std::vector<Security>& securities) {
    ASSERT_TRUE(support::MakeFolders(folder));
    std::vector<fixture::MasterRecord> master;
    for (std::size_t i = 0; i < securities.size(); ++i) {
      fixture::MasterRecord r;
      r.fileNumber = static_cast<std::uint8_t>(i + 1);
      r.name = securities[i].name;
      r.symbol = securities[i].symbol;
      r.period = 'D';
      r.fieldCount = 7;
      r.recordLength = 28;
      r.firstDate = 1240101;
      r.lastDate = 1241231;
      master.push_back(r);
      ASSERT_TRUE(fixture::WriteBytesToFile(folder + "\\F" + std::to_string(i + 1) + ".DAT",
                                            fixture::PriceFile(7, OneDailyRow())));
    }
    ASSERT_TRUE(fixture::WriteBytesToFile(folder + "\\Master", fixture::MasterFile(master)));
  }

  // An intraday store with one security, "EURUSD 1M", in I3.IDF.
  void WriteIntradayStore(const std::string& folder) {
    ASSERT_TRUE(support::MakeFolders(folder));
    fixture::MidfRecord eur;
    eur.name = "EURUSD 1M";
    eur.symbol = "EURUSD";
    eur.fileNumber = 3;
    ASSERT_TRUE(fixture::WriteBytesToFile(folder + "\\Midf3000", fixture::MidfFile({eur})));
    Moddef::PriceBar bar{};
    bar.date = 20240115;
    bar.time = 930000;
    bar.open = 1.5;
    bar.high = 2;
    bar.low = 1;
    bar.close = 1.75;
    bar.volume = 100;
    ASSERT_TRUE(fixture::WriteBytesToFile(folder + "\\I3.IDF", fixture::IdfFile({bar})));
  }

  bool WriteSession(const std::vector<std::string>& files,
                    std::vector<std::string> settings = std::vector<std::string>()) {
    if (settings.empty()) settings = support::StandardSettings("exp", dest_);
    settings.insert(settings.end(), files.begin(), files.end());
    return program_.WriteSession("sess", settings);
  }

  int RunSession(const std::vector<std::string>& files,
                 std::vector<std::string> settings = std::vector<std::string>()) {
    EXPECT_TRUE(WriteSession(files, std::move(settings)));
    return program_.Run({"sess"});
  }

  // The log lines between the Start and the End line of the last run.
  std::vector<std::string> FileLines() const { return program_.RunLines(); }

  support::ProgramFolder program_;
  support::TempFolder work_;
  std::string dest_;
};

// ---- Paths --------------------------------------------------------------------------------------

TEST_F(WindowsRun, BackslashSeparatorsThroughTheWholeSession) {
  WritePriceFolder(W("data"), {{"ENI SPA", "ENI"}});
  WriteIntradayStore(W("store"));
  // Missing levels, written with a trailing "\": made whole, and joined with the name by one "\".
  dest_ = W("out\\2024\\jan");
  const int status = RunSession(
      {
          W("data\\F1.DAT"),
          W("store\\I3.IDF"),
          // "/" is no separator where a listed path is split into folder and name: the folder is
          // the work folder and the name "data/F1.DAT", which no directory there lists.
          W("data/F1.DAT"),
          // Windows ignores letter case in every part of a path: the same data file, exported
          // again.
          Upper(W("data\\F1.DAT")),
      },
      support::StandardSettings("exp", dest_ + "\\"));
  EXPECT_EQ(status, 1);
  EXPECT_EQ(FileLines(), (std::vector<std::string>{
                             std::string(kDone) + "ENI SPA / ENI",
                             std::string(kDone) + "EURUSD 1M / EURUSD",
                             "Reading data file error [" + W("data/F1.DAT") + "] - Error 1005",
                             std::string(kDone) + "ENI SPA / ENI",
                         }));
  EXPECT_EQ(support::ReadText(Out("exp_ENI SPA.txt")), Lines({kHeader, DailyLine("ENI")}));
  EXPECT_EQ(support::ReadText(Out("exp_EURUSD 1M.txt")),
            Lines({kHeader, "EURUSD,I,20240115,093000,1.5000,2,1,1.7500,100,0"}));
  EXPECT_EQ(Entries(dest_), (std::vector<std::string>{"exp_ENI SPA.txt", "exp_EURUSD 1M.txt"}));
}

// ---- Command line -------------------------------------------------------------------------------

struct QuotedCase {
  const char* name;
  std::vector<std::string> args;  // put into the command line as they are, joined by one blank
  const char* line;               // the run error the log shows
};

TEST_F(WindowsRun, QuotedWordsKeepTheirQuotes) {
  ASSERT_TRUE(WriteSession({}));
  ASSERT_TRUE(program_.WriteSession("my sess", support::StandardSettings("exp", dest_)));
  const QuotedCase cases[] = {
      // The settings file would be "sess".cfg with its quotes: none is there.
      {"quoted session name", {"\"sess\""}, "Opening configuration file error"},
      // Quotes do not hold a blank inside a word: word 1 is "my, word 2 sess" (no number: 0).
      {"quoted blank", {"\"my", "sess\""}, "Errore durante l'apertura del file di configurazione"},
      // A quoted language code is no number: 0, Italian.
      {"quoted language code", {"sess", "\"2\""}, "Nessun file da esportare - Error 1008"},
  };
  for (const QuotedCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(program_.Run(c.args), 2);
    EXPECT_EQ(FileLines(), std::vector<std::string>{c.line});
  }
}

// ---- Attributes ---------------------------------------------------------------------------------

TEST_F(WindowsRun, HiddenSettingsFileIsReadButNotOneThatIsAlsoSystem) {
  WritePriceFolder(W("data"), {{"ENI SPA", "ENI"}});
  ASSERT_TRUE(WriteSession({W("data\\F1.DAT")}));
  const std::string settings = program_.Sub("Cfgtmp/sess.cfg");
  if (!support::SetHidden(settings)) GTEST_SKIP() << "this file system keeps no hidden attribute";

  EXPECT_EQ(program_.Run({"sess"}), 0);
  EXPECT_EQ(FileLines(), std::vector<std::string>{std::string(kDone) + "ENI SPA / ENI"});

  ASSERT_TRUE(support::SetSystem(settings));
  EXPECT_EQ(program_.Run({"sess"}), 2);
  EXPECT_EQ(FileLines(), std::vector<std::string>{"Opening configuration file error"});
}

enum Attribute : unsigned { kHidden = 1u << 0, kSystem = 1u << 1, kReadOnly = 1u << 2 };

bool Give(const std::string& path, unsigned attributes) {
  return ((attributes & kHidden) == 0 || support::SetHidden(path)) &&
         ((attributes & kSystem) == 0 || support::SetSystem(path)) &&
         ((attributes & kReadOnly) == 0 || support::SetReadOnly(path));
}

struct DataSideCase {
  const char* name;  // the security's name, at most 16 characters
  const char* what;  // "" for the data folder itself, else a file in it
  unsigned attributes;
  bool exported;
};

// The readers' existence tests admit entries by their attribute filters: a data folder must be
// neither hidden nor system, a directory or data file may be one of the two but not both.
TEST_F(WindowsRun, HiddenAndSystemEntriesOnTheDataSide) {
  const DataSideCase cases[] = {
      {"FOLDER HIDDEN", "", kHidden, false},
      {"FOLDER SYSTEM", "", kSystem, false},
      {"FOLDER READONLY", "", kReadOnly, true},
      {"MASTER HIDDEN", "Master", kHidden, true},
      {"MASTER SYSTEM", "Master", kSystem, true},
      {"MASTER BOTH", "Master", kHidden | kSystem, false},
      {"DATA HIDDEN", "F1.DAT", kHidden, true},
      {"DATA SYSTEM", "F1.DAT", kSystem, true},
      {"DATA READONLY", "F1.DAT", kReadOnly, true},
      {"DATA BOTH", "F1.DAT", kHidden | kSystem, false},
  };
  std::vector<std::string> files;
  std::vector<std::string> expected;
  int n = 0;
  for (const DataSideCase& c : cases) {
    const std::string folder = W("d" + std::to_string(++n));
    WritePriceFolder(folder, {{c.name, "S" + std::to_string(n)}});
    const std::string target = std::string(c.what).empty() ? folder : folder + "\\" + c.what;
    if (!Give(target, c.attributes)) {
      // Wine keeps no read-only attribute on a folder (Windows does, to no effect on its entries).
      if (target == folder && c.attributes == kReadOnly) continue;
      GTEST_SKIP() << "this file system keeps no such attribute";
    }
    files.push_back(folder + "\\F1.DAT");
    expected.push_back(c.exported ? std::string(kDone) + c.name + " / S" + std::to_string(n)
                                  : "Reading data file error [" + files.back() + "] - Error 1005");
  }
  EXPECT_EQ(RunSession(files), 1);
  EXPECT_EQ(FileLines(), expected);
}

TEST_F(WindowsRun, EarlierOutputFilesWithAttributes) {
  WritePriceFolder(W("data"), {{"ENI SPA", "ENI"}, {"TELECOM ITALIA", "TIT"}});
  ASSERT_TRUE(support::MakeFolders(dest_));
  const std::string eni = Out("exp_ENI SPA.txt");
  const std::string tit = Out("exp_TELECOM ITALIA.txt");
  ASSERT_TRUE(support::WriteText(eni, "old eni\r\n"));
  ASSERT_TRUE(support::WriteText(tit, "old tit\r\n"));
  // Read-only and hidden: found, its attributes reset to archive only, deleted, written anew.
  if (!Give(eni, kReadOnly | kHidden)) GTEST_SKIP() << "this file system keeps no such attribute";
  // Hidden and system: no existence test sees it, so it is not deleted; the open still reaches it
  // and empties it once held, so the new export replaces the old text instead of following it.
  ASSERT_TRUE(Give(tit, kHidden | kSystem));

  EXPECT_EQ(RunSession({W("data\\F1.DAT"), W("data\\F2.DAT")}), 0);
  EXPECT_EQ(FileLines(), (std::vector<std::string>{std::string(kDone) + "ENI SPA / ENI",
                                                   std::string(kDone) + "TELECOM ITALIA / TIT"}));
  EXPECT_EQ(support::ReadText(eni), Lines({kHeader, DailyLine("ENI")}));
  EXPECT_TRUE(IsWritable(eni));
  EXPECT_TRUE(ClsUtily::Instance().IsPathAvailable(eni));  // neither hidden nor system now
  EXPECT_EQ(support::ReadText(tit), Lines({kHeader, DailyLine("TIT")}));
}

// ---- Exclusive sharing with another process -----------------------------------------------------

struct HeldCase {
  const char* name;
  std::string path;
  bool bCreate;
};

TEST_F(WindowsRun, RunWaitsWhileAnotherProcessHoldsAFile) {
  // No blank in any path: the holder gets its path as one word of a command line that is not
  // quoted.
  WritePriceFolder(W("data"), {{"ENI", "ENI"}});
  ASSERT_TRUE(WriteSession({W("data\\F1.DAT")}));
  ASSERT_TRUE(support::MakeFolders(dest_));
  const std::string output = Out("exp_ENI.txt");
  const HeldCase cases[] = {
      {"data file", W("data\\F1.DAT"), false},
      {"directory file", W("data\\Master"), false},
      {"data folder busy flag", W("data\\~flgdt.tmp"), true},
      {"settings file", program_.Sub("Cfgtmp/sess.cfg"), false},
      {"earlier output file", output, false},
  };
  constexpr int kHoldMilliseconds = 1200;
  for (const HeldCase& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(support::WriteText(output, "earlier run\r\n"));
    support::FileHolder holder;
    ASSERT_TRUE(holder.Start(c.path, c.bCreate, kHoldMilliseconds));
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(program_.Run({"sess"}), 0);
    EXPECT_GE(SecondsSince(start), 0.6);  // it was held, and waited for
    holder.Release();
    EXPECT_EQ(FileLines(), std::vector<std::string>{std::string(kDone) + "ENI / ENI"});
    EXPECT_EQ(support::ReadText(output), Lines({kHeader, DailyLine("ENI")}));
  }
}

TEST_F(WindowsRun, FailuresWaitingCannotChangeEndAtOnce) {
  // A destination below a file cannot be examined: 1003 at once. A data file that is a folder
  // is no file of the folder: 1005 at once. Neither waits for anything.
  WritePriceFolder(W("data"), {{"ENI", "ENI"}, {"TIT", "TIT"}});
  ASSERT_TRUE(support::WriteText(W("file"), "not a folder"));
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(RunSession({W("data\\F1.DAT")}, support::StandardSettings("exp", W("file\\out"))), 1);
  EXPECT_LT(SecondsSince(start), 5.0);
  EXPECT_EQ(FileLines(),
            std::vector<std::string>{"Path not found [" + W("file\\out") + "] - Error 1003"});

  std::filesystem::remove(W("data\\F2.DAT"));
  ASSERT_TRUE(support::MakeFolders(W("data\\F2.DAT")));
  const auto second = std::chrono::steady_clock::now();
  EXPECT_EQ(RunSession({W("data\\F2.DAT"), W("data\\F1.DAT")}), 1);
  EXPECT_LT(SecondsSince(second), 5.0);
  EXPECT_EQ(FileLines(), (std::vector<std::string>{
                             "Reading data file error [" + W("data\\F2.DAT") + "] - Error 1005",
                             std::string(kDone) + "ENI / ENI"}));
}

TEST_F(WindowsRun, ADataFolderFlagThatIsALinkIsNotFollowed) {
  WritePriceFolder(W("data"), {{"ENI", "ENI"}});
  ASSERT_TRUE(support::MakeFolders(W("outside")));
  std::error_code ec;
  std::filesystem::create_symlink(W("outside\\created_via_data_flag"), W("data\\~flgdt.tmp"), ec);
  if (ec) GTEST_SKIP() << "no symbolic links here: " << ec.message();
  int32_t lHandle = 0;
  bool bNotNeeded = false;
  EXPECT_FALSE(ClsUtily::Instance().OpenFolderFlag(W("data\\~flgdt.tmp"), lHandle, 0, bNotNeeded));
  EXPECT_FALSE(support::FileExists(W("outside\\created_via_data_flag")));
}

// ---- Names Windows forbids ----------------------------------------------------------------------

TEST_F(WindowsRun, ForbiddenCharacterInASecurityNameCreatesNothing) {
  // ":" would open a stream of a file "exp_A"; the others the system refuses or takes as patterns.
  const std::vector<std::string> names = {"A:B",  "W?X",  "S*P", "L<G",    "G>L",  "P|Q",
                                          "Q\"T", "B\\S", "F/S", "C\001D", "T\tB", "ENI SPA"};
  std::vector<Security> securities;
  for (const std::string& name : names)
    securities.push_back({name, "SYM"});
  WritePriceFolder(W("data"), securities);

  std::vector<std::string> files;
  std::vector<std::string> expected;
  for (std::size_t i = 0; i < names.size(); ++i) {
    files.push_back(W("data\\F" + std::to_string(i + 1) + ".DAT"));
    // The log writes a control byte of the path as "?", so that its line stays one line.
    std::string logged = Out("exp_" + names[i] + ".txt");
    for (char& c : logged) {
      if (static_cast<unsigned char>(c) < 0x20) c = '?';
    }
    expected.push_back("Opening destination text file error [" + logged + "] - Error 1006");
  }
  expected.back() = std::string(kDone) + "ENI SPA / SYM";
  EXPECT_EQ(RunSession(files), 1);
  EXPECT_EQ(FileLines(), expected);
  EXPECT_EQ(Entries(dest_), std::vector<std::string>{"exp_ENI SPA.txt"});
  EXPECT_EQ(Entries(work_.path()), (std::vector<std::string>{"data", "out"}));
}

// An export name whose whole output name Windows takes for a device: the file could be neither
// deleted nor made, so each fails with 1006 at once, where it waited 30 seconds for the deletion
// and 10 for the open; nothing is created. A name that only begins like a device is a file.
TEST_F(WindowsRun, DeviceNameAsTheOutputNameFailsAtOnce) {
  WritePriceFolder(W("data"), {{"ENI", "ENI"}});
  ASSERT_TRUE(support::MakeFolders(dest_));
  const std::vector<std::string> devices = {"NUL.x",  "CON.x",     "AUX.x",  "COM1.x",
                                            "LPT1.x", "CONOUT$.x", "NUL .x", "nul.x"};
  for (const std::string& exportName : devices) {
    SCOPED_TRACE(exportName);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(RunSession({W("data\\F1.DAT")}, support::StandardSettings(exportName, dest_)), 1);
    EXPECT_LT(SecondsSince(start), 10.0);  // neither the deletion's nor the open's wait
    EXPECT_EQ(FileLines(),
              std::vector<std::string>{"Opening destination text file error [" +
                                       Out(exportName + "_ENI.txt") + "] - Error 1006"});
  }
  EXPECT_TRUE(Entries(dest_).empty());
  EXPECT_EQ(RunSession({W("data\\F1.DAT")}, support::StandardSettings("NULL.x", dest_)), 0);
  EXPECT_EQ(Entries(dest_), std::vector<std::string>{"NULL.x_ENI.txt"});
}

// A destination whose level ends in blanks or dots that Windows drops from the last component of a
// path but keeps inside a longer one ("out " is made as "out", "out \exp_ENI.txt" is looked for in
// "out "): refused with 1003 at once, and nothing is made, also where the folder it would be found
// as exists. A single dot is dropped inside a path as well: "out." is "out" throughout.
TEST_F(WindowsRun, DestinationTheSystemWouldRenameFailsWith1003AndMakesNothing) {
  WritePriceFolder(W("data"), {{"ENI", "ENI"}});
  const std::vector<std::string> refused = {W("out "), W("out. . "), W("out \\"), W("new \\sub"),
                                            W("new. .\\sub")};
  for (const bool bPresent : {false, true}) {
    if (bPresent) {
      ASSERT_TRUE(support::MakeFolders(W("out")));
    }
    for (const std::string& dest : refused) {
      SCOPED_TRACE(dest + (bPresent ? " with out present" : ""));
      const auto start = std::chrono::steady_clock::now();
      EXPECT_EQ(RunSession({W("data\\F1.DAT"), W("data\\F1.DAT")},
                           support::StandardSettings("exp", dest)),
                1);
      EXPECT_LT(SecondsSince(start), 10.0);
      const std::string line = "Path not found [" + dest + "] - Error 1003";
      EXPECT_EQ(FileLines(), (std::vector<std::string>{line, line}));
      EXPECT_EQ(Entries(work_.path()), bPresent ? (std::vector<std::string>{"data", "out"})
                                                : std::vector<std::string>{"data"});
      EXPECT_TRUE(Entries(W("out")).empty());
    }
  }
  EXPECT_EQ(RunSession({W("data\\F1.DAT")}, support::StandardSettings("exp", W("dot."))), 0);
  EXPECT_EQ(Entries(W("dot")), std::vector<std::string>{"exp_ENI.txt"});
}

// "/" separates folders as "\" does: every missing level is made at either, mixed forms too.
TEST_F(WindowsRun, SlashesBetweenMissingDestinationLevels) {
  WritePriceFolder(W("data"), {{"ENI", "ENI"}});
  const std::vector<std::string> dests = {W("s1/a/b"), W("s2\\a/b"), W("s3/a\\b/"),
                                          work_.path() + "/s4//a\\/b"};
  int n = 0;
  for (const std::string& dest : dests) {
    SCOPED_TRACE(dest);
    EXPECT_EQ(RunSession({W("data\\F1.DAT")}, support::StandardSettings("exp", dest)), 0);
    EXPECT_EQ(FileLines(), std::vector<std::string>{std::string(kDone) + "ENI / ENI"});
    const std::string made = W("s" + std::to_string(++n) + "\\a\\b");
    EXPECT_EQ(support::ReadText(made + "\\exp_ENI.txt"), Lines({kHeader, DailyLine("ENI")}));
    EXPECT_EQ(Entries(made), std::vector<std::string>{"exp_ENI.txt"});
  }
}

// ---- Program folder and single instance ---------------------------------------------------------

TEST_F(WindowsRun, LogLandsBesideTheExecutableWhereverItIsStartedFrom) {
  WritePriceFolder(W("data"), {{"ENI SPA", "ENI"}});
  // A folder with a blank: the quoted program name in the command line is skipped whole.
  const std::string bin = W("my programs\\bin");
  ASSERT_TRUE(support::MakeFolders(bin + "\\Cfgtmp"));
  const std::string exe = bin + "\\priceexport.exe";
  ASSERT_TRUE(support::CopyFile(PRICEEXPORT_EXE, exe));
  std::vector<std::string> settings = support::StandardSettings("exp", dest_);
  settings.push_back(W("data\\F1.DAT"));
  ASSERT_TRUE(support::WriteText(bin + "\\Cfgtmp\\sess.cfg", Lines(settings)));

  EXPECT_EQ(support::RunProcess(exe, {"sess"}), 0);
  // Started again through another spelling of the same file: the same program folder.
  EXPECT_EQ(support::RunProcess(Upper(exe), {"sess", "1"}), 0);

  const std::string log = support::ReadText(bin + "\\logexp.log");
  EXPECT_NE(log.find(std::string(kDone) + "ENI SPA / ENI\r\n"), std::string::npos) << log;
  EXPECT_NE(log.find("Esportazione file terminata correttamente - ENI SPA / ENI\r\n"),
            std::string::npos)
      << log;
  EXPECT_EQ(Entries(bin),
            (std::vector<std::string>{"Cfgtmp", "logexp.log", "priceexport.exe", "~flgdt.tmp"}));
  EXPECT_EQ(Entries(W("my programs")), std::vector<std::string>{"bin"});
  EXPECT_EQ(support::ReadText(Out("exp_ENI SPA.txt")), Lines({kHeader, DailyLine("ENI")}));
}

TEST_F(WindowsRun, SecondInstanceIsRefusedUnderAnySpellingOfTheExecutablePath) {
  WritePriceFolder(W("data"), {{"ENI SPA", "ENI"}});
  ASSERT_TRUE(WriteSession({W("data\\F1.DAT")}));
  support::FileHolder holder;
  ASSERT_TRUE(holder.Start(program_.Sub("~flgdt.tmp"), true, 20000));
  support::Child first;
  ASSERT_TRUE(first.Start(program_.exe(), {"sess"}));
  platform::SleepMilliseconds(1000);  // time for the first run to take the instance token
  ASSERT_TRUE(first.Running());

  const std::string name = fs::path(program_.exe()).filename().string();
  const std::string folderName = fs::path(program_.path()).filename().string();
  const std::vector<std::string> spellings = {
      program_.exe(),
      Upper(program_.exe()),
      program_.path() + "\\.\\" + name,
      program_.path() + "\\..\\" + folderName + "\\" + name,
  };
  for (const std::string& exe : spellings) {
    SCOPED_TRACE(exe);
    EXPECT_EQ(support::RunProcess(exe, {"sess"}, 15), 3);
    EXPECT_FALSE(support::FileExists(program_.Sub("logexp.log")));
  }
  EXPECT_TRUE(first.Running());

  holder.Release();
  EXPECT_EQ(first.Wait(60), 0);
  EXPECT_EQ(FileLines(), std::vector<std::string>{std::string(kDone) + "ENI SPA / ENI"});
}

}  // namespace
