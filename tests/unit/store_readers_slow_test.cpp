// The directory reader and the price file reader give up on a file that another program holds for
// longer than their 30-second wait. Each case waits out the whole limit.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "run/Modmain.h"
#include "store/Modma.h"
#include "tests/fixture/StoreWriter.h"
#include "tests/support/TestSupport.h"
#include "util/ClsUtily.h"

namespace {

using fixture::Bytes;
using Moddef::SecurityEntry;

// Fifteen seconds more than the readers' 30-second wait, so the hold is still in place when they
// give up; a hold shorter than the wait could let the read succeed.
constexpr int kHoldPastTheLimitMs = 45000;

// Built anew for each held file, so one pass leaves nothing behind for the next. The writes use
// EXPECT_TRUE because the ASSERT macros return from the function, which a constructor does not
// allow; a failed write is reported but construction goes on.
struct DataFolder {
  support::TempFolder temp;
  DataFolder() {
    fixture::MasterRecord m;
    m.fileNumber = 1;
    m.fieldCount = 5;
    m.recordLength = 20;
    m.name = "ACME CORP";
    m.symbol = "ACM";
    fixture::XMasterRecord x;
    x.fileNumber = 256;
    x.name = "EXTENDED";
    EXPECT_TRUE(fixture::WriteBytesToFile(Path("Master"), fixture::MasterFile({m})));
    EXPECT_TRUE(fixture::WriteBytesToFile(Path("XMaster"), fixture::XMasterFile({x})));
    // The single bar has five values to match the fieldCount of 5, and the record length of 20 is
    // those five at 4 bytes each.
    EXPECT_TRUE(fixture::WriteBytesToFile(Path("F1.DAT"),
                                          fixture::PriceFile(5, {{1050315, 2, 1, 1.5f, 100}})));
  }
  std::string Path(const std::string& name) const { return temp.Sub(name); }
  // Repeats the Master record by hand, so the price file case does not depend on the directory
  // reader. The name and symbol reappear in the expected error text.
  SecurityEntry Entry() const {
    SecurityEntry e;
    e.folder = temp.path();
    e.fileNumber = 1;
    e.fieldCount = 5;
    e.period = "D";
    e.securityName = "ACME CORP";
    e.symbol = "ACM";
    return e;
  }
};

TEST(ReadSecurityDirectorySlow, GivesUpOnAHeldFileAndKeepsNoEntries) {
  for (const char* held : {Moddef::kBusyFlagFileName, "XMaster"}) {
    SCOPED_TRACE(held);
    DataFolder f;
    const bool isFlag = std::string(held) == Moddef::kBusyFlagFileName;
    support::FileHolder holder;
    ASSERT_TRUE(holder.Start(f.Path(held), isFlag, kHoldPastTheLimitMs));
    // Two entries and a true flag go in, so the checks below prove that the call itself emptied
    // the list and cleared the flag.
    std::vector<SecurityEntry> entries(2);
    bool missing = true;
    EXPECT_FALSE(Modma::ReadSecurityDirectory(f.temp.path(), entries, missing, true));
    EXPECT_FALSE(missing);
    EXPECT_TRUE(entries.empty());  // Master was read, but its entries are dropped too
    // Must come before the probes, which would otherwise run into the test's own hold; after it,
    // they show that the reader kept neither file.
    holder.Release();
    EXPECT_TRUE(support::CanTakeAtOnce(f.Path(Moddef::kBusyFlagFileName), false));
    EXPECT_TRUE(support::CanTakeAtOnce(f.Path("Master"), true));
  }
}

TEST(ReadPriceFileSlow, GivesUpOnAHeldFileWithMessage1009) {
  for (const char* held : {Moddef::kBusyFlagFileName, "F1.DAT"}) {
    SCOPED_TRACE(held);
    DataFolder f;
    const bool isFlag = std::string(held) == Moddef::kBusyFlagFileName;
    support::FileHolder holder;
    ASSERT_TRUE(holder.Start(f.Path(held), isFlag, kHoldPastTheLimitMs));
    Moddef::BarArray bars;
    std::string error;
    EXPECT_FALSE(Modma::ReadPriceFile(support::NewReaders(), f.Entry(), bars, error));
    // The price file's path, also when it was the busy flag that stayed held.
    EXPECT_EQ(error, Modmain::GetMessageText(1009, 2) + " [" + f.Path("F1.DAT") +
                         "] - ACME CORP / ACM - Error 1009");
    // In the second pass F1.DAT is both the held file and the one probed below, so the hold has to
    // end first.
    holder.Release();
    EXPECT_TRUE(support::CanTakeAtOnce(f.Path(Moddef::kBusyFlagFileName), false));
    EXPECT_TRUE(support::CanTakeAtOnce(f.Path("F1.DAT"), true));
  }
}

}  // namespace
