// End-to-end `priceexport export`: for a table of option sets, asked for a session's forms, it
// writes the data lines, and logs the lines, that a session of the equivalent settings lines
// writes, and exports besides what the session refuses for its output names (on the bundled
// samples, on a folder of odd names, and on the real sample folders when they are present); wrong
// options end with status 2, name the option and write nothing; a table of naming cases loses no
// file to its name; --stdout is every file's lines in order behind one header line of the column
// names; line ends and text follow the platform or the options; files without bars are reported,
// not failed; a data folder is byte for byte the same after an export.
#include <gtest/gtest.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "common/Moddef.h"
#include "platform/platform.h"
#include "tests/fixture/StoreWriter.h"
#include "tests/support/Capture.h"
#include "tests/support/Lines.h"
#include "tests/support/Snapshots.h"
#include "tests/support/TestSupport.h"

namespace {

using support::Captured;
using support::EverythingBelow;
using support::NamesIn;
using support::SplitLines;

namespace fs = std::filesystem;

const std::string kSampleDir = support::Join(PRICEEXPORT_SOURCE_DIR, "sample");
const std::string kRealSamples = support::Join(PRICEEXPORT_SOURCE_DIR, "../shared/samples");
const char* const kExported = "File Export correctly completed - ";

std::string Replaced(std::string text, const std::string& from, const std::string& to) {
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at)) {
    text.replace(at, from.size(), to);
    at += to.size();
  }
  return text;
}

// The settings lines the export's defaults stand for: the bundled sample session's layout and
// formats with a window that holds every bar.
std::vector<std::string> DefaultLines(const std::string& dest) {
  return {"SAMPLE", dest, "-2147483648", "-2147483648", "2147483647", "2147483647", "1",  "3", "4",
          "2",      "5",  "6",           "7",           "8",          "9",          "10", "I", "D",
          "W",      "M",  "Y",           "YYYYMMDD",    "HHMMSS",     ",",          "",   ".", ""};
}

// A line of standard error that tells of an output given another name than its first, or of a
// wait that begins (a folder copied a moment ago waits for its files to be quiet).
bool IsRenameNotice(const std::string& line) {
  return line.rfind("priceexport: ", 0) == 0 &&
         line.find(" is an earlier file's of this run; written as ") != std::string::npos;
}
bool IsWaitNotice(const std::string& line) {
  return line.rfind("priceexport: waiting up to ", 0) == 0;
}

// The lines of standard error but those that say a wait begins.
std::vector<std::string> ReasonLines(const std::string& err) {
  std::vector<std::string> lines;
  for (const std::string& line : SplitLines(err, "\n")) {
    if (!IsWaitNotice(line)) lines.push_back(line);
  }
  return lines;
}

// The files of a folder with their bytes, read by the file system's own names (on Windows a name
// the code page spells differently is read all the same).
std::map<fs::path, std::string> TextsIn(const std::string& folder) {
  std::map<fs::path, std::string> texts;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(folder, ec)) {
    std::ifstream in(entry.path(), std::ios::binary);
    texts[entry.path().filename()] = std::string(std::istreambuf_iterator<char>(in), {});
  }
  return texts;
}

// A row of the differential table: the export's options and the change they make to the lines.
struct OptionSet {
  const char* name;
  std::vector<std::string> args;
  std::function<void(std::vector<std::string>&)> lines;
  std::string prefix = "SAMPLE";  // the export name the session's End line carries
};

std::vector<OptionSet> OptionTable() {
  return {
      {"defaults", {"--prefix", "SAMPLE"}, [](std::vector<std::string>&) {}},
      {"a date window",
       {"--prefix", "SAMPLE", "--from", "2024-01-05", "--until", "2024-01-10"},
       [](std::vector<std::string>& l) {
         l[2] = "20240105";
         l[3] = "0";
         l[4] = "20240110";
         l[5] = "2147483647";
       }},
      {"a window to the second",
       {"--prefix", "SAMPLE", "--from=2024-01-15T09:30", "--until", "2024-01-15T10:15:00"},
       [](std::vector<std::string>& l) {
         l[2] = "20240115";
         l[3] = "930000";
         l[4] = "20240115";
         l[5] = "1015000";
       }},
      {"columns in another order",
       {"--prefix", "SAMPLE", "--columns", "date,close,ticker,oi"},
       [](std::vector<std::string>& l) {
         for (int i = 6; i < 16; ++i)
           l[static_cast<std::size_t>(i)] = "0";
         l[7] = "1";   // date
         l[13] = "2";  // close
         l[6] = "3";   // ticker
         l[15] = "4";  // o/i
       }},
      {"date and time patterns",
       {"--prefix", "SAMPLE", "--date-format", "DD/MM/YYYY", "--time-format", "HH:MM"},
       [](std::vector<std::string>& l) {
         l[21] = "DD/MM/YYYY";
         l[22] = "HH:MM";
       }},
      {"separators",
       {"--prefix", "SAMPLE", "--separator", ";", "--decimal", ",", "--thousands", "."},
       [](std::vector<std::string>& l) {
         l[23] = ";";
         l[25] = ",";
         l[26] = ".";
       }},
      {"a tab",
       {"--prefix", "SAMPLE", "--separator", "tab"},
       [](std::vector<std::string>& l) { l[23] = "\t"; }},
      {"qualifier and period texts",
       {"--prefix", "SAMPLE", "--qualifier", "\"", "--period-texts", "intra,day,,month,Y"},
       [](std::vector<std::string>& l) {
         l[24] = "\"";
         l[16] = "intra";
         l[17] = "day";
         l[18] = "";
         l[19] = "month";
       }},
      {"prefix", {"--prefix", "px"}, [](std::vector<std::string>& l) { l[0] = "px"; }, "px"},
      {"no prefix", {}, [](std::vector<std::string>& l) { l[0] = ""; }, ""},
      {"names by symbol",
       {"--names", "symbol"},
       [](std::vector<std::string>& l) { l[0] = ""; },
       ""},
      {"names by file",
       {"--names", "file", "--prefix", "f"},
       [](std::vector<std::string>& l) { l[0] = "f"; },
       "f"},
  };
}

