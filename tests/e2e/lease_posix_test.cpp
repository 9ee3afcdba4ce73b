// Where the lease of a data folder begins and what ends a reading without waiting (issue 34): a
// session whose destination is unusable reads nothing, so it takes no flag and makes nothing in a
// data folder; a data file that is a link to itself or a dangling link fails at once, with a flag
// and without one, where it waited the whole 30 seconds. POSIX only: the links.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/Capture.h"
#include "tests/support/FaultStore.h"
#include "tests/support/TestSupport.h"

namespace {

namespace fs = std::filesystem;

double SecondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

std::vector<std::string> EntriesOf(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

class Lease : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(data_.Write(work_.path())); }

  support::TempFolder work_;
  support::ProgramFolder program_;
  support::FaultStore data_;
};

TEST_F(Lease, ASessionWhoseDestinationIsUnusableMakesNothingInTheDataFolders) {
  // A destination through a loop of links: no level of it can be made.
  const std::string loop = work_.Sub("loop");
  fs::create_symlink(loop, loop);
  struct Case {
    const char* name;
    std::string dest;
  };
  for (const Case& c : {Case{"an empty destination line", ""},
                        Case{"a destination through a link loop", loop + "/out"}}) {
    SCOPED_TRACE(c.name);
    const std::vector<std::string> pricesBefore = EntriesOf(data_.prices());
    const std::vector<std::string> storeBefore = EntriesOf(data_.store());
    std::vector<std::string> lines = support::StandardSettings("exp", c.dest);
    for (const char* file : {"F1.DAT", "F2.DAT", "I1.IDF"})
      lines.push_back(data_.File(file));
    ASSERT_TRUE(program_.WriteSession("sess", lines));
    EXPECT_EQ(program_.Run({"sess"}), 1);
    const std::vector<std::string> log = program_.LogLines();
    ASSERT_FALSE(log.empty());
    for (const std::string& line : log) {
      EXPECT_EQ(line.find("File Export correctly completed"), std::string::npos) << line;
    }
    EXPECT_EQ(EntriesOf(data_.prices()), pricesBefore) << "no ~flgdt.tmp made";
    EXPECT_EQ(EntriesOf(data_.store()), storeBefore) << "no ~flgdt.tmp made";
  }
}

TEST_F(Lease, ADataFileThatIsALinkLoopOrADanglingLinkFailsAtOnce) {
  // The folder's files were written just now: the reading without a flag waits for them to be
  // quiet before anything below is timed.
  std::string err;
  std::string out;
  support::RunProcessCapture(program_.exe(), {"export", "--stdout", data_.prices()}, out, err);
  const std::string file = data_.Price("F2.DAT");
  struct Case {
    const char* name;
    std::string target;
    bool bFlag;
  };
  for (const Case& c : {Case{"a link to itself, no flag", file, false},
                        Case{"a dangling link, no flag", data_.Price("nowhere"), false},
                        Case{"a link to itself, a flag", file, true},
                        Case{"a dangling link, a flag", data_.Price("nowhere"), true}}) {
    SCOPED_TRACE(c.name);
    fs::remove(file);
    fs::create_symlink(c.target, file);
    const std::string flag = data_.Price("~flgdt.tmp");
    if (c.bFlag) {
      ASSERT_TRUE(support::WriteText(flag, ""));
    }
    const auto start = std::chrono::steady_clock::now();
    const int status = support::RunProcessCapture(program_.exe(),
                                                  {"export", "--stdout", data_.prices()}, out, err);
    const double seconds = SecondsSince(start);
    EXPECT_EQ(status, 1) << err;
    EXPECT_NE(err.find("(1009: 1)"), std::string::npos) << err;
    // Not the 30 seconds of the wait for a file that may change.
    EXPECT_LT(seconds, 10.0);
    fs::remove(flag);
  }
}

}  // namespace
