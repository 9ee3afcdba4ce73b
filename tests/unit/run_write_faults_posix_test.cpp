// Writes of output files that fail, put in through the platform's fault seam, in one process and
// with one thread and with eight: a destination that is full from the k-th write of the run on,
// for every k, and an I/O error at the n-th write of the f-th output file. Every file logged as
// exported is complete, every other one is logged as failed (1002 where one thread's run exported
// it), each file has exactly one line in list order, and no file is left open.
#include <fcntl.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "platform/system_calls_posix.h"
#include "run/ListExport.h"
#include "run/Modmain.h"
#include "run/RunContext.h"
#include "tests/support/FaultStore.h"
#include "tests/support/TestSupport.h"

namespace {

namespace fs = std::filesystem;

const std::string kDone = "File Export correctly completed - ";
const std::string kUnexpected = "Unexpected error - Error 1002";

bool StartsWith(const std::string& text, const std::string& start) {
  return text.compare(0, start.size(), start) == 0;
}

// What the seam's calls see and do; one run at a time.
struct Seam {
  std::mutex lock;
  std::string dest;                     // output files are the files opened below it
  std::map<int, std::string> outputs;   // open output descriptors: the path of each
  std::map<int, std::size_t> writesOf;  // open output descriptors: writes made to them so far
  std::size_t writes = 0;               // to output files, by the run
  std::size_t fullFrom = 0;             // 0: never full; else ENOSPC from that write of the run on
  std::string errorOutput;              // EIO once, at write errorWrite of the output of this path
  std::size_t errorWrite = 0;
  long openDescriptors = 0;  // opened through the seam and not closed
  bool bInjected = false;    // the I/O error was given
};
Seam gSeam;

int SeamOpen(const char* path, int flags, unsigned mode) {
  const int fd = platform::GetRealSystemCalls().open(path, flags, mode);
  if (fd < 0) return fd;
  const std::lock_guard<std::mutex> held(gSeam.lock);
  ++gSeam.openDescriptors;
  // Opened for writing below the destination: an output (a file about to be deleted is opened for
  // reading only, to take its lock).
  if ((flags & O_ACCMODE) != O_RDONLY && std::string(path).rfind(gSeam.dest, 0) == 0) {
    gSeam.outputs[fd] = path;
    gSeam.writesOf[fd] = 0;
  }
  return fd;
}

long SeamWrite(int fd, const void* data, std::size_t size) {
  {
    const std::lock_guard<std::mutex> held(gSeam.lock);
    const auto output = gSeam.outputs.find(fd);
    if (output != gSeam.outputs.end()) {
      const std::size_t write = ++gSeam.writes;
      const std::size_t own = ++gSeam.writesOf[fd];
      if (gSeam.fullFrom != 0 && write >= gSeam.fullFrom) {
        errno = ENOSPC;
        return -1;
      }
      if (!gSeam.bInjected && output->second == gSeam.errorOutput && own == gSeam.errorWrite) {
        gSeam.bInjected = true;
        errno = EIO;
        return -1;
      }
    }
  }
  return platform::GetRealSystemCalls().write(fd, data, size);
}

int SeamFlock(int fd, int operation) {
  return platform::GetRealSystemCalls().flock(fd, operation);
}

int SeamClose(int fd) {
  {
    const std::lock_guard<std::mutex> held(gSeam.lock);
    --gSeam.openDescriptors;
    gSeam.outputs.erase(fd);
    gSeam.writesOf.erase(fd);
  }
  return platform::GetRealSystemCalls().close(fd);
}

// What one run gave.
struct Outcome {
  std::vector<std::string> lines;  // the log's lines of the files
  std::map<std::string, std::string> outputs;
  bool bAnyFailed = false;
  std::size_t writes = 0;
  long openDescriptors = 0;
  bool bInjected = false;
};

class WriteFaults : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(data_.Write(work_.path()));
    dest_ = work_.Sub("out");
    files_ = {data_.Price("F1.DAT"), data_.Store("I3.IDF"), data_.Price("F2.DAT"),
              data_.Store("I1.IDF"), data_.Store("I3.IDF"), data_.Price("F256.MWD"),
              data_.Store("I2.IDF"), data_.Price("F9.DAT")};
    std::vector<std::string> lines = support::StandardSettings("exp", dest_);
    lines.insert(lines.end(), files_.begin(), files_.end());
    std::string text;
    for (const std::string& line : lines)
      text += line + "\r\n";
    ASSERT_TRUE(support::MakeFolders(work_.Sub("prog/Cfgtmp")));
    ASSERT_TRUE(support::WriteText(work_.Sub("prog/Cfgtmp/s.cfg"), text));
  }
  void TearDown() override { platform::GetSystemCalls() = platform::GetRealSystemCalls(); }

  // One run with `threads`, through the seam as set.
  Outcome Run(int32_t threads, std::size_t fullFrom, const std::string& errorOutput = "",
              std::size_t errorWrite = 0) {
    Outcome outcome;
    std::error_code ec;
    fs::remove_all(dest_, ec);
    fs::remove(work_.Sub("prog/logexp.log"), ec);
    {
      const std::lock_guard<std::mutex> held(gSeam.lock);
      gSeam.dest = dest_ + "/";
      gSeam.outputs.clear();
      gSeam.writesOf.clear();
      gSeam.writes = 0;
      gSeam.fullFrom = fullFrom;
      gSeam.errorOutput = errorOutput;
      gSeam.errorWrite = errorWrite;
      gSeam.openDescriptors = 0;
      gSeam.bInjected = false;
    }
    platform::SystemCalls calls = platform::GetRealSystemCalls();
    calls.open = SeamOpen;
    calls.write = SeamWrite;
    calls.flock = SeamFlock;
    calls.close = SeamClose;
    platform::GetSystemCalls() = calls;
    {
      Modmain::RunContext run;
      run.sProgramFolder = work_.Sub("prog");
      Moddef::ExportSettings settings;
      EXPECT_TRUE(Modmain::LoadSessionSettings(run, "s.cfg", settings));
      Modmain::ExportListedFiles(run, settings, threads, outcome.bAnyFailed);
    }
    platform::GetSystemCalls() = platform::GetRealSystemCalls();
    {
      const std::lock_guard<std::mutex> held(gSeam.lock);
      outcome.writes = gSeam.writes;
      outcome.openDescriptors = gSeam.openDescriptors;
      outcome.bInjected = gSeam.bInjected;
    }
    std::string log = support::ReadText(work_.Sub("prog/logexp.log"));
    for (std::size_t at = log.find("\r\n"); at != std::string::npos; at = log.find("\r\n")) {
      outcome.lines.push_back(log.substr(0, at));
      log.erase(0, at + 2);
    }
    EXPECT_EQ(log, "") << "the log ends with a line end";
    if (fs::exists(dest_)) {
      for (const auto& entry : fs::directory_iterator(dest_)) {
        outcome.outputs[entry.path().filename().string()] =
            support::ReadText(entry.path().string());
      }
    }
    return outcome;
  }

  // A faulty run against the run without faults: same lines but for exported files that failed
  // with 1002; the output of each file whose last listing is logged exported complete; nothing
  // left open.
  void ExpectSound(const Outcome& whole, const Outcome& faulty) {
    EXPECT_EQ(faulty.openDescriptors, 0) << "a file was left open";
    ASSERT_EQ(faulty.lines.size(), whole.lines.size()) << "one line per file, none twice";
    bool bAnyFailed = false;
    std::map<std::string, std::string> lastLine;  // by output name
    for (std::size_t k = 0; k < whole.lines.size(); ++k) {
      const std::string& line = faulty.lines[k];
      const std::string& done = whole.lines[k];
      if (line != done) {
        EXPECT_TRUE(StartsWith(done, kDone)) << "file " << k + 1 << ": " << done;
        EXPECT_EQ(line, kUnexpected) << "file " << k + 1;
      }
      if (!StartsWith(line, kDone)) bAnyFailed = true;
      if (StartsWith(done, kDone)) {
        const std::string security = done.substr(kDone.size(), done.find(" / ") - kDone.size());
        lastLine["exp_" + security + ".txt"] = line;
      }
    }
    EXPECT_EQ(faulty.bAnyFailed, bAnyFailed);
    for (const auto& [name, line] : lastLine) {
      if (!StartsWith(line, kDone)) continue;
      const auto written = faulty.outputs.find(name);
      ASSERT_NE(written, faulty.outputs.end()) << name;
      EXPECT_TRUE(written->second == whole.outputs.at(name))
          << name << " logged exported but not complete";
    }
  }

  support::TempFolder work_;
  support::FaultStore data_;
  std::string dest_;
  std::vector<std::string> files_;
};

