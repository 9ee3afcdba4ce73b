// End-to-end choice of data files (issue 39): --symbols, --files and both, --changed-since and
// --changed-before, each taking the same files for `export`, `export --dry-run` and `--list`, in
// the order of the directories; a symbol or file no PATH holds said on standard error; a choice
// that leaves nothing by name ends with status 2 and writes nothing, one that leaves nothing by
// time writes nothing and succeeds; the column names other readers use, under the names asked for.
#include <gtest/gtest.h>

#include <chrono>
#include <cstddef>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include "common/Moddef.h"
#include "tests/support/Capture.h"
#include "tests/support/FaultStore.h"
#include "tests/support/Lines.h"
#include "tests/support/TestSupport.h"

namespace {

using support::Captured;
using support::TextLines;

namespace fs = std::filesystem;

std::string BaseName(const std::string& path) {
  const std::size_t at = path.find_last_of("/\\");
  return at == std::string::npos ? path : path.substr(at + 1);
}

// The lines of standard error that tell of something the choice did not find.
std::vector<std::string> UnfoundLines(const std::string& err) {
  std::vector<std::string> lines;
  for (const std::string& line : TextLines(err)) {
    if (line.find("no PATH holds the ") != std::string::npos)
      lines.push_back(line.substr(line.find("no PATH holds the ")));
  }
  return lines;
}

// Local time `daysAgo` days before now, as --changed-since takes it.
std::string LocalTimeDaysAgo(int daysAgo) {
  const std::time_t when = std::time(nullptr) - static_cast<std::time_t>(daysAgo) * 86400;
  char text[32] = {};
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", std::localtime(&when));
  return text;
}

// A data file's age in days, by the file system's time of its last change.
struct Age {
  const char* name;
  int days;
};
// F1 ALPHA AAA, F2 BETA BBB, F256 GAMMA GGG in prices; I1 DELTA DDD, I2 EPSILON EEE, I3 LONG LLL
// in the store.
constexpr Age kAges[] = {{"F1.DAT", 1},  {"F2.DAT", 10}, {"F256.MWD", 3},
                         {"I1.IDF", 20}, {"I2.IDF", 2},  {"I3.IDF", 15}};

class ExportChoice : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(data_.Write(program_.Sub("data")));
    // Each folder with its busy flag: read under it, without waiting for its files to be quiet.
    ASSERT_TRUE(support::WriteText(data_.Price(Moddef::kBusyFlagFileName), ""));
    ASSERT_TRUE(support::WriteText(data_.Store(Moddef::kBusyFlagFileName), ""));
    const auto now = fs::file_time_type::clock::now();
    for (const Age& age : kAges) {
      std::error_code ec;
      fs::last_write_time(data_.File(age.name), now - std::chrono::hours(24 * age.days), ec);
      ASSERT_FALSE(ec) << age.name;
    }
  }

  Captured Run(const std::vector<std::string>& args) {
    return support::RunCaptured(program_.exe(), args, 300);
  }

  // The data files an export of both folders takes with `choice`, by the file cells of its stream,
  // each once, in the order of the lines.
  std::vector<std::string> Exported(const std::vector<std::string>& choice, Captured& c) {
    std::vector<std::string> args = {"export", "--stdout", "--no-header", "--columns", "file"};
    args.insert(args.end(), choice.begin(), choice.end());
    args.push_back(data_.prices());
    args.push_back(data_.store());
    c = Run(args);
    std::vector<std::string> files;
    for (const std::string& line : TextLines(c.out)) {
      if (files.empty() || files.back() != line) files.push_back(line);
    }
    return files;
  }

  // The data files --dry-run names, in its order.
  std::vector<std::string> DryRun(const std::vector<std::string>& choice, Captured& c) {
    std::vector<std::string> args = {"export", "--dry-run"};
    args.insert(args.end(), choice.begin(), choice.end());
    args.push_back(data_.prices());
    args.push_back(data_.store());
    c = Run(args);
    std::vector<std::string> files;
    bool bInFiles = false;
    for (const std::string& line : TextLines(c.out)) {
      if (line == "Data files:") bInFiles = true;
      // "   1  /path/F1.DAT": the number of the file, then its path.
      if (!bInFiles || line.size() < 7 || line[3] < '0' || line[3] > '9' || line[4] != ' ' ||
          line[5] != ' ') {
        continue;
      }
      const std::string name = BaseName(line.substr(6));
      files.push_back(name.substr(0, name.find('.')));
    }
    return files;
  }

  // The data files --list names for one folder, in its order.
  std::vector<std::string> Listed(const std::string& folder, const std::vector<std::string>& choice,
                                  Captured& c) {
    std::vector<std::string> args = {"--list", folder};
    args.insert(args.end(), choice.begin(), choice.end());
    c = Run(args);
    std::vector<std::string> files;
    const std::vector<std::string> lines = TextLines(c.out);
    for (std::size_t k = 1; k < lines.size(); ++k) {
      const std::string name = BaseName(lines[k].substr(0, lines[k].find('\t')));
      files.push_back(name.substr(0, name.find('.')));
    }
    return files;
  }

  support::ProgramFolder program_;
  support::FaultStore data_;
};

