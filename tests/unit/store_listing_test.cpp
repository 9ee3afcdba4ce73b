// The one listing of a data folder (the export command's FOLDER, --list, the Python module): the
// folder spelled for the readers by one rule, whatever separators end it, so that every listed
// path splits back into the folder it was read from; what keeps a folder from being listed, as a
// value and in words that name the folder as given.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/Moddef.h"
#include "platform/platform.h"
#include "store/FolderEntries.h"
#include "store/Modma.h"
#include "tests/fixture/StoreWriter.h"
#include "tests/support/TestSupport.h"
#include "util/ClsUtily.h"

namespace {

TEST(FolderForReaders, DropsTrailingSeparatorsButKeepsARoot) {
  const struct {
    const char* given;
    const char* folder;
  } cases[] = {
      {"data", "data"},
      {"data/", "data"},
      {"data///", "data"},
      {"/x/data//", "/x/data"},
      {"/", "/"},
      {"//", "/"},
      {"", ""},
      {"a/./", "a/."},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Modma::FolderForReaders(c.given), c.folder) << "[" << c.given << "]";
  }
  if (platform::PathSeparator() != '\\') return;
  // Windows: a drive's root keeps its separator ("C:" alone is the drive's current folder).
  const struct {
    const char* given;
    const char* folder;
  } windows[] = {{"C:\\", "C:\\"},
                 {"C:\\\\", "C:\\"},
                 {"C:\\data\\", "C:\\data"},
                 {"C:\\data/", "C:\\data"},
                 {"\\\\server\\share\\", "\\\\server\\share"}};
  for (const auto& c : windows) {
    EXPECT_EQ(Modma::FolderForReaders(c.given), c.folder) << "[" << c.given << "]";
  }
}

TEST(GetDataFileStem, DropsTheExtensionOnly) {
  const struct {
    const char* name;
    const char* stem;
  } cases[] = {
      {"F12.DAT", "F12"}, {"I3.idf", "I3"}, {"F300.MWD", "F300"}, {"F1", "F1"}, {"a.b.DAT", "a.b"},
      {".DAT", ""},       {"", ""}};
  for (const auto& c : cases) {
    EXPECT_EQ(Modma::GetDataFileStem(c.name), c.stem) << c.name;
  }
}

TEST(GetListedDates, TheEarlierDateComesFirstWhicheverFieldHoldsIt) {
  Moddef::SecurityEntry entry;
  for (const bool bSwapped : {false, true}) {
    entry.firstDate = bSwapped ? 20240131 : 20230102;
    entry.lastDate = bSwapped ? 20230102 : 20240131;
    int32_t lFirst = 0;
    int32_t lLast = 0;
    Modma::GetListedDates(entry, lFirst, lLast);
    EXPECT_EQ(lFirst, 20230102);
    EXPECT_EQ(lLast, 20240131);
  }
}

class Listing : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = root_.Sub("data");
    ASSERT_TRUE(support::MakeFolders(folder_));
    ASSERT_TRUE(
        fixture::WriteBytesToFile(support::Join(folder_, "MASTER"),
                                  fixture::MasterFile({fixture::MasterEntry(1, "ONE", "A"),
                                                       fixture::MasterEntry(2, "TWO", "B")})));
    // With a flag: the folder is read under it, not checked (which waits for quiet files).
    ASSERT_TRUE(support::WriteText(support::Join(folder_, Moddef::kBusyFlagFileName), ""));
    ASSERT_TRUE(support::MakeFolders(root_.Sub("empty")));
  }

  bool List(const std::string& sFolder, std::vector<Modma::ListedEntry>& listed,
            Modma::ListingProblem& problem) {
    Modma::ReadContext reader;
    Modma::SetReadingRules(reader, Modma::ValueRules::kStored, true);
    Modma::FolderLease lease(reader);
    return Modma::ListFolderEntries(lease, sFolder, listed, problem);
  }

  support::TempFolder root_;
  std::string folder_;
};

TEST_F(Listing, EverySpellingOfTheFolderListsFilesThatSplitBackIntoIt) {
  ClsUtily& util = ClsUtily::Instance();
  for (const std::string& given : {folder_, folder_ + "/", folder_ + "///"}) {
    SCOPED_TRACE(given);
    std::vector<Modma::ListedEntry> listed;
    Modma::ListingProblem problem;
    ASSERT_TRUE(List(given, listed, problem)) << problem.sText;
    EXPECT_EQ(problem.kind, Modma::ListingFailure::kNone);
    ASSERT_EQ(listed.size(), 2u);
    EXPECT_EQ(listed[1].entry.securityName, "TWO");
    for (const Modma::ListedEntry& entry : listed) {
      EXPECT_EQ(entry.entry.folder, folder_);
      EXPECT_EQ(util.GetPathFromFileNameWithPath(Modma::ListedFilePath(entry)), folder_);
    }
    EXPECT_EQ(Modma::ListedFilePath(listed[0]), support::Join(folder_, "F1.DAT"));
  }
}

TEST_F(Listing, WhatKeepsAFolderFromBeingListedIsAValueAndNamesTheFolderAsGiven) {
  const struct {
    std::string given;
    Modma::ListingFailure kind;
    std::string text;
  } cases[] = {
      {root_.Sub("nothing") + "/", Modma::ListingFailure::kNoFolder,
       "folder not found: " + root_.Sub("nothing") + "/"},
      {root_.Sub("empty") + "//", Modma::ListingFailure::kNoDirectory,
       "no Master and no Midf3000 in " + root_.Sub("empty") + "//"},
  };
  for (const auto& c : cases) {
    std::vector<Modma::ListedEntry> listed(1);
    Modma::ListingProblem problem;
    EXPECT_FALSE(List(c.given, listed, problem));
    EXPECT_TRUE(listed.empty());
    EXPECT_EQ(problem.kind, c.kind);
    EXPECT_EQ(problem.sText, c.text);
  }
}

}  // namespace
