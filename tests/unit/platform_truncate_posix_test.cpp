// The emptying of a replaced output (OpenKind::kWriteTruncate), watched through the platform's
// fault seam: a file that holds bytes once it is held is emptied, so the new text replaces the old
// and is never appended to it, also when another run filled the file between the open and the lock;
// a file the open has just made, or one already empty, is not truncated at all (on ext4 a
// truncation to zero makes the close start writing the file back, and the run waits on the disk).
#include <gtest/gtest.h>

#include <cstddef>
#include <string>

#include "platform/platform.h"
#include "platform/system_calls_posix.h"
#include "tests/support/TestSupport.h"

namespace {

// What the seam saw and does; one test at a time, one thread.
struct Seam {
  int truncations = 0;
  std::string fillPath;  // when set: written with fillText just before the lock is taken
  std::string fillText;
};
Seam gSeam;

int SeamFtruncate(int fd, long long length) {
  ++gSeam.truncations;
  return platform::GetRealSystemCalls().ftruncate(fd, length);
}

// Another run that creates and fills the file in between: after this run's open, before its lock.
int SeamFlock(int fd, int operation) {
  if (!gSeam.fillPath.empty()) {
    EXPECT_TRUE(support::WriteText(gSeam.fillPath, gSeam.fillText));
    gSeam.fillPath.clear();
  }
  return platform::GetRealSystemCalls().flock(fd, operation);
}

class Truncation : public ::testing::Test {
 protected:
  void SetUp() override {
    gSeam = Seam();
    platform::GetSystemCalls().ftruncate = SeamFtruncate;
    platform::GetSystemCalls().flock = SeamFlock;
  }
  void TearDown() override { platform::GetSystemCalls() = platform::GetRealSystemCalls(); }

  // Opens `path` as `kind`, writes `text` and closes it; false when the open failed.
  static bool OpenAndWrite(const std::string& path, platform::OpenKind kind,
                           const std::string& text) {
    platform::FileHandle file = platform::kNoFile;
    if (!platform::OpenExclusive(path, kind, &file)) return false;
    const bool written = platform::WriteFile(file, text.data(), text.size());
    platform::CloseFile(file);
    return written;
  }

  support::TempFolder work_;
};

TEST_F(Truncation, EmptiesOnlyAFileThatHoldsBytesOnceHeld) {
  struct Case {
    const char* what;
    bool bPresent;          // the file is there before the open
    const char* before;     // its bytes then
    const char* inBetween;  // written by "another run" after the open, before the lock; null: none
    int truncations;        // ftruncate calls expected
  };
  const Case cases[] = {
      {"missing: made by the open", false, "", nullptr, 0},
      {"present and empty", true, "", nullptr, 0},
      {"present with bytes", true, "an earlier output, longer than the new one\r\n", nullptr, 1},
      {"made and filled by another run in between", false, "", "another run's text\r\n", 1},
      {"filled by another run in between", true, "", "another run's text\r\n", 1},
  };
  int k = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string path = work_.Sub("out_" + std::to_string(++k) + ".txt");
    if (c.bPresent) {
      ASSERT_TRUE(support::WriteText(path, c.before));
    }
    gSeam.truncations = 0;
    if (c.inBetween != nullptr) {
      gSeam.fillPath = path;
      gSeam.fillText = c.inBetween;
    }
    ASSERT_TRUE(OpenAndWrite(path, platform::OpenKind::kWriteTruncate, "new\r\n"));
    EXPECT_EQ(support::ReadText(path), "new\r\n");  // replaced, never appended to
    EXPECT_EQ(gSeam.truncations, c.truncations);
  }
}

TEST_F(Truncation, AppendKeepsTheBytesAndNeverTruncates) {
  const std::string path = work_.Sub("logexp.log");
  ASSERT_TRUE(support::WriteText(path, "line 1\r\n"));
  ASSERT_TRUE(OpenAndWrite(path, platform::OpenKind::kAppend, "line 2\r\n"));
  EXPECT_EQ(support::ReadText(path), "line 1\r\nline 2\r\n");
  EXPECT_EQ(gSeam.truncations, 0);
}

}  // namespace