TEST_F(WriteFaults, DestinationFullFromEveryWriteOn) {
  const Outcome whole = Run(1, 0);
  ASSERT_EQ(whole.lines.size(), files_.size());
  ASSERT_GT(whole.writes, files_.size()) << "the long series takes several writes";
  EXPECT_EQ(whole.openDescriptors, 0);
  EXPECT_EQ(Run(8, 0).lines, whole.lines);
  for (const int32_t threads : {1, 8}) {
    for (std::size_t k = 1; k <= whole.writes + 1; ++k) {
      SCOPED_TRACE("threads " + std::to_string(threads) + ", full from write " + std::to_string(k));
      const Outcome full = Run(threads, k);
      ExpectSound(whole, full);
      if (k <= whole.writes) {
        EXPECT_TRUE(full.bAnyFailed);
      }
    }
  }
}

TEST_F(WriteFaults, AnIoErrorFailsItsOwnFileOnly) {
  const Outcome whole = Run(1, 0);
  ASSERT_EQ(whole.lines.size(), files_.size());
  // The first listed file of each output name: the one an error at that output's n-th write hits
  // (a file listed again is written only once the first is logged, whatever the threads).
  std::map<std::string, std::size_t> firstOfName;
  for (std::size_t k = 0; k < whole.lines.size(); ++k) {
    const std::string& done = whole.lines[k];
    if (!StartsWith(done, kDone)) continue;
    const std::string security = done.substr(kDone.size(), done.find(" / ") - kDone.size());
    firstOfName.emplace(dest_ + "/exp_" + security + ".txt", k);
  }
  for (const int32_t threads : {1, 8}) {
    for (const auto& [output, file] : firstOfName) {
      for (const std::size_t write : {std::size_t{1}, std::size_t{2}, std::size_t{3}}) {
        SCOPED_TRACE("threads " + std::to_string(threads) + ", " + output + ", write " +
                     std::to_string(write));
        const Outcome faulty = Run(threads, 0, output, write);
        ExpectSound(whole, faulty);
        std::vector<std::string> expected = whole.lines;
        // A write beyond the file's last does not happen: the file is exported.
        if (faulty.bInjected) expected[file] = kUnexpected;
        if (write == 1) {
          EXPECT_TRUE(faulty.bInjected) << "every output makes a first write";
        }
        EXPECT_EQ(faulty.lines, expected);
      }
    }
  }
}

}  // namespace