struct ChoiceCase {
  const char* name;
  std::vector<std::string> choice;
  std::vector<std::string> files;    // exported, in order
  std::vector<std::string> unfound;  // the words of standard error, in order
};

TEST_F(ExportChoice, ExportDryRunAndListTakeTheFilesChosenInDirectoryOrder) {
  const std::string since = LocalTimeDaysAgo(5);
  const std::string longAgo = LocalTimeDaysAgo(16);
  const std::vector<ChoiceCase> cases = {
      {"symbols", {"--symbols", "GGG,EEE,AAA"}, {"F1", "F256", "I2"}, {}},
      {"symbols, one in no folder",
       {"--symbols=LLL,NONE"},
       {"I3"},
       {"no PATH holds the symbol NONE"}},
      {"files by name and by number", {"--files", "i1,256,F2.DAT"}, {"F2", "F256", "I1"}, {}},
      {"files and symbols: either takes a file",
       {"--files", "I3,F9", "--symbols", "AAA", "--symbols", "LLL,DDD"},
       {"F1", "I1", "I3"},
       {"no PATH holds the file F9"}},
      {"changed since", {"--changed-since", since}, {"F1", "F256", "I2"}, {}},
      {"changed before", {"--changed-before", since}, {"F2", "I1", "I3"}, {}},
      {"changed between",
       {"--changed-since", longAgo, "--changed-before", since},
       {"F2", "I3"},
       {}},
      {"symbols changed since",
       {"--symbols", "AAA,BBB,NONE", "--changed-since", since},
       {"F1"},
       {"no PATH holds the symbol NONE"}},
  };
  for (const ChoiceCase& test : cases) {
    SCOPED_TRACE(test.name);
    Captured c;
    EXPECT_EQ(Exported(test.choice, c), test.files);
    EXPECT_EQ(c.status, 0) << c.err;
    EXPECT_EQ(UnfoundLines(c.err), test.unfound) << c.err;

    EXPECT_EQ(DryRun(test.choice, c), test.files);
    EXPECT_EQ(c.status, 0) << c.err;
    EXPECT_EQ(UnfoundLines(c.err), test.unfound) << c.err;

    std::vector<std::string> listed = Listed(data_.prices(), test.choice, c);
    EXPECT_EQ(c.status == 0 || c.status == 2, true) << c.err;
    const std::vector<std::string> store = Listed(data_.store(), test.choice, c);
    listed.insert(listed.end(), store.begin(), store.end());
    EXPECT_EQ(listed, test.files);
  }
}

TEST_F(ExportChoice, DataFilesGivenByPathAreChosenByTheirEntries) {
  // F1 (AAA) and F2 (BBB) by their paths, I1 (DDD) in its folder: the choice holds for each.
  const std::vector<std::string> paths = {data_.Price("F1.DAT"), data_.Price("F2.DAT"),
                                          data_.store()};
  std::vector<std::string> args = {"export",    "--stdout", "--no-header", "--columns", "file",
                                   "--symbols", "BBB,DDD",  "--files",     "F256"};
  args.insert(args.end(), paths.begin(), paths.end());
  const Captured c = Run(args);
  EXPECT_EQ(c.status, 0) << c.err;
  EXPECT_EQ(TextLines(c.out), (std::vector<std::string>{"F2", "I1", "I1"}));
  // F256 lies in the folder of the files given, but no PATH is it.
  EXPECT_EQ(UnfoundLines(c.err), std::vector<std::string>{"no PATH holds the file F256"});
}