class ExportCommand : public ::testing::Test {
 protected:
  void SetUp() override {
    data_ = program_.Sub("data");
    ASSERT_TRUE(support::MakeFolders(data_));
    std::error_code ec;
    fs::copy(support::Join(kSampleDir, "prices"), support::Join(data_, "prices"),
             fs::copy_options::recursive, ec);
    fs::copy(support::Join(kSampleDir, "intraday"), support::Join(data_, "intraday"),
             fs::copy_options::recursive, ec);
    ASSERT_FALSE(ec) << ec.message();
    WriteOddFolder();
  }

  // Entries a run fails on by their names or contents: two names that differ in letter case only,
  // a name holding a separator, a data file without bars, an entry without its data file.
  void WriteOddFolder() {
    const std::string odd = Data("odd");
    ASSERT_TRUE(support::MakeFolders(odd));
    ASSERT_TRUE(fixture::WriteBytesToFile(
        support::Join(odd, "Master"),
        fixture::MasterFile(
            {fixture::MasterEntry(1, "TWIN", "TW1"), fixture::MasterEntry(2, "twin", "TW2"),
             fixture::MasterEntry(3, "AB/CD", "ABCD"), fixture::MasterEntry(4, "HOLLOW", "HOL"),
             fixture::MasterEntry(5, "GONE", "GON")})));
    const fixture::Bytes oneBar = fixture::PriceFile(7, {{1240115, 1, 2, 0.5f, 1.5f, 10, 0}});
    for (const char* name : {"F1.DAT", "F2.DAT", "F3.DAT"}) {
      ASSERT_TRUE(fixture::WriteBytesToFile(support::Join(odd, name), oneBar));
    }
    ASSERT_TRUE(fixture::WriteBytesToFile(support::Join(odd, "F4.DAT"), fixture::PriceFile(7, {})));
  }

  std::string Data(const std::string& relative) const { return support::Join(data_, relative); }

  // A writable copy of the real sample folders at `real` (the originals may not be written, and a
  // run makes busy flags in them).
  static bool CopyRealSamples(const std::string& real) {
    std::error_code ec;
    fs::copy(kRealSamples, real, fs::copy_options::recursive, ec);
    if (ec) return false;
    for (const auto& entry : fs::recursive_directory_iterator(real, ec)) {
      fs::permissions(entry.path(), fs::perms::owner_read | fs::perms::owner_write,
                      fs::perm_options::add, ec);
    }
    return !ec;
  }

  Captured Program(const std::vector<std::string>& args) const {
    return support::RunCaptured(program_.exe(), args, 300);
  }

  // The data files of the folders as a settings file lists them (the listing's --session form).
  std::vector<std::string> ListedFiles(const std::vector<std::string>& folders) const {
    std::vector<std::string> files;
    for (const std::string& folder : folders) {
      const Captured listed = Program({"--list", folder, "--session"});
      EXPECT_EQ(listed.status, 0) << listed.err;
      for (const std::string& line : SplitLines(listed.out, "\r\n"))
        files.push_back(line);
    }
    return files;
  }

