// The keys the export compares what it writes with what it reads by: GetEntryKey (the same key for
// every spelling of one file or folder, another for another, what the entry is) and
// GetHoldingFolderKeys (a folder and every folder holding it), on this platform's own file system.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "tests/support/TestSupport.h"

namespace {

std::string KeyOf(const std::string& path, platform::EntryKind* kind = nullptr) {
  std::string key;
  if (!platform::GetEntryKey(path, &key, kind)) return "";
  return key;
}

bool Holds(const std::vector<std::string>& keys, const std::string& key) {
  return std::find(keys.begin(), keys.end(), key) != keys.end();
}

TEST(EntryKeys, OneFileOrFolderHasOneKeyWhateverItsSpelling) {
  support::TempFolder folder;
  const std::string sep = support::Sep();
  ASSERT_TRUE(support::MakeFolders(folder.Sub("data/eq")));
  ASSERT_TRUE(support::WriteText(folder.Sub("data/eq/Master"), "m"));
  ASSERT_TRUE(support::WriteText(folder.Sub("data/eq/F1.DAT"), "f"));

  platform::EntryKind kind = platform::EntryKind::kOther;
  const std::string eq = KeyOf(folder.Sub("data/eq"), &kind);
  ASSERT_FALSE(eq.empty());
  EXPECT_EQ(kind, platform::EntryKind::kFolder);
  EXPECT_EQ(KeyOf(folder.Sub("data") + sep + "." + sep + "eq" + sep + ".." + sep + "eq"), eq);

  const std::string master = KeyOf(folder.Sub("data/eq/Master"), &kind);
  ASSERT_FALSE(master.empty());
  EXPECT_EQ(kind, platform::EntryKind::kRegularFile);
  // Found the way the lookups find it: without regard to letter case.
  EXPECT_EQ(KeyOf(folder.Sub("data/eq/MASTER")), master);
  EXPECT_NE(KeyOf(folder.Sub("data/eq/F1.DAT")), master);
  EXPECT_NE(master, eq);

  std::string missing = "unchanged";
  EXPECT_FALSE(platform::GetEntryKey(folder.Sub("data/eq/F9.DAT"), &missing));
  EXPECT_TRUE(missing.empty());

  std::string program;
  EXPECT_TRUE(platform::GetExecutableKey(&program));
  EXPECT_FALSE(program.empty());
  std::string name;
  EXPECT_TRUE(platform::GetExecutableName(&name));
  EXPECT_NE(name.find("platform_entry_keys_test"), std::string::npos) << name;
}

TEST(EntryKeys, AFolderIsHeldByEveryFolderAboveItAndNoOther) {
  support::TempFolder folder;
  ASSERT_TRUE(support::MakeFolders(folder.Sub("data/eq/sub/deeper")));
  ASSERT_TRUE(support::MakeFolders(folder.Sub("other")));
  std::vector<std::string> keys;
  ASSERT_TRUE(platform::GetHoldingFolderKeys(folder.Sub("data/eq/sub/deeper"), &keys));
  ASSERT_GE(keys.size(), 4u);
  EXPECT_EQ(keys[0], KeyOf(folder.Sub("data/eq/sub/deeper")));
  EXPECT_TRUE(Holds(keys, KeyOf(folder.Sub("data/eq/sub"))));
  EXPECT_TRUE(Holds(keys, KeyOf(folder.Sub("data/eq"))));
  EXPECT_TRUE(Holds(keys, KeyOf(folder.path())));
  EXPECT_FALSE(Holds(keys, KeyOf(folder.Sub("other"))));

  // A file is no folder: it holds nothing.
  ASSERT_TRUE(support::WriteText(folder.Sub("data/eq/F1.DAT"), "f"));
  EXPECT_FALSE(platform::GetHoldingFolderKeys(folder.Sub("data/eq/F1.DAT"), &keys));
  EXPECT_TRUE(keys.empty());
  EXPECT_FALSE(platform::GetHoldingFolderKeys(folder.Sub("nowhere"), &keys));
}

}  // namespace
