// While the export command's standard error blocks, a pipe whose reader pauses 8 s or a terminal
// that is not read for 5 s, another program that wants the data folder's busy flag, retrying every
// 5 ms, gets it within 250 ms each time it asks: whatever the run says (a file's line, exported or
// failed, the notice of an output name taken, the notice of a wait for the flag, the progress line
// of a terminal) goes out only once the run has let the flag go. With 1 thread and 4, to files and
// to standard output. Slow: each run lasts the whole pause. POSIX: a shell pipe and a
// pseudo-terminal.
#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "common/Moddef.h"
#include "platform/platform.h"
#include "tests/fixture/StoreWriter.h"
#include "tests/support/Contender.h"
#include "tests/support/TestSupport.h"

namespace {

using support::LongestWaitWhileRunning;

constexpr int kFiles = 3000;

// A data folder of kFiles price files of 2 bars, with its flag. Every file has the same security
// name (each output after the first is given another name, with a notice that names the data file
// by its path), and every seventh file is missing (a failure with --strict).
void WriteFolder(const std::string& data) {
  ASSERT_TRUE(support::MakeFolders(data));
  const fixture::Bytes prices = fixture::PriceFile(
      7, {{1240102.0f, 10, 11, 9, 10, 100, 7}, {1240103.0f, 11, 12, 10, 11, 90, 7}});
  std::vector<fixture::MasterRecord> master;
  std::vector<fixture::XMasterRecord> xmaster;
  for (int n = 1; n <= kFiles; ++n) {
    const std::string name = "S";
    const std::string symbol = "Y" + std::to_string(n);
    if (n <= 255) {
      master.push_back(fixture::MasterEntry(static_cast<std::uint8_t>(n), name, symbol));
    } else {
      fixture::XMasterRecord r;
      r.fileNumber = static_cast<std::int16_t>(n);
      r.name = name;
      r.symbol = symbol;
      xmaster.push_back(r);
    }
    if (n % 7 == 0) continue;
    const std::string file = "F" + std::to_string(n) + (n <= 255 ? ".DAT" : ".MWD");
    ASSERT_TRUE(fixture::WriteBytesToFile(support::Join(data, file), prices));
  }
  ASSERT_TRUE(
      fixture::WriteBytesToFile(support::Join(data, "MASTER"), fixture::MasterFile(master)));
  ASSERT_TRUE(
      fixture::WriteBytesToFile(support::Join(data, "XMASTER"), fixture::XMasterFile(xmaster)));
  ASSERT_TRUE(support::WriteText(support::Join(data, Moddef::kBusyFlagFileName), ""));
}

// A pseudo-terminal whose other end is read only after a pause, into what(), until Stop().
class StoppedTerminal {
 public:
  ~StoppedTerminal() { Stop(); }
  // Opens it; the path of the terminal the run writes to in *slave.
  bool Open(std::string* slave) {
    master_ = posix_openpt(O_RDWR | O_NOCTTY);
    if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0) return false;
    const char* name = ptsname(master_);
    if (name == nullptr) return false;
    *slave = name;
    return true;
  }
  // Reads nothing for `pauseMs`, then everything that comes.
  void Start(int pauseMs) {
    reader_ = std::thread([this, pauseMs]() {
      const double until = platform::MonotonicSeconds() + pauseMs / 1000.0;
      while (!stop_.load() && platform::MonotonicSeconds() < until)
        platform::SleepMilliseconds(10);
      char buffer[4096];
      while (!stop_.load()) {
        pollfd ready = {master_, POLLIN, 0};
        if (poll(&ready, 1, 50) <= 0) continue;
        const ssize_t n = read(master_, buffer, sizeof buffer);
        if (n <= 0) {
          platform::SleepMilliseconds(10);  // no writer at the moment
          continue;
        }
        what_.append(buffer, static_cast<std::size_t>(n));
      }
    });
  }
  // Reads what is left, and closes it.
  void Stop() {
    if (reader_.joinable()) {
      platform::SleepMilliseconds(300);  // what the run wrote last
      stop_.store(true);
      reader_.join();
    }
    if (master_ >= 0) close(master_);
    master_ = -1;
  }
  const std::string& what() const { return what_; }

