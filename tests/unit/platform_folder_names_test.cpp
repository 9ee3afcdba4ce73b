// The two objects that spare the lookups of a name a reading of its whole folder: FolderListing
// (the names of a data folder read once in a hold) and FolderNameMemo (a run's memo of the folders
// it creates its outputs in), each built directly and compared with the platform's own lookups.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "tests/support/TestSupport.h"

namespace {

bool IgnoresCaseBySelf() {
  return platform::PathSeparator() == '\\';  // Windows finds names by itself
}

// What the platform's own lookup opens for `name` in `folder`: the file's text, "" when none.
std::string OpenedText(const std::string& folder, const std::string& name) {
  platform::FileHandle file = platform::kNoFile;
  if (!platform::OpenExclusive(support::Join(folder, name), platform::OpenKind::kReadExisting,
                               &file)) {
    return "";
  }
  char buffer[64];
  std::size_t got = 0;
  platform::ReadFile(file, buffer, sizeof buffer, &got);
  platform::CloseFile(file);
  return std::string(buffer, got);
}

TEST(FolderListing, SpellsEachNameAsTheLookupFindsIt) {
  support::TempFolder folder;
  // Each file holds its own name, so that what an open reached shows.
  const std::vector<std::string> files = {"MASTER", "master", "XMaster",
                                          "F1.dat", "f2.DAT", "~FLGDT.TMP"};
  for (const std::string& name : files) {
    ASSERT_TRUE(support::WriteText(folder.Sub(name), name));
  }
  platform::FolderListing listing;
  EXPECT_FALSE(listing.IsRead());
  ASSERT_TRUE(listing.Read(folder.path()));

  struct Case {
    const char* asked;
    bool bPresent;
  };
  const Case cases[] = {{"Master", true},  {"master", true},    {"MASTER", true},
                        {"XMASTER", true}, {"F1.DAT", true},    {"F2.DAT", true},
                        {"F3.DAT", false}, {"Midf3000", false}, {"~flgdt.tmp", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.asked);
    bool bPresent = false;
    const std::string spelled = listing.Spell(c.asked, &bPresent);
    if (IgnoresCaseBySelf()) {
      EXPECT_EQ(spelled, c.asked);
      EXPECT_TRUE(bPresent);
      continue;
    }
    EXPECT_EQ(bPresent, c.bPresent);
    if (!c.bPresent) {
      EXPECT_EQ(spelled, c.asked);
      continue;
    }
    // The spelling opens exactly what the platform's lookup of the name opens.
    EXPECT_EQ(OpenedText(folder.path(), spelled), OpenedText(folder.path(), c.asked));
    EXPECT_EQ(OpenedText(folder.path(), spelled), spelled);
  }
  if (!IgnoresCaseBySelf()) {
    // The exact name wins; else the smallest in byte order ("MASTER" before "master").
    EXPECT_EQ(listing.Spell("master", nullptr), "master");
    EXPECT_EQ(listing.Spell("Master", nullptr), "MASTER");
    EXPECT_EQ(listing.Size(), files.size() + 2);  // and "." and ".."
  }

  listing.Clear();
  bool bPresent = false;
  EXPECT_EQ(listing.Spell("F1.DAT", &bPresent), "F1.DAT");
  EXPECT_TRUE(bPresent);  // nothing read: nothing known to be missing
}

TEST(FolderListing, AFolderThatCannotBeReadHoldsNothing) {
  support::TempFolder folder;
  platform::FolderListing listing;
  const bool bRead = listing.Read(folder.Sub("missing"));
  if (IgnoresCaseBySelf()) {
    EXPECT_TRUE(bRead);
  } else {
    EXPECT_FALSE(bRead);
  }
  EXPECT_FALSE(listing.IsRead());
  bool bPresent = false;
  EXPECT_EQ(listing.Spell("Master", &bPresent), "Master");
  EXPECT_TRUE(bPresent);
}

TEST(FolderNameMemo, AnswersAsAFreshLookupAfterEveryChange) {
  support::TempFolder folder;
  ASSERT_TRUE(support::WriteText(folder.Sub("OTHER.TXT"), "x"));
  platform::FolderNameMemo memo;
  const std::string missing = folder.Sub("exp_A.txt");
  EXPECT_EQ(platform::TestEntry(missing, platform::kFilterPlain, &memo),
            platform::EntryTest::kNotFound);
  EXPECT_EQ(platform::TestEntry(folder.Sub("other.txt"), platform::kFilterPlain, &memo),
            platform::EntryTest::kFound);
  // A case variant made after the memo was: found, as a fresh lookup finds it.
  ASSERT_TRUE(support::WriteText(folder.Sub("EXP_A.TXT"), "y"));
  EXPECT_EQ(platform::TestEntry(missing, platform::kFilterPlain, &memo),
            platform::EntryTest::kFound);
  // Removed again: gone for the memo too.
  ASSERT_TRUE(platform::DeleteFile(folder.Sub("EXP_A.TXT")));
  EXPECT_EQ(platform::TestEntry(missing, platform::kFilterPlain, &memo),
            platform::EntryTest::kNotFound);
  // A folder of that name is filtered, with or without the memo.
  ASSERT_TRUE(platform::MakeFolder(folder.Sub("EXP_A.txt")));
  EXPECT_EQ(platform::TestEntry(missing, platform::kFilterPlain, &memo),
            platform::TestEntry(missing, platform::kFilterPlain, nullptr));
}

TEST(FileStamp, TellsAChangeOfContentOrOfFile) {
  support::TempFolder folder;
  const std::string path = folder.Sub("F1.DAT");
  platform::FileStamp missing;
  ASSERT_TRUE(platform::GetFileStamp(path, &missing));
  EXPECT_FALSE(missing.bExists);

  ASSERT_TRUE(support::WriteText(path, "one"));
  platform::FileStamp first;
  ASSERT_TRUE(platform::GetFileStamp(path, &first));
  EXPECT_TRUE(first.bExists);
  EXPECT_EQ(first.size, 3);
  platform::FileStamp again;
  ASSERT_TRUE(platform::GetFileStamp(path, &again));
  EXPECT_TRUE(first == again);
  // Its times are of now, in the clock FileTimeNow reads.
  const std::int64_t now = platform::FileTimeNow();
  EXPECT_LT(now - first.modified, std::int64_t{60} * 1000000000);
  EXPECT_GT(now - first.modified, -std::int64_t{60} * 1000000000);

  ASSERT_TRUE(support::WriteText(path, "three"));
  platform::FileStamp grown;
  ASSERT_TRUE(platform::GetFileStamp(path, &grown));
  EXPECT_FALSE(first == grown);

  // Another file put in its place.
  ASSERT_TRUE(support::WriteText(folder.Sub("new"), "three"));
  ASSERT_TRUE(platform::DeleteFile(path));
  ASSERT_EQ(std::rename(folder.Sub("new").c_str(), path.c_str()), 0);
  platform::FileStamp replaced;
  ASSERT_TRUE(platform::GetFileStamp(path, &replaced));
  EXPECT_TRUE(replaced.bExists);
  EXPECT_FALSE(grown == replaced);
  EXPECT_FALSE(replaced.bFolder);

  // A folder in its place is told as one: a reading that takes a stamp for a file's presence
  // looks the name up instead.
  ASSERT_TRUE(platform::DeleteFile(path));
  ASSERT_TRUE(platform::MakeFolder(path));
  platform::FileStamp folderStamp;
  ASSERT_TRUE(platform::GetFileStamp(path, &folderStamp));
  EXPECT_TRUE(folderStamp.bExists);
  EXPECT_TRUE(folderStamp.bFolder);
}

}  // namespace
