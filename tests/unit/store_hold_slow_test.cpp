// The time limit of a hold, in real time: a lease kept past its 100 ms is cut when the next file of
// its folder begins it, the flag is let go between the two holds, and the next hold reads the
// directory again. The only test of the hold that waits on the clock; its waits are many times the
// limit, so a loaded machine only makes it slower.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "common/Moddef.h"
#include "platform/platform.h"
#include "store/Modma.h"
#include "tests/fixture/StoreWriter.h"
#include "tests/support/TestSupport.h"

namespace {

fixture::Bytes PriceFile() {
  return fixture::PriceFile(7, {{1240102.0f, 1, 2, 3, 4, 5, 6}});
}

std::string NameOf(Modma::FolderLease& lease, const std::string& sDataFile) {
  Modma::ReadContext& context = lease.context();
  lease.BeginForDataFile(sDataFile);
  Moddef::BarArray bars;
  std::int32_t lPeriodCode = 0;
  std::string sSymbol;
  std::string sName;
  std::string sError;
  Modma::LoadBarsForFile(context, sDataFile, bars, lPeriodCode, sSymbol, sName, sError);
  return sName;
}

TEST(HoldSlow, AHoldPastItsLimitIsCutAndTheNextHoldReadsTheDirectoryAgain) {
  support::TempFolder root;
  const std::string folder = root.Sub("data");
  ASSERT_TRUE(support::MakeFolders(folder));
  const auto master = [&](const char* second) {
    return fixture::WriteBytesToFile(support::Join(folder, "MASTER"),
                                     fixture::MasterFile({fixture::MasterEntry(1, "ONE", "A"),
                                                          fixture::MasterEntry(2, second, "B")}));
  };
  ASSERT_TRUE(master("TWO"));
  for (const char* name : {"F1.DAT", "F2.DAT"}) {
    ASSERT_TRUE(fixture::WriteBytesToFile(support::Join(folder, name), PriceFile()));
  }
  const std::string flag = support::Join(folder, Moddef::kBusyFlagFileName);

  Modma::ReadContext context;
  Modma::FolderLease lease(context);  // the limit as a run has it
  EXPECT_EQ(NameOf(lease, support::Join(folder, "F1.DAT")), "ONE");
  EXPECT_FALSE(support::CanTakeAtOnce(flag));
  // Written by a writer that ignores the flag: only a new hold reads it.
  ASSERT_TRUE(master("TWO AGAIN"));
  platform::SleepMilliseconds(500);  // five times the limit
  EXPECT_TRUE(lease.IsDue());
  EXPECT_EQ(NameOf(lease, support::Join(folder, "F2.DAT")), "TWO AGAIN");
  EXPECT_FALSE(lease.IsDue());
  lease.End();
  EXPECT_TRUE(support::CanTakeAtOnce(flag));
}

}  // namespace
