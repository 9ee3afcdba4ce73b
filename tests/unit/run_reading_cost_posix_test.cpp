// What reading a folder without a busy flag costs the run itself (issue 34), counted through the
// platform's seam in one process: `export --stdout` of a folder of a few hundred files spelled as
// real folders are (MASTER, XMASTER, F<n>.dat) and without a flag pauses not once, and lists the
// folder's names once: the listing of its files reads them under the lease that then reads the
// files, and every lookup of a name in another spelling (Master, the missing flag and EMaster, the
// missing Midf3000) is told by that one reading. Its words for standard error and its log are
// written together in few writes, byte for byte as said, and never held across a wait. Counted,
// not timed: nothing here hangs on the machine's load.
#include <dirent.h>
#include <gtest/gtest.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "platform/system_calls_posix.h"
#include "run/ExportCommand.h"
#include "tests/fixture/StoreWriter.h"
#include "tests/support/TestSupport.h"

namespace {

std::atomic<int> gSleeps{0};
std::atomic<int> gListings{0};      // of the data folder
std::atomic<long> gStreamBytes{0};  // written to standard output
std::string gFolder;                // set before the seam is put in
std::string gStream;                // what was written to standard output (one thread writes it)
std::atomic<int> gErrorWrites{0};   // to standard error
std::string gErrors;                // what was written to standard error
std::string gErrorsAtFirstSleep;    // what standard error had when the run first paused
std::string gErrorsAtLastSleep;     // and when it last paused
bool gSlept = false;
// When set: the open of the data file gOpenBefore first renames gRenameFrom to gRenameTo, once,
// as a writer of the folder might between the listing of the files and their reading.
// Or, with gRewriteBytes set, writes them to gRewritePath there instead.
std::string gOpenBefore;
std::string gRenameFrom;
std::string gRenameTo;
std::string gRewritePath;
fixture::Bytes gRewriteBytes;
// The data files of gFolder opened by a thread other than the one that ran the export.
std::atomic<int> gOpenedBeside{0};
std::thread::id gRunner;

int RenamingOpen(const char* path, int flags, unsigned mode) {
  if (!gOpenBefore.empty() && gOpenBefore == path) {
    gOpenBefore.clear();
    if (!gRewriteBytes.empty()) {
      fixture::WriteBytesToFile(gRewritePath, gRewriteBytes);
    } else {
      std::rename(gRenameFrom.c_str(), gRenameTo.c_str());
    }
  }
  const std::string sPath(path);
  if (std::this_thread::get_id() != gRunner && sPath.rfind(gFolder + "/F", 0) == 0) ++gOpenedBeside;
  return platform::GetRealSystemCalls().open(path, flags, mode);
}

int CountingNanosleep(const struct timespec* want, struct timespec* rest) {
  if (!gSlept) gErrorsAtFirstSleep = gErrors;
  gErrorsAtLastSleep = gErrors;
  gSlept = true;
  ++gSleeps;
  return platform::GetRealSystemCalls().nanosleep(want, rest);
}

DIR* CountingOpendir(const char* path) {
  std::string folder(path);
  while (folder.size() > 1 && folder.back() == '/')
    folder.pop_back();
  if (folder == gFolder) ++gListings;
  return platform::GetRealSystemCalls().opendir(path);
}

// The stream is counted, not shown.
long CountingWrite(int fd, const void* data, std::size_t size) {
  if (fd == STDOUT_FILENO) {
    gStreamBytes += static_cast<long>(size);
    gStream.append(static_cast<const char*>(data), size);
    return static_cast<long>(size);
  }
  if (fd == STDERR_FILENO) {
    ++gErrorWrites;
    gErrors.append(static_cast<const char*>(data), size);
    return static_cast<long>(size);
  }
  return platform::GetRealSystemCalls().write(fd, data, size);
}

class ReadingCost : public ::testing::Test {
 protected:
  static constexpr int kFiles = 300;  // 255 in MASTER, the rest in XMASTER

