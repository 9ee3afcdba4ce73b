// End-to-end session checks: for sessions whose outcome no write decides, --check tells the log
// lines and the exit status that the real run then gives, and writes nothing itself: no log, no
// output, no destination folder, no Cfgtmp; the data folders as they were but for their busy flags.
#include <gtest/gtest.h>

#include <cstddef>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "common/Moddef.h"
#include "platform/platform.h"
#include "tests/fixture/StoreWriter.h"
#include "tests/support/Capture.h"
#include "tests/support/FaultStore.h"
#include "tests/support/TestSupport.h"

namespace {

namespace fs = std::filesystem;

struct Captured {
  int status = -1;
  std::string out;
  std::string err;
};

// Every entry below `root`, folders included, with the bytes of each file; without the busy flag
// files when bSkipBusyFlags (the check takes the data folders' flags as a run does).
std::map<std::string, std::string> Tree(const std::string& root, bool bSkipBusyFlags) {
  std::map<std::string, std::string> entries;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(root, ec); !ec && it != fs::end(it);
       it.increment(ec)) {
    if (bSkipBusyFlags && it->path().filename() == Moddef::kBusyFlagFileName) continue;
    const std::string relative = fs::relative(it->path(), root, ec).string();
    entries[relative] = it->is_directory() ? "<folder>" : support::ReadText(it->path().string());
  }
  return entries;
}

class SessionCheck : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(data_.Write(work_.path()));
    WriteOddFolder();
  }

  // A price folder of the entries a run fails on by their names or contents: two names that differ
  // in letter case only, a name holding a separator, a data file without bars, an entry without its
  // data file.
  void WriteOddFolder() {
    odd_ = work_.Sub("odd");
    ASSERT_TRUE(support::MakeFolders(odd_));
    ASSERT_TRUE(fixture::WriteBytesToFile(
        Odd("Master"),
        fixture::MasterFile(
            {fixture::MasterEntry(1, "TWIN", "TW1"), fixture::MasterEntry(2, "twin", "TW2"),
             fixture::MasterEntry(3, "AB/CD", "ABCD"), fixture::MasterEntry(4, "HOLLOW", "HOL"),
             fixture::MasterEntry(5, "GONE", "GON")})));
    const fixture::Bytes oneBar = fixture::PriceFile(7, {{1240115, 1, 2, 0.5f, 1.5f, 10, 0}});
    for (const char* name : {"F1.DAT", "F2.DAT", "F3.DAT"}) {
      ASSERT_TRUE(fixture::WriteBytesToFile(Odd(name), oneBar));
    }
    ASSERT_TRUE(fixture::WriteBytesToFile(Odd("F4.DAT"), fixture::PriceFile(7, {})));
  }

  std::string Price(const std::string& name) const { return data_.Price(name); }
  std::string Store(const std::string& name) const { return data_.Store(name); }
  std::string Odd(const std::string& name) const { return fixture::JoinPath(odd_, name); }

  static Captured Check(const support::ProgramFolder& program,
                        const std::vector<std::string>& args) {
    Captured c;
    std::vector<std::string> words = {"--check"};
    words.insert(words.end(), args.begin(), args.end());
    c.status = support::RunProcessCapture(program.exe(), words, c.out, c.err, 120);
    return c;
  }

  support::TempFolder work_;
  support::FaultStore data_;
  std::string odd_;
};

// A settings file: the standard fixed lines with the destination, then the listed files.
std::vector<std::string> Session(const std::string& dest, const std::vector<std::string>& files,
                                 int fromDate = 19000101, int toDate = 29991231) {
  std::vector<std::string> lines =
      support::StandardSettings("exp", dest, fromDate, 0, toDate, 2359999);
  lines.insert(lines.end(), files.begin(), files.end());
  return lines;
}

