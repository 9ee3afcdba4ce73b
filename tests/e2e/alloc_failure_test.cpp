// One failed allocation, at every allocation a small run makes, with one thread and with eight: the
// run never aborts, always writes its End line, and every listed file gets exactly one line: either
// it is logged exported and its output is complete, or it is logged as failed.
#include <gtest/gtest.h>

#include <cstddef>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "tests/support/FaultStore.h"
#include "tests/support/TestSupport.h"

namespace {

#ifdef FAILALLOC_EXE

namespace fs = std::filesystem;

const std::string kDone = "File Export correctly completed - ";

bool StartsWith(const std::string& text, const std::string& start) {
  return text.compare(0, start.size(), start) == 0;
}

class AllocationFailure : public ::testing::Test {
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
  }
  void TearDown() override {
    support::SetEnvironment("PRICEEXPORT_FAIL_ALLOCATION", "");
    support::SetEnvironment("PRICEEXPORT_COUNT_FILE", "");
    support::SetEnvironment("PRICEEXPORT_THREADS", "");
  }

  // One run, from a fresh log and destination, failing allocation n (0: none). The exit status.
  int Run(long n) {
    std::error_code ec;
    fs::remove_all(dest_, ec);
    fs::remove(program_.Sub("logexp.log"), ec);
    support::SetEnvironment("PRICEEXPORT_FAIL_ALLOCATION", std::to_string(n));
    return support::RunProcess(exe_, {"s", "2"}, 60);
  }

  std::map<std::string, std::string> Outputs() const {
    std::map<std::string, std::string> outputs;
    if (!fs::exists(dest_)) return outputs;
    for (const auto& entry : fs::directory_iterator(dest_)) {
      outputs[entry.path().filename().string()] = support::ReadText(entry.path().string());
    }
    return outputs;
  }

  // Sweeps every allocation of the run with `threads`.
  void Sweep(const char* threads) {
    support::SetEnvironment("PRICEEXPORT_THREADS", threads);
    const std::string countFile = program_.Sub("allocations");
    support::SetEnvironment("PRICEEXPORT_COUNT_FILE", countFile);
    ASSERT_EQ(Run(0), 1) << "F9.DAT is missing";
    support::SetEnvironment("PRICEEXPORT_COUNT_FILE", "");
    const long count = std::stol(support::ReadText(countFile));
    const std::vector<std::string> whole = program_.RunLines();
    const std::map<std::string, std::string> complete = Outputs();
    ASSERT_EQ(whole.size(), files_.size());
    ASSERT_GT(count, 10);
    long notStarted = 0;
    // Eight threads allocate a little differently from run to run: a few more points are tried.
    for (long n = 1; n <= count + 20; ++n) {
      SCOPED_TRACE(std::string("threads ") + threads + ", allocation " + std::to_string(n) +
                   " of " + std::to_string(count));
      const int status = Run(n);
      ASSERT_GE(status, 0) << "the run aborted or hung";
      ASSERT_LE(status, 2);
      const std::vector<std::string> log = program_.LogLines();
      if (log.empty()) {
        // Before the run holds its program folder's flag it writes no log: it ends at once.
        EXPECT_EQ(status, 2);
        ++notStarted;
        continue;
      }
      EXPECT_TRUE(StartsWith(log.back(), "End - ")) << "no End line: " << log.back();
      const std::vector<std::string> lines = program_.RunLines();
      if (status == 2) {
        // The run stopped before its list (its settings, say): no file has a line.
        for (const std::string& line : lines)
          EXPECT_FALSE(StartsWith(line, kDone)) << line;
        continue;
      }
      ASSERT_EQ(lines.size(), files_.size()) << "one line per file, none twice";
      bool bAnyFailed = false;
      const std::map<std::string, std::string> outputs = Outputs();
      for (std::size_t k = 0; k < lines.size(); ++k) {
        if (StartsWith(lines[k], kDone)) {
          EXPECT_EQ(lines[k], whole[k]);
          const std::string security =
              whole[k].substr(kDone.size(), whole[k].find(" / ") - kDone.size());
          const std::string name = "exp_" + security + ".txt";
          ASSERT_TRUE(outputs.count(name) == 1) << name;
          EXPECT_TRUE(outputs.at(name) == complete.at(name))
              << name << " logged exported but not complete";
        } else {
          bAnyFailed = true;
          EXPECT_NE(lines[k].find(" - Error 10"), std::string::npos)
              << "not a failure: " << lines[k];
        }
      }
      EXPECT_EQ(status, bAnyFailed ? 1 : 0);
    }
    // Only the first steps of the run, before its flag is held, may end it without a log.
    EXPECT_LT(notStarted, 20);
  }

  support::ProgramFolder program_;
  support::FaultStore data_;
  std::string exe_;
  std::string dest_;
  std::vector<std::string> files_;
};

TEST_F(AllocationFailure, EveryAllocationOfASmallRunWithOneThread) {
  Sweep("1");
}

TEST_F(AllocationFailure, EveryAllocationOfASmallRunWithEightThreads) {
  Sweep("8");
}

#else

TEST(AllocationFailure, NeedsTheFailingAllocator) {
  GTEST_SKIP() << "the failing allocator is built natively without a sanitizer only";
}

#endif

}  // namespace
