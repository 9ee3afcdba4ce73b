// The busy flag of a data folder in the ways the folder may not let it be taken as usual: a flag
// that is a symbolic link (never followed, nothing outside the folder created or opened), a folder
// the run's user may read but not write (a flag there is held for reading; without one the file
// fails at once), a read-only medium (no flag needed), and the failures that waiting cannot change,
// which end at once instead of after their 10 or 30 seconds. POSIX only: links, rights and mounts
// are made with the system's own tools.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "tests/support/Capture.h"
#include "tests/support/FaultStore.h"
#include "tests/support/TestSupport.h"
#include "util/ClsUtily.h"

namespace {

namespace fs = std::filesystem;

const std::string kDone = "File Export correctly completed - ";

double SecondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

class Flags : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(data_.Write(work_.path()));
    dest_ = work_.Sub("out");
  }

  bool WriteSession(const std::vector<std::string>& files) {
    std::vector<std::string> lines = support::StandardSettings("exp", dest_);
    lines.insert(lines.end(), files.begin(), files.end());
    return program_.WriteSession("sess", lines);
  }

  // Runs the session as the unprivileged user "nobody", for whom rights count (they do not for
  // root). Skips where that user cannot be taken on.
  int RunAsNobody() {
    if (::geteuid() != 0) return program_.Run({"sess"});
    for (const std::string& path : {work_.path(), program_.path(), program_.Sub("Cfgtmp")}) {
      ::chmod(path.c_str(), 0777);
    }
    return support::RunProcess("/usr/bin/setpriv", {"--reuid=65534", "--regid=65534",
                                                    "--clear-groups", program_.exe(), "sess"});
  }

  // Takes away the right to write a folder (its files keep theirs).
  void ReadOnlyFolder(const std::string& folder) {
    for (const auto& entry : fs::directory_iterator(folder)) {
      ::chmod(entry.path().c_str(), 0444);
    }
    ::chmod(folder.c_str(), 0555);
  }

  support::TempFolder work_;
  support::ProgramFolder program_;
  support::FaultStore data_;
  std::string dest_;
};

TEST_F(Flags, AFlagThatIsALinkIsNeitherFollowedNorCreated) {
  const std::string flag = data_.Price(Moddef::kBusyFlagFileName);
  const std::string outside = work_.Sub("outside");
  ASSERT_TRUE(support::MakeFolders(outside));
  ASSERT_TRUE(support::WriteText(support::Join(outside, "existing"), "keep"));
  struct Case {
    const char* name;
    std::string target;
  };
  const Case cases[] = {{"dangling", support::Join(outside, "created_via_data_flag")},
                        {"to an existing file", support::Join(outside, "existing")}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(flag);
    fs::create_symlink(c.target, flag);
    int32_t lHandle = 0;
    bool bNotNeeded = false;
    EXPECT_FALSE(ClsUtily::Instance().OpenFolderFlag(flag, lHandle, 0, bNotNeeded));
    EXPECT_FALSE(bNotNeeded);
    EXPECT_FALSE(fs::exists(support::Join(outside, "created_via_data_flag")));
    EXPECT_EQ(support::ReadText(support::Join(outside, "existing")), "keep");
    // Nothing of it is left open.
    EXPECT_TRUE(support::CanTakeAtOnce(support::Join(outside, "existing"), true));
  }
  // The program folder's own flag is the installer's and may still be a link.
  fs::remove(flag);
  int32_t lHandle = 0;
  bool bNotNeeded = false;
  ASSERT_TRUE(ClsUtily::Instance().OpenFolderFlag(flag, lHandle, 0, bNotNeeded));
  ClsUtily::Instance().CloseFile(lHandle);
}

TEST_F(Flags, AFolderTheRunMayOnlyReadIsExportedUnderAFlagHeldForReading) {
  ASSERT_TRUE(support::WriteText(data_.Price(Moddef::kBusyFlagFileName), ""));
  ReadOnlyFolder(data_.prices());
  ASSERT_TRUE(WriteSession({data_.Price("F1.DAT"), data_.Price("F2.DAT")}));
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(RunAsNobody(), 0);
  EXPECT_LT(SecondsSince(start), 10.0);
  EXPECT_EQ(program_.RunLines(),
            (std::vector<std::string>{kDone + "ALPHA / AAA", kDone + "BETA / BBB"}));

  // A writer of the folder that holds the flag still keeps the run waiting, as always.
  support::FileHolder writer;
  ASSERT_TRUE(writer.Start(data_.Price(Moddef::kBusyFlagFileName), false, 1200));
  const auto held = std::chrono::steady_clock::now();
  EXPECT_EQ(RunAsNobody(), 0);
  EXPECT_GE(SecondsSince(held), 0.6);
  writer.Release();
  EXPECT_EQ(program_.RunLines(),
            (std::vector<std::string>{kDone + "ALPHA / AAA", kDone + "BETA / BBB"}));
}

