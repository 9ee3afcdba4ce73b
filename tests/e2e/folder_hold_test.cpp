// A run's hold of a data folder's busy flag, seen from another process: a cooperating writer that
// takes the flag between two listed files of one run changes what the later files read (a security
// added, another's record rewritten, a directory file spelled anew); the same session over the
// same folder spelled as the design spells it, as Windows writes it and in lower case gives the
// same outputs and log, with one thread or several; --list and --check make no flag.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "common/Moddef.h"
#include "platform/platform.h"
#include "tests/fixture/StoreWriter.h"
#include "tests/support/Capture.h"
#include "tests/support/TestSupport.h"

namespace {

namespace fs = std::filesystem;

const std::string kDone = "File Export correctly completed - ";

fixture::Bytes Prices(int bars, float base) {
  std::vector<std::vector<float>> rows;
  for (int i = 0; i < bars; ++i) {
    const float p = base + static_cast<float>(i);
    rows.push_back({1240102.0f + static_cast<float>(i), p, p + 1, p - 1, p, 100, 7});
  }
  return fixture::PriceFile(7, rows);
}

fixture::XMasterRecord XEntry(std::int16_t number, const std::string& name) {
  fixture::XMasterRecord r;
  r.fileNumber = number;
  r.name = name;
  r.symbol = "X" + std::to_string(number);
  r.firstDate = 20240102;
  r.lastDate = 20240110;
  return r;
}

// Takes the folder's busy flag the way a cooperating program does: opened with exclusive sharing,
// retried every 5 ms. Null when it was not taken within 10 seconds.
platform::FileHandle TakeFlag(const std::string& folder) {
  const std::string flag = support::Join(folder, Moddef::kBusyFlagFileName);
  const double start = platform::MonotonicSeconds();
  platform::FileHandle held = platform::kNoFile;
  while (!platform::OpenExclusive(flag, platform::OpenKind::kReadWriteCreate, &held)) {
    if (platform::MonotonicSeconds() - start > 10.0) return platform::kNoFile;
    platform::SleepMilliseconds(5);
  }
  return held;
}

// Waits until the run has begun to export: the output file `sOutput` of its first listed file
// exists. Not the log: a reader of the log would keep the run from appending a line now and then
// (on Windows its open shares nothing), and the lines checked afterwards would be missing. False
// after 60 seconds.
bool WaitForFirstExport(const std::string& sOutput) {
  const double start = platform::MonotonicSeconds();
  while (platform::MonotonicSeconds() - start < 60.0) {
    std::error_code ec;
    if (fs::exists(sOutput, ec)) return true;
    platform::SleepMilliseconds(5);
  }
  return false;
}

class FolderHold : public ::testing::Test {
 protected:
  void SetUp() override {
    data_ = work_.Sub("data");
    ASSERT_TRUE(support::MakeFolders(data_));
    ASSERT_TRUE(Write("MASTER", fixture::MasterFile({fixture::MasterEntry(1, "ONE", "A"),
                                                     fixture::MasterEntry(2, "TWO", "B")})));
    ASSERT_TRUE(Write("XMASTER", fixture::XMasterFile({XEntry(256, "BIG")})));
    ASSERT_TRUE(Write("F1.DAT", Prices(3, 10)));
    ASSERT_TRUE(Write("F2.DAT", Prices(3, 20)));
    ASSERT_TRUE(Write("F256.MWD", Prices(3, 30)));
  }

  bool Write(const std::string& name, const fixture::Bytes& bytes) {
    return fixture::WriteBytesToFile(support::Join(data_, name), bytes);
  }

  bool WriteSession(const std::vector<std::string>& files) {
    std::vector<std::string> lines = support::StandardSettings("exp", work_.Sub("out"));
    lines.insert(lines.end(), files.begin(), files.end());
    return program_.WriteSession("sess", lines);
  }

