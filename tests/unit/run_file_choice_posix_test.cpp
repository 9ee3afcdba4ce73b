// The choice of data files is made before any data file is read (issue 39): on a folder of 2,849
// files, an export of 20 symbols writes exactly their 20 files and opens no other data file, and an
// export of the files changed since a time opens only those; the opens are counted through the
// platform's seam. The words of the choice are read as the options give them.
#include <gtest/gtest.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "common/Moddef.h"
#include "platform/system_calls_posix.h"
#include "run/ExportCommand.h"
#include "store/FileChoice.h"
#include "store/Modma.h"
#include "tests/fixture/StoreWriter.h"
#include "tests/support/TestSupport.h"

namespace {

namespace fs = std::filesystem;

constexpr int kFiles = 2849;  // 255 in Master, the rest in XMaster

// The data files the seam saw opened, by name.
struct Opens {
  std::mutex lock;
  std::map<std::string, int> dataFiles;
};
Opens gOpens;

int CountingOpen(const char* path, int flags, unsigned mode) {
  const std::string name = fs::path(path).filename().string();
  if (Modma::GetDataFileKind(name) != Moddef::kKindNone) {
    const std::lock_guard<std::mutex> held(gOpens.lock);
    ++gOpens.dataFiles[name];
  }
  return platform::GetRealSystemCalls().open(path, flags, mode);
}

std::string Numbered(const char* prefix, int n) {
  char text[16];
  std::snprintf(text, sizeof text, "%s%04d", prefix, n);
  return text;
}

std::string DataFileName(int n) {
  return "F" + std::to_string(n) + (n < 256 ? ".DAT" : ".MWD");
}

class FileChoiceOpens : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = work_.Sub("big");
    ASSERT_TRUE(support::MakeFolders(folder_));
    std::vector<fixture::MasterRecord> master;
    std::vector<fixture::XMasterRecord> xmaster;
    for (int n = 1; n <= kFiles; ++n) {
      if (n < 256) {
        master.push_back(fixture::MasterEntry(static_cast<std::uint8_t>(n), Numbered("NAME ", n),
                                              Numbered("S", n)));
      } else {
        fixture::XMasterRecord record;
        record.fileNumber = static_cast<std::int16_t>(n);
        record.symbol = Numbered("S", n);
        record.name = Numbered("NAME ", n);
        xmaster.push_back(record);
      }
      ASSERT_TRUE(fixture::WriteBytesToFile(
          fixture::JoinPath(folder_, DataFileName(n)),
          fixture::PriceFile(7, {{1240102, 1, 2, 0.5f, 1.5f, static_cast<float>(n), 0}})));
    }
    ASSERT_TRUE(fixture::WriteBytesToFile(fixture::JoinPath(folder_, "Master"),
                                          fixture::MasterFile(master)));
    ASSERT_TRUE(fixture::WriteBytesToFile(fixture::JoinPath(folder_, "XMaster"),
                                          fixture::XMasterFile(xmaster)));
    // Read under its busy flag, without waiting for the files just written to be quiet.
    ASSERT_TRUE(
        support::WriteText(fixture::JoinPath(folder_, Moddef::kBusyFlagFileName), std::string()));
  }
  void TearDown() override { platform::GetSystemCalls() = platform::GetRealSystemCalls(); }

  // Runs the export command in this process with the opens counted; its status.
  int Export(const std::vector<std::string>& words) {
    {
      const std::lock_guard<std::mutex> held(gOpens.lock);
      gOpens.dataFiles.clear();
    }
    platform::GetSystemCalls().open = CountingOpen;
    const int status = Modmain::RunExportCommand(words);
    platform::GetSystemCalls() = platform::GetRealSystemCalls();
    return status;
  }

  std::set<std::string> OpenedDataFiles() {
    const std::lock_guard<std::mutex> held(gOpens.lock);
    std::set<std::string> names;
    for (const auto& opened : gOpens.dataFiles)
      names.insert(opened.first);
    return names;
  }

  static std::set<std::string> NamesIn(const std::string& folder) {
    std::set<std::string> names;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(folder, ec))
      names.insert(entry.path().filename().string());
    return names;
  }

  support::TempFolder work_;
  std::string folder_;
};

TEST_F(FileChoiceOpens, TwentySymbolsOfAFolderOf2849FilesOpenTheirFilesAlone) {
  const int chosen[] = {1,    2,    17,   254,  255,  256,  257,  400,  999,  1000,
                        1234, 1500, 1777, 2000, 2222, 2500, 2700, 2847, 2848, 2849};
  std::string symbols;
  std::set<std::string> expectedFiles;
  std::set<std::string> expectedOutputs;
  for (const int n : chosen) {
    symbols += (symbols.empty() ? "" : ",") + Numbered("S", n);
    expectedFiles.insert(DataFileName(n));
    expectedOutputs.insert(Numbered("NAME ", n) + ".csv");
  }
  const std::string out = work_.Sub("out");
  ASSERT_EQ(Export({"-o", out, "--symbols", symbols, folder_}), 0);
  EXPECT_EQ(NamesIn(out), expectedOutputs);
  // The seam sees the opens of the files exported, and of no other data file.
  EXPECT_EQ(OpenedDataFiles(), expectedFiles);
}

TEST_F(FileChoiceOpens, FilesChangedSinceATimeAreTheOnlyOnesOpened) {
  const auto now = fs::file_time_type::clock::now();
  std::set<std::string> recent;
  for (int n = 1; n <= kFiles; ++n) {
    const bool bRecent = n % 500 == 7;
    std::error_code ec;
    fs::last_write_time(fixture::JoinPath(folder_, DataFileName(n)),
                        now - std::chrono::hours(bRecent ? 1 : 24 * 30), ec);
    ASSERT_FALSE(ec);
    if (bRecent) recent.insert(DataFileName(n));
  }
  const std::time_t when = std::time(nullptr) - 2 * 86400;
  char since[32] = {};
  std::strftime(since, sizeof since, "%Y-%m-%dT%H:%M:%S", std::localtime(&when));
  const std::string out = work_.Sub("out");
  ASSERT_EQ(Export({"-o", out, "--changed-since", since, folder_}), 0);
  EXPECT_EQ(NamesIn(out).size(), recent.size());
  EXPECT_EQ(OpenedDataFiles(), recent);
}

TEST(FileChoiceWords, ListsAreReadAsGiven) {
  struct Case {
    const char* list;
    bool bFiles;
    std::vector<std::string> items;  // empty: refused
  };
  const Case cases[] = {
      {" ACME , BETA\t,,GAMMA 1 ", false, {"ACME", "BETA", "GAMMA 1"}},
      {"acme", false, {"acme"}},
      {" , ", false, {}},
      {"F12, I3 ,12,f0012,i7.idf,F300.MWD,F5.dat",
       true,
       {"F12", "I3", "F12", "F12", "I7", "F300", "F5"}},
      {"F", true, {}},
      {"I3.DAT", true, {}},
      {"F-1", true, {}},
      {"0", true, {}},
      {"99999999999", true, {}},
      {"X12", true, {}},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.list);
    std::vector<std::string> items;
    std::string problem;
    const bool bRead = test.bFiles ? Modma::ParseFileList(test.list, items, problem)
                                   : Modma::ParseSymbolList(test.list, items, problem);
    EXPECT_EQ(bRead, !test.items.empty()) << problem;
    if (bRead) {
      EXPECT_EQ(items, test.items);
    } else {
      EXPECT_FALSE(problem.empty());
    }
  }
}

}  // namespace