 private:
  int master_ = -1;
  std::thread reader_;
  std::atomic<bool> stop_{false};
  std::string what_;
};

TEST(RunWordsSlow, AContenderGetsTheFlagWithin250MillisecondsWhileStandardErrorBlocks) {
  struct Row {
    const char* what;
    bool bTerminal;  // a terminal stopped for 5 s; else a pipe whose reader pauses 8 s
    const char* threads;
    bool bStdout;
  };
  const std::vector<Row> rows = {
      {"a pipe paused 8 s, 1 thread, -o", false, "1", false},
      {"a pipe paused 8 s, 4 threads, -o", false, "4", false},
      {"a pipe paused 8 s, 1 thread, --stdout", false, "1", true},
      {"a pipe paused 8 s, 4 threads, --stdout", false, "4", true},
      {"a terminal stopped 5 s, 1 thread, -o", true, "1", false},
      {"a terminal stopped 5 s, 4 threads, -o", true, "4", false},
      {"a terminal stopped 5 s, 1 thread, --stdout", true, "1", true},
      {"a terminal stopped 5 s, 4 threads, --stdout", true, "4", true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    support::TempFolder work;
    const support::ProgramFolder program;
    // A long path: the notices of output names, which hold it, are most of what is said.
    const std::string data = work.Sub("data-" + std::string(150, 'x'));
    WriteFolder(data);
    const std::string flag = support::Join(data, Moddef::kBusyFlagFileName);
    const std::string said = work.Sub("said.txt");
    std::string command = "'" + program.exe() + "' export --strict " +
                          (row.bStdout ? std::string("--stdout") : "-o '" + work.Sub("out") + "'") +
                          " '" + data + "'";
    StoppedTerminal terminal;
    if (row.bTerminal) {
      std::string slave;
      ASSERT_TRUE(terminal.Open(&slave));
      command += " >/dev/null 2>'" + slave + "'";
    } else {
      command += " 2>&1 >/dev/null | { sleep 8; cat >'" + said + "'; }";
    }
    support::SetEnvironment("PRICEEXPORT_THREADS", row.threads);
    // The flag held as the run starts: it says that it waits for it.
    platform::FileHandle first = platform::kNoFile;
    ASSERT_TRUE(platform::OpenExclusive(flag, platform::OpenKind::kReadWriteCreate, &first));
    support::Child run;
    ASSERT_TRUE(run.Start("/bin/sh", {"-c", command}));
    if (row.bTerminal) terminal.Start(5000);
    platform::SleepMilliseconds(500);
    platform::CloseFile(first);
    int asks = 0;
    const double longest = LongestWaitWhileRunning(run, flag, &asks);
    run.Wait();
    support::SetEnvironment("PRICEEXPORT_THREADS", "");
    terminal.Stop();
    EXPECT_GE(asks, 1);
    EXPECT_LT(longest, 0.250) << asks << " asks";
    std::printf("%s: longest wait %.3f s in %d asks\n", row.what, longest, asks);

    // Every kind of line was said while the stream blocked.
    const std::string text = row.bTerminal ? terminal.what() : support::ReadText(said);
    EXPECT_NE(text.find("waiting up to 30 seconds for the busy flag " + flag), std::string::npos);
    EXPECT_NE(text.find("- Error 1005 (the data file is missing"), std::string::npos);
    if (row.bTerminal) {
      EXPECT_NE(text.find("\rpriceexport: 100 of 3000 files"), std::string::npos);
    } else {
      EXPECT_NE(text.find("File Export correctly completed - S / Y1\n"), std::string::npos);
    }
    if (!row.bStdout) {
      EXPECT_NE(text.find("is an earlier file's of this run"), std::string::npos);
    }
  }
}

}  // namespace
