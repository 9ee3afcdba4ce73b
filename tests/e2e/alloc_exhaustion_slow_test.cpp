// Memory that runs out for good: every allocation from the n-th on fails, at every n a small run
// makes, with one thread and with eight, for a host's session and for `export`. The run never
// aborts and never hangs; a run that could not go on says "out of memory" on standard error with
// status 2 and names no reason it never met; one that reached its list logs every listed file
// (1002 for a file that failed) and its End line, ends with status 1 when a file failed, and its
// summary line counts what the log's lines say.
#include <gtest/gtest.h>

#include <cstddef>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/Capture.h"
#include "tests/support/FaultStore.h"
#include "tests/support/TestSupport.h"

namespace {

#ifdef FAILALLOC_EXE

namespace fs = std::filesystem;

const std::string kDone = "File Export correctly completed - ";
const std::string kFailureMark = " - Error ";

bool StartsWith(const std::string& text, const std::string& start) {
  return text.compare(0, start.size(), start) == 0;
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);)
    lines.push_back(line);
  return lines;
}

// The summary a run's file lines call for: "N file(s) exported, none failed" or "N file(s)
// exported, M failed (1002: k, ...)", with the numbers the lines end with.
std::string CountsOf(const std::vector<std::string>& fileLines) {
  int exported = 0;
  int failed = 0;
  std::map<int, int> byNumber;
  for (const std::string& line : fileLines) {
    if (StartsWith(line, kDone)) {
      ++exported;
      continue;
    }
    ++failed;
    const std::size_t mark = line.rfind(kFailureMark);
    ++byNumber[mark == std::string::npos ? 0 : std::stoi(line.substr(mark + kFailureMark.size()))];
  }
  std::string text =
      std::to_string(exported) + (exported == 1 ? " file" : " files") + " exported, ";
  if (failed == 0) return text + "none failed";
  text += std::to_string(failed) + " failed (";
  bool first = true;
  for (const auto& [number, count] : byNumber) {
    if (!first) text += ", ";
    first = false;
    text += std::to_string(number) + ": " + std::to_string(count);
  }
  return text + ")";
}

// Words a run must never give for memory that ran out: the causes it guessed before.
void ExpectNoGuessedReason(const std::string& err) {
  for (const char* guessed :
       {"Opening configuration file error", "Invalid session number", "No file to export",
        "held by another program", "not found", "no data folder", "terminate called"}) {
    EXPECT_EQ(err.find(guessed), std::string::npos) << "a reason it never met: " << err;
  }
}