  // Runs every option set as a session and as an export over `folders` and compares them.
  // longNames: the long names EMaster gives the folders' securities, each with the short name a
  // session uses instead (the command names its files and lines by the long ones).
  void ExpectExportsAsSessions(
      const std::vector<std::string>& folders, const std::string& tag,
      const std::vector<std::pair<std::string, std::string>>& longNames = {}) {
    const auto asSession = [&](std::string text) {
      for (const auto& [longName, shortName] : longNames)
        text = Replaced(text, longName, shortName);
      return text;
    };
    const std::vector<std::string> files = ListedFiles(folders);
    ASSERT_FALSE(files.empty());
    std::size_t number = 0;
    for (const OptionSet& set : OptionTable()) {
      SCOPED_TRACE(tag + ": " + set.name);
      const std::string n = std::to_string(++number);
      const std::string sessionOut = program_.Sub(tag + "-s" + n);
      const std::string exportOut = program_.Sub(tag + "-e" + n);
      const std::string exportLog = program_.Sub(tag + "-e" + n + ".log");

      std::vector<std::string> lines = DefaultLines(sessionOut);
      set.lines(lines);
      lines.insert(lines.end(), files.begin(), files.end());
      ASSERT_TRUE(program_.WriteSession("s", lines));
      const int sessionStatus = program_.Run({"s"});
      std::vector<std::string> sessionLines;
      for (const std::string& line : program_.RunLines())
        sessionLines.push_back(Replaced(line, sessionOut, "<out>"));

      // The session's values and forms: CRLF, no header (the export's names its columns as data
      // tools do), the bytes of the store's text.
      std::vector<std::string> args = {"export", "--values",    "session",    "--line-ends",
                                       "crlf",   "--no-header", "--encoding", "cp1252"};
      args.insert(args.end(), set.args.begin(), set.args.end());
      args.insert(args.end(), {"-o", exportOut, "--log", exportLog});
      args.insert(args.end(), folders.begin(), folders.end());
      const Captured exported = Program(args);

      // The log file reads as a session's log: two empty lines, Start, the lines, End.
      const std::vector<std::string> logged = SplitLines(support::ReadText(exportLog), "\r\n");
      ASSERT_GE(logged.size(), 4u);
      EXPECT_EQ(logged[0], "");
      EXPECT_EQ(logged[1], "");
      EXPECT_EQ(logged[2].rfind("Start -  - ", 0), 0u) << logged[2];
      EXPECT_EQ(logged.back().rfind("End - " + set.prefix + " - ", 0), 0u) << logged.back();
      std::vector<std::string> exportLines;
      for (std::size_t i = 3; i + 1 < logged.size(); ++i)
        exportLines.push_back(asSession(Replaced(logged[i], exportOut, "<out>")));
      // Standard error: the same lines, the notices of renamed outputs, then the summary.
      std::vector<std::string> said;
      for (const std::string& line : SplitLines(exported.err, "\n")) {
        if (!IsRenameNotice(line) && !IsWaitNotice(line)) said.push_back(line);
      }
      ASSERT_EQ(said.size(), exportLines.size() + 1) << exported.err;
      for (std::size_t i = 0; i < exportLines.size(); ++i)
        EXPECT_EQ(asSession(Replaced(said[i], exportOut, "<out>")), exportLines[i]);
      EXPECT_EQ(said.back().rfind("priceexport: ", 0), 0u) << said.back();
      EXPECT_NE(said.back().find("; log: " + exportLog), std::string::npos) << said.back();

      // Line for line the session's, but where the session refused an output for its name (1006)
      // or failed a file without bars (1010): the export exports or reports those.
      ASSERT_EQ(exportLines.size(), sessionLines.size());
      std::size_t mended = 0;
      for (std::size_t i = 0; i < exportLines.size(); ++i) {
        const std::string& e = exportLines[i];
        const std::string& l = sessionLines[i];
        if (l.find("- Error 1006") != std::string::npos) {
          EXPECT_EQ(e.rfind(kExported, 0), 0u) << e;
          ++mended;
          continue;
        }
        // A data file the folder lacks: the session's line, and what is wrong in words.
        if (l.find("- Error 1005") != std::string::npos && e.size() > l.size()) {
          EXPECT_EQ(e.rfind(l + " (the data file is missing: the directory lists it for ", 0), 0u)
              << e;
          continue;
        }
        EXPECT_EQ(e, l);
      }
      EXPECT_LE(exported.status, sessionStatus);

      // The data lines of every file the session wrote are the lines of one file of the export's;
      // the export wrote one more file for each it mended.
      const auto sessionFiles = TextsIn(sessionOut);
      const auto exportFiles = TextsIn(exportOut);
      std::multiset<std::string> exportTexts;
      for (const auto& file : exportFiles)
        exportTexts.insert(file.second);
      for (const auto& file : sessionFiles) {
        const std::string& text = file.second;
        const std::size_t header = text.find("\r\n");
        ASSERT_NE(header, std::string::npos) << file.first.u8string();
        const auto found = exportTexts.find(text.substr(header + 2));
        EXPECT_NE(found, exportTexts.end()) << file.first.u8string();
        if (found != exportTexts.end()) exportTexts.erase(found);
      }
      EXPECT_EQ(exportFiles.size(), sessionFiles.size() + mended);
    }
  }

  support::ProgramFolder program_;
  std::string data_;
};

TEST_F(ExportCommand, WritesWhatASessionOfTheEquivalentLinesWrites) {
  ExpectExportsAsSessions({Data("prices"), Data("intraday"), Data("odd")}, "bundled");
}

TEST_F(ExportCommand, WritesWhatASessionWritesOnTheRealSampleFolders) {
  std::error_code ec;
  if (!fs::is_directory(kRealSamples, ec)) GTEST_SKIP() << "no real samples at " << kRealSamples;
  const std::string real = Data("real");
  ASSERT_TRUE(CopyRealSamples(real));
  ExpectExportsAsSessions(
      {support::Join(real, "italy-daily"), support::Join(real, "italy-daily/Intraday"),
       support::Join(real, "stooq-intraday")},
      "real", {{"FERROVIE NORD MILANO", "FERROVIE NORD MI"}});
}

TEST_F(ExportCommand, AWrongOptionEndsWithStatus2NamesTheOptionAndWritesNothing) {
  struct Case {
    std::vector<std::string> args;
    const char* named;  // what the reason must hold
  };
  const std::vector<Case> cases = {
      {{"--from", "2020-13-01"}, "--from"},
      {{"--from", "2020-02-30"}, "--from"},
      {{"--until", "2020-01-01T25:00"}, "--until"},
      {{"--until", "2020-01-01T10:60"}, "--until"},
      {{"--from", "20200101"}, "--from"},
      {{"--from", "2020-01-01 10:00"}, "--from"},
      {{"--from", "2020-1-1"}, "--from"},
      {{"--from"}, "--from"},
      {{"--columns", "ticker,price"}, "--columns"},
      {{"--columns", "date,date"}, "--columns"},
      {{"--separator", ""}, "--separator"},
      {{"--decimal", ""}, "--decimal"},
      {{"--names", "title"}, "--names"},
      {{"--period-texts", "I,D,W"}, "--period-texts"},
      {{"--stdout=yes"}, "--stdout"},
      {{"--colour"}, "--colour"},
      {{"--stdout"}, "--output"},
      {{"--from", "2024-02-01", "--until", "2024-01-31"}, "--from"},
      {{"--from", "2024-01-31T10:00", "--until", "2024-01-31T09:59"}, "--from"},
      {{"--prefix", "../x"}, "--prefix"},
      {{"--prefix", "a/b"}, "--prefix"},
      {{"--extension", "a/b"}, "--extension"},
      {{"--line-ends", "cr"}, "--line-ends"},
      {{"--encoding", "latin9"}, "--encoding"},
      {{"--no-header=1"}, "--no-header"},
      {{"--log", Data("prices/F1.DAT")}, "--log"},
      {{"--log", Data("prices/master")}, "--log"},
      {{"--log", Data("prices/" + std::string(Moddef::kBusyFlagFileName))}, "--log"},
  };
  const std::string out = program_.Sub("out");
  ASSERT_TRUE(support::WriteText(Data("notes.txt"), "not a data file\n"));
  ASSERT_TRUE(support::MakeFolders(Data("empty")));
  const auto before = EverythingBelow(data_);
  for (const Case& c : cases) {
    std::vector<std::string> args = {"export"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    args.insert(args.end(), {"-o", out, Data("prices")});
    SCOPED_TRACE(args[1]);
    const Captured r = Program(args);
    EXPECT_EQ(r.status, 2);
    EXPECT_TRUE(r.out.empty());
    EXPECT_NE(r.err.find(c.named), std::string::npos) << r.err;
    EXPECT_EQ(ReasonLines(r.err).size(), 1u) << r.err;
    EXPECT_FALSE(fs::exists(out));
  }
  // No PATH, a PATH that names nothing, a plain file, a folder without a directory.
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"export", "-o", out},
        std::vector<std::string>{"export", "-o", out, Data("nowhere")},
        std::vector<std::string>{"export", "-o", out, Data("prices"), Data("notes.txt")},
        std::vector<std::string>{"export", "-o", out, "/dev/zero"},
        std::vector<std::string>{"export", "-o", out, Data("empty")}}) {
    SCOPED_TRACE(args.back());
    const Captured r = Program(args);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(ReasonLines(r.err).size(), 1u) << r.err;
    EXPECT_FALSE(fs::exists(out));
  }
  // Nor into the data folders, the files --log names among them.
  EXPECT_TRUE(EverythingBelow(data_) == before) << "the data folders changed";
  // Nothing of the program folder either.
  EXPECT_FALSE(support::FileExists(program_.Sub("logexp.log")));
  EXPECT_FALSE(support::FileExists(program_.Sub(Moddef::kBusyFlagFileName)));
  EXPECT_FALSE(fs::exists(program_.Sub("Cfgtmp")));
}

