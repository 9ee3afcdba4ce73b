// The path conversions of the Windows platform layer: which wide path the file functions get for a
// code-page path (the plain form while it is short, the normalised \\?\ form beyond), and how the
// program folder is named in the system code page, with the system's short names replaced by
// stand-ins so that the folders no volume under Wine can have (no 8.3 name, or one the code page
// cannot spell either) are tried too. Built for Windows only.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/platform.h"
#include "platform/platform_windows.h"
#include "tests/support/TestSupport.h"
#include "tests/support/start_windows.h"

namespace {

using platform::windows::FolderInCodePage;
using platform::windows::LookUpShortForm;
using platform::windows::SystemFormOf;
using platform::windows::ToSystemPath;

// Nine levels of 36-character names, "\" between them.
std::wstring DeepLevels() {
  std::wstring levels;
  for (int level = 1; level <= 9; ++level) {
    if (!levels.empty()) levels += L"\\";
    levels += L"level-" + std::to_wstring(level) + L"-" + std::wstring(28, L'x');
  }
  return levels;
}

std::wstring CurrentFolder() {
  std::wstring folder(32768, L'\0');
  folder.resize(GetCurrentDirectoryW(static_cast<DWORD>(folder.size()), &folder[0]));
  return folder;
}

std::wstring WithSlashes(std::wstring path) {
  for (wchar_t& ch : path) {
    if (ch == L'\\') ch = L'/';
  }
  return path;
}

struct SystemFormCase {
  const char* name;
  std::wstring path;
  std::wstring expected;
};

TEST(PlatformWindows, ShortPathsKeepTheirFormLongOnesGetTheNormalisedLongForm) {
  const std::wstring deep = L"C:\\" + DeepLevels();
  const std::wstring current = CurrentFolder();
  ASSERT_FALSE(current.empty());
  ASSERT_LT(current.size(), 200u) << "the cases below need a short current folder";
  // The plain form holds up to 247 characters in every function (CreateDirectory's bound).
  const std::wstring longestPlain = L"C:\\" + std::wstring(244, L'a');
  const std::vector<SystemFormCase> cases = {
      {"short, as written", L"C:\\data\\F1.DAT", L"C:\\data\\F1.DAT"},
      {"short, normalised by the system itself", L"C:/data/./x/../F1.DAT",
       L"C:/data/./x/../F1.DAT"},
      {"short and relative", L"data\\F1.DAT", L"data\\F1.DAT"},
      {"247 characters", longestPlain, longestPlain},
      {"248 characters", longestPlain + L"b", L"\\\\?\\" + longestPlain + L"b"},
      {"long", deep + L"\\F1.DAT", L"\\\\?\\" + deep + L"\\F1.DAT"},
      {"long, with /", WithSlashes(deep + L"\\F1.DAT"), L"\\\\?\\" + deep + L"\\F1.DAT"},
      {"long, with . and ..", deep + L"\\.\\sub\\..\\F1.DAT", L"\\\\?\\" + deep + L"\\F1.DAT"},
      {"long, relative to the current folder", DeepLevels() + L"\\F1.DAT",
       L"\\\\?\\" + current + L"\\" + DeepLevels() + L"\\F1.DAT"},
      {"long, on a share", L"\\\\server\\share\\" + DeepLevels(),
       L"\\\\?\\UNC\\server\\share\\" + DeepLevels()},
      {"long, share written with /", WithSlashes(L"\\\\server\\share\\" + DeepLevels()),
       L"\\\\?\\UNC\\server\\share\\" + DeepLevels()},
      // The existence test refuses a last component with a pattern character before any search.
      {"long, pattern characters kept", deep + L"\\F?.DAT", L"\\\\?\\" + deep + L"\\F?.DAT"},
      {"already in the long form", L"\\\\?\\" + deep + L"\\a\\..\\F1.DAT",
       L"\\\\?\\" + deep + L"\\a\\..\\F1.DAT"},
  };
  for (const SystemFormCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::wstring system;
    EXPECT_TRUE(SystemFormOf(c.path, &system));
    EXPECT_EQ(system, c.expected);
  }
}

TEST(PlatformWindows, CodePagePathsAreReadInTheSystemCodePage) {
  if (GetACP() != 1252) GTEST_SKIP() << "the bytes below are Windows-1252 (Wine's code page here)";
  const std::string deep = "C:\\J\xFCrgen\\" + std::string(300, 'a');
  std::wstring system;
  EXPECT_TRUE(ToSystemPath("C:\\J\xFCrgen\\F1.DAT", &system));
  EXPECT_EQ(system, L"C:\\J\u00FCrgen\\F1.DAT");
  EXPECT_TRUE(ToSystemPath(deep, &system));
  EXPECT_EQ(system, L"\\\\?\\C:\\J\u00FCrgen\\" + std::wstring(300, L'a'));
  EXPECT_TRUE(ToSystemPath("", &system));
  EXPECT_EQ(system, L"");
}

// Stand-ins for the system's short names.
bool NoShortName(const std::wstring& /*path*/, std::wstring* shortForm) {
  shortForm->clear();
  return false;
}
// A volume without 8.3 names: GetShortPathNameW gives the path back as it is.
bool SameAsLong(const std::wstring& path, std::wstring* shortForm) {
  *shortForm = path;
  return true;
}
bool AsciiShortName(const std::wstring& /*path*/, std::wstring* shortForm) {
  *shortForm = L"C:\\Users\\DMITRI~1";
  return true;
}
// Only some levels have 8.3 names (made before the volume stopped making them).
bool PartlyShort(const std::wstring& /*path*/, std::wstring* shortForm) {
  *shortForm = L"C:\\USERS~1\\\u0414\u043C\u0438\u0442\u0440\u0438\u0439";
  return true;
}

struct FolderCase {
  const char* name;
  std::wstring folder;
  platform::windows::ShortFormLookup lookup;
  bool named;
  std::string expected;  // the folder, or a word of the problem
};

TEST(PlatformWindows, TheProgramFolderIsNamedInTheCodePageOrByItsShortFormOrNotAtAll) {
  const std::wstring cyrillic = L"C:\\Users\\\u0414\u043C\u0438\u0442\u0440\u0438\u0439";
  std::vector<FolderCase> cases = {
      {"ASCII, as it is", L"C:\\Tools\\priceexport", NoShortName, true, "C:\\Tools\\priceexport"},
      {"Cyrillic, by its short form", cyrillic, AsciiShortName, true, "C:\\Users\\DMITRI~1"},
      {"CJK, by its short form", L"C:\\Users\\\u4FA1\u683C", AsciiShortName, true,
       "C:\\Users\\DMITRI~1"},
      // A best-fit look-alike ('"' for the fullwidth quote) would name another folder.
      {"fullwidth quote, by its short form", L"C:\\a\uFF02b", AsciiShortName, true,
       "C:\\Users\\DMITRI~1"},
      {"no short name", cyrillic, NoShortName, false, "no short (8.3) name"},
      {"no 8.3 names on the volume", cyrillic, SameAsLong, false, "no short (8.3) name"},
      {"a short form the code page cannot spell", cyrillic, PartlyShort, false,
       "so does its short (8.3) form"},
      {"empty", L"", AsciiShortName, false, "empty"},
  };
  if (GetACP() == 1252) {
    cases.push_back({"Windows-1252 letters, as they are", L"C:\\J\u00FCrgen", NoShortName, true,
                     "C:\\J\xFCrgen"});
  }
  for (const FolderCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::string folder = "left over";
    std::string problem = "left over";
    EXPECT_EQ(FolderInCodePage(c.folder, c.lookup, &folder, &problem), c.named);
    if (c.named) {
      EXPECT_EQ(folder, c.expected);
      EXPECT_EQ(problem, "");
    } else {
      EXPECT_EQ(folder, "");
      EXPECT_NE(problem.find(c.expected), std::string::npos) << problem;
    }
  }
}

// The system's short form of a real folder outside the code page, deep below a temporary folder.
// Wine makes an ASCII 8.3 name for every name that is not one already; a Windows volume may make
// none.
TEST(PlatformWindows, TheSystemsShortFormOfAFolderIsOrdinaryAndSpelledInTheCodePage) {
  support::TempFolder base;
  std::string path;
  std::string utf8Path;
  const std::string relative = "Дмитрий/" + std::string(250, 'x') + "/価格データ";
  if (!support::MakeNamedFolders(base.path(), relative, &path, &utf8Path)) {
    GTEST_SKIP() << "this volume gives the folder no short name the code page can spell";
  }
  const std::wstring folder = support::detail::Widen(utf8Path, CP_UTF8);
  ASSERT_GT(folder.size(), 260u);
  std::wstring shortForm;
  ASSERT_TRUE(LookUpShortForm(folder, &shortForm));
  EXPECT_EQ(shortForm.rfind(L"\\\\?\\", 0), std::wstring::npos);
  std::string spelled;
  EXPECT_TRUE(platform::windows::SpellInCodePage(shortForm, &spelled));
  EXPECT_EQ(spelled, path);
}

// Windows drops the blanks and dots that end the last component of a path, and keeps them inside a
// longer one (all but a single dot): a folder so named is made and found under another name than
// the one its files are looked for in. The \\?\ form is taken as written, at the end and inside.
TEST(PlatformWindows, FolderNamesTheSystemWouldChangeAreTold) {
  for (const char* kept : {"C:\\out", "C:\\out\\", "C:\\out\\..", ".\\out", "C:\\out.", "out.\\sub",
                           "\\\\?\\C:\\out "}) {
    EXPECT_TRUE(platform::KeepsFolderNames(kept)) << kept;
  }
  for (const char* changed :
       {"C:\\out ", "C:\\out. . ", "C:\\out \\", "C:\\out \\sub", "C:/out /sub", "out \\sub"}) {
    EXPECT_FALSE(platform::KeepsFolderNames(changed)) << changed;
  }
}

TEST(PlatformWindows, DeviceNamesAreToldByTheLastComponentOfAPath) {
  for (const char* device : {"NUL", "nul.x_A.txt", "CON .x_A.txt", "C:\\out\\AUX.txt",
                             "C:\\out/COM1.x", "LPT9", "CONOUT$.x_A.txt", "CONIN$", "PRN.x"}) {
    EXPECT_TRUE(platform::IsDeviceFileName(device)) << device;
  }
  for (const char* file : {"NULL.x_A.txt", "NUL_A.txt", "C:\\NUL\\out.txt", "COM10.x", "xCON.txt",
                           "C:\\out\\exp_ENI.txt"}) {
    EXPECT_FALSE(platform::IsDeviceFileName(file)) << file;
  }
}

}  // namespace