TEST_F(Flags, AFolderTheRunMayOnlyReadWithoutAFlagIsReadWithoutOne) {
  if (::geteuid() == 0 && ::access("/usr/bin/setpriv", X_OK) != 0) GTEST_SKIP() << "no setpriv";
  fs::remove(data_.Price(Moddef::kBusyFlagFileName));
  ReadOnlyFolder(data_.prices());
  ::chmod(data_.store().c_str(), 0777);  // the store's flag may be made
  ASSERT_TRUE(WriteSession({data_.Price("F1.DAT"), data_.Store("I1.IDF")}));
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(RunAsNobody(), 0);
  // Not the 30 seconds of a flag held elsewhere: at most the quiet time a file just changed waits.
  EXPECT_LT(SecondsSince(start), 10.0);
  EXPECT_EQ(program_.RunLines(),
            (std::vector<std::string>{kDone + "ALPHA / AAA", kDone + "DELTA / DDD"}));
  EXPECT_FALSE(fs::exists(data_.Price(Moddef::kBusyFlagFileName)));
}

TEST_F(Flags, AReadOnlyMediumIsReadWithOrWithoutAFlag) {
  for (const bool bFlag : {false, true}) {
    SCOPED_TRACE(bFlag ? "flag present" : "no flag");
    support::TempFolder medium;
    const support::TmpfsMount mount(medium.Sub("disk"), "size=8m");
    if (!mount.mounted()) {
      GTEST_SKIP() << "no tmpfs can be mounted here";
    }
    support::FaultStore onMedium;
    ASSERT_TRUE(onMedium.Write(medium.Sub("disk")));
    const std::string flag = onMedium.Price(Moddef::kBusyFlagFileName);
    if (bFlag) {
      ASSERT_TRUE(support::WriteText(flag, ""));
    } else {
      fs::remove(flag);
    }
    ASSERT_EQ(std::system(("mount -o remount,ro '" + medium.Sub("disk") + "'").c_str()), 0);
    ASSERT_TRUE(WriteSession({onMedium.Price("F1.DAT"), onMedium.Store("I1.IDF")}));
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(program_.Run({"sess"}), 0);
    EXPECT_LT(SecondsSince(start), 10.0);
    EXPECT_EQ(program_.RunLines(),
              (std::vector<std::string>{kDone + "ALPHA / AAA", kDone + "DELTA / DDD"}));
  }
}

TEST_F(Flags, FailuresWaitingCannotChangeEndAtOnce) {
  // A destination that is a file, a price file that is a loop of links, a directory file that is
  // a folder: each fails at once where it waited 10 or 30 seconds, with the message it always had.
  ASSERT_TRUE(support::WriteText(work_.Sub("file"), "not a folder"));
  fs::remove(data_.Price("F2.DAT"));
  fs::create_symlink("F2.DAT", data_.Price("F2.DAT"));
  fs::remove(data_.Store("Midf3000"));
  ASSERT_TRUE(support::MakeFolders(data_.Store("Midf3000")));
  std::vector<std::string> lines = support::StandardSettings("exp", work_.Sub("file/out"));
  lines.insert(lines.end(), {data_.Price("F1.DAT")});
  ASSERT_TRUE(program_.WriteSession("dest", lines));
  ASSERT_TRUE(WriteSession({data_.Price("F2.DAT"), data_.Store("I1.IDF"), data_.Price("F1.DAT")}));

  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(program_.Run({"sess"}), 1);
  EXPECT_LT(SecondsSince(start), 5.0);
  const std::vector<std::string> got = program_.RunLines();
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(got[0].rfind("Data file not available [" + data_.Price("F2.DAT") + "]", 0), 0u)
      << got[0];
  EXPECT_EQ(got[1], "Reading data file error [" + data_.Store("I1.IDF") + "] - Error 1005");
  EXPECT_EQ(got[2], kDone + "ALPHA / AAA");

  start = std::chrono::steady_clock::now();
  EXPECT_EQ(program_.Run({"dest"}), 1);
  EXPECT_LT(SecondsSince(start), 5.0);
  EXPECT_EQ(program_.RunLines(),
            std::vector<std::string>{"Opening destination text file error [" +
                                     support::Join(work_.Sub("file/out"), "exp_ALPHA.txt") +
                                     "] - Error 1006"});
}

// What stands in the place of a data folder's flag is said at once and for what it is: a link
// (never followed) and a folder are no flag to wait for. The run logs its 1005 at once; --list and
// --check say why.
TEST_F(Flags, ALinkOrAFolderInThePlaceOfAFlagIsSaidAtOnce) {
  const std::string flag = data_.Price(Moddef::kBusyFlagFileName);
  struct Case {
    const char* name;
    std::function<void()> make;
    std::string words;
  };
  const std::vector<Case> cases = {
      {"a link", [&] { fs::create_symlink(work_.Sub("elsewhere"), flag); },
       "is a symbolic link (or a junction), which is never followed"},
      {"a folder", [&] { fs::create_directory(flag); }, "it is no regular file (a folder"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(flag);
    c.make();
    ASSERT_TRUE(WriteSession({data_.Price("F1.DAT")}));
    std::string out;
    std::string err;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(support::RunProcessCapture(program_.exe(), {"--list", data_.prices()}, out, err), 2);
    EXPECT_NE(err.find(c.words), std::string::npos) << err;
    EXPECT_EQ(support::RunProcessCapture(program_.exe(), {"--check", "sess"}, out, err), 1);
    EXPECT_NE(out.find(c.words), std::string::npos) << out;
    EXPECT_EQ(program_.Run({"sess"}), 1);
    EXPECT_EQ(program_.RunLines(),
              std::vector<std::string>{"Reading data file error [" + data_.Price("F1.DAT") +
                                       "] - Error 1005"});
    EXPECT_LT(SecondsSince(start), 5.0);
  }
  fs::remove_all(flag);
}

}  // namespace