TEST_F(ExportCommand, ExportsFoldersAndSingleFilesAndUsesNothingOfTheProgramFolder) {
  const Captured r =
      Program({"export", "-o", program_.Sub("out"), Data("prices"), Data("intraday/I2.IDF")});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.err.find("priceexport: 5 files exported, none failed"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("\nFile Export correctly completed - BUND FUTURE MAR24 / FGBLH4\n"),
            std::string::npos)
      << r.err;
  EXPECT_FALSE(support::FileExists(program_.Sub("logexp.log")));
  EXPECT_FALSE(support::FileExists(program_.Sub(Moddef::kBusyFlagFileName)));
  EXPECT_FALSE(fs::exists(program_.Sub("Cfgtmp")));
}

TEST_F(ExportCommand, NoFileIsLostToItsName) {
  // Two contracts of one 16-character name, a name with a separator, an empty symbol, and a data
  // file of the same number in a second folder.
  const std::string a = Data("named-a");
  const std::string b = Data("named-b");
  ASSERT_TRUE(support::MakeFolders(a));
  ASSERT_TRUE(support::MakeFolders(b));
  ASSERT_TRUE(fixture::WriteBytesToFile(
      support::Join(a, "Master"),
      fixture::MasterFile({fixture::MasterEntry(1, "Crude Oil C 1983", "CL83"),
                           fixture::MasterEntry(12, "Crude Oil C 1983", "CL83B"),
                           fixture::MasterEntry(3, "AB/CD", ""),
                           fixture::MasterEntry(4, "", "")})));
  ASSERT_TRUE(fixture::WriteBytesToFile(support::Join(b, "Master"),
                                        fixture::MasterFile({fixture::MasterEntry(12, "Z", "")})));
  const fixture::Bytes oneBar = fixture::PriceFile(7, {{1240115, 1, 2, 0.5f, 1.5f, 10, 0}});
  for (const char* name : {"F1.DAT", "F12.DAT", "F3.DAT", "F4.DAT"}) {
    ASSERT_TRUE(fixture::WriteBytesToFile(support::Join(a, name), oneBar));
  }
  ASSERT_TRUE(fixture::WriteBytesToFile(support::Join(b, "F12.DAT"), oneBar));

  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::set<std::string> files;
    std::size_t notices;  // the renamed outputs said on standard error
  };
  const std::vector<Case> cases = {
      {"security names",
       {},
       {"Crude Oil C 1983.csv", "Crude Oil C 1983 (F12).csv", "AB_CD.csv", "F4.csv", "Z.csv"},
       1},
      {"symbols, an empty one the file's own name",
       {"--names", "symbol"},
       {"CL83.csv", "CL83B.csv", "F3.csv", "F4.csv", "F12.csv"},
       0},
      {"file names over two folders",
       {"--names", "file", "--separator", "tab"},
       {"F1.tsv", "F12.tsv", "F3.tsv", "F4.tsv", "F12 (F12).tsv"},
       1},
      {"a prefix and an extension",
       {"--prefix", "px", "--extension", "dat.txt", "--names", "file"},
       {"px_F1.dat.txt", "px_F12.dat.txt", "px_F3.dat.txt", "px_F4.dat.txt",
        "px_F12 (F12).dat.txt"},
       1},
  };
  std::size_t number = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string out = program_.Sub("named-out" + std::to_string(++number));
    std::vector<std::string> args = {"export", "-o", out};
    args.insert(args.end(), c.args.begin(), c.args.end());
    args.insert(args.end(), {a, b});
    const Captured r = Program(args);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("priceexport: 5 files exported, none failed"), std::string::npos) << r.err;
    EXPECT_EQ(NamesIn(out), c.files);
    std::size_t notices = 0;
    for (const std::string& line : SplitLines(r.err, "\n")) {
      if (IsRenameNotice(line)) {
        EXPECT_EQ(line.rfind("priceexport: ", 0), 0u) << line;
        ++notices;
      }
    }
    EXPECT_EQ(notices, c.notices) << r.err;
  }
  // The same folder twice is the same files again, not a clash.
  const std::string twice = program_.Sub("named-twice");
  const Captured r = Program({"export", "--names", "file", "-o", twice, b, b});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(NamesIn(twice), std::set<std::string>{"F12.csv"});
}