  // A price data folder of `files` files of three bars each, spelled as real folders are.
  // With `renamed` (a file number), that file's security is named Z<n> in place of S<n>.
  static void WriteFolder(const std::string& folder, int files, int renamed = 0) {
    ASSERT_TRUE(support::MakeFolders(folder));
    std::vector<fixture::MasterRecord> master;
    std::vector<fixture::XMasterRecord> xmaster;
    for (int n = 1; n <= files; ++n) {
      const std::string symbol = (n == renamed ? "Z" : "S") + std::to_string(n);
      if (n <= 255) {
        master.push_back(fixture::MasterEntry(static_cast<std::uint8_t>(n), symbol, symbol));
      } else {
        fixture::XMasterRecord record;
        record.symbol = symbol;
        record.name = symbol;
        record.fileNumber = static_cast<std::int16_t>(n);
        record.firstDate = 20240102;
        record.lastDate = 20240104;
        xmaster.push_back(record);
      }
      std::vector<std::vector<float>> rows;
      for (int i = 0; i < 3; ++i)
        rows.push_back({1240102.0f + static_cast<float>(i), 1, 2, 3, 4, 5, 6});
      const std::string name = "F" + std::to_string(n) + (n <= 255 ? ".dat" : ".mwd");
      ASSERT_TRUE(
          fixture::WriteBytesToFile(support::Join(folder, name), fixture::PriceFile(7, rows)));
    }
    ASSERT_TRUE(
        fixture::WriteBytesToFile(support::Join(folder, "MASTER"), fixture::MasterFile(master)));
    if (!xmaster.empty()) {
      ASSERT_TRUE(fixture::WriteBytesToFile(support::Join(folder, "XMASTER"),
                                            fixture::XMasterFile(xmaster)));
    }
  }

  // The stream of `folder` through the counting seam: its exit status.
  static int Stream(const std::string& folder) { return Export(folder, {"--stdout", folder}); }

  // The export command of `words`, which read `folder`, through the counting seam: its exit
  // status.
  static int Export(const std::string& folder, const std::vector<std::string>& words) {
    gFolder = folder;
    gSleeps = 0;
    gListings = 0;
    gStreamBytes = 0;
    gStream.clear();
    gErrorWrites = 0;
    gErrors.clear();
    gErrorsAtFirstSleep.clear();
    gErrorsAtLastSleep.clear();
    gSlept = false;
    platform::SystemCalls calls = platform::GetRealSystemCalls();
    calls.nanosleep = CountingNanosleep;
    calls.opendir = CountingOpendir;
    calls.write = CountingWrite;
    calls.open = RenamingOpen;
    gOpenedBeside = 0;
    gRunner = std::this_thread::get_id();
    platform::GetSystemCalls() = calls;
    const int status = Modmain::RunExportCommand(words);
    platform::GetSystemCalls() = platform::GetRealSystemCalls();
    return status;
  }

  void SetUp() override {
    WriteFolder(root_.Sub("data"), kFiles);
    WriteFolder(root_.Sub("one"), 1);
    // A reading without the flag waits for files changed within 2 seconds: the folder is let
    // become quiet first, so that any pause counted below is the run's own.
    std::this_thread::sleep_for(std::chrono::milliseconds(2200));
  }
  void TearDown() override {
    platform::GetSystemCalls() = platform::GetRealSystemCalls();
    gOpenBefore.clear();
    gRewriteBytes.clear();
    support::SetEnvironment("PRICEEXPORT_THREADS", "");
  }

  // The log line of file n of the folder, as standard error and the log have it.
  static std::string FileLine(int n) {
    return "File Export correctly completed - S" + std::to_string(n) + " / S" + std::to_string(n) +
           "\n";
  }

