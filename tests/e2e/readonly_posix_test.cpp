// A data folder the run's user may only read, without a busy flag (a folder of another user, a
// share mounted for reading): read without the flag, each reading checked. A quiet folder exports
// as the same folder with a flag does; a data file that a writer changes during the reading is read
// again until it reads unchanged; --list reads such a folder too, and names the cause it met where
// it cannot. Runs as the unprivileged user "nobody" (rights do not bind root); POSIX only.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "common/Moddef.h"
#include "platform/platform.h"
#include "tests/fixture/StoreWriter.h"
#include "tests/support/Capture.h"
#include "tests/support/TestSupport.h"

namespace {

namespace fs = std::filesystem;

const std::string kDone = "File Export correctly completed - ";

fixture::Bytes Prices(float base) {
  std::vector<std::vector<float>> rows;
  for (int i = 0; i < 20; ++i) {
    const float p = base + static_cast<float>(i);
    rows.push_back({1240102.0f + static_cast<float>(i), p, p + 1, p - 1, p, 100, 7});
  }
  return fixture::PriceFile(7, rows);
}

class ReadOnlyFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    if (::geteuid() != 0 || ::access("/usr/bin/setpriv", X_OK) != 0) {
      GTEST_SKIP() << "needs root and setpriv to run as another user";
    }
    data_ = work_.Sub("data");
    ASSERT_TRUE(support::MakeFolders(data_));
    ASSERT_TRUE(Write("MASTER", fixture::MasterFile({fixture::MasterEntry(1, "ONE", "A"),
                                                     fixture::MasterEntry(2, "TWO", "B")})));
    ASSERT_TRUE(Write("F1.DAT", Prices(10)));
    ASSERT_TRUE(Write("F2.dat", Prices(20)));
    std::vector<std::string> lines = support::StandardSettings("exp", work_.Sub("out"));
    lines.push_back(support::Join(data_, "F1.DAT"));
    lines.push_back(support::Join(data_, "F2.DAT"));
    ASSERT_TRUE(program_.WriteSession("sess", lines));
    for (const std::string& path : {work_.path(), program_.path(), program_.Sub("Cfgtmp")}) {
      ::chmod(path.c_str(), 0777);
    }
  }

  void TearDown() override {
    if (!data_.empty()) ::chmod(data_.c_str(), 0755);
  }

  bool Write(const std::string& name, const fixture::Bytes& bytes) {
    return fixture::WriteBytesToFile(support::Join(data_, name), bytes);
  }

  // Takes away the right to write the data folder (its files keep theirs for the writer, root).
  void TakeWriteRight() { ::chmod(data_.c_str(), 0555); }

  std::vector<std::string> AsNobody(const std::vector<std::string>& args) const {
    std::vector<std::string> all = {"--reuid=65534", "--regid=65534", "--clear-groups",
                                    program_.exe()};
    all.insert(all.end(), args.begin(), args.end());
    return all;
  }

  int RunAsNobody() const { return support::RunProcess("/usr/bin/setpriv", AsNobody({"sess"})); }

  std::string Flag() const { return support::Join(data_, Moddef::kBusyFlagFileName); }

  support::TempFolder work_;
  support::ProgramFolder program_;
  std::string data_;
};

TEST_F(ReadOnlyFolder, AQuietFolderExportsAsTheSameFolderWithAFlag) {
  TakeWriteRight();
  EXPECT_EQ(RunAsNobody(), 0);
  EXPECT_FALSE(support::FileExists(Flag()));
  const std::vector<std::string> without = program_.RunLines();
  const std::string one = support::ReadText(work_.Sub("out/exp_ONE.txt"));
  const std::string two = support::ReadText(work_.Sub("out/exp_TWO.txt"));
  EXPECT_EQ(without, (std::vector<std::string>{kDone + "ONE / A", kDone + "TWO / B"}));

  ::chmod(data_.c_str(), 0755);
  ASSERT_TRUE(support::WriteText(Flag(), ""));
  TakeWriteRight();
  EXPECT_EQ(RunAsNobody(), 0);
  EXPECT_EQ(program_.RunLines(), without);
  EXPECT_EQ(support::ReadText(work_.Sub("out/exp_ONE.txt")), one);
  EXPECT_EQ(support::ReadText(work_.Sub("out/exp_TWO.txt")), two);
  EXPECT_FALSE(one.empty());
}

TEST_F(ReadOnlyFolder, ADataFileChangedDuringTheReadingIsReadAgainUntilItReadsUnchanged) {
  TakeWriteRight();
  // A writer that rewrites F1.DAT every 100 ms for 2.5 seconds, ending with the prices of 50.
  std::atomic<bool> done{false};
  std::thread writer([&] {
    const auto start = std::chrono::steady_clock::now();
    for (int k = 0; std::chrono::steady_clock::now() - start < std::chrono::milliseconds(2500);
         ++k) {
      Write("F1.DAT", Prices(k % 2 == 0 ? 30.0f : 40.0f));
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    Write("F1.DAT", Prices(50));
    done = true;
  });
  const auto start = std::chrono::steady_clock::now();
  const int status = RunAsNobody();
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  writer.join();
  EXPECT_EQ(status, 0);
  EXPECT_TRUE(done.load());
  // Not before the writer stopped and its last change was 2 seconds old.
  EXPECT_GE(seconds, 4.0);
  EXPECT_EQ(program_.RunLines(), (std::vector<std::string>{kDone + "ONE / A", kDone + "TWO / B"}));
  const std::string read = support::ReadText(work_.Sub("out/exp_ONE.txt"));

  // What the final F1.DAT gives, read under a flag.
  ::chmod(data_.c_str(), 0755);
  ASSERT_TRUE(support::WriteText(Flag(), ""));
  EXPECT_EQ(program_.Run({"sess"}), 0);
  EXPECT_EQ(read, support::ReadText(work_.Sub("out/exp_ONE.txt")));
}

TEST_F(ReadOnlyFolder, ListReadsItAndNamesTheCauseWhereItCannot) {
  TakeWriteRight();
  std::string out;
  std::string err;
  EXPECT_EQ(support::RunProcessCapture("/usr/bin/setpriv", AsNobody({"--list", data_}), out, err),
            0)
      << err;
  EXPECT_NE(out.find("\tONE\t"), std::string::npos) << out;
  // The path as the folder spells the file's name (F2.dat), which other tools can open.
  EXPECT_NE(out.find(support::Join(data_, "F2.dat") + "\t2\tB\tTWO\t"), std::string::npos) << out;
  EXPECT_FALSE(support::FileExists(Flag()));

  // A flag that is no regular file cannot be taken: the listing says so.
  ::chmod(data_.c_str(), 0755);
  fs::create_directory(Flag());
  TakeWriteRight();
  EXPECT_EQ(support::RunProcessCapture("/usr/bin/setpriv", AsNobody({"--list", data_}), out, err),
            2);
  EXPECT_NE(err.find("busy flag ~flgdt.tmp cannot be taken"), std::string::npos) << err;
}

}  // namespace
