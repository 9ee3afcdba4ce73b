// A destination folder spelled with other letter case than the folder that exists ("OUT" where only
// "out" is): the run exports into that folder, as Windows finds it, byte for byte what the folder
// spelled as it is gets, without waiting for opens that cannot succeed; the log keeps the paths as
// the settings spell them, and --check tells the same lines and exit status before the run.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "tests/support/Capture.h"
#include "tests/support/FaultStore.h"
#include "tests/support/TestSupport.h"

namespace {

namespace fs = std::filesystem;

// The names below a folder, folders marked, with the bytes of each file.
std::map<std::string, std::string> Tree(const std::string& root) {
  std::map<std::string, std::string> entries;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(root, ec); !ec && it != fs::end(it);
       it.increment(ec)) {
    const std::string relative = fs::relative(it->path(), root, ec).string();
    entries[relative] = it->is_directory() ? "<folder>" : support::ReadText(it->path().string());
  }
  return entries;
}

// The names of a folder's own entries, sorted.
std::vector<std::string> TopNames(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder))
    names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

double SecondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

class DestinationCase : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(data_.Write(work_.path())); }

  std::vector<std::string> Session(const std::string& dest, const std::string& exportName = "exp") {
    std::vector<std::string> lines = support::StandardSettings(exportName, dest);
    for (const std::string& file :
         {data_.Price("F1.DAT"), data_.Price("F2.DAT"), data_.Price("F256.MWD"),
          data_.Store("I1.IDF"), data_.Store("I2.IDF")}) {
      lines.push_back(file);
    }
    return lines;
  }

  // The report of --check for session "sess" of `program`; *status its exit status.
  static std::string Check(const support::ProgramFolder& program, int* status) {
    std::string out;
    std::string err;
    *status = support::RunProcessCapture(program.exe(), {"--check", "sess"}, out, err, 120);
    EXPECT_EQ(err, "");
    return out;
  }

  support::TempFolder work_;
  support::FaultStore data_;
};

TEST_F(DestinationCase, ExportsIntoTheFolderThatExistsUnderOtherLetterCase) {
  // What the destination spelled as it is gets.
  const std::string right = work_.Sub("right");
  {
    support::ProgramFolder program;
    ASSERT_TRUE(program.WriteSession("sess", Session(right)));
    ASSERT_EQ(program.Run({"sess"}), 0);
  }
  const std::map<std::string, std::string> expected = Tree(right);
  ASSERT_EQ(expected.size(), 5u);

  struct Case {
    const char* name;
    std::string dest;        // as the settings spell it
    std::string stale = "";  // an earlier output left in the folder, replaced by the run
  };
  const std::vector<Case> cases = {
      {"other case", work_.Sub("OUT")},
      {"trailing separator", work_.Sub("Out") + support::Sep()},
      {"earlier output replaced", work_.Sub("oUT"), "exp_ALPHA.txt"},
      {"earlier output in other case replaced", work_.Sub("OUT"), "EXP_alpha.TXT"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string out = work_.Sub("out");
    fs::remove_all(out);
    ASSERT_TRUE(support::MakeFolders(out));
    if (!c.stale.empty()) {
      ASSERT_TRUE(support::WriteText(support::Join(out, c.stale), "stale\r\n"));
    }
    support::ProgramFolder program;
    ASSERT_TRUE(program.WriteSession("sess", Session(c.dest)));

    int checkStatus = -1;
    const std::string report = Check(program, &checkStatus);
    const auto start = std::chrono::steady_clock::now();
    const int status = program.Run({"sess"});
    // Not one open's 10-second limit.
    EXPECT_LT(SecondsSince(start), 10.0);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(Tree(out), expected);
    // No folder of the settings' spelling is made beside it.
    EXPECT_EQ(TopNames(work_.path()),
              (std::vector<std::string>{"out", "prices", "right", "store"}));
    EXPECT_EQ(checkStatus, status) << report;
    EXPECT_EQ(support::PredictedLogLines(report), program.RunLines()) << report;
    if (!c.stale.empty()) {
      EXPECT_NE(report.find(" (replacing the file there)\n"), std::string::npos) << report;
    }
    if (platform::PathSeparator() == '/') {
      EXPECT_NE(report.find("Destination: \"" + c.dest + "\" (exists as \"" + out),
                std::string::npos)
          << report;
    }
  }
}

// A file that fails at its open is logged with the output path the settings spell, at once where
// no wait can help, and the check predicts that line and tells why.
TEST_F(DestinationCase, LogsAFailedOutputUnderTheSettingsSpelling) {
  struct Case {
    const char* name;
    bool bFolder;  // "out" is a folder, else a file
    std::string exportName;
    std::string cause;  // in the check's line of each file's output
    // Not on Windows, whose build waits out the open's 10 seconds for an overlong name.
    bool bPosixOnly = false;
  };
  const std::vector<Case> cases = {
      {"output name too long", true, std::string(300, 'x'),
       "cannot be made: the output name is longer than the file system takes", true},
      {"destination is a file", false, "exp", "cannot be made: the destination is a file"},
  };
  const bool bWindows = platform::PathSeparator() == '\\';
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (bWindows && c.bPosixOnly) continue;
    const std::string out = work_.Sub("out");
    fs::remove_all(out);
    if (c.bFolder) {
      ASSERT_TRUE(support::MakeFolders(out));
    } else {
      ASSERT_TRUE(support::WriteText(out, "not a folder"));
    }
    const std::string dest = work_.Sub("OUT");
    support::ProgramFolder program;
    ASSERT_TRUE(program.WriteSession("sess", Session(dest, c.exportName)));

    int checkStatus = -1;
    const std::string report = Check(program, &checkStatus);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(program.Run({"sess"}), 1);
    EXPECT_LT(SecondsSince(start), 10.0);
    std::vector<std::string> expected;
    for (const char* name : {"ALPHA", "BETA", "GAMMA", "DELTA", "EPSILON"}) {
      expected.push_back("Opening destination text file error [" +
                         support::Join(dest, c.exportName + "_" + name + ".txt") +
                         "] - Error 1006");
    }
    EXPECT_EQ(program.RunLines(), expected);
    EXPECT_EQ(checkStatus, 1) << report;
    EXPECT_EQ(support::PredictedLogLines(report), expected) << report;
    EXPECT_NE(report.find(c.cause), std::string::npos) << report;
    if (c.bFolder) {
      EXPECT_TRUE(TopNames(out).empty());
    } else {
      EXPECT_EQ(support::ReadText(out), "not a folder");
    }
  }
}

}  // namespace