  support::TempFolder work_;
  support::ProgramFolder program_;
  std::string data_;
};

TEST_F(FolderHold, ACooperatingWriterBetweenTwoListedFilesIsSeenByTheLaterOnes) {
  // The writer's changes, each made under the flag while the run goes through a long list of F1.
  struct Change {
    const char* what;
    std::function<bool()> make;
    std::vector<std::string> lastLines;  // the log lines of F2.DAT and F300.MWD
  };
  const std::vector<Change> changes = {
      {"a security added and another's record rewritten",
       [this] {
         return Write("F300.MWD", Prices(2, 40)) &&
                Write("XMASTER",
                      fixture::XMasterFile({XEntry(256, "BIG"), XEntry(300, "ADDED")})) &&
                Write("MASTER", fixture::MasterFile({fixture::MasterEntry(1, "ONE", "A"),
                                                     fixture::MasterEntry(2, "TWO NEW", "B")}));
       },
       {kDone + "TWO NEW / B", kDone + "ADDED / X300"}},
      {"MASTER removed, Master written",
       [this] {
         return std::remove(support::Join(data_, "MASTER").c_str()) == 0 &&
                Write("Master",
                      fixture::MasterFile({fixture::MasterEntry(2, "TWO RESPELLED", "B")}));
       },
       {kDone + "TWO RESPELLED / B",
        "Reading data file error [" + support::Join(data_, "F300.MWD") + "] - Error 1005"}},
  };
  for (const Change& change : changes) {
    SCOPED_TRACE(change.what);
    SetUp();
    // Long enough for the writer to come in between: a run under Wine takes far longer per file.
    const std::size_t before = platform::PathSeparator() == '\\' ? 300 : 5000;
    std::vector<std::string> files(before, support::Join(data_, "F1.DAT"));
    files.push_back(support::Join(data_, "F2.DAT"));
    files.push_back(support::Join(data_, "F300.MWD"));
    ASSERT_TRUE(WriteSession(files));
    std::remove(program_.Sub("logexp.log").c_str());

    support::Child run;
    ASSERT_TRUE(run.Start(program_.exe(), {"sess"}));
    ASSERT_TRUE(WaitForFirstExport(support::Join(work_.Sub("out"), "exp_ONE.txt")));
    const platform::FileHandle flag = TakeFlag(data_);
    ASSERT_NE(flag, platform::kNoFile);
    EXPECT_TRUE(change.make());
    platform::CloseFile(flag);
    // The change came between two listed files, long before the run's end.
    EXPECT_TRUE(run.Running());
    run.Wait();

    const std::vector<std::string> lines = program_.RunLines();
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(std::vector<std::string>(lines.end() - 2, lines.end()), change.lastLines);
    // The list's first file, before and after the change alike.
    EXPECT_EQ(lines.front(), kDone + "ONE / A");
    fs::remove_all(data_);
    fs::remove_all(work_.Sub("out"));
  }
}

TEST_F(FolderHold, EverySpellingOfAFolderGivesTheSameOutputsAndLog) {
  struct Spelling {
    const char* what;
    std::vector<std::pair<std::string, std::string>> renames;
  };
  const std::vector<Spelling> spellings = {
      {"design", {{"MASTER", "Master"}, {"XMASTER", "XMaster"}}},
      {"Windows", {}},
      {"lower case",
       {{"MASTER", "master"},
        {"XMASTER", "xmaster"},
        {"F1.DAT", "F1.dat"},
        {"F2.DAT", "f2.dat"},
        {"F256.MWD", "F256.mwd"}}},
  };
  const std::vector<std::string> listed = {"F1.DAT", "F256.MWD", "F2.DAT",
                                           "F1.DAT", "F3.DAT",   "F256.MWD"};
  std::vector<support::SessionOutcome> outcomes;
  for (const Spelling& spelling : spellings) {
    for (const char* threads : {"1", "4"}) {
      SCOPED_TRACE(std::string(spelling.what) + ", threads " + threads);
      outcomes.push_back(support::RunSessionWithThreads(threads, [&](const std::string& root) {
        const std::string folder = support::Join(root, "data");
        fs::copy(data_, folder);
        for (const auto& rename : spelling.renames) {
          fs::rename(support::Join(folder, rename.first), support::Join(folder, rename.second));
        }
        std::vector<std::string> lines =
            support::StandardSettings("exp", support::Join(root, "out"));
        for (const std::string& name : listed)
          lines.push_back(support::Join(folder, name));
        return lines;
      }));
      EXPECT_EQ(outcomes.back().status, 1);  // F3.DAT is not there
      EXPECT_EQ(outcomes.back().lines.size(), listed.size());
      EXPECT_EQ(outcomes.back().outputs.size(), 3u);
      EXPECT_EQ(outcomes.back().lines, outcomes.front().lines);
      EXPECT_EQ(outcomes.back().outputs, outcomes.front().outputs);
    }
  }
  support::SetEnvironment("PRICEEXPORT_THREADS", "");
}

TEST_F(FolderHold, ListAndCheckMakeNoFlagInAFolderWithoutOne) {
  const std::string flag = support::Join(data_, Moddef::kBusyFlagFileName);
  ASSERT_TRUE(WriteSession({support::Join(data_, "F1.DAT"), support::Join(data_, "F256.MWD")}));
  std::string out;
  std::string err;
  EXPECT_EQ(support::RunProcessCapture(program_.exe(), {"--check", "sess"}, out, err), 0) << err;
  EXPECT_FALSE(support::FileExists(flag));
  EXPECT_EQ(support::RunProcessCapture(program_.exe(), {"--list", data_}, out, err), 0) << err;
  EXPECT_FALSE(support::FileExists(flag));
  // The run itself makes it, as always.
  EXPECT_EQ(program_.Run({"sess"}), 0);
  EXPECT_TRUE(support::FileExists(flag));
}

}  // namespace