TEST_F(ExportChoice, NothingChosenByNameEndsWithStatus2AndWritesNothing) {
  const std::string out = program_.Sub("out");
  for (const std::vector<std::string>& choice : std::vector<std::vector<std::string>>{
           {"--symbols", "NONE"}, {"--files", "F9,I7"}, {"--symbols", "NONE", "--files", "9"}}) {
    std::vector<std::string> args = {"export", "-o", out};
    args.insert(args.end(), choice.begin(), choice.end());
    args.push_back(data_.prices());
    args.push_back(data_.store());
    const Captured c = Run(args);
    EXPECT_EQ(c.status, 2) << c.err;
    const std::vector<std::string> lines = TextLines(c.err);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(),
              "priceexport: export: no data file chosen: no PATH holds a symbol or file of "
              "--symbols and --files");
    EXPECT_EQ(lines.size(), UnfoundLines(c.err).size() + 1) << c.err;
    EXPECT_FALSE(fs::exists(out));
    EXPECT_EQ(c.out, "");

    std::vector<std::string> listArgs = {"--list", data_.prices()};
    listArgs.insert(listArgs.end(), choice.begin(), choice.end());
    const Captured list = Run(listArgs);
    EXPECT_EQ(list.status, 2) << list.err;
    EXPECT_EQ(list.out, "");
  }
}

TEST_F(ExportChoice, NothingChangedWritesNothingAndSucceeds) {
  const std::string out = program_.Sub("out");
  const Captured c = Run({"export", "-o", out, "--symbols", "BBB,DDD", "--changed-since",
                          LocalTimeDaysAgo(5), data_.prices(), data_.store()});
  EXPECT_EQ(c.status, 0) << c.err;
  EXPECT_NE(c.err.find("no data file chosen: none of the 2 data files named changed later than"),
            std::string::npos)
      << c.err;
  EXPECT_FALSE(fs::exists(out));
}

TEST_F(ExportChoice, WrongChoicesAreRefused) {
  for (const std::vector<std::string>& choice : std::vector<std::vector<std::string>>{
           {"--files", "F12x"},
           {"--files", "X3"},
           {"--files", "I3.DAT"},
           {"--files", "0"},
           {"--symbols", ","},
           {"--changed-since", "2024-13-01"},
           {"--changed-since", "2024-02-01", "--changed-before", "2024-01-01"}}) {
    std::vector<std::string> args = {"export", "-o", program_.Sub("out")};
    args.insert(args.end(), choice.begin(), choice.end());
    args.push_back(data_.prices());
    const Captured c = Run(args);
    EXPECT_EQ(c.status, 2) << choice[1];
    EXPECT_EQ(TextLines(c.err).size(), 1u) << c.err;
    EXPECT_NE(c.err.find(choice[0]), std::string::npos) << c.err;
    EXPECT_FALSE(fs::exists(program_.Sub("out")));
  }
}

TEST_F(ExportChoice, OtherReadersColumnNamesAreTheirColumnsUnderTheNamesAsked) {
  Captured c =
      Run({"export", "--stdout", "--columns", "symbol,file_number,long_name,date,close,openint",
           "--files", "F1,I2", data_.prices(), data_.store()});
  ASSERT_EQ(c.status, 0) << c.err;
  Captured own = Run({"export", "--stdout", "--columns", "ticker,file,name,date,close,oi",
                      "--files", "F1,I2", data_.prices(), data_.store()});
  ASSERT_EQ(own.status, 0) << own.err;
  std::vector<std::string> lines = TextLines(c.out);
  std::vector<std::string> ownLines = TextLines(own.out);
  ASSERT_EQ(lines.size(), 4u) << c.out;
  ASSERT_EQ(ownLines.size(), lines.size());
  EXPECT_EQ(lines[0], "symbol,file_number,long_name,date,close,openint");
  EXPECT_EQ(lines[1], "AAA,1,ALPHA,20240115,11,0");
  EXPECT_EQ(lines[3], "EEE,2,EPSILON,20240116,42,0");
  for (std::size_t k = 1; k < lines.size(); ++k) {
    // The same cells but the file's: its number instead of its name.
    std::string expected = ownLines[k];
    const std::size_t first = expected.find(',') + 1;
    const std::size_t end = expected.find(',', first);
    expected.replace(first, end - first, expected.substr(first + 1, end - first - 1));
    EXPECT_EQ(lines[k], expected);
  }
  // One column under two names is refused.
  c = Run({"export", "--stdout", "--columns", "oi,openint", data_.prices()});
  EXPECT_EQ(c.status, 2);
  EXPECT_NE(c.err.find("oi and openint are one column"), std::string::npos) << c.err;
}

}  // namespace
