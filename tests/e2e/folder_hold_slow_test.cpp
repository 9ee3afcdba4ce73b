// While a run exports 30,000 files of one data folder, another program that wants the folder's busy
// flag, retrying every 5 ms the way this program does, gets it within 250 ms each time it asks, and
// the run's outputs are whole. Slow: the folder is large and the run long.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "common/Moddef.h"
#include "platform/platform.h"
#include "tests/fixture/StoreWriter.h"
#include "tests/support/TestSupport.h"

namespace {

namespace fs = std::filesystem;

constexpr int kFiles = 30000;
constexpr int kBars = 50;

TEST(FolderHoldSlow, AContenderGetsTheFlagWithin250MillisecondsWhileARunExports30000Files) {
  support::TempFolder work;
  support::ProgramFolder program;
  const std::string data = work.Sub("data");
  ASSERT_TRUE(support::MakeFolders(data));
  std::vector<std::vector<float>> rows;
  for (int i = 0; i < kBars; ++i) {
    const float p = 10.0f + static_cast<float>(i);
    rows.push_back({1240102.0f + static_cast<float>(i), p, p + 1, p - 1, p, 100, 7});
  }
  const fixture::Bytes prices = fixture::PriceFile(7, rows);
  std::vector<fixture::MasterRecord> master;
  std::vector<fixture::XMasterRecord> xmaster;
  std::vector<std::string> lines = support::StandardSettings("exp", work.Sub("out"));
  for (int n = 1; n <= kFiles; ++n) {
    const std::string name = "S" + std::to_string(n);
    if (n <= 255) {
      master.push_back(fixture::MasterEntry(static_cast<std::uint8_t>(n), name, name));
    } else {
      fixture::XMasterRecord r;
      r.fileNumber = static_cast<std::int16_t>(n);
      r.name = name;
      r.symbol = name;
      xmaster.push_back(r);
    }
    const std::string file = "F" + std::to_string(n) + (n <= 255 ? ".DAT" : ".MWD");
    ASSERT_TRUE(fixture::WriteBytesToFile(support::Join(data, file), prices));
    lines.push_back(support::Join(data, file));
  }
  ASSERT_TRUE(
      fixture::WriteBytesToFile(support::Join(data, "MASTER"), fixture::MasterFile(master)));
  ASSERT_TRUE(
      fixture::WriteBytesToFile(support::Join(data, "XMASTER"), fixture::XMasterFile(xmaster)));
  ASSERT_TRUE(program.WriteSession("sess", lines));

  support::Child run;
  ASSERT_TRUE(run.Start(program.exe(), {"sess"}));
  const std::string flag = support::Join(data, Moddef::kBusyFlagFileName);
  int asks = 0;
  double longest = 0.0;
  while (run.Running()) {
    const double asked = platform::MonotonicSeconds();
    platform::FileHandle held = platform::kNoFile;
    while (!platform::OpenExclusive(flag, platform::OpenKind::kReadWriteCreate, &held)) {
      if (!run.Running()) break;
      platform::SleepMilliseconds(5);
    }
    if (held == platform::kNoFile) break;
    const double waited = platform::MonotonicSeconds() - asked;
    if (waited > longest) longest = waited;
    ++asks;
    platform::SleepMilliseconds(10);  // the contender's own work
    platform::CloseFile(held);
    platform::SleepMilliseconds(150);
  }
  EXPECT_EQ(run.Wait(), 0);
  EXPECT_GE(asks, 3);
  EXPECT_LT(longest, 0.250) << asks << " asks";

  // Every output whole: its header and every bar, each line ended.
  int outputs = 0;
  for (const auto& entry : fs::directory_iterator(work.Sub("out"))) {
    const std::string text = support::ReadText(entry.path().string());
    std::size_t ends = 0;
    for (std::size_t at = text.find("\r\n"); at != std::string::npos;
         at = text.find("\r\n", at + 2))
      ++ends;
    EXPECT_EQ(ends, static_cast<std::size_t>(kBars + 1)) << entry.path();
    EXPECT_EQ(text.substr(text.size() - 2), "\r\n");
    ++outputs;
  }
  EXPECT_EQ(outputs, kFiles);
}

}  // namespace