  support::TempFolder root_;
};

TEST_F(ReadingCost, AStreamOfAFolderWithoutAFlagNeverPausesAndListsItOnce) {
  // A folder of one file and a folder of hundreds alike: the names read once serve the listing of
  // the files, the run's keys of them and every file's reading.
  ASSERT_EQ(Stream(root_.Sub("one")), 0);
  EXPECT_EQ(gSleeps.load(), 0);
  EXPECT_EQ(gListings.load(), 1) << "one reading of the names of a folder of one file";
  ASSERT_EQ(Stream(root_.Sub("data")), 0);
  EXPECT_GT(gStreamBytes.load(), kFiles * 3 * 20L) << "every file's lines streamed";
  EXPECT_EQ(gSleeps.load(), 0) << "no pause: nobody waits for a flag the run does not hold";
  EXPECT_EQ(gListings.load(), 1) << "one reading of the names, however many files";
  EXPECT_FALSE(support::FileExists(support::Join(root_.Sub("data"), "~flgdt.tmp")));
}

TEST_F(ReadingCost, NamesTheListingReadServeNoLongerOnceTheFolderChanged) {
  // The names read by the listing serve the reading of the files only while the folder is as they
  // were read: a file renamed to another letter case after the listing (just before the first file
  // is opened) is found under its new name, its lines streamed once the folder is quiet again.
  const std::string folder = root_.Sub("data");
  gOpenBefore = support::Join(folder, "F1.dat");
  gRenameFrom = support::Join(folder, "F2.dat");
  gRenameTo = support::Join(folder, "f2.DAT");
  ASSERT_EQ(Stream(folder), 0);
  EXPECT_TRUE(gOpenBefore.empty()) << "the rename was made";
  EXPECT_NE(gStream.find("\nS2,"), std::string::npos) << "the renamed file's lines streamed";
  EXPECT_NE(gStream.find("\nS300,"), std::string::npos) << "the files after it too";
}

TEST_F(ReadingCost, FilesReadBesideTheReadingThreadStreamAsOneThreadStreamsThem) {
  // With workers, the files after the one being read are opened and read by threads of their own
  // under its lease, and the stream is the one thread's, byte for byte.
  const std::string folder = root_.Sub("data");
  support::SetEnvironment("PRICEEXPORT_THREADS", "1");
  ASSERT_EQ(Stream(folder), 0);
  const std::string one = gStream;
  EXPECT_EQ(gOpenedBeside.load(), 0);
  support::SetEnvironment("PRICEEXPORT_THREADS", "4");
  ASSERT_EQ(Stream(folder), 0);
  EXPECT_GT(gOpenedBeside.load(), 0) << "no file was read beside the reading thread";
  EXPECT_TRUE(gStream == one) << "the streams differ";
  EXPECT_EQ(gSleeps.load(), 0);
}

TEST_F(ReadingCost, ADirectoryChangedWhileFilesAreReadBesideServesTheFilesReadAfter) {
  // MASTER is written anew, naming file 200 Z200, as file 150 is opened: file 200 is then not yet
  // posted (the reads beside go at most 31 files ahead of the reading, which has not passed 150),
  // so it is read after the change and must stream under its new name; the files before keep
  // theirs.
  const std::string folder = root_.Sub("data");
  const std::string changed = root_.Sub("changed");
  WriteFolder(changed, kFiles, 200);
  std::ifstream master(support::Join(changed, "MASTER"), std::ios::binary);
  gRewriteBytes.assign(std::istreambuf_iterator<char>(master), std::istreambuf_iterator<char>());
  ASSERT_FALSE(gRewriteBytes.empty());
  gRewritePath = support::Join(folder, "MASTER");
  gOpenBefore = support::Join(folder, "F150.dat");
  support::SetEnvironment("PRICEEXPORT_THREADS", "4");
  ASSERT_EQ(Stream(folder), 0);
  EXPECT_TRUE(gOpenBefore.empty()) << "MASTER was written anew";
  EXPECT_NE(gStream.find("\nZ200,"), std::string::npos) << "file 200 under its new name";
  EXPECT_EQ(gStream.find("\nS200,"), std::string::npos) << "file 200 under its old name";
  EXPECT_NE(gStream.find("\nS100,"), std::string::npos);
  EXPECT_NE(gStream.find("\nS300,"), std::string::npos);
}

}  // namespace