TEST_F(SessionCheck, PredictsTheRunsLogLinesAndExitStatusAndWritesNothing) {
  struct Case {
    const char* name;
    std::vector<std::string> lines;  // the settings file; none at all when empty
    std::vector<std::string> args = {"sess"};
  };
  // Each case has a destination of its own, two levels below a missing folder: the run makes it,
  // the check must not.
  std::size_t number = 0;
  const auto dest = [this, &number]() {
    return work_.Sub("out" + std::to_string(++number) + "/daily");
  };
  std::vector<std::string> tooShort = Session(dest(), {});
  tooShort.pop_back();
  std::vector<std::string> outOfRange = Session(dest(), {Price("F1.DAT")});
  outOfRange[2] = "99999999999";
  const std::string f1Again = fixture::JoinPath(fixture::JoinPath(data_.prices(), "."), "F1.DAT");
  const std::vector<Case> cases = {
      {"every file exported", Session(dest(), {Price("F1.DAT"), Price("F2.DAT"), Price("F256.MWD"),
                                               Store("I1.IDF"), Store("I2.IDF")})},
      {"missing data file", Session(dest(), {Price("F9.DAT"), Odd("F5.DAT"), Store("I9.IDF")})},
      {"missing folder",
       Session(dest(), {work_.Sub("nowhere/F1.DAT"), work_.Sub("nowhere/I1.IDF"), "F1.DAT"})},
      {"wrong extension",
       Session(dest(), {Price("F1.TXT"), Price("F256.DAT"), Price("F1.MWD"), Store("I1.DAT")})},
      {"clashing names", Session(dest(), {Odd("F1.DAT"), Odd("F2.DAT"), Odd("F1.DAT")})},
      {"same file twice", Session(dest(), {Price("F1.DAT"), Price("F1.DAT"), f1Again})},
      {"forbidden name", Session(dest(), {Odd("F3.DAT"), Price("F1.DAT")})},
      {"empty file", Session(dest(), {Odd("F4.DAT"), Price("F1.DAT")})},
      {"window excluding every bar",
       Session(dest(), {Price("F1.DAT"), Store("I1.IDF")}, 20300101, 20301231)},
      {"destination that cannot be examined", Session("", {Price("F1.DAT"), Store("I1.IDF")})},
      {"no settings file", {}, {"absent"}},
      {"settings file too short", tooShort},
      {"number out of range", outOfRange},
      {"blank session name", Session(dest(), {Price("F1.DAT")}), {" "}},
      {"empty list", Session(dest(), {})},
      {"Italian",
       Session(dest(), {Price("F9.DAT"), Price("F1.DAT"), Odd("F4.DAT")}),
       {"sess", "1"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    support::ProgramFolder program;
    if (!c.lines.empty()) {
      ASSERT_TRUE(program.WriteSession("sess", c.lines));
    }
    const std::map<std::string, std::string> programBefore = Tree(program.path(), false);
    const std::map<std::string, std::string> workBefore = Tree(work_.path(), true);

    const Captured check = Check(program, c.args);
    EXPECT_EQ(check.err, "");
    EXPECT_EQ(Tree(program.path(), false), programBefore)
        << "the check wrote into the program folder";
    EXPECT_EQ(Tree(work_.path(), true), workBefore) << "the check wrote outside it";

    const int status = program.Run(c.args);
    EXPECT_EQ(check.status, status) << check.out;
    EXPECT_EQ(support::PredictedLogLines(check.out), program.RunLines()) << check.out;
    EXPECT_NE(check.out.find("\nExit status: " + std::to_string(status) + " "), std::string::npos)
        << check.out;
  }
}

// The lines of a check's report that tell why a file fails ("not read: ", "output: ... cannot be
// made: " or "... is written by line ..."), in order.
std::vector<std::string> CauseLines(const std::string& report) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < report.size()) {
    std::size_t end = report.find('\n', start);
    if (end == std::string::npos) end = report.size();
    const std::string line = report.substr(start, end - start);
    if (line.find("      not read: ") == 0 || line.find(" cannot be made: ") != std::string::npos ||
        line.find(" is written by line ") != std::string::npos) {
      lines.push_back(line);
    }
    start = end + 1;
  }
  return lines;
}

