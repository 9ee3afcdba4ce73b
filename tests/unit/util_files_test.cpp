// Path joining and splitting, existence tests, folder making, deletion and the waited opens of
// ClsUtily, against real folders. A second process (the holdfile tool) plays the cooperating
// program that holds a file.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <ios>
#include <set>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "tests/support/Snapshots.h"
#include "tests/support/Sparse.h"
#include "tests/support/TestSupport.h"
#include "util/ClsUtily.h"

namespace fs = std::filesystem;

namespace {

using support::NamesIn;

ClsUtily& U() {
  return ClsUtily::Instance();
}

double SecondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

bool IsFolder(const std::string& path) {
  std::error_code ec;
  return fs::is_directory(fs::symlink_status(path, ec));
}

std::string ReadAll(int32_t lHandle) {
  std::string text;
  char buffer[256];
  std::size_t got = 0;
  while (U().ReadBytes(lHandle, buffer, sizeof buffer, got) && got > 0)
    text.append(buffer, got);
  return text;
}

bool Write(int32_t lHandle, const std::string& text) {
  return U().WriteBytes(lHandle, text.data(), text.size());
}

// True when the folder refuses new entries for this user (it does not for a superuser).
bool RefusesNewEntries(const std::string& folder) {
  const std::string probe = support::Join(folder, "probe");
  std::error_code ec;
  if (fs::create_directory(probe, ec)) {
    fs::remove(probe, ec);
    return false;
  }
  return true;
}

// ---- Joining and splitting ----------------------------------------------------------------------

// The tables below are written once for both platforms: '|' stands for this platform's separator
// ("/" on POSIX, "\" on Windows) and '!' for the other slash ("\" on POSIX, "/" on Windows), which
// joining and splitting take as an ordinary character inside a text, though Mettibarra still drops
// one at either end.
std::string OnThisPlatform(const std::string& pattern) {
  const char sep = support::Sep()[0];
  const char other = sep == '/' ? '\\' : '/';
  std::string text = pattern;
  for (char& ch : text) {
    if (ch == '|') {
      ch = sep;
    } else if (ch == '!') {
      ch = other;
    }
  }
  return text;
}

struct JoinCase {
  std::string sPath;
  std::string sFileName;
  std::string expected;
};

TEST(UtilPaths, MettibarraDropsOneSlashAtEachEndAndJoinsWithTheSeparator) {
  const std::vector<JoinCase> cases = {
      {"|data", "F1.DAT", "|data|F1.DAT"},
      {"|data|", "F1.DAT", "|data|F1.DAT"},
      {"|data|", "|F1.DAT", "|data|F1.DAT"},
      {"|data!", "!F1.DAT", "|data|F1.DAT"},  // either slash is dropped at the ends
      {"C:|Data!", "!F1.DAT", "C:|Data|F1.DAT"},
      {"|data||", "F1.DAT", "|data||F1.DAT"},  // only one character is dropped
      {"|data", "||F1.DAT", "|data||F1.DAT"},
      {"|data!!", "F1.DAT", "|data!|F1.DAT"},
      {"", "F1.DAT", "|F1.DAT"},
      {"|data", "", "|data|"},
      {"", "", "|"},
      {"|", "", "|"},
      {"|", "|", "|"},
      {"!", "!", "|"},
      {"C:!Data", "F1.DAT", "C:!Data|F1.DAT"},  // inside the texts nothing changes
      {"|data", "a!b", "|data|a!b"},
      {" |x ", " y", " |x | y"},
  };
  for (const JoinCase& c : cases) {
    const std::string sPath = OnThisPlatform(c.sPath);
    const std::string sFileName = OnThisPlatform(c.sFileName);
    EXPECT_EQ(U().Mettibarra(sPath, sFileName), OnThisPlatform(c.expected))
        << "[" << sPath << "] + [" << sFileName << "]";
  }
}

struct SplitCase {
  std::string sFileNameWithPath;
  std::string name;
  std::string folder;
};

TEST(UtilPaths, SplittersWorkAtTheLastSeparatorOnly) {
  // The other slash is an ordinary character of a name for these two.
  const std::vector<SplitCase> cases = {
      {"|data|F1.DAT", "F1.DAT", "|data"},
      {"|data|sub|F1.DAT", "F1.DAT", "|data|sub"},
      {"C:|F1.DAT", "F1.DAT", "C:"},
      {"|F1.DAT", "F1.DAT", ""},
      {"F1.DAT", "", ""},
      {"|data|", "", "|data"},
      {"data||F1.DAT", "F1.DAT", "data|"},
      {"C:!Data!F1.DAT", "", ""},
      {"a!b|c!d", "c!d", "a!b"},
      {"|data!F1.DAT", "data!F1.DAT", ""},
      {"", "", ""},
      {"|", "", ""},
  };
  for (const SplitCase& c : cases) {
    const std::string sFileNameWithPath = OnThisPlatform(c.sFileNameWithPath);
    EXPECT_EQ(U().GetFileNameFromPath(sFileNameWithPath), OnThisPlatform(c.name))
        << sFileNameWithPath;
    EXPECT_EQ(U().GetPathFromFileNameWithPath(sFileNameWithPath), OnThisPlatform(c.folder))
        << sFileNameWithPath;
  }
}

// ---- Existence tests ----------------------------------------------------------------------------

const char kNoLinks[] = "this platform cannot make symbolic links here (Wine cannot)";

class UtilFiles : public ::testing::Test {
 protected:
  // A failing case may leave a number open; every number is given back so that the next test starts
  // from an empty table.
  void TearDown() override {
    for (int32_t lHandle = 1; lHandle <= ClsUtily::kMaxFileNumber; ++lHandle) {
      U().CloseFile(lHandle);
    }
  }

