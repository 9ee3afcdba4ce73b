// Hidden, system and read-only attributes in the existence tests, the folder making and the
// deletion of ClsUtily, against real folders. Only Windows has these attributes: every test skips
// itself on another platform, and where the file system cannot keep an attribute.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "tests/support/Attributes.h"
#include "tests/support/Snapshots.h"
#include "tests/support/TestSupport.h"
#include "util/ClsUtily.h"

namespace fs = std::filesystem;

namespace {

using support::NamesIn;

ClsUtily& U() {
  return ClsUtily::Instance();
}

enum Attribute : unsigned {
  kNone = 0,
  kHidden = 1u << 0,
  kSystem = 1u << 1,
  kReadOnly = 1u << 2,
};

std::string Describe(unsigned attributes) {
  if (attributes == kNone) return "none";
  std::string text;
  if ((attributes & kHidden) != 0) text += "hidden ";
  if ((attributes & kSystem) != 0) text += "system ";
  if ((attributes & kReadOnly) != 0) text += "read-only ";
  text.pop_back();
  return text;
}

bool IsFolder(const std::string& path) {
  std::error_code ec;
  return fs::is_directory(path, ec);
}

class UtilFilesWindows : public ::testing::Test {
 protected:
  void SetUp() override {
    if (support::Sep() != "\\") {
      GTEST_SKIP() << "hidden, system and read-only attributes exist on Windows only";
    }
    // The attributes must stick, or no case below means anything.
    const std::string probe = P("probe");
    ASSERT_TRUE(support::WriteText(probe, ""));
    if (!support::SetHidden(probe) || !support::SetSystem(probe)) {
      GTEST_SKIP() << "this file system does not keep the hidden and system attributes";
    }
    std::error_code ec;
    fs::remove(probe, ec);
    ASSERT_FALSE(ec) << ec.message();
  }

  std::string P(const std::string& relative) const { return dir_.Sub(relative); }

  void Give(const std::string& relative, unsigned attributes) {
    const std::string path = P(relative);
    if ((attributes & kHidden) != 0) {
      ASSERT_TRUE(support::SetHidden(path)) << relative;
    }
    if ((attributes & kSystem) != 0) {
      ASSERT_TRUE(support::SetSystem(path)) << relative;
    }
    if ((attributes & kReadOnly) != 0) {
      ASSERT_TRUE(support::SetReadOnly(path)) << relative;
    }
  }
  void File(const std::string& relative, unsigned attributes, const std::string& text = "") {
    ASSERT_TRUE(support::WriteText(P(relative), text)) << relative;
    Give(relative, attributes);
  }
  void Folder(const std::string& relative, unsigned attributes) {
    ASSERT_TRUE(support::MakeFolders(P(relative))) << relative;
    Give(relative, attributes);
  }

