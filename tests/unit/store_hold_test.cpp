// The hold of a data folder's busy flag across the readings of one context: taken by the first
// reading, kept for the next ones of the same folder, let go by the lease's end and by a reading of
// another folder (its time limit is shown with another process, in e2e); what a hold read of the
// directory serves every file read in it, and the next hold reads it again. A folder without a flag
// read by a context that makes none is read without one, and no flag appears. Each file is read as
// a run's list reads it, under the lease of its folder; the holds never run out by their time here.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "common/Moddef.h"
#include "platform/platform.h"
#include "store/Modma.h"
#include "tests/fixture/StoreWriter.h"
#include "tests/support/TestSupport.h"

namespace {

using Moddef::BarArray;

struct Loaded {
  bool ok = false;
  std::string sName;
  std::string sErrorText;
  std::size_t bars = 0;
};

// As a run's list reads a file: the lease of its folder begun (or kept) first.
Loaded Load(Modma::FolderLease& lease, const std::string& sDataFile) {
  Modma::ReadContext& context = lease.context();
  lease.BeginForDataFile(sDataFile);
  Loaded out;
  BarArray bars;
  std::int32_t lPeriodCode = 0;
  std::string sSymbol;
  out.ok = Modma::LoadBarsForFile(context, sDataFile, bars, lPeriodCode, sSymbol, out.sName,
                                  out.sErrorText);
  out.bars = bars.empty() ? 0 : bars.size() - 1;
  return out;
}

class Hold : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = root_.Sub("data");
    other_ = root_.Sub("other");
    ASSERT_TRUE(support::MakeFolders(folder_));
    ASSERT_TRUE(support::MakeFolders(other_));
    for (const std::string& f : {folder_, other_}) {
      WriteMaster(f, "MASTER",
                  {fixture::MasterEntry(1, "ONE", "A"), fixture::MasterEntry(2, "TWO", "B")});
      for (const char* name : {"F1.DAT", "F2.DAT"}) {
        ASSERT_TRUE(fixture::WriteBytesToFile(support::Join(f, name), PriceFile(3)));
      }
    }
  }

  static fixture::Bytes PriceFile(int bars) {
    std::vector<std::vector<float>> rows;
    for (int i = 0; i < bars; ++i)
      rows.push_back({1240102.0f + static_cast<float>(i), 1, 2, 3, 4, 5, 6});
    return fixture::PriceFile(7, rows);
  }

  static void WriteMaster(const std::string& folder, const std::string& name,
                          const std::vector<fixture::MasterRecord>& records) {
    ASSERT_TRUE(
        fixture::WriteBytesToFile(support::Join(folder, name), fixture::MasterFile(records)));
  }

  bool Rename(const std::string& from, const std::string& to) const {
    if (from == to) return true;
    return std::rename(support::Join(folder_, from).c_str(), support::Join(folder_, to).c_str()) ==
           0;
  }

  std::string Flag(const std::string& folder) const {
    return support::Join(folder, Moddef::kBusyFlagFileName);
  }

  support::TempFolder root_;
  std::string folder_;
  std::string other_;
};

// A hold that never runs out by its time: what one hold serves does not hang on the machine's speed
// (the limit itself is shown in real time by the slow test).
constexpr double kNoLimit = 3600.0;

TEST_F(Hold, ConsecutiveFilesOfAFolderShareOneHoldUntilTheListEnds) {
  Modma::ReadContext context;
  Modma::FolderLease lease(context);
  lease.SetLimit(kNoLimit);
  EXPECT_TRUE(Load(lease, support::Join(folder_, "F1.DAT")).ok);
  // Held between two listed files of the folder...
  EXPECT_FALSE(support::CanTakeAtOnce(Flag(folder_)));
  EXPECT_EQ(Load(lease, support::Join(folder_, "F2.DAT")).sName, "TWO");
  EXPECT_FALSE(support::CanTakeAtOnce(Flag(folder_)));
  // ...let go when a file of another folder is read...
  EXPECT_TRUE(Load(lease, support::Join(other_, "F1.DAT")).ok);
  EXPECT_TRUE(support::CanTakeAtOnce(Flag(folder_)));
  EXPECT_FALSE(support::CanTakeAtOnce(Flag(other_)));
  // ...and when the list ends.
  lease.End();
  EXPECT_TRUE(support::CanTakeAtOnce(Flag(other_)));
}

TEST_F(Hold, TheDirectoryReadInAHoldServesItAndTheNextHoldReadsItAgain) {
  Modma::ReadContext context;
  Modma::FolderLease lease(context);
  lease.SetLimit(kNoLimit);
  EXPECT_EQ(Load(lease, support::Join(folder_, "F1.DAT")).sName, "ONE");
  // A writer that ignores the flag changes the directory in the middle of a hold: the hold's files
  // are read by what the hold read (no cooperating writer can do this).
  WriteMaster(folder_, "MASTER", {fixture::MasterEntry(1, "ONE AGAIN", "A")});
  EXPECT_EQ(Load(lease, support::Join(folder_, "F2.DAT")).sName, "TWO");
  lease.End();

  // Between holds the directory changes its spelling: MASTER removed, Master written.
  ASSERT_TRUE(platform::DeleteFile(support::Join(folder_, "MASTER")));
  WriteMaster(folder_, "Master",
              {fixture::MasterEntry(1, "NEW ONE", "A"), fixture::MasterEntry(3, "THREE", "C")});
  ASSERT_TRUE(fixture::WriteBytesToFile(support::Join(folder_, "F3.DAT"), PriceFile(5)));
  const Loaded one = Load(lease, support::Join(folder_, "F1.DAT"));
  EXPECT_EQ(one.sName, "NEW ONE");
  const Loaded three = Load(lease, support::Join(folder_, "f3.dat"));
  EXPECT_EQ(three.sName, "THREE");
  EXPECT_EQ(three.bars, 5u);
  const Loaded two = Load(lease, support::Join(folder_, "F2.DAT"));
  EXPECT_FALSE(two.ok);  // no longer listed
  EXPECT_EQ(two.sErrorText, "");
  lease.End();
}