  std::string P(const std::string& relative) const { return dir_.Sub(relative); }
  void Touch(const std::string& relative, const std::string& text = "") {
    ASSERT_TRUE(support::WriteText(P(relative), text)) << relative;
  }
  void Folder(const std::string& relative) { ASSERT_TRUE(support::MakeFolders(P(relative))); }
  void Link(const std::string& target, const std::string& relative) {
    std::error_code ec;
    fs::create_symlink(target, P(relative), ec);
    ASSERT_FALSE(ec) << ec.message();
  }
  // Whether this platform makes symbolic links in the test folder (Wine, for one, cannot).
  bool LinksCanBeMade() const {
    const std::string probe = P("link-probe");
    std::error_code ec;
    fs::create_symlink(P("nowhere"), probe, ec);
    if (ec) return false;
    fs::remove(probe, ec);
    return true;
  }
  // Whether two names that differ only in letter case are two entries here (not on Windows, where
  // the second name opens the first file).
  bool CaseMakesTwoNames() {
    const std::string lower = P("case-probe");
    const std::string upper = P("CASE-PROBE");
    const bool two = support::WriteText(lower, "lower") && support::WriteText(upper, "upper") &&
                     support::ReadText(lower) == "lower";
    std::error_code ec;
    fs::remove(lower, ec);
    fs::remove(upper, ec);
    return two;
  }