  support::TempFolder dir_;
};

struct FileCase {
  const char* name;
  unsigned attributes;
  bool found;  // by ExistFile
};

TEST_F(UtilFilesWindows, ExistFileFindsHiddenSystemAndReadOnlyFilesButNotOneThatIsBoth) {
  const std::vector<FileCase> cases = {
      {"plain.txt", kNone, true},
      {"readonly.txt", kReadOnly, true},
      {"hidden.txt", kHidden, true},
      {"system.txt", kSystem, true},
      {"hidden-ro.txt", kHidden | kReadOnly, true},
      {"system-ro.txt", kSystem | kReadOnly, true},
      {"both.txt", kHidden | kSystem, false},
      {"both-ro.txt", kHidden | kSystem | kReadOnly, false},
  };
  for (const FileCase& c : cases)
    File(c.name, c.attributes);
  for (const FileCase& c : cases) {
    SCOPED_TRACE(std::string(c.name) + ": " + Describe(c.attributes));
    EXPECT_EQ(U().ExistFile(dir_.path(), c.name), c.found);
    // One separator at each end of the join is dropped.
    EXPECT_EQ(U().ExistFile(dir_.path() + "\\", "\\" + std::string(c.name)), c.found);
    // The folder test admits a plain file, but neither a hidden nor a system one.
    EXPECT_EQ(U().IsPathAvailable(P(c.name)), (c.attributes & (kHidden | kSystem)) == 0);
  }
}

TEST_F(UtilFilesWindows, IsPathAvailableIsFalseForAHiddenOrSystemFolder) {
  std::vector<FileCase> cases = {
      {"Plain", kNone, true},
      {"Hidden", kHidden, false},
      {"System", kSystem, false},
      {"Both", kHidden | kSystem, false},
  };
  for (const FileCase& c : cases) {
    Folder(c.name, kNone);
    File(std::string(c.name) + "/F1.DAT", kNone);
    Give(c.name, c.attributes);
  }
  // Read-only never matters. Wine keeps no read-only attribute on a folder: the row is left out
  // there.
  Folder("ReadOnly", kNone);
  File("ReadOnly/F1.DAT", kNone);
  if (support::SetReadOnly(P("ReadOnly"))) cases.push_back({"ReadOnly", kReadOnly, true});

  for (const FileCase& c : cases) {
    SCOPED_TRACE(std::string(c.name) + ": " + Describe(c.attributes));
    EXPECT_EQ(U().IsPathAvailable(P(c.name)), c.found);
    EXPECT_EQ(U().IsPathAvailable(P(c.name) + "\\"), c.found);
    // A data file inside a folder that is not available is not found either.
    EXPECT_EQ(U().ExistFile(P(c.name), "F1.DAT"), c.found);
  }
}

TEST_F(UtilFilesWindows, CheckPathOfAnExistingHiddenOrSystemNameFailsToCreate) {
  Folder("Hidden", kHidden);
  File("Hidden/keep.txt", kNone, "keep");
  Folder("System", kSystem);
  Folder("ReadOnly", kNone);
  File("hidden.txt", kHidden, "file");

  // Not found by the folder test, so a folder of that name is made, which the system refuses.
  EXPECT_FALSE(U().CheckPath(P("Hidden")));
  EXPECT_FALSE(U().CheckPath(P("System")));
  EXPECT_FALSE(U().CheckPath(P("hidden.txt")));
  // Read-only never matters (where the file system keeps it on a folder; Wine does not).
  if (support::SetReadOnly(P("ReadOnly"))) {
    EXPECT_TRUE(U().CheckPath(P("ReadOnly")));
  }

  // Nothing was replaced.
  EXPECT_EQ(NamesIn(dir_.path()),
            (std::set<std::string>{"Hidden", "ReadOnly", "System", "hidden.txt"}));
  EXPECT_EQ(support::ReadText(P("Hidden/keep.txt")), "keep");
  EXPECT_EQ(support::ReadText(P("hidden.txt")), "file");
}

TEST_F(UtilFilesWindows, CreateDirTreeGoesOnThroughAHiddenLevel) {
  Folder("Out", kHidden);
  // The hidden level itself cannot be "made"; that fails silently and the walk goes on.
  EXPECT_TRUE(U().CreateDirTree(P("Out")));
  EXPECT_TRUE(NamesIn(P("Out")).empty());
  EXPECT_TRUE(U().CreateDirTree(P("Out/2024/Jan")));
  EXPECT_TRUE(IsFolder(P("Out/2024/Jan")));
  EXPECT_EQ(NamesIn(P("Out")), std::set<std::string>{"2024"});
  // The new levels are plain folders, found by the folder test.
  EXPECT_TRUE(U().IsPathAvailable(P("Out/2024/Jan")));
}

struct KillCase {
  const char* name;
  unsigned attributes;
  bool gone;  // after KillFile (which reports true in every case)
};

TEST_F(UtilFilesWindows, KillFileClearsTheAttributesThatWouldRefuseTheDeletion) {
  const std::vector<KillCase> cases = {
      {"readonly.txt", kReadOnly, true},
      {"hidden-ro.txt", kHidden | kReadOnly, true},
      {"system-ro.txt", kSystem | kReadOnly, true},
      {"both.txt", kHidden | kSystem, true},  // not read-only: the system deletes it as it is
      // ExistFile does not see a file that is both hidden and system, so its attributes are not
      // reset, the system refuses to delete a read-only file, and the file then still "does not
      // exist" for ExistFile: true, although the file stays.
      {"both-ro.txt", kHidden | kSystem | kReadOnly, false},
  };
  for (const KillCase& c : cases) {
    SCOPED_TRACE(std::string(c.name) + ": " + Describe(c.attributes));
    File(c.name, c.attributes, "old");
    EXPECT_TRUE(U().KillFile(P(c.name)));
    EXPECT_EQ(!support::FileExists(P(c.name)), c.gone);
  }
}

}  // namespace
