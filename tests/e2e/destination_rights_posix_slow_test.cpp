// A destination the run's user may not create files in (the folder, or the parent it would be made
// in, belongs to another user): the first file pays the open's wait, every later file of that
// folder fails at once with the same message, standard error says so once, naming the folder, and
// --check predicts each line and the exit status. Slow: the first file waits its full 10 seconds.
// POSIX only: rights are what the test takes away, for the user "nobody" where the tests run as
// root.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

#include "tests/support/Capture.h"
#include "tests/support/FaultStore.h"
#include "tests/support/TestSupport.h"

namespace {

double SecondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

class DestinationRights : public ::testing::Test {
 protected:
  void SetUp() override {
    if (::geteuid() == 0 && ::access("/usr/bin/setpriv", X_OK) != 0) GTEST_SKIP() << "no setpriv";
    ASSERT_TRUE(data_.Write(work_.path()));
    // The data folders' flags may be made by the run's user; the destination's parent may not
    // be written by it.
    for (const std::string& path :
         {work_.path(), data_.prices(), data_.store(), program_.path(), program_.Sub("Cfgtmp")}) {
      ::chmod(path.c_str(), 0777);
    }
    locked_ = work_.Sub("locked");
    ASSERT_TRUE(support::MakeFolders(locked_));
    ::chmod(locked_.c_str(), 0555);
  }
  void TearDown() override { ::chmod(locked_.c_str(), 0777); }

  // Runs the program with `args` as the unprivileged user "nobody" when the tests run as root
  // (rights do not bind root), as this user otherwise; standard error into *err.
  int Run(const std::vector<std::string>& args, std::string* out, std::string* err) {
    std::vector<std::string> words = args;
    std::string exe = program_.exe();
    if (::geteuid() == 0) {
      words.insert(words.begin(), {"--reuid=65534", "--regid=65534", "--clear-groups", exe});
      exe = "/usr/bin/setpriv";
    }
    return support::RunProcessCapture(exe, words, *out, *err, 120);
  }

  support::TempFolder work_;
  support::ProgramFolder program_;
  support::FaultStore data_;
  std::string locked_;
};

TEST_F(DestinationRights, FortyFilesFailWithinTwelveSecondsAndTheCheckPredictsThem) {
  const std::vector<std::string> files = {data_.Price("F1.DAT"), data_.Price("F2.DAT"),
                                          data_.Price("F256.MWD"), data_.Store("I1.IDF"),
                                          data_.Store("I2.IDF")};
  struct Case {
    const char* name;
    std::string dest;
    const char* threads;
  };
  const std::vector<Case> cases = {
      {"a folder to make, 1 thread", support::Join(locked_, "out"), "1"},
      {"a folder to make, 8 threads", support::Join(locked_, "out"), "8"},
      {"the folder itself, 8 threads", locked_, "8"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> lines = support::StandardSettings("exp", c.dest);
    for (int k = 0; k < 40; ++k)
      lines.push_back(files[static_cast<std::size_t>(k) % files.size()]);
    ASSERT_TRUE(program_.WriteSession("sess", lines));
    support::SetEnvironment("PRICEEXPORT_THREADS", c.threads);

    std::string out;
    std::string err;
    const int checkStatus = Run({"--check", "sess"}, &out, &err);
    const std::vector<std::string> predicted = support::PredictedLogLines(out);
    EXPECT_NE(out.find("this user may not create files in the destination"), std::string::npos)
        << out;

    const auto start = std::chrono::steady_clock::now();
    const int status = Run({"sess"}, &out, &err);
    const double seconds = SecondsSince(start);
    EXPECT_EQ(status, 1);
    EXPECT_LT(seconds, 12.0);
    EXPECT_EQ(checkStatus, status) << out;
    const std::vector<std::string> got = program_.RunLines();
    ASSERT_EQ(got.size(), 40u);
    for (const std::string& line : got)
      EXPECT_NE(line.find("- Error 1006"), std::string::npos) << line;
    EXPECT_EQ(predicted, got);
    // Said once, naming the folder.
    const std::string said = "the destination folder " + c.dest + " refuses this user new files";
    const std::size_t first = err.find(said);
    EXPECT_NE(first, std::string::npos) << err;
    EXPECT_EQ(err.find(said, first + 1), std::string::npos) << err;
    std::printf("%s: 40 files failed in %.2f s\n", c.name, seconds);
  }
  support::SetEnvironment("PRICEEXPORT_THREADS", "");
}

}  // namespace