TEST_F(ExportCommand, NoFileIsLostToItsNameOnTheRealSampleFolders) {
  std::error_code ec;
  if (!fs::is_directory(kRealSamples, ec)) GTEST_SKIP() << "no real samples at " << kRealSamples;
  const std::string real = Data("real");
  ASSERT_TRUE(CopyRealSamples(real));
  // Security names clash there (two contracts of one 16-character name): each naming writes one
  // file for each file it exports, and exports every file.
  std::map<std::string, std::string> summaries;
  for (const char* naming : {"name", "symbol", "file"}) {
    SCOPED_TRACE(naming);
    const std::string out = program_.Sub(std::string("real-") + naming);
    const Captured r = Program(
        {"export", "--names", naming, "-o", out, support::Join(real, "italy-daily"),
         support::Join(real, "italy-daily/Intraday"), support::Join(real, "stooq-intraday")});
    EXPECT_EQ(r.status, 0) << r.err;
    const std::vector<std::string> lines = ReasonLines(r.err);
    ASSERT_FALSE(lines.empty());
    summaries[naming] = lines.back();
    std::size_t exported = 0;
    for (const std::string& line : lines) {
      if (line.rfind(kExported, 0) == 0) ++exported;
    }
    EXPECT_EQ(NamesIn(out).size(), exported);
  }
  EXPECT_EQ(summaries["name"], summaries["file"]);
  EXPECT_EQ(summaries["name"], summaries["symbol"]);
  EXPECT_NE(summaries["name"].find("none failed"), std::string::npos) << summaries["name"];
}

// Issue 38: the stream's files are formatted by workers and written in list order by one writer;
// the stream, the log on standard error and the exit status are those of one thread, byte for
// byte, for folders with a busy flag and without, with failures, files without bars and missing
// files among them, for a file whose text spans many of the writer's blocks, and for many small
// files that share a block.
TEST_F(ExportCommand, TheStreamWithSeveralThreadsIsTheStreamOfOne) {
  const std::string many = Data("many");
  ASSERT_TRUE(support::MakeFolders(many));
  std::vector<fixture::MasterRecord> entries;
  for (int n = 1; n <= 120; ++n) {
    entries.push_back(fixture::MasterEntry(static_cast<std::uint8_t>(n), "SEC " + std::to_string(n),
                                           "S" + std::to_string(n)));
    if (n == 7) continue;  // listed, but its file is missing
    std::vector<std::vector<float>> rows;
    // File 3 is large (several blocks of text); files 13, 17, 21, ... medium (about half a block
    // or more, between small texts); file 11 has no bars; the rest a few each.
    const int count = n == 3                 ? 40000
                      : n == 11              ? 0
                      : n % 4 == 1 && n > 12 ? 2000 + 20 * n
                                             : 1 + n % 5;
    for (int k = 0; k < count; ++k) {
      const float price = 10.0f + static_cast<float>((k * 37 + n) % 1000) / 8.0f;
      rows.push_back({static_cast<float>(1000102 + (k / 28) * 100 + k % 28 + 1), price,
                      price + 1.25f, price - 0.5f, price + 0.25f, static_cast<float>(1000 + k * 3),
                      static_cast<float>(n)});
    }
    // Files whose reading may fail in their decoding, which the workers then must not hide or
    // change: a price beyond what converts (19), a price just below that bound (23: it converts),
    // every record without a bar (27: no bars), a date beyond 32 bits (31).
    if (n == 19) rows[2][2] = 1e30f;
    if (n == 23) rows[0][4] = 7e28f;
    if (n == 27) {
      for (std::vector<float>& row : rows)
        row[0] = 0.0f;
    }
    if (n == 31) rows[1][0] = 3e9f;
    ASSERT_TRUE(fixture::WriteBytesToFile(support::Join(many, "F" + std::to_string(n) + ".DAT"),
                                          fixture::PriceFile(7, rows)));
  }
  ASSERT_TRUE(
      fixture::WriteBytesToFile(support::Join(many, "Master"), fixture::MasterFile(entries)));
  const std::string flagged = Data("flagged");
  std::error_code ec;
  fs::copy(many, flagged, fs::copy_options::recursive, ec);
  ASSERT_FALSE(ec) << ec.message();
  ASSERT_TRUE(fixture::WriteBytesToFile(support::Join(flagged, Moddef::kBusyFlagFileName), {}));
  // The names spelled as real folders spell them (MASTER, F1.dat), which the files read beside the
  // reading thread are opened by too.
  const std::string spelled = Data("spelled");
  fs::copy(many, spelled, fs::copy_options::recursive, ec);
  ASSERT_FALSE(ec) << ec.message();
  for (const fs::directory_entry& entry : fs::directory_iterator(spelled)) {
    const std::string name = entry.path().filename().string();
    const std::string renamed = name == "Master" ? "MASTER"
                                : name.size() > 4 && name.compare(name.size() - 4, 4, ".DAT") == 0
                                    ? name.substr(0, name.size() - 4) + ".dat"
                                    : name;
    fs::rename(entry.path(), support::Join(spelled, renamed), ec);
    ASSERT_FALSE(ec) << ec.message();
  }
  const auto in = [](const std::string& folder, const char* name) {
    return support::Join(folder, name);
  };
  std::vector<std::vector<std::string>> runs = {
      {"export", "--stdout", many},
      {"export", "--stdout", flagged, Data("odd"), many},
      {"export", "--stdout", Data("prices"), Data("intraday"), Data("odd")},
      {"export", "--stdout", "--strict", "--columns", "ticker,date,close", Data("odd"), flagged},
      {"export", "--stdout", spelled},
      // One data file listed again at once and later, the folders taking turns: a file read
      // beside is taken only by the reading of its own place in the list.
      {"export", "--stdout", in(spelled, "F5.DAT"), in(spelled, "F5.DAT"), in(many, "F6.DAT"),
       in(spelled, "F6.DAT"), in(flagged, "F5.DAT"), in(spelled, "F5.DAT"), in(spelled, "F3.DAT"),
       in(spelled, "F11.DAT"), in(spelled, "F8.DAT")},
  };
  const std::string real = Data("real");
  if (fs::is_directory(kRealSamples, ec) && CopyRealSamples(real)) {
    runs.push_back({"export", "--stdout", support::Join(real, "italy-daily"),
                    support::Join(real, "stooq-intraday")});
  }
  // Folders without a flag, written a moment ago, are read once they have been quiet 2 seconds: one
  // run first, so that none of the runs compared begins with that wait.
  EXPECT_NE(
      Program({"export", "--stdout", many, Data("odd"), Data("prices"), Data("intraday"), spelled})
          .status,
      2);
  for (const std::vector<std::string>& args : runs) {
    SCOPED_TRACE(args[2] + " " + args.back());
    support::SetEnvironment("PRICEEXPORT_THREADS", "1");
    const Captured one = Program(args);
    ASSERT_NE(one.status, 2) << one.err;
    ASSERT_FALSE(one.out.empty());
    for (const char* threads : {"2", "3", "8"}) {
      SCOPED_TRACE(std::string("threads ") + threads);
      support::SetEnvironment("PRICEEXPORT_THREADS", threads);
      const Captured several = Program(args);
      EXPECT_EQ(several.status, one.status);
      EXPECT_EQ(several.err, one.err);
      EXPECT_TRUE(several.out == one.out) << "the streams differ: " << several.out.size()
                                          << " bytes, one thread " << one.out.size();
    }
  }
  support::SetEnvironment("PRICEEXPORT_THREADS", "");
}

