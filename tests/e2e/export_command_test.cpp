// End-to-end `priceexport export`: for a table of option sets it writes byte for byte the files,
// and logs the lines, that a session of the equivalent settings lines writes (on the bundled
// samples, on a folder of odd names, and on the real sample folders when they are present); wrong
// options end with status 2, name the option and write nothing; --names symbol and file export what
// the security names refuse; --stdout is the files' lines in order behind one header line.
#include <gtest/gtest.h>

#include <cstddef>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "common/Moddef.h"
#include "tests/fixture/StoreWriter.h"
#include "tests/support/Capture.h"
#include "tests/support/TestSupport.h"

namespace {

namespace fs = std::filesystem;

const std::string kSampleDir = support::Join(PRICEEXPORT_SOURCE_DIR, "sample");
const std::string kRealSamples = support::Join(PRICEEXPORT_SOURCE_DIR, "../shared/samples");
const char* const kExported = "File Export correctly completed - ";

struct Captured {
  int status = -1;
  std::string out;
  std::string err;
};

std::vector<std::string> SplitLines(const std::string& text, const std::string& end) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t at = text.find(end, start);
    if (at == std::string::npos) at = text.size();
    lines.push_back(text.substr(start, at - start));
    start = at + end.size();
  }
  return lines;
}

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

// A row of the differential table: the export's options and the change they make to the lines.
struct OptionSet {
  const char* name;
  std::vector<std::string> args;
  std::function<void(std::vector<std::string>&)> lines;
  const char* naming = "name";
};

std::vector<OptionSet> OptionTable() {
  return {
      {"defaults", {}, [](std::vector<std::string>&) {}},
      {"a date window",
       {"--from", "2024-01-05", "--until", "2024-01-10"},
       [](std::vector<std::string>& l) {
         l[2] = "20240105";
         l[3] = "0";
         l[4] = "20240110";
         l[5] = "2147483647";
       }},
      {"a window to the second",
       {"--from=2024-01-15T09:30", "--until", "2024-01-15T10:15:00"},
       [](std::vector<std::string>& l) {
         l[2] = "20240115";
         l[3] = "930000";
         l[4] = "20240115";
         l[5] = "1015000";
       }},
      {"columns in another order",
       {"--columns", "date,close,ticker,oi"},
       [](std::vector<std::string>& l) {
         for (int i = 6; i < 16; ++i)
           l[static_cast<std::size_t>(i)] = "0";
         l[7] = "1";   // date
         l[13] = "2";  // close
         l[6] = "3";   // ticker
         l[15] = "4";  // o/i
       }},
      {"date and time patterns",
       {"--date-format", "DD/MM/YYYY", "--time-format", "HH:MM"},
       [](std::vector<std::string>& l) {
         l[21] = "DD/MM/YYYY";
         l[22] = "HH:MM";
       }},
      {"separators",
       {"--separator", ";", "--decimal", ",", "--thousands", "."},
       [](std::vector<std::string>& l) {
         l[23] = ";";
         l[25] = ",";
         l[26] = ".";
       }},
      {"a tab", {"--separator", "tab"}, [](std::vector<std::string>& l) { l[23] = "\t"; }},
      {"qualifier and period texts",
       {"--qualifier", "\"", "--period-texts", "intra,day,,month,Y"},
       [](std::vector<std::string>& l) {
         l[24] = "\"";
         l[16] = "intra";
         l[17] = "day";
         l[18] = "";
         l[19] = "month";
       }},
      {"prefix", {"--prefix", "px"}, [](std::vector<std::string>& l) { l[0] = "px"; }},
      {"an empty prefix", {"--prefix="}, [](std::vector<std::string>& l) { l[0] = ""; }},
      {"names by symbol", {"--names", "symbol"}, [](std::vector<std::string>&) {}, "symbol"},
      {"names by file",
       {"--names", "file", "--prefix", "f"},
       [](std::vector<std::string>& l) { l[0] = "f"; },
       "file"},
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
    Captured c;
    c.status = support::RunProcessCapture(program_.exe(), args, c.out, c.err, 300);
    return c;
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

      // The session's values asked for: the command's own are the stored ones.
      std::vector<std::string> args = {"export", "--values", "session"};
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
      EXPECT_EQ(logged.back().rfind("End - " + lines[0] + " - ", 0), 0u) << logged.back();
      std::vector<std::string> exportLines;
      for (std::size_t i = 3; i + 1 < logged.size(); ++i)
        exportLines.push_back(asSession(Replaced(logged[i], exportOut, "<out>")));
      // Standard error: the same lines, then the summary.
      const std::vector<std::string> said = SplitLines(exported.err, "\n");
      ASSERT_EQ(said.size(), exportLines.size() + 1) << exported.err;
      for (std::size_t i = 0; i < exportLines.size(); ++i)
        EXPECT_EQ(asSession(Replaced(said[i], exportOut, "<out>")), exportLines[i]);
      EXPECT_EQ(said.back().rfind("priceexport: ", 0), 0u) << said.back();
      EXPECT_NE(said.back().find("; log: " + exportLog), std::string::npos) << said.back();

      const auto sessionFiles = support::SnapshotFiles(sessionOut);
      std::map<std::string, fixture::Bytes> exportFiles;
      for (auto& [name, bytes] : support::SnapshotFiles(exportOut))
        exportFiles[asSession(name)] = bytes;
      if (std::string(set.naming) == "name") {
        EXPECT_EQ(exported.status, sessionStatus);
        EXPECT_EQ(exportLines, sessionLines);
        EXPECT_TRUE(exportFiles == sessionFiles) << "the output files differ";
        EXPECT_EQ(exportFiles.size(), sessionFiles.size());
        continue;
      }
      // Other names: every file both export holds the same bytes under its other name.
      ASSERT_EQ(exportLines.size(), files.size());
      ASSERT_EQ(sessionLines.size(), files.size());
      std::size_t compared = 0;
      for (std::size_t i = 0; i < files.size(); ++i) {
        const std::string& s = sessionLines[i];
        const std::string& e = exportLines[i];
        if (s.rfind(kExported, 0) != 0 || e.rfind(kExported, 0) != 0) continue;
        const std::string nameAndSymbol = s.substr(std::string(kExported).size());
        const std::size_t slash = nameAndSymbol.rfind(" / ");
        const std::string name = nameAndSymbol.substr(0, slash);
        std::string part = nameAndSymbol.substr(slash + 3);
        if (std::string(set.naming) == "file") {
          part = fs::path(files[i]).stem().string();
        }
        // Read by their paths, as the program names them (the snapshot's names are the file
        // system's spelling, which on Windows need not be the code page's bytes).
        const std::string s1 =
            support::ReadText(support::Join(sessionOut, lines[0] + "_" + name + ".txt"));
        const std::string e1 =
            support::ReadText(support::Join(exportOut, lines[0] + "_" + part + ".txt"));
        EXPECT_FALSE(s1.empty()) << name;
        EXPECT_EQ(s1, e1) << part;
        ++compared;
      }
      EXPECT_GT(compared, 0u);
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
  };
  const std::string out = program_.Sub("out");
  for (const Case& c : cases) {
    std::vector<std::string> args = {"export"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    args.insert(args.end(), {"-o", out, Data("prices")});
    SCOPED_TRACE(args[1]);
    const Captured r = Program(args);
    EXPECT_EQ(r.status, 2);
    EXPECT_TRUE(r.out.empty());
    EXPECT_NE(r.err.find(c.named), std::string::npos) << r.err;
    EXPECT_EQ(SplitLines(r.err, "\n").size(), 1u) << r.err;
    EXPECT_FALSE(fs::exists(out));
  }
  // No PATH, and a PATH that names nothing.
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"export", "-o", out},
        std::vector<std::string>{"export", "-o", out, Data("nowhere")}}) {
    const Captured r = Program(args);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(SplitLines(r.err, "\n").size(), 1u) << r.err;
    EXPECT_FALSE(fs::exists(out));
  }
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

