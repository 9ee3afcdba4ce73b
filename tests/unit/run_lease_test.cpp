// The run's lease as the door of the run's log: while it holds a data folder's busy flag nothing
// reaches the log; once it lets the flag go (at its end, or when what it gathered would pass its
// bound) every line is there once, in the order said, and the lines after it are written at once.
#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <vector>

#include "common/Moddef.h"
#include "run/Modmain.h"
#include "run/RunContext.h"
#include "run/RunLease.h"
#include "store/Modma.h"
#include "tests/fixture/StoreWriter.h"
#include "tests/support/TestSupport.h"

namespace {

// Line n of the test: its number, then blanks to 1,000 bytes.
std::string LineOf(int n) {
  std::string line = "line " + std::to_string(n);
  line.resize(1000, ' ');
  return line;
}

TEST(RunLease, LogLinesWaitForTheFlagAndEachIsWrittenOnceInItsPlace) {
  support::TempFolder root;
  const std::string data = root.Sub("data");
  ASSERT_TRUE(support::MakeFolders(data));
  ASSERT_TRUE(fixture::WriteBytesToFile(
      support::Join(data, "MASTER"), fixture::MasterFile({fixture::MasterEntry(1, "ONE", "A")})));
  ASSERT_TRUE(fixture::WriteBytesToFile(support::Join(data, "F1.DAT"),
                                        fixture::PriceFile(7, {{1240102.0f, 1, 2, 3, 4, 5, 6}})));
  ASSERT_TRUE(support::WriteText(support::Join(data, Moddef::kBusyFlagFileName), ""));
  const std::string log = root.Sub("run.log");

  // Lines past the bound of what the lease gathers: the lease ends on the way.
  const int lines = static_cast<int>(Modmain::RunLease::kMostGathered / 1000) + 200;
  {
    Modmain::RunContext run;
    run.sLogFile = log;
    // No end by its time here: the limit is the hold's, set through a lease of the run's reader.
    Modma::FolderLease(run.reader).SetLimit(3600.0);
    Modmain::RunLease lease(run);
    lease.Begin(support::Join(data, "F1.DAT"));
    ASSERT_TRUE(lease.HoldsFlag());
    bool bEnded = false;
    for (int n = 1; n <= lines; ++n) {
      Modmain::WriteLog(run, LineOf(n));
      if (lease.HoldsFlag()) {
        // Nothing is written while the flag is held.
        if (n % 1000 == 1) {
          EXPECT_FALSE(support::FileExists(log)) << n;
        }
      } else if (!bEnded) {
        bEnded = true;
        // Every line said so far is there, the one that passed the bound last.
        EXPECT_EQ(support::ReadText(log).size(), static_cast<std::size_t>(n) * 1002) << n;
      }
    }
    EXPECT_TRUE(bEnded);
  }
  const std::string text = support::ReadText(log);
  ASSERT_EQ(text.size(), static_cast<std::size_t>(lines) * 1002);
  for (int n = 1; n <= lines; ++n) {
    ASSERT_EQ(text.substr(static_cast<std::size_t>(n - 1) * 1002, 1002), LineOf(n) + "\r\n") << n;
  }
}

}  // namespace
