// A folder without a busy flag, read by a user who may only read it: a writer that changes a
// security's directory entry and then its data file while the run waits for the data file to be
// quiet never makes the run export the new records by the old entry's layout. The run sees the
// directory change after the data file's reading and reads the whole again, so its output is the
// output of the folder as the writer left it, in every one of 20 runs. Slow: each run waits for the
// quiet time of the files just written. POSIX only: rights are taken away, and the run is started
// as the user "nobody" where the tests run as root.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "common/Moddef.h"
#include "platform/platform.h"
#include "tests/fixture/StoreWriter.h"
#include "tests/support/TestSupport.h"

namespace {

// Seven-field records (date, open, high, low, close, volume, open interest) or five (date, high,
// low, close, volume) of `bars` days.
fixture::Bytes Prices(int fields, int bars, float base) {
  std::vector<std::vector<float>> rows;
  for (int i = 0; i < bars; ++i) {
    const float p = base + static_cast<float>(i);
    if (fields == 7) {
      rows.push_back({1240102.0f + static_cast<float>(i), p, p + 1, p - 1, p, 100, 7});
    } else {
      rows.push_back({1240102.0f + static_cast<float>(i), p + 1, p - 1, p, 200});
    }
  }
  return fixture::PriceFile(fields, rows);
}

fixture::Bytes Master(int fields) {
  return fixture::MasterFile(
      {fixture::MasterEntry(1, "DELTA", "D", 'D', static_cast<std::uint8_t>(fields))});
}

TEST(TornReadSlow, AnEntryAndItsFileChangedDuringTheWaitAreReadTogether) {
  const bool bRoot = ::geteuid() == 0;
  if (bRoot && ::access("/usr/bin/setpriv", X_OK) != 0) GTEST_SKIP() << "no setpriv";
  support::TempFolder work;
  support::ProgramFolder program;
  const std::string data = work.Sub("data");
  const std::string out = work.Sub("out");
  ASSERT_TRUE(support::MakeFolders(data));
  ASSERT_TRUE(support::MakeFolders(out));
  for (const std::string& path : {work.path(), out, program.path(), program.Sub("Cfgtmp")}) {
    ::chmod(path.c_str(), 0777);
  }
  std::vector<std::string> lines = support::StandardSettings("exp", out);
  lines.push_back(support::Join(data, "F1.DAT"));
  ASSERT_TRUE(program.WriteSession("sess", lines));
  const auto run = [&]() {
    if (!bRoot) return program.Run({"sess"});
    return support::RunProcess("/usr/bin/setpriv", {"--reuid=65534", "--regid=65534",
                                                    "--clear-groups", program.exe(), "sess"});
  };
  const std::string output = support::Join(out, "exp_DELTA.txt");

  // What the folder as the writer leaves it gives, read quietly.
  ::chmod(data.c_str(), 0777);
  ASSERT_TRUE(fixture::WriteBytesToFile(support::Join(data, "MASTER"), Master(5)));
  ASSERT_TRUE(fixture::WriteBytesToFile(support::Join(data, "F1.DAT"), Prices(5, 4, 40)));
  ::chmod(data.c_str(), 0555);
  ASSERT_EQ(run(), 0);
  const std::string expected = support::ReadText(output);
  ASSERT_NE(expected.find(",200,"), std::string::npos) << expected;
  EXPECT_FALSE(support::FileExists(support::Join(data, Moddef::kBusyFlagFileName)));

  constexpr int kRuns = 20;
  int torn = 0;
  for (int k = 0; k < kRuns; ++k) {
    SCOPED_TRACE("run " + std::to_string(k + 1));
    // The old entry, quiet; its data file written just now, so the run waits for it.
    ::chmod(data.c_str(), 0777);
    ASSERT_TRUE(fixture::WriteBytesToFile(support::Join(data, "MASTER"), Master(7)));
    platform::SleepMilliseconds(2200);
    ASSERT_TRUE(fixture::WriteBytesToFile(support::Join(data, "F1.DAT"), Prices(7, 6, 10)));
    ::chmod(data.c_str(), 0555);
    ::remove(output.c_str());

    support::Child child;
    if (bRoot) {
      ASSERT_TRUE(child.Start("/usr/bin/setpriv", {"--reuid=65534", "--regid=65534",
                                                   "--clear-groups", program.exe(), "sess"}));
    } else {
      ASSERT_TRUE(child.Start(program.exe(), {"sess"}));
    }
    // While it waits: the entry first, then its file.
    platform::SleepMilliseconds(600);
    EXPECT_TRUE(child.Running());
    ::chmod(data.c_str(), 0777);
    ASSERT_TRUE(fixture::WriteBytesToFile(support::Join(data, "MASTER"), Master(5)));
    platform::SleepMilliseconds(100);
    ASSERT_TRUE(fixture::WriteBytesToFile(support::Join(data, "F1.DAT"), Prices(5, 4, 40)));
    ::chmod(data.c_str(), 0555);
    EXPECT_EQ(child.Wait(), 0);
    const std::string got = support::ReadText(output);
    if (got != expected) ++torn;
    EXPECT_EQ(got, expected);
  }
  ::chmod(data.c_str(), 0777);
  std::printf("torn outputs: %d of %d runs\n", torn, kRuns);
}

}  // namespace
