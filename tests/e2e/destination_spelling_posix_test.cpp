// Destination and output spellings against what the run does and what --check predicts, where
// names that differ only in letter case are two entries (POSIX): the levels above a destination's
// last are taken as written (made as written when only another letter case of them exists), its
// last level is found in another letter case as Windows finds it, and an output name that exists
// as written is that file, never another spelling of it.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "tests/support/Capture.h"
#include "tests/support/FaultStore.h"
#include "tests/support/TestSupport.h"

namespace {

namespace fs = std::filesystem;

// The files below a folder, by their paths relative to it, with their bytes.
std::map<std::string, std::string> Files(const std::string& root) {
  std::map<std::string, std::string> files;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(root, ec); !ec && it != fs::end(it);
       it.increment(ec)) {
    if (it->is_regular_file()) {
      files[fs::relative(it->path(), root, ec).string()] = support::ReadText(it->path().string());
    }
  }
  return files;
}

TEST(DestinationSpelling, EachSpellingIsExportedAsTheCheckPredicts) {
  struct Row {
    const char* what;
    std::vector<std::string> folders;                       // made before the run, under "dest"
    std::vector<std::pair<std::string, std::string>> kept;  // files there before the run
    std::string dest;                                       // the settings' destination
    std::string written;  // the folder the outputs go to, relative to "dest"
    // Files that must be as they were after the run (another spelling of an output, say).
    std::vector<std::string> untouched = {};
  };
  const std::vector<Row> rows = {
      {"a level above the last only in another letter case", {"out"}, {}, "OUT/sub", "OUT/sub"},
      {"the last level only in another letter case", {"out/sub"}, {}, "out/SUB", "out/sub"},
      {"every level as written", {"out/sub"}, {}, "out/sub", "out/sub"},
      {"missing levels below a level in another letter case", {"Out"}, {}, "out/a/b", "out/a/b"},
      {"an output in two spellings: the one written as asked is replaced",
       {"out"},
       {{"out/exp_ALPHA.txt", "old\r\n"}, {"out/EXP_alpha.txt", "another run's\r\n"}},
       "out",
       "out",
       {"out/EXP_alpha.txt"}},
      {"an output only in another spelling is replaced by the name asked for",
       {"out"},
       {{"out/EXP_ALPHA.TXT", "old\r\n"}},
       "out",
       "out"},
  };
  // What the outputs are, from a destination spelled as it is.
  support::TempFolder reference;
  support::FaultStore data;
  ASSERT_TRUE(data.Write(reference.path()));
  const std::vector<std::string> files = {data.Price("F1.DAT"), data.Price("F2.DAT"),
                                          data.Store("I1.IDF")};
  const auto session = [&](const std::string& dest) {
    std::vector<std::string> lines = support::StandardSettings("exp", dest);
    lines.insert(lines.end(), files.begin(), files.end());
    return lines;
  };
  std::map<std::string, std::string> expected;
  {
    support::ProgramFolder program;
    ASSERT_TRUE(program.WriteSession("sess", session(reference.Sub("right"))));
    ASSERT_EQ(program.Run({"sess"}), 0);
    expected = Files(reference.Sub("right"));
    ASSERT_EQ(expected.size(), 3u);
  }

  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    support::TempFolder work;
    const std::string root = work.Sub("dest");
    for (const std::string& folder : row.folders) {
      ASSERT_TRUE(support::MakeFolders(support::Join(root, folder)));
    }
    for (const auto& file : row.kept) {
      ASSERT_TRUE(support::WriteText(support::Join(root, file.first), file.second));
    }
    const std::map<std::string, std::string> before = Files(root);
    support::ProgramFolder program;
    ASSERT_TRUE(program.WriteSession("sess", session(support::Join(root, row.dest))));

    std::string out;
    std::string err;
    const int checkStatus =
        support::RunProcessCapture(program.exe(), {"--check", "sess"}, out, err);
    EXPECT_EQ(Files(root), before) << "the check wrote something";
    const int status = program.Run({"sess"});
    EXPECT_EQ(status, 0);
    EXPECT_EQ(checkStatus, status) << out;
    EXPECT_EQ(support::PredictedLogLines(out), program.RunLines()) << out;

    const std::map<std::string, std::string> after = Files(root);
    for (const auto& output : expected) {
      const std::string path = row.written + "/" + output.first;
      ASSERT_EQ(after.count(path), 1u) << path;
      EXPECT_EQ(after.at(path), output.second) << path;
    }
    for (const std::string& path : row.untouched) {
      ASSERT_EQ(after.count(path), 1u) << path;
      EXPECT_EQ(after.at(path), before.at(path)) << path;
    }
    // Nothing else but the outputs and the files kept untouched.
    EXPECT_EQ(after.size(), expected.size() + row.untouched.size());
  }
}

}  // namespace