  support::TempFolder dir_;
};

TEST_F(UtilFiles, IsPathAvailableFindsFoldersAndFilesButNotBlanksOrMissingNames) {
  Folder("Data");
  Touch("plain.txt");
  EXPECT_TRUE(U().IsPathAvailable(dir_.path()));
  EXPECT_TRUE(U().IsPathAvailable(P("Data")));
  EXPECT_TRUE(U().IsPathAvailable(P("Data") + "/"));
  EXPECT_TRUE(U().IsPathAvailable(P("Data") + "//"));
  EXPECT_TRUE(U().IsPathAvailable(P("plain.txt")));
  EXPECT_TRUE(U().IsPathAvailable(P("DATA")));  // the last component without regard to case
  EXPECT_FALSE(U().IsPathAvailable(P("Missing")));
  EXPECT_FALSE(U().IsPathAvailable(P("Missing/Data")));
  EXPECT_FALSE(U().IsPathAvailable(P("plain.txt/Data")));
  EXPECT_FALSE(U().IsPathAvailable(""));
  EXPECT_FALSE(U().IsPathAvailable("   "));
}

// The spelling a folder is found under is the one paths below it reach it by: the last level as
// the entry is where only another letter case of it exists (the levels above taken as written),
// its trailing separators kept; the path as given where it names no entry, and on Windows, whose
// lookups find every level by themselves.
TEST_F(UtilFiles, IsPathAvailableTellsTheSpellingTheFolderWasFoundUnder) {
  Folder("Data/Out");
  const bool bWindows = platform::PathSeparator() == '\\';
  const std::string sep = support::Sep();
  struct Case {
    std::string path;
    bool available;     // on POSIX; Windows finds every level without regard to letter case
    std::string found;  // on POSIX
  };
  const std::vector<Case> cases = {
      {P("Data/Out"), true, P("Data/Out")},
      {P("Data/OUT"), true, P("Data/Out")},
      {P("Data/out") + sep + sep, true, P("Data/Out") + sep + sep},
      {P("DATA/Out"), false, P("DATA/Out")},
      {P("Data/Outs"), false, P("Data/Outs")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    std::string found = "stale";
    const bool available = U().IsPathAvailable(c.path, &found);
    if (!bWindows) {
      EXPECT_EQ(available, c.available);
    }
    EXPECT_EQ(found, bWindows ? c.path : c.found);
    // Paths made below it reach the folder as it is.
    if (available) {
      EXPECT_TRUE(support::WriteText(U().Mettibarra(found, "x.txt"), "x"));
    }
  }
  EXPECT_EQ(support::ReadText(P("Data/Out/x.txt")), "x");
}

TEST_F(UtilFiles, ExistFileFindsNonFolderEntriesOnly) {
  Folder("Data/Sub");
  Touch("Data/F1.DAT");
  Touch("Data/MASTER");
  const std::string data = P("Data");

  EXPECT_TRUE(U().ExistFile(data, "F1.DAT"));
  EXPECT_TRUE(U().ExistFile(data + "/", "/F1.DAT"));
  EXPECT_TRUE(U().ExistFile(data, "Master"));  // found as Windows finds it
  EXPECT_TRUE(U().ExistFile(data, "f1.dat"));
  EXPECT_FALSE(U().ExistFile(data, "Sub"));
  EXPECT_FALSE(U().ExistFile(data, ""));
  EXPECT_FALSE(U().ExistFile(data, "  "));
  EXPECT_FALSE(U().ExistFile(data, "F2.DAT"));
  EXPECT_FALSE(U().ExistFile(P("Missing"), "F1.DAT"));
  EXPECT_FALSE(U().ExistFile("", "F1.DAT"));
  EXPECT_FALSE(U().ExistFile(P("Data/F1.DAT"), "x"));
}

// The existence test tells a name that no entry carries from one whose entry the filter refuses,
// so that the file tests stop at the first when nothing of that name is there.
TEST_F(UtilFiles, TheExistenceTestTellsAMissingNameFromARefusedEntry) {
  Folder("Data/Sub");
  Touch("Data/F1.DAT");
  struct Case {
    std::string path;
    unsigned filter;
    platform::EntryTest expected;
  };
  const std::vector<Case> cases = {
      {P("Data/F1.DAT"), platform::kFilterPlain, platform::EntryTest::kFound},
      {P("Data/F1.DAT"), platform::kFilterFolder, platform::EntryTest::kFound},
      {P("Data/f1.dat"), platform::kFilterPlain, platform::EntryTest::kFound},
      {P("Data/Sub"), platform::kFilterFolder, platform::EntryTest::kFound},
      {P("Data/Sub"), platform::kFilterPlain, platform::EntryTest::kFiltered},
      {P("Data/SUB"), platform::kFilterHidden, platform::EntryTest::kFiltered},
      {P("Data/F2.DAT"), platform::kFilterPlain, platform::EntryTest::kNotFound},
      {P("Data/F2.DAT"), platform::kFilterFolder, platform::EntryTest::kNotFound},
      {P("Missing/F1.DAT"), platform::kFilterPlain, platform::EntryTest::kNotFound},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(static_cast<int>(platform::TestEntry(c.path, c.filter)), static_cast<int>(c.expected))
        << c.path << " filter " << c.filter;
  }
}

TEST_F(UtilFiles, WildcardsAreOrdinaryCharacters) {
  Folder("Data");
  Touch("Data/F1.DAT");
  const std::string data = P("Data");
  EXPECT_FALSE(U().ExistFile(data, "F*.DAT"));
  EXPECT_FALSE(U().ExistFile(data, "F?.DAT"));
  EXPECT_FALSE(U().IsPathAvailable(P("Dat?")));
  EXPECT_FALSE(U().IsPathAvailable(P("D*")));
}

TEST_F(UtilFiles, ANameHoldingAWildcardIsFoundAsItIs) {
  Folder("Data");
  if (!support::WriteText(P("Data/F?.DAT"), "")) {
    GTEST_SKIP() << "this platform forbids \"?\" in file names (Windows does)";
  }
  const std::string data = P("Data");
  EXPECT_TRUE(U().ExistFile(data, "F?.DAT"));
  EXPECT_FALSE(U().ExistFile(data, "F*.DAT"));
  EXPECT_FALSE(U().ExistFile(data, "F1.DAT"));
}

TEST_F(UtilFiles, ExistFileTakesASymbolicLinkAsTheEntryItIs) {
  if (!LinksCanBeMade()) GTEST_SKIP() << kNoLinks;
  Touch("target.txt", "t");
  Link(P("target.txt"), "link.txt");
  Link(P("nowhere.txt"), "dangling.txt");
  EXPECT_TRUE(U().ExistFile(dir_.path(), "link.txt"));
  EXPECT_TRUE(U().ExistFile(dir_.path(), "dangling.txt"));
  EXPECT_TRUE(U().ExistFile(dir_.path(), "DANGLING.TXT"));
  EXPECT_FALSE(U().ExistFile(dir_.path(), "nowhere.txt"));
}

TEST_F(UtilFiles, ExactNameWinsOverACaseInsensitiveMatch) {
  if (!CaseMakesTwoNames()) {
    GTEST_SKIP() << "names that differ only in letter case are one file here (as on Windows)";
  }
  Touch("master", "lower");
  Touch("MASTER", "upper");
  int32_t lHandle = 0;
  ASSERT_TRUE(U().OpenFile(P("MASTER"), lHandle, 0, true));
  EXPECT_EQ(ReadAll(lHandle), "upper");
  U().CloseFile(lHandle);
  ASSERT_TRUE(U().OpenFile(P("master"), lHandle, 0, true));
  EXPECT_EQ(ReadAll(lHandle), "lower");
  U().CloseFile(lHandle);
}

// A name that is missing at one lookup is looked for afresh at the next: whatever another program
// adds, removes or renames in the folder in between, in any letter case, and whatever now stands at
// the folder's path, the next existence test and the next open see it.
TEST_F(UtilFiles, LookupsSeeWhatAnotherProgramChangedInTheFolderMeanwhile) {
  Folder("Out");
  for (int k = 0; k < 50; ++k)
    Touch("Out/older_" + std::to_string(k) + ".txt");
  const std::string out = P("Out");

  EXPECT_FALSE(U().ExistFile(out, "run_alpha.txt"));
  Touch("Out/RUN_Alpha.TXT", "theirs;");  // written by another program
  EXPECT_TRUE(U().ExistFile(out, "run_alpha.txt"));
  int32_t lHandle = 0;
  ASSERT_TRUE(U().OpenFileASCII(P("Out/run_alpha.txt"), lHandle, ClsUtily::kOpenAppend, 0));
  EXPECT_TRUE(Write(lHandle, "ours"));
  U().CloseFile(lHandle);
  EXPECT_EQ(support::ReadText(P("Out/RUN_Alpha.TXT")), "theirs;ours");
  EXPECT_EQ(NamesIn(out).count("run_alpha.txt"), 0u);

  std::error_code ec;
  fs::remove(P("Out/RUN_Alpha.TXT"), ec);
  EXPECT_FALSE(U().ExistFile(out, "run_alpha.txt"));
  fs::rename(P("Out/older_7.txt"), P("Out/Run_Alpha.txt"), ec);
  ASSERT_FALSE(ec) << ec.message();
  EXPECT_TRUE(U().ExistFile(out, "RUN_ALPHA.TXT"));
  EXPECT_FALSE(U().ExistFile(out, "older_7.txt"));
  fs::rename(P("Out/Run_Alpha.txt"), P("Out/elsewhere.bin"), ec);
  EXPECT_FALSE(U().ExistFile(out, "run_alpha.txt"));

  // Many changes at once, more than one reading of the notices takes.
  for (int k = 0; k < 600; ++k) {
    EXPECT_FALSE(U().ExistFile(out, "batch_" + std::to_string(k) + ".txt"));
  }
  for (int k = 0; k < 600; ++k)
    Touch("Out/BATCH_" + std::to_string(k) + ".TXT");
  for (int k = 0; k < 600; k += 7) {
    EXPECT_TRUE(U().ExistFile(out, "batch_" + std::to_string(k) + ".txt")) << k;
    EXPECT_FALSE(U().ExistFile(out, "batch_" + std::to_string(k) + ".txt.old")) << k;
  }

  // The folder goes and another one takes its path (it may even get the same inode number).
  fs::remove_all(out, ec);
  Folder("Out");
  EXPECT_FALSE(U().ExistFile(out, "run_beta.txt"));
  Touch("Out/Run_Beta.txt");
  EXPECT_TRUE(U().ExistFile(out, "run_beta.txt"));
  Folder("Other");
  Touch("Other/RUN_GAMMA.TXT");
  EXPECT_FALSE(U().ExistFile(out, "run_gamma.txt"));
  fs::rename(out, P("Out.old"), ec);
  fs::rename(P("Other"), out, ec);
  ASSERT_FALSE(ec) << ec.message();
  EXPECT_TRUE(U().ExistFile(out, "run_gamma.txt"));
  EXPECT_FALSE(U().ExistFile(out, "run_beta.txt"));

  // A folder above moves: the same path now leads to another folder that was never touched.
  Folder("Top/Out");
  Folder("Top2/Out");
  Touch("Top2/Out/RUN_DELTA.TXT");
  const std::string deep = P("Top/Out");
  EXPECT_FALSE(U().ExistFile(deep, "run_delta.txt"));
  fs::rename(P("Top"), P("Top.old"), ec);
  fs::rename(P("Top2"), P("Top"), ec);
  ASSERT_FALSE(ec) << ec.message();
  EXPECT_TRUE(U().ExistFile(deep, "run_delta.txt"));
}

// One run creates its output files one after another in one folder: each name is missing until
// the program makes it, and a later lookup of any of them finds it in any letter case.
TEST_F(UtilFiles, FilesThisProgramCreatesAreFoundByLaterLookups) {
  Folder("Out");
  const std::string out = P("Out");
  for (int k = 0; k < 300; ++k) {
    const std::string name = "Export_Security " + std::to_string(k) + ".txt";
    ASSERT_FALSE(U().ExistFile(out, name)) << k;
    int32_t lHandle = 0;
    ASSERT_TRUE(U().OpenFileASCII(U().Mettibarra(out, name), lHandle, ClsUtily::kOpenAppend, 0));
    U().CloseFile(lHandle);
  }
  EXPECT_EQ(NamesIn(out).size(), 300u);
  for (int k = 0; k < 300; k += 13) {
    EXPECT_TRUE(U().ExistFile(out, "EXPORT_SECURITY " + std::to_string(k) + ".TXT")) << k;
  }
  EXPECT_TRUE(U().KillFile(U().Mettibarra(out, "export_security 13.txt")));
  EXPECT_FALSE(U().ExistFile(out, "Export_Security 13.txt"));
  EXPECT_EQ(NamesIn(out).size(), 299u);
}

// ---- Folders ------------------------------------------------------------------------------------

TEST_F(UtilFiles, CheckPathMakesTheLastLevelOnly) {
  EXPECT_FALSE(U().CheckPath(""));

  EXPECT_TRUE(U().CheckPath(P("Cfgtmp")));
  EXPECT_TRUE(IsFolder(P("Cfgtmp")));
  EXPECT_TRUE(U().CheckPath(P("Cfgtmp")));  // already there
  EXPECT_TRUE(U().CheckPath(P("CFGTMP")));  // found without regard to case, nothing made
  EXPECT_EQ(NamesIn(dir_.path()), std::set<std::string>{"Cfgtmp"});

  EXPECT_FALSE(U().CheckPath(P("a/b")));
  EXPECT_FALSE(fs::exists(P("a")));

  Touch("file");
  EXPECT_TRUE(U().CheckPath(P("file")));  // an entry of that name exists
}

TEST_F(UtilFiles, CreateDirTreeMakesEveryMissingLevel) {
  Folder("Out");
  EXPECT_TRUE(U().CreateDirTree(P("Out/2024/Jan")));
  EXPECT_TRUE(IsFolder(P("Out/2024")));
  EXPECT_TRUE(IsFolder(P("Out/2024/Jan")));

  // Runs of separators and a trailing separator make the same levels.
  EXPECT_TRUE(U().CreateDirTree(P("Deep") + OnThisPlatform("||x|||y|")));
  EXPECT_TRUE(IsFolder(P("Deep/x/y")));
  EXPECT_EQ(NamesIn(P("Deep/x")), std::set<std::string>{"y"});
}

TEST_F(UtilFiles, CreateDirTreeWithEveryLevelPresentMakesNothing) {
  Folder("Out/2024/Jan");
  EXPECT_TRUE(U().CreateDirTree(P("Out/2024/Jan")));
  EXPECT_TRUE(U().CreateDirTree(P("Out/2024/JAN")));  // last level found without regard to case
  EXPECT_EQ(NamesIn(dir_.path()), std::set<std::string>{"Out"});
  EXPECT_EQ(NamesIn(P("Out/2024")), std::set<std::string>{"Jan"});
}

TEST_F(UtilFiles, CreateDirTreeIsTrueWhenALevelUnderAFileCannotBeMade) {
  Touch("Out", "a file where a folder was expected");
  EXPECT_TRUE(U().CreateDirTree(P("Out/2024/Jan")));
  EXPECT_EQ(support::ReadText(P("Out")), "a file where a folder was expected");
  EXPECT_EQ(NamesIn(dir_.path()), std::set<std::string>{"Out"});
}

TEST_F(UtilFiles, CreateDirTreeIsTrueWhenTheParentRefusesNewFolders) {
  Folder("Out");
  fs::permissions(P("Out"), fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                                fs::perms::group_exec | fs::perms::others_read |
                                fs::perms::others_exec);
  if (!RefusesNewEntries(P("Out"))) GTEST_SKIP() << "this user may write into any folder";
  EXPECT_TRUE(U().CreateDirTree(P("Out/2024/Jan")));
  EXPECT_TRUE(NamesIn(P("Out")).empty());
}

TEST_F(UtilFiles, CreateDirTreeIsFalseForAnEmptyPathOrOneThatCannotBeExamined) {
  EXPECT_FALSE(U().CreateDirTree(""));

  const std::string longName(300, 'n');
  EXPECT_FALSE(U().CreateDirTree(P(longName)));
  EXPECT_FALSE(U().CreateDirTree(P(longName + "/Out")));
  EXPECT_TRUE(NamesIn(dir_.path()).empty());

  // A folder on the way that may not be searched (a superuser searches every folder).
  Folder("Locked");
  fs::permissions(P("Locked"), fs::perms::none);
  std::error_code ec;
  fs::directory_iterator probe(P("Locked"), ec);
  if (ec) {
    EXPECT_FALSE(U().CreateDirTree(P("Locked/Out")));
    fs::permissions(P("Locked"), fs::perms::owner_all);
    EXPECT_TRUE(NamesIn(P("Locked")).empty());
  }
}

TEST_F(UtilFiles, CreateDirTreeIsFalseThroughALoopOfLinks) {
  if (!LinksCanBeMade()) GTEST_SKIP() << kNoLinks;
  Link("loop", "loop");
  EXPECT_FALSE(U().CreateDirTree(P("loop/Out")));
  EXPECT_FALSE(U().IsPathAvailable(P("loop/Out")));
  EXPECT_EQ(NamesIn(dir_.path()), std::set<std::string>{"loop"});
}

// ---- Deletion -----------------------------------------------------------------------------------

// Sets the current folder of the process for a scope, and puts the earlier one back.
class CurrentFolder {
 public:
  explicit CurrentFolder(const std::string& folder) {
    std::error_code ec;
    before_ = fs::current_path(ec);
    fs::current_path(folder, ec);
    changed_ = !ec;
  }
  ~CurrentFolder() {
    std::error_code ec;
    if (changed_) fs::current_path(before_, ec);
  }
  CurrentFolder(const CurrentFolder&) = delete;
  CurrentFolder& operator=(const CurrentFolder&) = delete;
  bool changed() const { return changed_; }

 private:
  fs::path before_;
  bool changed_ = false;
};

struct SpellingCase {
  const char* name;
  std::string folder;  // a spelling of the deep folder
};

// A folder beyond 340 characters (Windows' plain paths stop at 260) through every operation, in
// each spelling a settings file may hold: "." and ".." keep their meaning, a relative path is read
// against the current folder, and on Windows "/" is a separator as "\" is.
TEST_F(UtilFiles, PathsBeyond260CharactersInEverySpelling) {
  std::vector<std::string> levels;
  for (int level = 1; level <= 9; ++level)
    levels.push_back("level-" + std::to_string(level) + "-" + std::string(28, 'x'));
  std::string relative;
  for (const std::string& level : levels)
    relative += (relative.empty() ? "" : support::Sep()) + level;
  const std::string deep = support::Join(dir_.path(), relative);
  ASSERT_GT(deep.size(), 340u);
  ASSERT_TRUE(U().CreateDirTree(deep));
  ASSERT_TRUE(IsFolder(deep));

  std::string dotted =
      support::Join(dir_.path(), levels[0] + "/./" + levels[1] + "/../" + levels[1]);
  for (std::size_t i = 2; i < levels.size(); ++i)
    dotted = support::Join(dotted, levels[i]);
  std::vector<SpellingCase> cases = {
      {"as made", deep},
      {"with . and ..", dotted},
      {"relative to the current folder", relative},
  };
  if (support::Sep() == "\\") {
    std::string slashed = deep;
    std::replace(slashed.begin(), slashed.end(), '\\', '/');
    cases.push_back({"with / for \\", slashed});
  }
  CurrentFolder current(dir_.path());
  ASSERT_TRUE(current.changed());

  int n = 0;
  for (const SpellingCase& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string file = U().Mettibarra(c.folder, "F1.DAT");
    EXPECT_TRUE(U().IsPathAvailable(c.folder));
    EXPECT_TRUE(U().CheckPath(c.folder));

    int32_t lHandle = 0;
    ASSERT_TRUE(U().OpenFileASCII(file, lHandle, ClsUtily::kOpenWrite, 0));
    EXPECT_TRUE(Write(lHandle, "abc"));
    U().CloseFile(lHandle);
    ASSERT_TRUE(U().OpenFileASCII(file, lHandle, ClsUtily::kOpenAppend, 0));
    EXPECT_TRUE(Write(lHandle, "de"));
    U().CloseFile(lHandle);
    ASSERT_TRUE(U().OpenFile(file, lHandle, 0, true));
    EXPECT_EQ(ReadAll(lHandle), "abcde");
    U().CloseFile(lHandle);
    EXPECT_EQ(support::ReadText(U().Mettibarra(deep, "F1.DAT")), "abcde");

    int64_t lLength = 0;
    EXPECT_TRUE(U().GetFileLength(file, lLength));
    EXPECT_EQ(lLength, 5);
    std::string identity;
    std::string deepIdentity;
    EXPECT_TRUE(platform::GetFileIdentity(file, &identity));
    EXPECT_TRUE(platform::GetFileIdentity(U().Mettibarra(deep, "F1.DAT"), &deepIdentity));
    EXPECT_EQ(identity, deepIdentity);

    EXPECT_TRUE(U().ExistFile(c.folder, "F1.DAT"));
    EXPECT_TRUE(U().ExistFile(c.folder, "f1.dat"));
    // Wildcards stay ordinary characters there too.
    EXPECT_FALSE(U().ExistFile(c.folder, "F?.DAT"));
    EXPECT_FALSE(U().ExistFile(c.folder, "F*.DAT"));
    EXPECT_FALSE(U().IsPathAvailable(U().Mettibarra(c.folder, "F*")));

    const std::string sub = U().Mettibarra(c.folder, "Sub" + std::to_string(++n));
    EXPECT_TRUE(U().CheckPath(sub));
    EXPECT_TRUE(IsFolder(U().Mettibarra(deep, "Sub" + std::to_string(n))));

    EXPECT_TRUE(U().KillFile(file));
    EXPECT_FALSE(U().ExistFile(deep, "F1.DAT"));
  }
}

TEST_F(UtilFiles, KillFileIsTrueWhenTheFileIsGone) {
  EXPECT_TRUE(U().KillFile(""));
  EXPECT_TRUE(U().KillFile("   "));
  EXPECT_TRUE(U().KillFile(P("missing.txt")));
  EXPECT_TRUE(U().KillFile(P("Missing/missing.txt")));

  Touch("out.txt", "old");
  EXPECT_TRUE(U().KillFile(P("out.txt")));
  EXPECT_FALSE(support::FileExists(P("out.txt")));

  Touch("readonly.txt", "r");
  fs::permissions(P("readonly.txt"), fs::perms::owner_read);
  EXPECT_TRUE(U().KillFile(P("readonly.txt")));
  EXPECT_FALSE(support::FileExists(P("readonly.txt")));

  Touch("LOGEXP.LOG");
  EXPECT_TRUE(U().KillFile(P("logexp.log")));
  EXPECT_TRUE(NamesIn(dir_.path()).empty());
}

TEST_F(UtilFiles, KillFileNeverDeletesAFolder) {
  Folder("Sub");
  Touch("Sub/inside.txt", "keep");
  EXPECT_TRUE(U().KillFile(P("Sub")));  // not a file, so no file of that name is left
  EXPECT_EQ(NamesIn(dir_.path()), std::set<std::string>{"Sub"});
  EXPECT_EQ(support::ReadText(P("Sub/inside.txt")), "keep");
}

TEST_F(UtilFiles, KillFileDeletesALinkNeverItsTarget) {
  if (!LinksCanBeMade()) GTEST_SKIP() << kNoLinks;
  Touch("target.txt", "keep");
  Link(P("target.txt"), "link.txt");
  Link(P("nowhere.txt"), "dangling.txt");
  EXPECT_TRUE(U().KillFile(P("link.txt")));
  EXPECT_TRUE(U().KillFile(P("dangling.txt")));
  EXPECT_EQ(NamesIn(dir_.path()), std::set<std::string>{"target.txt"});
  EXPECT_EQ(support::ReadText(P("target.txt")), "keep");
}

TEST_F(UtilFiles, KillFileOfAFileHeldByAnotherProcess) {
  Touch("held.txt", "x");
  support::FileHolder holder;
  ASSERT_TRUE(holder.Start(P("held.txt"), false, 300));
  EXPECT_TRUE(U().KillFile(P("held.txt")));
  holder.Release();
  EXPECT_FALSE(support::FileExists(P("held.txt")));
}

// ---- Opens with a wait --------------------------------------------------------------------------

TEST_F(UtilFiles, OpenFileCreatesAMissingFileAndKeepsAnExistingOne) {
  int32_t lHandle = 0;
  ASSERT_TRUE(U().OpenFile(P("~flgdt.tmp"), lHandle, 0));
  EXPECT_GE(lHandle, 1);
  EXPECT_LE(lHandle, ClsUtily::kMaxFileNumber);
  U().CloseFile(lHandle);
  EXPECT_TRUE(support::FileExists(P("~flgdt.tmp")));
  EXPECT_EQ(support::ReadText(P("~flgdt.tmp")), "");

  Touch("busy.tmp", "contents");
  ASSERT_TRUE(U().OpenFile(P("busy.tmp"), lHandle, 0));
  EXPECT_EQ(ReadAll(lHandle), "contents");
  U().CloseFile(lHandle);
  EXPECT_EQ(support::ReadText(P("busy.tmp")), "contents");

  // A created file gets exactly the name asked for.
  ASSERT_TRUE(U().OpenFile(P("New.Tmp"), lHandle, 0));
  U().CloseFile(lHandle);
  EXPECT_EQ(NamesIn(dir_.path()), (std::set<std::string>{"New.Tmp", "busy.tmp", "~flgdt.tmp"}));
}

TEST_F(UtilFiles, OpenFileReadOnlyNeverCreatesNorWrites) {
  int32_t lHandle = 0;
  EXPECT_FALSE(U().OpenFile(P("MASTER"), lHandle, 0, true));
  EXPECT_TRUE(NamesIn(dir_.path()).empty());

  Touch("MASTER", "abc");
  ASSERT_TRUE(U().OpenFile(P("Master"), lHandle, 0, true));
  int64_t lLength = -1;
  EXPECT_TRUE(U().GetOpenFileLength(lHandle, lLength));
  EXPECT_EQ(lLength, 3);
  EXPECT_FALSE(Write(lHandle, "x"));
  EXPECT_EQ(ReadAll(lHandle), "abc");
  U().CloseFile(lHandle);
  EXPECT_EQ(support::ReadText(P("MASTER")), "abc");

  Folder("Sub");
  EXPECT_FALSE(U().OpenFile(P("Sub"), lHandle, 0, true));
  EXPECT_FALSE(U().OpenFile(P("Sub"), lHandle, 0));
}

TEST_F(UtilFiles, OpenFileInAMissingFolderFails) {
  int32_t lHandle = 0;
  EXPECT_FALSE(U().OpenFile(P("Missing/~flgdt.tmp"), lHandle, 0));
  EXPECT_FALSE(U().OpenFile("", lHandle, 0));
  EXPECT_FALSE(fs::exists(P("Missing")));
  std::size_t got = 1;
  char byte = 0;
  EXPECT_FALSE(U().ReadBytes(lHandle, &byte, 1, got));  // names no open file
}

TEST_F(UtilFiles, TwoOpensOfOneFileInThisProcessExcludeEachOther) {
  int32_t lFirst = 0;
  ASSERT_TRUE(U().OpenFile(P("~flgdt.tmp"), lFirst, 0));
  ASSERT_TRUE(Write(lFirst, "held"));

  int32_t lSecond = 0;
  EXPECT_FALSE(U().OpenFile(P("~flgdt.tmp"), lSecond, 0));
  EXPECT_FALSE(U().OpenFile(P("~FLGDT.TMP"), lSecond, 0, true));
  EXPECT_FALSE(U().OpenFileASCII(P("~flgdt.tmp"), lSecond, ClsUtily::kOpenRead, 0));
  EXPECT_FALSE(U().OpenFileASCII(P("~flgdt.tmp"), lSecond, ClsUtily::kOpenWrite, 0));
  EXPECT_FALSE(U().OpenFileASCII(P("~flgdt.tmp"), lSecond, ClsUtily::kOpenAppend, 0));
  EXPECT_NE(lSecond, lFirst);
  U().CloseFile(lSecond);  // names no open file: the first stays open
  int64_t lLength = 0;
  EXPECT_TRUE(U().GetOpenFileLength(lFirst, lLength));
  EXPECT_EQ(lLength, 4);  // a failed write-open did not empty the held file

  U().CloseFile(lFirst);
  ASSERT_TRUE(U().OpenFile(P("~flgdt.tmp"), lSecond, 0));
  U().CloseFile(lSecond);
}

TEST_F(UtilFiles, ZeroOrNegativeLimitMakesExactlyOneAttempt) {
  Touch("data.dat", "d");
  support::FileHolder holder;
  ASSERT_TRUE(holder.Start(P("data.dat"), false, 3000));
  for (const int32_t lLimit : {0, -5}) {
    int32_t lHandle = 0;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(U().OpenFile(P("data.dat"), lHandle, lLimit, true));
    EXPECT_LT(SecondsSince(start), 0.5) << lLimit;
  }
  holder.Release();
}

TEST_F(UtilFiles, OpenFileWaitsForAnotherProcessToLetGo) {
  Touch("~flgdt.tmp");
  support::FileHolder holder;
  ASSERT_TRUE(holder.Start(P("~flgdt.tmp"), true, 300));
  int32_t lHandle = 0;
  const auto start = std::chrono::steady_clock::now();
  ASSERT_TRUE(U().OpenFile(P("~flgdt.tmp"), lHandle, 5));
  const double elapsed = SecondsSince(start);
  U().CloseFile(lHandle);
  EXPECT_GE(elapsed, 0.15);  // it really was held, and waited for
  EXPECT_LT(elapsed, 4.0);   // true once released, not at the limit
  holder.Release();
}

TEST_F(UtilFiles, OpenFileGivesUpAtTheLimitWhileHeld) {
  Touch("F1.DAT", "bars");
  support::FileHolder holder;
  ASSERT_TRUE(holder.Start(P("F1.DAT"), false, 5000));
  int32_t lHandle = 0;
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(U().OpenFile(P("F1.DAT"), lHandle, 1, true));
  const double elapsed = SecondsSince(start);
  EXPECT_GE(elapsed, 0.95);
  EXPECT_LT(elapsed, 3.0);
  std::size_t got = 1;
  char byte = 0;
  EXPECT_FALSE(U().ReadBytes(lHandle, &byte, 1, got));
  holder.Release();
}

// A pipe, a device or a folder where a file is to be read or held as a busy flag is never opened,
// and the wait gives up at once: the entry stays what it is however long it would go on. A file
// another program holds is a failure that passes, and a regular file opens.
TEST_F(UtilFiles, OpenFileGivesUpAtOnceOnAnEntryThatIsNoRegularFile) {
  struct Case {
    std::string path;
    bool asBusyFlag;  // also refused when opened to read and write (a folder fails otherwise there)
  };
  std::vector<Case> cases;
  if (support::Sep() == "/") {
    ASSERT_EQ(std::system(("mkfifo '" + P("pipe") + "'").c_str()), 0);
    Folder("folder");
    cases = {{P("pipe"), true}, {P("folder"), false}};
    if (LinksCanBeMade() && fs::exists("/dev/null")) {
      Link("/dev/null", "device");
      cases.push_back({P("device"), true});
    }
  } else {
    cases = {{P("NUL"), true}};  // a device in every folder
  }
  for (const Case& c : cases) {
    for (const bool bReadOnly : {true, false}) {
      if (!bReadOnly && !c.asBusyFlag) continue;
      SCOPED_TRACE(c.path + (bReadOnly ? " read only" : " as a busy flag"));
      int32_t lHandle = 0;
      const auto start = std::chrono::steady_clock::now();
      EXPECT_FALSE(U().OpenFile(c.path, lHandle, 30, bReadOnly));
      EXPECT_LT(SecondsSince(start), 5.0);
      platform::FileHandle file = platform::kNoFile;
      bool bLasting = false;
      EXPECT_FALSE(platform::OpenExclusive(
          c.path,
          bReadOnly ? platform::OpenKind::kReadExisting : platform::OpenKind::kReadWriteCreate,
          &file, nullptr, &bLasting));
      EXPECT_TRUE(bLasting);
      EXPECT_EQ(file, platform::kNoFile);
    }
  }

  Touch("F1.DAT", "bars");
  platform::FileHandle file = platform::kNoFile;
  bool bLasting = true;
  ASSERT_TRUE(platform::OpenExclusive(P("F1.DAT"), platform::OpenKind::kReadExisting, &file,
                                      nullptr, &bLasting));
  EXPECT_FALSE(bLasting);
  platform::CloseFile(file);
  support::FileHolder holder;
  ASSERT_TRUE(holder.Start(P("F1.DAT"), false, 3000));
  bLasting = true;
  EXPECT_FALSE(platform::OpenExclusive(P("F1.DAT"), platform::OpenKind::kReadExisting, &file,
                                       nullptr, &bLasting));
  EXPECT_FALSE(bLasting);
  holder.Release();
}

TEST_F(UtilFiles, OpenFileASCIITypes) {
  int32_t lHandle = 0;

  // 1: read an existing file; a missing one fails and is not created.
  Touch("session.cfg", "line1\r\nline2\r\n");
  ASSERT_TRUE(U().OpenFileASCII(P("session.cfg"), lHandle, ClsUtily::kOpenRead, 0));
  EXPECT_EQ(ReadAll(lHandle), "line1\r\nline2\r\n");
  U().CloseFile(lHandle);
  EXPECT_FALSE(U().OpenFileASCII(P("none.cfg"), lHandle, ClsUtily::kOpenRead, 0));
  EXPECT_FALSE(support::FileExists(P("none.cfg")));

  // 2: created when missing, emptied when present.
  Touch("out2.txt", "old contents");
  ASSERT_TRUE(U().OpenFileASCII(P("out2.txt"), lHandle, ClsUtily::kOpenWrite, 0));
  EXPECT_TRUE(Write(lHandle, "new"));
  U().CloseFile(lHandle);
  EXPECT_EQ(support::ReadText(P("out2.txt")), "new");
  ASSERT_TRUE(U().OpenFileASCII(P("made2.txt"), lHandle, ClsUtily::kOpenWrite, 0));
  U().CloseFile(lHandle);
  EXPECT_TRUE(support::FileExists(P("made2.txt")));

  // 3: created when missing, kept when present; writes go after the end.
  Touch("log.txt", "first\r\n");
  ASSERT_TRUE(U().OpenFileASCII(P("log.txt"), lHandle, ClsUtily::kOpenAppend, 0));
  EXPECT_TRUE(Write(lHandle, "second\r\n"));
  U().CloseFile(lHandle);
  EXPECT_EQ(support::ReadText(P("log.txt")), "first\r\nsecond\r\n");
  ASSERT_TRUE(U().OpenFileASCII(P("made3.txt"), lHandle, ClsUtily::kOpenAppend, 0));
  EXPECT_TRUE(Write(lHandle, "x"));
  U().CloseFile(lHandle);
  EXPECT_EQ(support::ReadText(P("made3.txt")), "x");
}

TEST_F(UtilFiles, OpenFileASCIIWithAnUnknownTypeFailsAtOnceWithTheFreeNumber) {
  int32_t lFree = 0;
  ASSERT_TRUE(U().OpenFile(P("probe"), lFree, 0));
  U().CloseFile(lFree);
  for (const int32_t lType : {0, 4, -1}) {
    int32_t lHandle = -7;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(U().OpenFileASCII(P("any.txt"), lHandle, lType, 5)) << lType;
    EXPECT_LT(SecondsSince(start), 0.5) << lType;
    EXPECT_EQ(lHandle, lFree) << lType;
  }
  EXPECT_FALSE(support::FileExists(P("any.txt")));
}

TEST_F(UtilFiles, AppendOpenDoesNotFollowALink) {
  if (!LinksCanBeMade()) GTEST_SKIP() << kNoLinks;
  Touch("target.txt", "keep");
  Link(P("target.txt"), "out.txt");
  Link(P("created-through-link.txt"), "dangling.txt");
  int32_t lHandle = 0;
  EXPECT_FALSE(U().OpenFileASCII(P("out.txt"), lHandle, ClsUtily::kOpenAppend, 0));
  EXPECT_FALSE(U().OpenFileASCII(P("dangling.txt"), lHandle, ClsUtily::kOpenAppend, 0));
  EXPECT_EQ(support::ReadText(P("target.txt")), "keep");
  EXPECT_FALSE(support::FileExists(P("created-through-link.txt")));
}

TEST_F(UtilFiles, ReadOnlyOpenReadsThroughALink) {
  if (!LinksCanBeMade()) GTEST_SKIP() << kNoLinks;
  Touch("real.dat", "bars");
  Link(P("real.dat"), "F1.DAT");
  int32_t lHandle = 0;
  ASSERT_TRUE(U().OpenFile(P("F1.DAT"), lHandle, 0, true));
  EXPECT_EQ(ReadAll(lHandle), "bars");
  U().CloseFile(lHandle);
}

// Where the data of an open file ends: the start of the hole that runs to its end, whatever data
// and holes lie before it; the length when data runs to the end. Its position is kept for the
// reads that follow.
TEST_F(UtilFiles, DataEndIsWhereTheHoleAtTheEndBegins) {
  constexpr std::uintmax_t kBlock = 4096;
  constexpr std::uintmax_t kMiB = std::uintmax_t{1} << 20;
  constexpr std::uintmax_t kLength = 64 * kMiB;
  struct Case {
    const char* name;
    std::vector<std::uintmax_t> blocks;  // where blocks of data lie; the rest is hole
    std::uintmax_t dataEnd;
  };
  const Case cases[] = {
      {"data then a hole", {0}, kBlock},
      {"holes between the data", {0, 5 * kMiB, 9 * kMiB}, 9 * kMiB + kBlock},
      {"data at the end", {0, kLength - kBlock}, kLength},
      {"a hole only", {}, 0},
  };
  const std::string text(kBlock, 'd');
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = P(std::string(c.name) + ".dat");
    Touch(std::string(c.name) + ".dat");
    if (!support::ExtendWithHole(path, kLength)) GTEST_SKIP() << "no sparse files here";
    {
      std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
      for (const std::uintmax_t at : c.blocks) {
        file.seekp(static_cast<std::streamoff>(at));
        file.write(text.data(), static_cast<std::streamsize>(text.size()));
      }
      ASSERT_TRUE(file.good());
    }
    int32_t lHandle = 0;
    ASSERT_TRUE(U().OpenFile(path, lHandle, 0, true));
    char first[10];
    std::size_t got = 0;
    ASSERT_TRUE(U().ReadBytes(lHandle, first, sizeof first, got));
    int64_t lEnd = -1;
    EXPECT_TRUE(U().GetOpenFileDataEnd(lHandle, lEnd));
    // A file system tells holes by its blocks, which may be larger than these.
    EXPECT_GE(static_cast<std::uintmax_t>(lEnd), c.dataEnd);
    EXPECT_LE(static_cast<std::uintmax_t>(lEnd), std::min(c.dataEnd + kMiB, kLength));
    char next[10];
    ASSERT_TRUE(U().ReadBytes(lHandle, next, sizeof next, got));
    EXPECT_EQ(std::string(next, got), std::string(10, c.blocks.empty() ? '\0' : 'd'));
    U().CloseFile(lHandle);
  }

  Touch("dense.dat", std::string(3000, 'x'));
  int32_t lHandle = 0;
  ASSERT_TRUE(U().OpenFile(P("dense.dat"), lHandle, 0, true));
  int64_t lEnd = -1;
  EXPECT_TRUE(U().GetOpenFileDataEnd(lHandle, lEnd));
  EXPECT_EQ(lEnd, 3000);
  U().CloseFile(lHandle);
}

TEST_F(UtilFiles, FileNumbersAreTheLowestFreeAndRunOutAt255) {
  for (int i = 1; i <= ClsUtily::kMaxFileNumber; ++i) {
    int32_t lHandle = 0;
    ASSERT_TRUE(U().OpenFile(P("f" + std::to_string(i)), lHandle, 0)) << i;
    ASSERT_EQ(lHandle, i);
  }
  int32_t lHandle = -1;
  EXPECT_FALSE(U().OpenFile(P("one-too-many"), lHandle, 0));
  EXPECT_FALSE(U().OpenFileASCII(P("one-too-many"), lHandle, ClsUtily::kOpenWrite, 0));
  EXPECT_TRUE(lHandle < 1 || lHandle > ClsUtily::kMaxFileNumber);
  EXPECT_FALSE(support::FileExists(P("one-too-many")));

  U().CloseFile(17);
  U().CloseFile(3);
  ASSERT_TRUE(U().OpenFile(P("again"), lHandle, 0));
  EXPECT_EQ(lHandle, 3);
  ASSERT_TRUE(U().OpenFile(P("again2"), lHandle, 0));
  EXPECT_EQ(lHandle, 17);
}

}  // namespace