// Every file the security names refuse (a clash, a separator in the name) is exported by symbol
// and by file name, where its data file has bars.
void ExpectOtherNamesExportWhatNamesRefuse(
    const std::vector<std::string>& folders,
    const std::function<Captured(const std::vector<std::string>&)>& program,
    const std::string& outBase) {
  std::map<std::string, std::vector<std::string>> lines;
  for (const char* naming : {"name", "symbol", "file"}) {
    std::vector<std::string> args = {"export", "--names", naming, "-o", outBase + naming};
    args.insert(args.end(), folders.begin(), folders.end());
    lines[naming] = SplitLines(program(args).err, "\n");
  }
  ASSERT_EQ(lines["name"].size(), lines["symbol"].size());
  ASSERT_EQ(lines["name"].size(), lines["file"].size());
  std::size_t refused = 0;
  for (std::size_t i = 0; i + 1 < lines["name"].size(); ++i) {
    const std::string& byName = lines["name"][i];
    if (byName.find("- Error 1006") == std::string::npos) continue;
    ++refused;
    EXPECT_EQ(lines["file"][i].rfind(kExported, 0), 0u) << lines["file"][i];
    // Symbols may clash too; but not those the names clash on here.
    EXPECT_EQ(lines["symbol"][i].rfind(kExported, 0), 0u) << lines["symbol"][i];
  }
  EXPECT_GT(refused, 0u);
}

