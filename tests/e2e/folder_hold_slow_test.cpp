// While a run exports 30,000 files of one data folder, another program that wants the folder's busy
// flag, retrying every 5 ms the way this program does, gets it within 250 ms each time it asks, and
// the run's outputs are whole; and so it does while the run waits for something else than reading
// the folder (an output another program holds, the earlier output of a file listed twice, a reader
// of its standard output or standard error that pauses, room for bars at the memory bound). Slow:
// the folders are large and the runs long.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "common/Moddef.h"
#include "platform/platform.h"
#include "tests/fixture/StoreWriter.h"
#include "tests/support/Contender.h"
#include "tests/support/FaultStore.h"
#include "tests/support/TestSupport.h"

namespace {

using support::LongestWaitWhileRunning;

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

// The bytes of a price file of `bars` daily bars.
fixture::Bytes PricesOf(int bars) {
  std::vector<std::vector<float>> rows;
  for (int i = 0; i < bars; ++i) {
    const float p = 10.0f + static_cast<float>(i % 1000);
    rows.push_back({1240102.0f + static_cast<float>(i % 100000), p, p + 1, p - 1, p, 100, 7});
  }
  return fixture::PriceFile(7, rows);
}

// A data folder of `files` price files of `bars` bars each (the first of `firstBars` when above 0),
// with its flag; their paths in *paths.
void WriteFolder(const std::string& data, int files, int bars, std::vector<std::string>* paths,
                 int firstBars = 0) {
  ASSERT_TRUE(support::MakeFolders(data));
  const fixture::Bytes prices = PricesOf(bars);
  std::vector<fixture::MasterRecord> master;
  std::vector<fixture::XMasterRecord> xmaster;
  for (int n = 1; n <= files; ++n) {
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
    ASSERT_TRUE(fixture::WriteBytesToFile(support::Join(data, file),
                                          n == 1 && firstBars > 0 ? PricesOf(firstBars) : prices));
    paths->push_back(support::Join(data, file));
  }
  ASSERT_TRUE(
      fixture::WriteBytesToFile(support::Join(data, "MASTER"), fixture::MasterFile(master)));
  ASSERT_TRUE(
      fixture::WriteBytesToFile(support::Join(data, "XMASTER"), fixture::XMasterFile(xmaster)));
  ASSERT_TRUE(support::WriteText(support::Join(data, Moddef::kBusyFlagFileName), ""));
}

TEST(FolderHoldSlow, AContenderGetsTheFlagWithin250MillisecondsWhileTheRunWaitsForSomethingElse) {
  const bool bPosix = platform::PathSeparator() == '/';
  struct Row {
    const char* what;
    bool bPosixOnly;  // a shell pipe
    // Starts the run in `work` (data folder "data"), the thing it waits for made first.
    std::function<bool(support::TempFolder&, support::ProgramFolder&, support::Child&,
                       support::FileHolder&)>
        start;
  };
  const auto session = [](support::TempFolder& work, support::ProgramFolder& program,
                          const std::vector<std::string>& files) {
    std::vector<std::string> lines = support::StandardSettings("exp", work.Sub("out"));
    lines.insert(lines.end(), files.begin(), files.end());
    return support::MakeFolders(work.Sub("out")) && program.WriteSession("sess", lines);
  };
  const auto shell = [](support::Child& run, const std::string& command) {
    return run.Start("/bin/sh", {"-c", command});
  };
  const std::vector<Row> rows = {
      {"an earlier output held by another program for 6 s, 1 thread", false,
       [&](support::TempFolder& work, support::ProgramFolder& program, support::Child& run,
           support::FileHolder& holder) {
         std::vector<std::string> files;
         WriteFolder(work.Sub("data"), 3, 10, &files);
         support::SetEnvironment("PRICEEXPORT_THREADS", "1");
         return session(work, program, files) &&
                support::WriteText(support::Join(work.Sub("out"), "exp_S2.txt"), "old\r\n") &&
                holder.Start(support::Join(work.Sub("out"), "exp_S2.txt"), false, 6000) &&
                run.Start(program.exe(), {"sess"});
       }},
      {"a file listed twice whose output another program holds for 6 s, 8 threads", false,
       [&](support::TempFolder& work, support::ProgramFolder& program, support::Child& run,
           support::FileHolder& holder) {
         std::vector<std::string> files;
         WriteFolder(work.Sub("data"), 3, 10, &files);
         support::SetEnvironment("PRICEEXPORT_THREADS", "8");
         const std::vector<std::string> listed = {files[0], files[1], files[0], files[2]};
         return session(work, program, listed) &&
                support::WriteText(support::Join(work.Sub("out"), "exp_S1.txt"), "old\r\n") &&
                holder.Start(support::Join(work.Sub("out"), "exp_S1.txt"), false, 6000) &&
                run.Start(program.exe(), {"sess"});
       }},
      {"standard output into a pipe whose reader pauses 8 s", true,
       [&](support::TempFolder& work, support::ProgramFolder& program, support::Child& run,
           support::FileHolder&) {
         std::vector<std::string> files;
         WriteFolder(work.Sub("data"), 600, 200, &files);
         return shell(run, "'" + program.exe() + "' export --stdout '" + work.Sub("data") +
                               "' 2>/dev/null | { sleep 8; cat >/dev/null; }");
       }},
      {"standard error into a pipe whose reader pauses 8 s", true,
       [&](support::TempFolder& work, support::ProgramFolder& program, support::Child& run,
           support::FileHolder&) {
         std::vector<std::string> files;
         WriteFolder(work.Sub("data"), 3000, 2, &files);
         // One thread: each file's line is written as it is exported, the list still being read.
         support::SetEnvironment("PRICEEXPORT_THREADS", "1");
         return shell(run, "'" + program.exe() + "' export -o '" + work.Sub("out") + "' '" +
                               work.Sub("data") +
                               "' 2>&1 >/dev/null | { sleep 8; cat >/dev/null; }");
       }},
      {"room for bars at the memory bound, 2 threads", false,
       [&](support::TempFolder& work, support::ProgramFolder& program, support::Child& run,
           support::FileHolder&) {
         // A file whose bars come near the bound, being written, while the reader has read two
         // smaller ones after it under one hold: the reader waits for room.
         std::vector<std::string> files;
         WriteFolder(work.Sub("data"), 4, 60000, &files, 1100000);
         support::SetEnvironment("PRICEEXPORT_THREADS", "2");
         return session(work, program, files) && run.Start(program.exe(), {"sess"});
       }},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    if (row.bPosixOnly && !bPosix) continue;
    support::TempFolder work;
    support::ProgramFolder program;
    support::FileHolder holder;
    support::Child run;
    ASSERT_TRUE(row.start(work, program, run, holder));
    const std::string flag = support::Join(work.Sub("data"), Moddef::kBusyFlagFileName);
    int asks = 0;
    const double longest = LongestWaitWhileRunning(run, flag, &asks);
    run.Wait();
    holder.Release();
    support::SetEnvironment("PRICEEXPORT_THREADS", "");
    EXPECT_GE(asks, 1);
    EXPECT_LT(longest, 0.250) << asks << " asks";
    std::printf("%s: longest wait %.3f s in %d asks\n", row.what, longest, asks);
  }
}

}  // namespace