TEST_F(ExportCommand, StandardOutputIsOneHeaderThenEveryFilesDataLinesInOrder) {
  const std::vector<std::string> folders = {Data("prices"), Data("intraday"), Data("odd")};
  const std::vector<std::string> options = {
      "--from", "2024-01-03", "--columns", "ticker,date,time,close", "--separator", ";"};
  std::vector<std::string> toFiles = {"export", "--no-header", "-o", program_.Sub("files")};
  toFiles.insert(toFiles.end(), options.begin(), options.end());
  toFiles.insert(toFiles.end(), folders.begin(), folders.end());
  const Captured files = Program(toFiles);

  std::vector<std::string> toStream = {"export", "--stdout"};
  toStream.insert(toStream.end(), options.begin(), options.end());
  toStream.insert(toStream.end(), folders.begin(), folders.end());
  const Captured stream = Program(toStream);
  EXPECT_EQ(stream.status, files.status);
  EXPECT_FALSE(fs::exists(program_.Sub("export")));

  // The files in the order of their log lines, names that clash and a name with a separator
  // included: each file's lines are one piece of the stream, and the pieces make all of it.
  const std::string eol = platform::NativeLineEnd();
  const std::string header = "ticker;date;time;close" + eol;
  ASSERT_EQ(stream.out.compare(0, header.size(), header), 0) << stream.out.substr(0, 80);
  const auto written = support::SnapshotFiles(program_.Sub("files"));
  std::size_t bytes = header.size();
  std::size_t withLines = 0;
  for (const auto& file : written) {
    const std::string text(file.second.begin(), file.second.end());
    bytes += text.size();
    if (text.empty()) continue;
    ++withLines;
    EXPECT_NE(stream.out.find(text), std::string::npos) << file.first;
  }
  EXPECT_EQ(stream.out.size(), bytes);
  // TWIN and twin (one name to Windows), AB/CD: all in the stream.
  for (const char* ticker : {"\nTW1;", "\nTW2;", "\nABCD;"})
    EXPECT_NE(stream.out.find(ticker), std::string::npos) << ticker;
  EXPECT_GE(withLines, 9u);
  // The same log lines and summary; the stream renames no output.
  std::string filesErr;
  for (const std::string& line : SplitLines(files.err, "\n")) {
    if (!IsRenameNotice(line) && !IsWaitNotice(line)) filesErr += line + "\n";
  }
  EXPECT_EQ(stream.err, Replaced(filesErr, program_.Sub("files"), "export"));
}

TEST_F(ExportCommand, TheStreamsHeaderLineEndsAndTextFollowThePlatformOrTheOptions) {
  // A name of code page 1252 text (0xE0 is "a" with a grave accent, 0x80 the euro sign).
  const std::string folder = Data("text");
  ASSERT_TRUE(support::MakeFolders(folder));
  ASSERT_TRUE(fixture::WriteBytesToFile(
      support::Join(folder, "Master"),
      fixture::MasterFile({fixture::MasterEntry(1, "IS-utilit\xE0", "U\x80")})));
  ASSERT_TRUE(fixture::WriteBytesToFile(
      support::Join(folder, "F1.DAT"),
      fixture::PriceFile(
          7, {{1240115, 1, 2, 0.5f, 1.5f, 10, 0}, {1240116, 1, 2, 0.5f, 1.25f, 10, 0}})));
  const bool utf8 = platform::NativeTextIsUtf8();
  const std::string native = platform::NativeLineEnd();
  const std::string name = utf8 ? "IS-utilit\xC3\xA0" : "IS-utilit\xE0";
  const std::string symbol = utf8 ? "U\xE2\x82\xAC" : "U\x80";
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"the platform's forms",
       {},
       "name,file,ticker,date,close" + native + name + ",F1," + symbol + ",20240115,1.5" + native +
           name + ",F1," + symbol + ",20240116,1.25" + native},
      {"LF, bytes as stored, a tab",
       {"--line-ends", "lf", "--encoding", "cp1252", "--separator", "tab"},
       "name\tfile\tticker\tdate\tclose\nIS-utilit\xE0\tF1\tU\x80\t20240115\t1.5\n"
       "IS-utilit\xE0\tF1\tU\x80\t20240116\t1.25\n"},
      {"CRLF, UTF-8, no header",
       {"--line-ends", "crlf", "--encoding", "utf8", "--no-header", "--qualifier", "\""},
       "\"IS-utilit\xC3\xA0\",\"F1\",\"U\xE2\x82\xAC\",20240115,1.5\r\n"
       "\"IS-utilit\xC3\xA0\",\"F1\",\"U\xE2\x82\xAC\",20240116,1.25\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> args = {"export", "--stdout", "--columns",
                                     "name,file,ticker,date,close"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    args.push_back(folder);
    const Captured r = Program(args);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, c.expected);
  }
  // The log lines and the output's file name take the same text; the --log file the line ends.
  const std::string out = program_.Sub("text-out");
  const std::string log = program_.Sub("text.log");
  const Captured r = Program({"export", "--line-ends", "lf", "-o", out, "--log", log, folder});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.err.find(kExported + name + " / " + symbol + "\n"), std::string::npos) << r.err;
  EXPECT_EQ(NamesIn(out).size(), 1u);
  EXPECT_TRUE(support::FileExists(support::Join(out, name + ".csv"))) << name;
  const std::string logged = support::ReadText(log);
  EXPECT_NE(logged.find("\n" + std::string(kExported) + name + " / " + symbol + "\n"),
            std::string::npos)
      << logged;
  EXPECT_EQ(logged.find("\r"), std::string::npos);
}