TEST_F(ExportCommand, SymbolAndFileNamesExportWhatSecurityNamesRefuse) {
  ExpectOtherNamesExportWhatNamesRefuse(
      {Data("odd")}, [this](const std::vector<std::string>& a) { return Program(a); },
      program_.Sub("out-"));
}

TEST_F(ExportCommand, SymbolAndFileNamesExportWhatNamesRefuseOnTheRealSampleFolders) {
  std::error_code ec;
  if (!fs::is_directory(kRealSamples, ec)) GTEST_SKIP() << "no real samples at " << kRealSamples;
  const std::string real = Data("real");
  ASSERT_TRUE(CopyRealSamples(real));
  ExpectOtherNamesExportWhatNamesRefuse(
      {support::Join(real, "italy-daily"), support::Join(real, "stooq-intraday")},
      [this](const std::vector<std::string>& a) { return Program(a); }, program_.Sub("out-"));
}

TEST_F(ExportCommand, StandardOutputIsOneHeaderThenEveryFilesDataLinesInOrder) {
  const std::vector<std::string> folders = {Data("prices"), Data("intraday"), Data("odd")};
  const std::vector<std::string> options = {
      "--from", "2024-01-03", "--columns", "ticker,date,time,close", "--separator", ";"};
  std::vector<std::string> toFiles = {"export", "-o", program_.Sub("files")};
  toFiles.insert(toFiles.end(), options.begin(), options.end());
  toFiles.insert(toFiles.end(), folders.begin(), folders.end());
  const Captured files = Program(toFiles);

  std::vector<std::string> toStream = {"export", "--stdout", "-o", program_.Sub("stream")};
  toStream.insert(toStream.end(), options.begin(), options.end());
  toStream.insert(toStream.end(), folders.begin(), folders.end());
  const Captured stream = Program(toStream);
  EXPECT_EQ(stream.status, files.status);
  EXPECT_FALSE(fs::exists(program_.Sub("stream")));

  // The files in the order their log lines name them.
  std::string expected = "<ticker>;<date>;<time>;<close>\r\n";
  const std::vector<std::string> said = SplitLines(files.err, "\n");
  const auto written = support::SnapshotFiles(program_.Sub("files"));
  std::size_t exported = 0;
  for (const std::string& line : said) {
    if (line.rfind(kExported, 0) != 0) continue;
    const std::string nameAndSymbol = line.substr(std::string(kExported).size());
    const std::string name = nameAndSymbol.substr(0, nameAndSymbol.rfind(" / "));
    const auto file = written.find("SAMPLE_" + name + ".txt");
    ASSERT_NE(file, written.end()) << name;
    const std::string text(file->second.begin(), file->second.end());
    expected += text.substr(text.find("\r\n") + 2);
    ++exported;
  }
  EXPECT_GE(exported, 6u);
  EXPECT_EQ(stream.out, expected);
  // The same log lines and summary, the file lines' outputs named as they would have been.
  EXPECT_EQ(Replaced(stream.err, program_.Sub("stream"), "<out>"),
            Replaced(files.err, program_.Sub("files"), "<out>"));
}

TEST_F(ExportCommand, HelpListsEveryOptionWithItsDefault) {
  const Captured r = Program({"export", "--help"});
  EXPECT_EQ(r.status, 0);
  for (const char* option :
       {"--output",      "--from",
        "--until",       "--columns",
        "--date-format", "--time-format",
        "--separator",   "--decimal",
        "--thousands",   "--qualifier",
        "--prefix",      "--period-texts",
        "--names",       "--stdout",
        "--log",         "--dry-run",
        "[YYYYMMDD]",    "[HHMMSS]",
        "[SAMPLE]",      "[I,D,W,M,Y]",
        "[name]",        "[ticker,period,date,time,open,high,low,close,volume,oi]"}) {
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
  std::vector<std::string> dry = {"export", "--dry-run", "-o", out};
  dry.insert(dry.end(), folders.begin(), folders.end());
  const Captured check = Program(dry);
  EXPECT_FALSE(fs::exists(out));
  EXPECT_TRUE(check.err.empty()) << check.err;

  std::vector<std::string> real = {"export", "-o", out};
  real.insert(real.end(), folders.begin(), folders.end());
  const Captured run = Program(real);
  EXPECT_EQ(check.status, run.status);
  EXPECT_EQ(run.status, 1);
  std::vector<std::string> predicted;
  for (const std::string& line : SplitLines(check.out, "\n")) {
    const std::size_t text = line.find("log: ");
    if (text != std::string::npos && line.find_first_not_of(' ') == text)
      predicted.push_back(line.substr(text + 5));
  }
  std::vector<std::string> logged = SplitLines(run.err, "\n");
  logged.pop_back();  // the summary
  EXPECT_EQ(predicted, logged);
  EXPECT_NE(check.out.find("Exit status: 1"), std::string::npos) << check.out;
}

}  // namespace
