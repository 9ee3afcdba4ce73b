// The intraday store readers giving up on a file that another program holds for longer than the
// 30 seconds they wait. Each case waits the full limit.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "common/Moddef.h"
#include "store/Modma.h"
#include "tests/fixture/StoreWriter.h"
#include "tests/support/TestSupport.h"
#include "util/ClsUtily.h"

namespace {

using Moddef::BarArray;
using Moddef::PriceBar;
using Moddef::SecurityEntry;

constexpr const char* kBusyFlag = "~flgdt.tmp";
// Longer than the readers wait.
constexpr int kLongHoldMs = 45000;

// Each test begins with one security of file number 3, its one-bar I3.IDF and an empty busy flag,
// so a failed read is due to the holder the test starts.
class IntradaySlowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(fixture::WriteBytesToFile(
        Path("Midf3000"), fixture::MidfFile({{"Alpha Corp", "ALP", 3, "I", 1, 0, 0}})));
    ASSERT_TRUE(fixture::WriteBytesToFile(
        Path("I3.IDF"), fixture::IdfFile({PriceBar{20050315, 930000, 1.5, 2, 1, 1.5, 10, 0}})));
    ASSERT_TRUE(fixture::WriteBytesToFile(Path(kBusyFlag), {}));
  }
  std::string Path(const std::string& name) const { return support::Join(folder_.path(), name); }
  SecurityEntry Entry() const {
    SecurityEntry entry;
    entry.folder = folder_.path();
    entry.fileNumber = 3;
    entry.securityName = "Alpha Corp";
    entry.symbol = "ALP";
    return entry;
  }

  support::TempFolder folder_;
};

// The flag is free here, so the reader gets past it and waits on I3.IDF; the text it then gives
// carries neither path nor security.
TEST_F(IntradaySlowTest, BarFileHeldTooLongGivesTheBareUnavailableText) {
  support::FileHolder holder;
  ASSERT_TRUE(holder.Start(Path("I3.IDF"), false, kLongHoldMs));
  BarArray bars;
  std::string sErrorText;
  EXPECT_FALSE(Modma::ReadIntradayFile(support::NewReaders(), Entry(), bars, sErrorText));
  EXPECT_EQ("Data file not available", sErrorText);
  // Checked while the bar file is still held: the reader must have let go of the flag by itself
  // when it gave up.
  EXPECT_TRUE(support::CanTakeAtOnce(Path(kBusyFlag), false));
  holder.Release();
}

TEST_F(IntradaySlowTest, BusyFlagHeldTooLongGivesTheComposedUnavailableText) {
  support::FileHolder holder;
  ASSERT_TRUE(holder.Start(Path(kBusyFlag), true, kLongHoldMs));
  BarArray bars;
  std::string sErrorText;
  EXPECT_FALSE(Modma::ReadIntradayFile(support::NewReaders(), Entry(), bars, sErrorText));
  // The message names the bar file the reader was after, not the flag that held it up.
  EXPECT_EQ("Data file not available [" + Path("I3.IDF") + "] - Alpha Corp / ALP - Error 1009",
            sErrorText);
  holder.Release();
  EXPECT_TRUE(support::CanTakeAtOnce(Path("I3.IDF"), true));
}

TEST_F(IntradaySlowTest, DirectoryOrItsFlagHeldTooLongFailsWithoutEntries) {
  for (const std::string name : {kBusyFlag, "Midf3000"}) {
    SCOPED_TRACE(name);
    support::FileHolder holder;
    ASSERT_TRUE(holder.Start(Path(name), name == kBusyFlag, kLongHoldMs));
    // Both outputs start with the opposite of what is expected, so a reader that left them alone
    // would fail the checks below.
    std::vector<SecurityEntry> entries(2);
    bool bFolderMissing = true;
    EXPECT_FALSE(Modma::ReadIntradayDirectory(folder_.path(), entries, bFolderMissing, true));
    // A held file is present all the same, so the failure must not be passed off as a missing
    // folder.
    EXPECT_FALSE(bFolderMissing);
    EXPECT_TRUE(entries.empty());
    holder.Release();
    EXPECT_TRUE(support::CanTakeAtOnce(Path(kBusyFlag), false));
    EXPECT_TRUE(support::CanTakeAtOnce(Path("Midf3000"), true));
  }
}

}  // namespace