// For a file that fails, the check says why in words, and its log line is the real run's; where
// the run fails every file at once at the open of its output (a destination that is a file or lies
// below one, a name no file may have), the check predicts that too.
TEST_F(SessionCheck, TellsTheCauseOfEachFailureAndPredictsTheRunsLine) {
  const bool bWindows = platform::PathSeparator() == '\\';
  // A price folder without a directory, and one whose only entry's name holds a control byte.
  const std::string bare = work_.Sub("bare");
  ASSERT_TRUE(support::MakeFolders(bare));
  const fixture::Bytes oneBar = fixture::PriceFile(7, {{1240115, 1, 2, 0.5f, 1.5f, 10, 0}});
  ASSERT_TRUE(fixture::WriteBytesToFile(fixture::JoinPath(bare, "F1.DAT"), oneBar));
  const std::string control = work_.Sub("control");
  ASSERT_TRUE(support::MakeFolders(control));
  ASSERT_TRUE(fixture::WriteBytesToFile(fixture::JoinPath(control, "Master"),
                                        fixture::MasterFile({fixture::MasterEntry(1,
                                                                                  "AB\x01"
                                                                                  "CD",
                                                                                  "ABCD")})));
  ASSERT_TRUE(fixture::WriteBytesToFile(fixture::JoinPath(control, "F1.DAT"), oneBar));
  const std::string aFile = work_.Sub("a-file");
  ASSERT_TRUE(support::WriteText(aFile, "not a folder"));

  struct Case {
    const char* name;
    std::vector<std::string> files;
    std::string cause;      // what the first cause line of the report holds
    std::string dest = "";  // "" for a destination of the case's own, to be made
    std::string exportName = "exp";
    bool bWindowsOnly = false;
  };
  const std::vector<Case> cases = {
      {"data file missing",
       {Odd("F5.DAT")},
       "not read: the data file is missing: the directory "
       "lists it for GONE / GON"},
      {"folder missing",
       {work_.Sub("nowhere/F1.DAT")},
       "not read: its folder \"" + work_.Sub("nowhere") + "\" is missing"},
      {"not listed",
       {Price("F9.DAT")},
       "not read: the directory of its folder lists no \"F9.DAT\""},
      {"listed under another extension",
       {Price("F256.DAT")},
       "lists no \"F256.DAT\": that file number is \"F256.MWD\""},
      {"no directory", {fixture::JoinPath(bare, "F1.DAT")}, "not read: its folder holds no Master"},
      {"no store's extension", {Price("F1.TXT")}, "not read: the extension is not a store's"},
      {"separator in the name",
       {Odd("F3.DAT")},
       "cannot be made: the security name holds a folder "
       "separator"},
      {"control byte in the name",
       {fixture::JoinPath(control, "F1.DAT")},
       "cannot be made: the security name holds a control byte"},
      {"clash with an earlier file",
       {Odd("F1.DAT"), Odd("F2.DAT")},
       "is written by line 1 of the list, " + Odd("F1.DAT") + ", another data file"},
      {"destination is a file",
       {Price("F1.DAT"), Store("I1.IDF")},
       "cannot be made: the destination is a file, not a folder",
       aFile},
      // Windows cannot even examine such a path: the run fails each file with 1003 there.
      {"destination below a file",
       {Price("F1.DAT")},
       bWindows ? std::string("not read: the destination cannot be examined")
                : "cannot be made: the destination lies below \"" + aFile + "\", which is a file",
       fixture::JoinPath(aFile, "out")},
      {"export name too long",
       {Price("F1.DAT")},
       "cannot be made: the output name is longer than the file system takes",
       "",
       std::string(300, 'x')},
      {"destination holding <>",
       {Price("F1.DAT")},
       "is a name no folder may have",
       work_.Sub("o<u>t"),
       "exp",
       true},
      // The system would make it as "out": the run makes nothing and fails each file with 1003.
      {"destination ending in a blank",
       {Price("F1.DAT")},
       "not read: the destination cannot be examined",
       work_.Sub("out "),
       "exp",
       true},
      {"destination that is a device",
       {Price("F1.DAT")},
       "is a name no folder may have",
       work_.Sub("NUL"),
       "exp",
       true},
      {"export name whose base is a device name",
       {Price("F1.DAT")},
       "cannot be made: the system takes the name for a device",
       "",
       "NUL.x",
       true},
  };
  std::size_t number = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.bWindowsOnly && !bWindows) continue;
    const std::string dest =
        c.dest.empty() ? work_.Sub("dest" + std::to_string(++number) + "/daily") : c.dest;
    std::vector<std::string> lines = Session(dest, c.files);
    lines[0] = c.exportName;
    support::ProgramFolder program;
    ASSERT_TRUE(program.WriteSession("sess", lines));

    const Captured check = Check(program, {"sess"});
    EXPECT_EQ(check.err, "");
    const std::vector<std::string> causes = CauseLines(check.out);
    EXPECT_TRUE(!causes.empty() && causes.front().find(c.cause) != std::string::npos)
        << c.cause << "\n"
        << check.out;

    const int status = program.Run({"sess"});
    EXPECT_EQ(status, 1);
    EXPECT_EQ(check.status, status) << check.out;
    EXPECT_EQ(support::PredictedLogLines(check.out), program.RunLines()) << check.out;
  }
}

// Each fixed line with its meaning and its value as the run reads it; a number whose text is not
// that value written plainly says what it was read from.
TEST_F(SessionCheck, ListsTheSettingsAsTheRunReadsThem) {
  support::ProgramFolder program;
  std::vector<std::string> lines = Session(work_.Sub("out"), {Price("F1.DAT")});
  lines[2] = "2024 01 01";  // from date: blanks inside are ignored
  lines[6] = " 1 ";         // ticker column: blanks around a plain number are no reason to mark it
  lines[11] = "12abc";      // high column
  lines[15] = "";           // open interest column
  lines[23] = "\t";         // field separator
  ASSERT_TRUE(program.WriteSession("sess", lines));
  const Captured c = Check(program, {"sess"});
  EXPECT_EQ(c.status, 0) << c.out;
  for (const char* line : {
           "   1  export name           \"exp\"",
           "   3  from date             20240101 (read as 20240101 from \"2024 01 01\")",
           "   4  from time             0",
           "   7  ticker column         1",
           "  12  high column           12 (read as 12 from \"12abc\")",
           "  16  open interest column  0 (read as 0 from \"\")",
           "  24  field separator       \"<TAB>\"",
           "  27  thousands separator   \"\"",
           " 28+  data files            1 listed",
       }) {
    EXPECT_NE(c.out.find(std::string("\n") + line + "\n"), std::string::npos) << line << "\n"
                                                                              << c.out;
  }
}

}  // namespace
