// The same sessions exported one file at a time (PRICEEXPORT_THREADS=1) and with several threads:
// the output files, the log lines (Start and End aside, which hold the clock) and the exit status
// are the same, byte for byte, for stores that export, for a mix of failures, and for a destination
// that fills up on the way.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "tests/fixture/StoreWriter.h"
#include "tests/support/FaultStore.h"
#include "tests/support/TestSupport.h"

namespace {

namespace fs = std::filesystem;

using Make = std::function<std::vector<std::string>(const std::string& folder)>;

// Runs `make`'s session with one thread and with 2, 4 and 8, and expects the same outcome.
void ExpectSameWithThreads(const Make& make) {
  const support::SessionOutcome one = support::RunSessionWithThreads("1", make);
  ASSERT_FALSE(one.lines.empty());
  for (const char* threads : {"2", "4", "8"}) {
    SCOPED_TRACE(std::string("threads ") + threads);
    const support::SessionOutcome many = support::RunSessionWithThreads(threads, make);
    EXPECT_EQ(many.status, one.status);
    EXPECT_EQ(many.lines, one.lines);
    EXPECT_EQ(many.outputs.size(), one.outputs.size());
    EXPECT_TRUE(many.outputs == one.outputs) << "output files differ";
  }
}

const std::string kDone = "File Export correctly completed - ";
const std::string kUnexpected = "Unexpected error - Error 1002";

bool StartsWith(const std::string& text, const std::string& start) {
  return text.compare(0, start.size(), start) == 0;
}

std::vector<std::string> Session(const std::string& folder, const std::vector<std::string>& files) {
  std::vector<std::string> lines = support::StandardSettings("exp", support::Join(folder, "out"));
  lines.insert(lines.end(), files.begin(), files.end());
  return lines;
}

TEST(ParallelExport, FixtureStoresWithMissingRepeatedAndUnknownFiles) {
  ExpectSameWithThreads([](const std::string& folder) {
    support::FaultStore data;
    EXPECT_TRUE(data.Write(folder));
    return Session(folder, {data.Price("F1.DAT"), data.Price("F2.DAT"), data.Store("I3.IDF"),
                            data.Price("F256.MWD"), data.Price("F9.DAT"), data.Store("I1.IDF"),
                            support::Join(folder, "nowhere/F1.DAT"), data.Price("F1.DAT"),
                            data.Store("I2.IDF"), data.Price("F1.TXT"), data.Store("I3.IDF")});
  });
}

// Files read on the reading thread and decoded by the workers, beside files whose decoding fails
// or may fail, which must fail (or export) as with one thread: a price beyond what converts (2),
// one just below that bound (3: it converts), no record with a bar (4), a date beyond 32 bits (5).
TEST(ParallelExport, FilesThatFailOrMayFailInTheirDecoding) {
  ExpectSameWithThreads([](const std::string& folder) {
    const std::string dir = support::Join(folder, "d");
    EXPECT_TRUE(support::MakeFolders(dir));
    std::vector<fixture::MasterRecord> entries;
    std::vector<std::string> files;
    for (int n = 1; n <= 7; ++n) {
      const std::string sName = "SEC " + std::to_string(n);
      entries.push_back(fixture::MasterEntry(static_cast<std::uint8_t>(n), sName, sName, 'D', 5));
      std::vector<std::vector<float>> rows;
      const int count = n == 6 ? 30000 : 4;
      for (int k = 0; k < count; ++k) {
        const float price = 10.0f + static_cast<float>((k * 37 + n) % 1000) / 8.0f;
        rows.push_back({static_cast<float>(1000102 + (k / 28) * 100 + k % 28 + 1), price + 1.0f,
                        price - 1.0f, price, static_cast<float>(100 + k)});
      }
      if (n == 2) rows[1][3] = 1e30f;
      if (n == 3) rows[2][1] = 7e28f;
      if (n == 4) {
        for (std::vector<float>& row : rows)
          row[0] = 0.0f;
      }
      if (n == 5) rows[3][0] = 3e9f;
      const std::string sFile = support::Join(dir, "F" + std::to_string(n) + ".DAT");
      EXPECT_TRUE(fixture::WriteBytesToFile(sFile, fixture::PriceFile(5, rows)));
      files.push_back(sFile);
    }
    EXPECT_TRUE(
        fixture::WriteBytesToFile(support::Join(dir, "Master"), fixture::MasterFile(entries)));
    return Session(folder, files);
  });
}

TEST(ParallelExport, ClashingOutputNamesKeepTheFirstListedFile) {
  ExpectSameWithThreads([](const std::string& folder) {
    std::vector<std::string> files;
    for (const char* sub : {"a", "b", "c"}) {
      const std::string dir = support::Join(folder, sub);
      EXPECT_TRUE(support::MakeFolders(dir));
      EXPECT_TRUE(fixture::WriteBytesToFile(
          support::Join(dir, "Master"),
          fixture::MasterFile({fixture::MasterEntry(1, "SAME NAME", sub, 'D', 5),
                               fixture::MasterEntry(2, std::string("OWN ") + sub, sub, 'D', 5)})));
      for (const char* data : {"F1.DAT", "F2.DAT"}) {
        EXPECT_TRUE(fixture::WriteBytesToFile(
            support::Join(dir, data),
            fixture::PriceFile(5, {{1240102, 2, 1, 1.5f, 100}, {1240103, 3, 2, 2.5f, 200}})));
      }
      files.push_back(support::Join(dir, "F1.DAT"));
      files.push_back(support::Join(dir, "F2.DAT"));
    }
    files.push_back(support::Join(folder, "b/F1.DAT"));
    files.push_back(support::Join(folder, "a/F1.DAT"));
    return Session(folder, files);
  });
}

TEST(ParallelExport, BundledSampleAndRealFolders) {
  const std::string samples = support::Join(PRICEEXPORT_SOURCE_DIR, "../shared/samples");
  std::vector<std::string> sources = {support::Join(PRICEEXPORT_SOURCE_DIR, "sample/prices"),
                                      support::Join(PRICEEXPORT_SOURCE_DIR, "sample/intraday")};
  for (const char* real : {"italy-daily", "stooq-intraday"}) {
    if (fs::exists(support::Join(samples, real))) sources.push_back(support::Join(samples, real));
  }
  ExpectSameWithThreads([&sources](const std::string& folder) {
    std::vector<std::string> files;
    for (const std::string& source : sources) {
      const std::string copy = support::Join(folder, fs::path(source).filename().string());
      fs::copy(source, copy, fs::copy_options::recursive);
      std::vector<std::string> names;
      for (const auto& entry : fs::directory_iterator(copy)) {
        const std::string name = entry.path().filename().string();
        const std::string ext = name.size() > 4 ? name.substr(name.size() - 4) : "";
        if (ext == ".DAT" || ext == ".MWD" || ext == ".IDF") names.push_back(name);
      }
      std::sort(names.begin(), names.end());
      for (const std::string& name : names)
        files.push_back(support::Join(copy, name));
    }
    return Session(folder, files);
  });
}

TEST(ParallelExport, DestinationThatFillsUp) {
  // The long intraday series holds far more text than the file system; the files after it find it
  // full. Which of them fail with 1002 may differ with several threads, but every file logged as
  // exported is complete and every other one is logged as failed. Each run's destination is a small
  // file system of its own; a run into a plain folder gives the complete files.
  support::TempFolder disks;
  const std::vector<std::string> disk = {disks.Sub("one"), disks.Sub("many"), ""};
  const support::TmpfsMount one(disk[0], "size=256k");
  const support::TmpfsMount many(disk[1], "size=256k");
  if (!one.mounted() || !many.mounted()) GTEST_SKIP() << "no tmpfs can be mounted here";
  std::size_t run = 0;
  const Make make = [&disk, &run](const std::string& folder) {
    const std::string& to = disk[run++];
    if (!to.empty()) fs::create_directory_symlink(to, support::Join(folder, "out"));
    support::FaultStore data;
    EXPECT_TRUE(data.Write(folder));
    return Session(folder, {data.Price("F1.DAT"), data.Store("I3.IDF"), data.Price("F2.DAT"),
                            data.Store("I1.IDF"), data.Store("I3.IDF"), data.Price("F256.MWD"),
                            data.Store("I2.IDF")});
  };
  const support::SessionOutcome single = support::RunSessionWithThreads("1", make);
  const support::SessionOutcome several = support::RunSessionWithThreads("8", make);
  const support::SessionOutcome whole = support::RunSessionWithThreads("1", make);
  ASSERT_EQ(whole.status, 0);
  EXPECT_EQ(single.status, 1);
  for (const support::SessionOutcome* full : {&single, &several}) {
    ASSERT_EQ(full->lines.size(), whole.lines.size());
    bool bAnyFailed = false;
    for (std::size_t k = 0; k < full->lines.size(); ++k) {
      const std::string& line = full->lines[k];
      if (line != whole.lines[k]) {
        EXPECT_EQ(line, kUnexpected) << "file " << k + 1;
        bAnyFailed = true;
      }
    }
    EXPECT_EQ(full->status, bAnyFailed ? 1 : 0);
    // The output of each file, as its last listing left it: whole when that one is logged exported.
    std::map<std::string, std::string> lastLine;  // by output name
    for (std::size_t k = 0; k < whole.lines.size(); ++k) {
      const std::string& done = whole.lines[k];
      ASSERT_TRUE(StartsWith(done, kDone));
      const std::string security = done.substr(kDone.size(), done.find(" / ") - kDone.size());
      lastLine["exp_" + security + ".txt"] = full->lines[k];
    }
    for (const auto& [name, line] : lastLine) {
      if (!StartsWith(line, kDone)) continue;
      const auto written = full->outputs.find(name);
      ASSERT_NE(written, full->outputs.end()) << name;
      EXPECT_TRUE(written->second == whole.outputs.at(name))
          << name << " logged exported but not complete";
    }
  }
}

}  // namespace
