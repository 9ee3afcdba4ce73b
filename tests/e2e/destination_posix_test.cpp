// A destination on a file system that refuses, for as long as it stays as it is, what the export
// asks of it: a read-only mount holding the outputs of an earlier run (their deletion is refused
// with EROFS), and a mount out of inodes (a new output file is refused with ENOSPC). Waiting cannot
// change either, so each file fails with 1006 at once, where it waited 30 seconds for the deletion
// or 10 for the open. POSIX only: the file systems are small tmpfs mounts, skipped where this user
// may not mount one.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "tests/support/FaultStore.h"
#include "tests/support/TestSupport.h"

namespace {

namespace fs = std::filesystem;

const std::string kDone = "File Export correctly completed - ";

double SecondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

std::string Refused(const std::string& path) {
  return "Opening destination text file error [" + path + "] - Error 1006";
}

// The files of a folder by name, with their bytes.
std::map<std::string, std::string> Files(const std::string& folder) {
  std::map<std::string, std::string> files;
  for (const auto& entry : fs::directory_iterator(folder)) {
    files[entry.path().filename().string()] = support::ReadText(entry.path().string());
  }
  return files;
}

class Destination : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(data_.Write(work_.path())); }

  // The five small files of the store, with the security each gives.
  std::vector<std::string> Five() const {
    return {data_.Price("F1.DAT"), data_.Price("F2.DAT"), data_.Price("F256.MWD"),
            data_.Store("I1.IDF"), data_.Store("I2.IDF")};
  }
  static std::vector<std::string> FiveNames() {
    return {"ALPHA", "BETA", "GAMMA", "DELTA", "EPSILON"};
  }
  static std::vector<std::string> FiveSymbols() { return {"AAA", "BBB", "GGG", "DDD", "EEE"}; }

  bool WriteSession(const std::string& dest, const std::vector<std::string>& files) {
    std::vector<std::string> lines = support::StandardSettings("exp", dest);
    lines.insert(lines.end(), files.begin(), files.end());
    return program_.WriteSession("sess", lines);
  }

  support::TempFolder work_;
  support::ProgramFolder program_;
  support::FaultStore data_;
};

TEST_F(Destination, ReadOnlyMountHoldingEarlierOutputsFailsEachFileAtOnce) {
  const std::string disk = work_.Sub("disk");
  const support::TmpfsMount mount(disk, "size=1m");
  if (!mount.mounted()) GTEST_SKIP() << "no tmpfs can be mounted here";
  ASSERT_TRUE(WriteSession(disk, Five()));
  ASSERT_EQ(program_.Run({"sess"}), 0);
  const std::map<std::string, std::string> earlier = Files(disk);
  ASSERT_EQ(earlier.size(), 5u);
  ASSERT_EQ(std::system(("mount -o remount,ro '" + disk + "'").c_str()), 0);

  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(program_.Run({"sess"}), 1);
  // Not even one deletion's 30 seconds, nor one open's 10, for the five files.
  EXPECT_LT(SecondsSince(start), 10.0);
  std::vector<std::string> expected;
  for (const std::string& name : FiveNames())
    expected.push_back(Refused(support::Join(disk, "exp_" + name + ".txt")));
  EXPECT_EQ(program_.RunLines(), expected);
  EXPECT_EQ(Files(disk), earlier);
}

TEST_F(Destination, MountOutOfInodesFailsTheFilesItHasNoRoomForAtOnce) {
  // Inodes for the mount's own folder and two files: the first two outputs are made, the other
  // three find no room.
  const std::string disk = work_.Sub("disk");
  const support::TmpfsMount mount(disk, "size=1m,nr_inodes=3");
  if (!mount.mounted()) GTEST_SKIP() << "no tmpfs can be mounted here";
  const std::string roomy = work_.Sub("roomy");
  ASSERT_TRUE(WriteSession(roomy, Five()));
  ASSERT_EQ(program_.Run({"sess"}), 0);
  const std::map<std::string, std::string> whole = Files(roomy);
  ASSERT_TRUE(WriteSession(disk, Five()));

  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(program_.Run({"sess"}), 1);
  EXPECT_LT(SecondsSince(start), 10.0);  // not the open's 10 seconds for each file without room
  // With several threads, which two outputs are made first may vary; each file is either exported
  // whole or fails with 1006 for its own output.
  const std::vector<std::string> lines = program_.RunLines();
  ASSERT_EQ(lines.size(), 5u);
  std::size_t exported = 0;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const std::string name = "exp_" + FiveNames()[i] + ".txt";
    const std::string output = support::Join(disk, name);
    if (lines[i] == kDone + FiveNames()[i] + " / " + FiveSymbols()[i]) {
      ++exported;
      EXPECT_EQ(support::ReadText(output), whole.at(name));
    } else {
      EXPECT_EQ(lines[i], Refused(output));
      EXPECT_FALSE(support::FileExists(output));
    }
  }
  EXPECT_EQ(exported, 2u);
  EXPECT_EQ(Files(disk).size(), 2u);
}

}  // namespace