TEST_F(Hold, EachSpellingOfTheFolderReadsAlike) {
  struct Spelling {
    const char* master;
    const char* f1;
    const char* f2;
  };
  const Spelling spellings[] = {{"Master", "F1.DAT", "F2.DAT"},
                                {"MASTER", "F1.DAT", "F2.DAT"},
                                {"master", "F1.dat", "f2.dat"}};
  std::string current = "MASTER";
  std::string currentF1 = "F1.DAT";
  std::string currentF2 = "F2.DAT";
  for (const Spelling& s : spellings) {
    SCOPED_TRACE(s.master);
    ASSERT_TRUE(Rename(current, s.master));
    ASSERT_TRUE(Rename(currentF1, s.f1));
    ASSERT_TRUE(Rename(currentF2, s.f2));
    current = s.master;
    currentF1 = s.f1;
    currentF2 = s.f2;
    Modma::ReadContext context;
    Modma::FolderLease lease(context);
    const Loaded one = Load(lease, support::Join(folder_, "F1.DAT"));
    const Loaded two = Load(lease, support::Join(folder_, "F2.DAT"));
    EXPECT_EQ(one.sName, "ONE");
    EXPECT_EQ(one.bars, 3u);
    EXPECT_EQ(two.sName, "TWO");
    // The path the reading opened is one the platform finds without searching the folder.
    platform::FileHandle file = platform::kNoFile;
    EXPECT_TRUE(
        platform::OpenExclusive(context.sReadPath, platform::OpenKind::kReadExisting, &file));
    platform::CloseFile(file);
    lease.End();
  }
}

TEST_F(Hold, AContextThatMakesNoFlagReadsAFolderWithoutOne) {
  Modma::ReadContext context;
  Modma::FolderLease lease(context);
  lease.SetLimit(kNoLimit);
  context.bMayCreateFlags = false;
  // The files were written just now: a reading without the flag waits until they are quiet.
  const Loaded one = Load(lease, support::Join(folder_, "F1.DAT"));
  EXPECT_TRUE(one.ok) << one.sErrorText;
  EXPECT_EQ(one.sName, "ONE");
  std::vector<Moddef::SecurityEntry> entries;
  bool bMissing = false;
  EXPECT_TRUE(Modma::ReadSecurityDirectory(context, folder_, entries, bMissing));
  EXPECT_EQ(entries.size(), 3u);
  lease.End();
  EXPECT_FALSE(support::FileExists(Flag(folder_)));

  // An existing flag is taken as always.
  ASSERT_TRUE(support::WriteText(Flag(other_), ""));
  EXPECT_TRUE(Load(lease, support::Join(other_, "F2.DAT")).ok);
  EXPECT_FALSE(support::CanTakeAtOnce(Flag(other_)));
  lease.End();
}

// The lease is its caller's: a reading made without one takes a lease of its own and ends it when
// it returns; a lease the caller began stays until the caller ends it, or until it is due and the
// caller ends it then (EndWhenDue), whatever its limit.
TEST_F(Hold, AReadingWithoutALeaseEndsItsOwnAndACallersLeaseEndsWhereTheCallerSays) {
  BarArray bars;
  std::int32_t lPeriodCode = 0;
  std::string sSymbol;
  std::string sName;
  std::string sError;
  {
    Modma::ReadContext context;
    EXPECT_TRUE(Modma::LoadBarsForFile(context, support::Join(folder_, "F1.DAT"), bars, lPeriodCode,
                                       sSymbol, sName, sError));
    EXPECT_TRUE(support::CanTakeAtOnce(Flag(folder_)));
  }
  struct Case {
    const char* name;
    double limit;
    bool bHeldAfterEndWhenDue;
  };
  for (const Case& c :
       {Case{"a limit that has passed", 0.0, false}, Case{"a limit far away", kNoLimit, true}}) {
    SCOPED_TRACE(c.name);
    Modma::ReadContext context;
    {
      Modma::FolderLease lease(context);
      lease.SetLimit(c.limit);
      EXPECT_TRUE(lease.BeginForDataFile(support::Join(folder_, "F2.DAT")));
      EXPECT_TRUE(lease.HoldsFlag());
      EXPECT_EQ(Load(lease, support::Join(folder_, "F2.DAT")).sName, "TWO");
      EXPECT_FALSE(support::CanTakeAtOnce(Flag(folder_)));
      lease.EndWhenDue();
      EXPECT_EQ(!support::CanTakeAtOnce(Flag(folder_)), c.bHeldAfterEndWhenDue);
    }
    // Its scope ended it.
    EXPECT_TRUE(support::CanTakeAtOnce(Flag(folder_)));
  }
}

}  // namespace