TEST_F(ExportCommand, FilesWithoutBarsAreReportedAndFailOnlyWhenStrict) {
  const std::string folder = Data("hollow");
  ASSERT_TRUE(support::MakeFolders(folder));
  ASSERT_TRUE(
      fixture::WriteBytesToFile(support::Join(folder, "Master"),
                                fixture::MasterFile({fixture::MasterEntry(1, "FULL", "FUL"),
                                                     fixture::MasterEntry(2, "HOLLOW", "HOL"),
                                                     fixture::MasterEntry(3, "BARE", "BAR")})));
  ASSERT_TRUE(
      fixture::WriteBytesToFile(support::Join(folder, "F1.DAT"),
                                fixture::PriceFile(7, {{1240115, 1, 2, 0.5f, 1.5f, 10, 0}})));
  ASSERT_TRUE(
      fixture::WriteBytesToFile(support::Join(folder, "F2.DAT"), fixture::PriceFile(7, {})));
  ASSERT_TRUE(fixture::WriteBytesToFile(support::Join(folder, "F3.DAT"), fixture::Bytes()));
  for (const bool stream : {false, true}) {
    SCOPED_TRACE(stream ? "--stdout" : "files");
    std::vector<std::string> args = {"export"};
    args.push_back(stream ? "--stdout" : "-o");
    if (!stream) args.push_back(program_.Sub("hollow-out"));
    args.push_back(folder);
    const Captured r = Program(args);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("priceexport: 1 file exported, 2 empty, none failed"), std::string::npos)
        << r.err;
    // Each still has its line.
    EXPECT_NE(r.err.find("HOLLOW / HOL - Error 1010"), std::string::npos) << r.err;
    // As --dry-run predicts.
    const Captured dry = Program({"export", "--dry-run", folder});
    EXPECT_EQ(dry.status, 0) << dry.out;
    const Captured dryStrict = Program({"export", "--dry-run", "--strict", folder});
    EXPECT_EQ(dryStrict.status, 1) << dryStrict.out;
    args.insert(args.begin() + 1, "--strict");
    const Captured strict = Program(args);
    EXPECT_EQ(strict.status, 1) << strict.err;
    EXPECT_NE(strict.err.find("priceexport: 1 file exported, 2 failed (1010: 2)"),
              std::string::npos)
        << strict.err;
  }
}

// Issue 36: data files the directory lists and the folder lacks are said in words, named as the
// folder spells its data files, counted apart, and fail the run only with --strict.
TEST_F(ExportCommand, MissingDataFilesAreReportedAndFailOnlyWhenStrict) {
  const std::string folder = Data("sparse");
  ASSERT_TRUE(support::MakeFolders(folder));
  std::vector<fixture::MasterRecord> entries;
  for (std::uint8_t n = 1; n <= 6; ++n)
    entries.push_back(fixture::MasterEntry(n, "SEC " + std::to_string(n), "S" + std::to_string(n)));
  ASSERT_TRUE(
      fixture::WriteBytesToFile(support::Join(folder, "Master"), fixture::MasterFile(entries)));
  // Two of the six, spelled in lower case as some folders spell them.
  for (const char* file : {"F2.dat", "F5.dat"}) {
    ASSERT_TRUE(fixture::WriteBytesToFile(
        support::Join(folder, file), fixture::PriceFile(7, {{1240115, 1, 2, 0.5f, 1.5f, 10, 0}})));
  }
  for (const bool strict : {false, true}) {
    SCOPED_TRACE(strict ? "--strict" : "reported");
    std::vector<std::string> args = {"export", "--stdout", folder};
    if (strict) args.insert(args.begin() + 1, "--strict");
    const Captured r = Program(args);
    EXPECT_EQ(r.status, strict ? 1 : 0) << r.err;
    EXPECT_NE(r.err.find(strict ? "priceexport: 2 files exported, 4 failed (1005: 4)"
                                : "priceexport: 2 files exported, 4 missing, none failed"),
              std::string::npos)
        << r.err;
    // Where the system's lookups find names without regard to letter case (Windows), the folder's
    // names are never read, and the directory's spelling stands.
    const std::string spelled = platform::FolderListing::IsNeeded() ? "F1.dat" : "F1.DAT";
    EXPECT_NE(r.err.find("[" + support::Join(folder, spelled) +
                         "] - Error 1005 (the data file is missing: the directory lists it for " +
                         "SEC 1 / S1)"),
              std::string::npos)
        << r.err;
    if (platform::FolderListing::IsNeeded()) {
      EXPECT_EQ(r.err.find("F1.DAT"), std::string::npos) << r.err;
    }
    args[args.size() - 1] = folder;
    args.insert(args.begin() + 1, "--dry-run");
    const Captured dry = Program(args);
    EXPECT_EQ(dry.status, strict ? 1 : 0) << dry.out;
    EXPECT_NE(dry.out.find("not read: the data file is missing: the directory lists it for SEC 6"),
              std::string::npos)
        << dry.out;
  }
}