class AllocationExhaustion : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(program_.path().empty());
    exe_ = program_.Sub("failalloc");
    ASSERT_TRUE(support::CopyFile(FAILALLOC_EXE, exe_));
    fs::permissions(exe_, fs::perms::owner_all, fs::perm_options::add);
    ASSERT_TRUE(data_.Write(program_.Sub("data")));
    dest_ = program_.Sub("out");
    files_ = {data_.Price("F1.DAT"), data_.Store("I1.IDF"), data_.Price("F2.DAT"),
              data_.Price("F9.DAT")};
    std::vector<std::string> lines = support::StandardSettings("exp", dest_);
    lines.insert(lines.end(), files_.begin(), files_.end());
    ASSERT_TRUE(program_.WriteSession("s", lines));
    support::SetEnvironment("PRICEEXPORT_FAIL_PERSISTENT", "1");
  }
  void TearDown() override {
    support::SetEnvironment("PRICEEXPORT_FAIL_ALLOCATION", "");
    support::SetEnvironment("PRICEEXPORT_FAIL_PERSISTENT", "");
    support::SetEnvironment("PRICEEXPORT_COUNT_FILE", "");
    support::SetEnvironment("PRICEEXPORT_THREADS", "");
  }

  // One run from a fresh log and destination, every allocation from the n-th on failing (0:
  // none). The exit status; err receives standard error.
  int Run(long n, const std::vector<std::string>& args, std::string& err) {
    std::error_code ec;
    fs::remove_all(dest_, ec);
    fs::remove(program_.Sub("logexp.log"), ec);
    support::SetEnvironment("PRICEEXPORT_FAIL_ALLOCATION", std::to_string(n));
    std::string out;
    return support::RunProcessCapture(exe_, args, out, err, 60);
  }

  // The allocations of a whole run with these words, which ends with `status`.
  long CountAllocations(const std::vector<std::string>& args, int status) {
    const std::string countFile = program_.Sub("allocations");
    support::SetEnvironment("PRICEEXPORT_COUNT_FILE", countFile);
    std::string err;
    EXPECT_EQ(Run(0, args, err), status) << err;
    support::SetEnvironment("PRICEEXPORT_COUNT_FILE", "");
    return std::stol(support::ReadText(countFile));
  }

  void SweepSession(const char* threads) {
    support::SetEnvironment("PRICEEXPORT_THREADS", threads);
    const std::vector<std::string> args = {"s", "2"};
    const long count = CountAllocations(args, 1);  // F9.DAT is missing
    ASSERT_GT(count, 10);
    for (long n = 1; n <= count + 20; ++n) {
      SCOPED_TRACE(std::string("session, threads ") + threads + ", allocations from " +
                   std::to_string(n) + " of " + std::to_string(count));
      std::string err;
      const int status = Run(n, args, err);
      ASSERT_GE(status, 0) << "the run aborted or hung";
      ASSERT_LE(status, 2) << err;
      ExpectNoGuessedReason(err);
      const std::vector<std::string> said = Lines(err);
      ASSERT_FALSE(said.empty()) << "no summary line";
      const std::string& summary = said.back();
      const std::vector<std::string> log = program_.LogLines();
      if (status == 2) {
        EXPECT_NE(summary.find("the run failed (out of memory)"), std::string::npos) << summary;
        for (const std::string& line : program_.RunLines())
          EXPECT_FALSE(StartsWith(line, kDone)) << line;
        // Once its log exists, a run that stops ends it with its End line.
        if (!log.empty() && log.size() > 2) {
          EXPECT_TRUE(StartsWith(log.back(), "End - ")) << log.back();
        }
        continue;
      }
      ASSERT_FALSE(log.empty());
      EXPECT_TRUE(StartsWith(log.back(), "End - ")) << "no End line: " << log.back();
      const std::vector<std::string> lines = program_.RunLines();
      ASSERT_EQ(lines.size(), files_.size()) << "one line per file, none twice";
      bool anyFailed = false;
      for (const std::string& line : lines) {
        if (StartsWith(line, kDone)) continue;
        anyFailed = true;
        EXPECT_NE(line.find(kFailureMark + "10"), std::string::npos) << "not a failure: " << line;
      }
      EXPECT_EQ(status, anyFailed ? 1 : 0);
      EXPECT_EQ(summary.substr(0, summary.find(';')), "priceexport: " + CountsOf(lines));
    }
  }

  void SweepExport(const char* threads) {
    support::SetEnvironment("PRICEEXPORT_THREADS", threads);
    // A PATH that is missing refuses the command: the files that exist.
    const std::vector<std::string> args = {"export", "-o", dest_, files_[0], files_[1], files_[2]};
    const long count = CountAllocations(args, 0);
    ASSERT_GT(count, 10);
    for (long n = 1; n <= count + 20; ++n) {
      SCOPED_TRACE(std::string("export, threads ") + threads + ", allocations from " +
                   std::to_string(n) + " of " + std::to_string(count));
      std::string err;
      const int status = Run(n, args, err);
      ASSERT_GE(status, 0) << "the run aborted or hung";
      ASSERT_LE(status, 2) << err;
      ExpectNoGuessedReason(err);
      std::vector<std::string> said = Lines(err);
      ASSERT_FALSE(said.empty()) << "nothing said";
      if (status == 2) {
        // Before the words reach the export command, the program itself refuses.
        EXPECT_TRUE(said.back() == "priceexport: export: out of memory" ||
                    said.back() == "priceexport: out of memory")
            << said.back();
        continue;
      }
      // Standard error: each file's log line, then the summary.
      const std::string summary = said.back();
      said.pop_back();
      ASSERT_EQ(said.size(), 3u) << err;
      bool anyFailed = false;
      for (const std::string& line : said) {
        if (!StartsWith(line, kDone)) anyFailed = true;
      }
      EXPECT_EQ(status, anyFailed ? 1 : 0);
      EXPECT_EQ(summary, "priceexport: " + CountsOf(said));
    }
  }

  support::ProgramFolder program_;
  support::FaultStore data_;
  std::string exe_;
  std::string dest_;
  std::vector<std::string> files_;
};

TEST_F(AllocationExhaustion, EveryPointOfASessionWithOneThread) {
  SweepSession("1");
}

TEST_F(AllocationExhaustion, EveryPointOfASessionWithEightThreads) {
  SweepSession("8");
}

TEST_F(AllocationExhaustion, EveryPointOfAnExportWithOneThread) {
  SweepExport("1");
}

TEST_F(AllocationExhaustion, EveryPointOfAnExportWithEightThreads) {
  SweepExport("8");
}

#else

TEST(AllocationExhaustion, NeedsTheFailingAllocator) {
  GTEST_SKIP() << "the failing allocator is built natively without a sanitizer only";
}

#endif

}  // namespace
