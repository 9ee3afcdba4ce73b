// The bundled sample: the committed files are exactly what the sample tool writes, and a run over
// them exports every listed file, also from program folders that the Windows system code page
// cannot spell or that lie beyond 260 characters.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/fixture/StoreWriter.h"
#include "tests/support/TestSupport.h"

namespace {

namespace fs = std::filesystem;

const std::string kSampleDir = support::Join(PRICEEXPORT_SOURCE_DIR, "sample");

std::vector<std::string> SampleFiles() {
  return {"prices/Master",     "prices/XMaster",  "prices/F1.DAT",
          "prices/F2.DAT",     "prices/F3.DAT",   "prices/F256.MWD",
          "intraday/Midf3000", "intraday/I1.IDF", "intraday/I2.IDF"};
}

// The session lines with every relative data path made absolute under `root`. The committed file
// writes its relative paths with "/"; where the separator is "\\" (Windows, on which "/" is no
// separator for the program's path splitting) they are rewritten with it, as a host there would.
std::vector<std::string> SessionLines(const std::string& root, const std::string& dest) {
  const std::string text = support::ReadText(support::Join(kSampleDir, "sample.cfg"));
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t end = text.find("\r\n", start);
    lines.push_back(text.substr(start, end - start));
    if (end == std::string::npos) break;
    start = end + 2;
  }
  lines[1] = dest;
  for (std::size_t i = 27; i < lines.size(); ++i) {
    std::string relative = lines[i];
    if (support::Sep() == "\\") std::replace(relative.begin(), relative.end(), '/', '\\');
    lines[i] = root + support::Sep() + relative;
  }
  return lines;
}

TEST(Sample, CommittedFilesAreWhatTheToolWrites) {
  support::TempFolder folder;
  ASSERT_EQ(support::RunProcess(MAKESAMPLE_EXE, {folder.path()}), 0);
  for (const std::string& file : SampleFiles()) {
    fixture::Bytes written;
    fixture::Bytes committed;
    ASSERT_TRUE(fixture::ReadBytesFromFile(folder.Sub(file), written)) << file;
    ASSERT_TRUE(fixture::ReadBytesFromFile(support::Join(kSampleDir, file), committed)) << file;
    EXPECT_EQ(written, committed) << file << ": run the sample tool again and commit sample/";
  }
}

// Nine levels of 36-character names: with the temporary folder above them, what lies in them is
// more than 340 characters deep (Windows' plain paths stop at 260).
std::string DeepFolder() {
  std::string relative;
  for (int level = 1; level <= 9; ++level) {
    if (!relative.empty()) relative += "/";
    relative += "level-" + std::to_string(level) + "-" + std::string(28, 'x');
  }
  return relative;
}

struct FolderCase {
  const char* name;
  std::string program;  // the program folder in a temporary folder (UTF-8); "" for that folder
  std::string data;   // the folder in the program folder that holds the sample and the destination
  std::size_t depth;  // the least length of that folder's path
};

TEST(Sample, EveryListedFileIsExportedWhereverTheProgramFolderIs) {
  // Cyrillic and CJK names lie outside the Windows system code page (1252 under Wine): there the
  // program, and the test with it, names the folder by its short 8.3 form.
  std::vector<FolderCase> cases = {
      {"a temporary folder", "", "", 0},
      {"Cyrillic name", "Дмитрий", "", 0},
      {"CJK name", "価格データ", "", 0},
      {"data folders and destination 340 characters deep", "", DeepFolder(), 340},
  };
  // No process starts from a folder beyond MAX_PATH on Windows (CreateProcess takes no such path)
  // and not even by its short form under Wine; the platform layer reads such a folder like any
  // other long path.
  if (support::Sep() == "/") {
    cases.push_back({"program folder 340 characters deep", DeepFolder(), "", 340});
  }
  for (const FolderCase& c : cases) {
    SCOPED_TRACE(c.name);
    support::ProgramFolder program(c.program);
    ASSERT_FALSE(program.path().empty()) << "the program folder could not be made";
    const std::string root = c.data.empty() ? program.path() : program.Sub(c.data);
    ASSERT_GE(root.size(), c.depth);
    for (const std::string& file : SampleFiles()) {
      const std::string copy = support::Join(root, file);
      ASSERT_TRUE(support::MakeFolders(fs::path(copy).parent_path().string()));
      ASSERT_TRUE(support::CopyFile(support::Join(kSampleDir, file), copy));
    }
    const std::string dest = support::Join(root, "export");
    ASSERT_TRUE(program.WriteSession("sample", SessionLines(root, dest)));

    EXPECT_EQ(program.Run({"sample"}), 0);
    const std::vector<std::string> log = program.LogLines();
    const std::vector<std::string> expected = {
        "File Export correctly completed - ACME CORP / ACME",
        "File Export correctly completed - BETA INDUSTRIES / BETA",
        "File Export correctly completed - GAMMA 5 MIN / GAMMA",
        "File Export correctly completed - DELTA ENERGY HOLDINGS / DELTA",
        "File Export correctly completed - EURO US DOLLAR SPOT / EURUSD",
        "File Export correctly completed - BUND FUTURE MAR24 / FGBLH4"};
    ASSERT_EQ(log.size(), expected.size() + 4);
    for (std::size_t i = 0; i < expected.size(); ++i)
      EXPECT_EQ(log[3 + i], expected[i]);

    const std::string acme = support::ReadText(support::Join(dest, "SAMPLE_ACME CORP.txt"));
    EXPECT_EQ(acme.substr(0, acme.find("\r\n", acme.find("\r\n") + 2) + 2),
              "<ticker>,<per>,<date>,<time>,<open>,<high>,<low>,<close>,<vol>,<o/i>\r\n"
              "ACME,D,20240102,000000,101.5000,102,99.7500,100.5000,12000,3400\r\n");
  }
}

}  // namespace