namespace {

TEST_F(ReadingCost, TheWordsOfAnExportAreWrittenTogetherByteForByteAsSaid) {
  // Each file's line goes to standard error and the log in list order, with the summary after
  // them, whether the folder has a flag or not, to files or to standard output. Said while the
  // folder is read, the lines are written in a few writes, not one per file (each write holds
  // what was said within a tenth of a second, so only a run of many seconds would need as many as
  // the bound); a stream's last lines, said once every file is read, may go one by one.
  const std::string folder = root_.Sub("data");
  std::string lines;
  for (int n = 1; n <= kFiles; ++n)
    lines += FileLine(n);
  const struct {
    const char* what;
    bool bFlag;
    bool bStream;  // else -o with one thread: every line said while the folder is read
  } cases[] = {
      {"no flag, -o", false, false},
      {"no flag, stream", false, true},
      {"a flag, -o", true, false},
      {"a flag, stream", true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.bFlag) {
      ASSERT_TRUE(support::WriteText(support::Join(folder, "~flgdt.tmp"), ""));
    }
    support::SetEnvironment("PRICEEXPORT_THREADS", c.bStream ? "" : "1");
    const std::string log = root_.Sub(std::string("log ") + c.what);
    const std::string out = root_.Sub(std::string("out ") + c.what);
    ASSERT_EQ(c.bStream ? Export(folder, {"--stdout", "--log", log, folder})
                        : Export(folder, {"-o", out, "--log", log, folder}),
              0);
    EXPECT_EQ(gErrors, lines + "priceexport: " + std::to_string(kFiles) +
                           " files exported, none failed; log: " + log + "\n");
    if (!c.bStream) {
      EXPECT_LT(gErrorWrites.load(), kFiles / 3) << "written together, not file by file";
    }
    const std::string text = support::ReadText(log);
    const std::size_t start = text.find("Start -  - ");
    ASSERT_NE(start, std::string::npos) << text;
    const std::size_t first = text.find('\n', start) + 1;
    const std::size_t end = text.rfind("End -  - ");
    ASSERT_NE(end, std::string::npos) << text;
    ASSERT_LE(first, end);
    EXPECT_EQ(text.substr(first, end - first), lines) << "the log's lines as said";
  }
}

TEST_F(ReadingCost, WordsSaidBeforeAWaitAreWrittenBeforeItBegins) {
  // A file changed just now is read once it has stayed unchanged for 2 seconds: the run waits for
  // it. Before that wait begins, its notice and every line said before it are on standard error.
  // A second file of the folder, written again as the run opens file 200, is waited for too,
  // without a second notice: the lines said before that wait are written before it as well.
  const std::string folder = root_.Sub("data");
  const int changed = 150;
  const int later = 250;
  std::vector<std::vector<float>> rows;
  for (int i = 0; i < 3; ++i)
    rows.push_back({1240102.0f + static_cast<float>(i), 1, 2, 3, 4, 5, 6});
  ASSERT_TRUE(fixture::WriteBytesToFile(
      support::Join(folder, "F" + std::to_string(changed) + ".dat"), fixture::PriceFile(7, rows)));
  gOpenBefore = support::Join(folder, "F200.dat");
  gRewritePath = support::Join(folder, "F" + std::to_string(later) + ".dat");
  gRewriteBytes = fixture::PriceFile(7, rows);
  support::SetEnvironment("PRICEEXPORT_THREADS", "1");  // each line said before the next reading
  ASSERT_EQ(Stream(folder), 0);
  ASSERT_TRUE(gOpenBefore.empty()) << "the later file was written again";
  EXPECT_NE(gErrorsAtLastSleep.find(FileLine(later - 1)), std::string::npos)
      << "the lines before the second wait were written before it";
  EXPECT_EQ(gErrorsAtLastSleep.find(FileLine(later)), std::string::npos);
  ASSERT_TRUE(gSlept) << "the changed file was waited for";
  std::string before;
  for (int n = 1; n < changed; ++n)
    before += FileLine(n);
  EXPECT_EQ(gErrorsAtFirstSleep.substr(0, before.size()), before);
  EXPECT_EQ(gErrorsAtFirstSleep.find("priceexport: waiting up to 30 seconds for the files of "),
            before.size())
      << gErrorsAtFirstSleep.substr(before.size());
  EXPECT_NE(gErrors.find(FileLine(kFiles)), std::string::npos) << "the run went on";
}

}  // namespace