TEST_F(ExportCommand, ADataFolderIsTheSameAfterAnExport) {
  const auto before = EverythingBelow(data_);
  ASSERT_FALSE(before.empty());
  const std::vector<std::vector<std::string>> runs = {
      {"export", "-o", program_.Sub("same-out"), Data("prices"), Data("intraday"), Data("odd")},
      {"export", "--stdout", Data("prices"), Data("intraday/I2.IDF")},
      {"export", "--dry-run", Data("prices")},
  };
  for (const std::vector<std::string>& args : runs) {
    SCOPED_TRACE(args[1]);
    const Captured r = Program(args);
    EXPECT_NE(r.status, 2) << r.err;
    EXPECT_TRUE(EverythingBelow(data_) == before) << "the data folders changed";
  }
  EXPECT_FALSE(support::FileExists(Data("prices/" + std::string(Moddef::kBusyFlagFileName))));
}

TEST_F(ExportCommand, AWaitThatBeginsIsSaidWithItsLongest) {
  // A folder written a moment ago, without a busy flag: its files are read once quiet.
  const std::string fresh = Data("fresh");
  std::error_code ec;
  fs::copy(support::Join(kSampleDir, "prices"), fresh, fs::copy_options::recursive, ec);
  ASSERT_FALSE(ec) << ec.message();
  const Captured quiet = Program({"export", "--stdout", fresh});
  EXPECT_EQ(quiet.status, 0) << quiet.err;
  EXPECT_EQ(quiet.err.rfind("priceexport: waiting up to 30 seconds for the files of " + fresh, 0),
            0u)
      << quiet.err;
  EXPECT_EQ(quiet.err.find("waiting", 30), std::string::npos) << "said once: " << quiet.err;
  EXPECT_FALSE(support::FileExists(support::Join(fresh, Moddef::kBusyFlagFileName)));

  // A busy flag another program holds for a moment.
  const std::string flag = Data("prices/" + std::string(Moddef::kBusyFlagFileName));
  support::FileHolder holder;
  ASSERT_TRUE(holder.Start(flag, true, 1500));
  const Captured held = Program({"export", "--stdout", Data("prices")});
  EXPECT_EQ(held.status, 0) << held.err;
  EXPECT_NE(held.err.find("priceexport: waiting up to 30 seconds for the busy flag " + flag +
                          ", which another program holds\n"),
            std::string::npos)
      << held.err;
}

TEST_F(ExportCommand, HelpListsEveryOptionWithItsDefault) {
  const Captured r = Program({"export", "--help"});
  EXPECT_EQ(r.status, 0);
  for (const char* option : {"--output",
                             "--from",
                             "--until",
                             "--columns",
                             "--date-format",
                             "--time-format",
                             "--separator",
                             "--decimal",
                             "--thousands",
                             "--qualifier",
                             "--prefix",
                             "--period-texts",
                             "--names",
                             "--stdout",
                             "--log",
                             "--dry-run",
                             "--extension",
                             "--line-ends",
                             "--encoding",
                             "--no-header",
                             "--strict",
                             "[YYYYMMDD]",
                             "[HHMMSS]",
                             "[none: <name>]",
                             "[I,D,W,M,Y]",
                             "[name]",
                             "[ticker,period,date,time,open,high,low,close,volume,oi]"}) {
    EXPECT_NE(r.out.find(option), std::string::npos) << option;
  }
  const Captured shortHelp = Program({"-h"});
  const Captured longHelp = Program({"--help"});
  EXPECT_EQ(shortHelp.status, 0);
  EXPECT_EQ(shortHelp.out, longHelp.out);
  EXPECT_NE(longHelp.out.find("export [OPTIONS] PATH..."), std::string::npos);
}

TEST_F(ExportCommand, DryRunTellsTheLogLinesAndStatusAndWritesNothing) {
  const std::string out = program_.Sub("out");
  const std::vector<std::string> folders = {Data("prices"), Data("odd")};
  // The odd folder's file without bars and its data file the folder lacks are reported, and fail
  // the run only with --strict.
  for (const bool strict : {false, true}) {
    SCOPED_TRACE(strict ? "--strict" : "reported");
    std::vector<std::string> dry = {"export", "--dry-run", "-o", out};
    if (strict) dry.push_back("--strict");
    dry.insert(dry.end(), folders.begin(), folders.end());
    const Captured check = Program(dry);
    EXPECT_FALSE(fs::exists(out));
    EXPECT_TRUE(ReasonLines(check.err).empty()) << check.err;

    std::vector<std::string> real = {"export", "-o", out};
    if (strict) real.push_back("--strict");
    real.insert(real.end(), folders.begin(), folders.end());
    const Captured run = Program(real);
    EXPECT_EQ(check.status, run.status);
    EXPECT_EQ(run.status, strict ? 1 : 0);
    std::vector<std::string> predicted;
    for (const std::string& line : SplitLines(check.out, "\n")) {
      const std::size_t text = line.find("log: ");
      if (text != std::string::npos && line.find_first_not_of(' ') == text)
        predicted.push_back(line.substr(text + 5));
    }
    std::vector<std::string> logged;
    for (const std::string& line : SplitLines(run.err, "\n")) {
      if (!IsRenameNotice(line) && !IsWaitNotice(line)) logged.push_back(line);
    }
    logged.pop_back();  // the summary
    EXPECT_EQ(predicted, logged);
    EXPECT_NE(check.out.find(strict ? "Exit status: 1" : "Exit status: 0"), std::string::npos)
        << check.out;
    fs::remove_all(out);
  }
}

}  // namespace
