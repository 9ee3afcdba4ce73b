// End-to-end `priceexport export` on POSIX (issue 35): a --log that is a data folder's file under
// another name (a hard link, a symbolic link), the program under another name, a pipe or a device
// is refused before anything is made, and --dry-run refuses it alike; an output folder reached
// through a link into a data folder is refused; an earlier output that is a hard link to a file the
// run reads or to the program is never replaced; and a stream into a full device or a closed
// descriptor fails the files whose lines it held, says so, and reads no file after them. After
// every run every data folder is byte for byte what it was.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstddef>
#include <filesystem>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "common/Moddef.h"
#include "tests/support/Capture.h"
#include "tests/support/Lines.h"
#include "tests/support/Snapshots.h"
#include "tests/support/TestSupport.h"

extern char** environ;

namespace {

using support::Captured;
using support::EverythingBelow;
using support::ReasonLines;
using support::SplitLines;

namespace fs = std::filesystem;

const std::string kSampleDir = support::Join(PRICEEXPORT_SOURCE_DIR, "sample");
const char* const kExported = "File Export correctly completed - ";
const char* const kFailed1002 = "Unexpected error - Error 1002";

// Where the child's standard output goes.
enum class Stream { kFullDevice, kClosed };

// Runs `exe` with standard output into /dev/full or closed, standard error into `errPath`;
// the exit status, or -1 (not run, killed by a signal, or still running after a minute).
int RunWithStream(const std::string& exe, const std::vector<std::string>& args, Stream stream,
                  const std::string& errPath) {
  posix_spawn_file_actions_t actions;
  if (posix_spawn_file_actions_init(&actions) != 0) return -1;
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  if (stream == Stream::kFullDevice) {
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/full", O_WRONLY, 0);
  } else {
    posix_spawn_file_actions_addclose(&actions, STDOUT_FILENO);
  }
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errPath.c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0644);
  std::vector<std::string> words = {exe};
  words.insert(words.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& word : words)
    argv.push_back(word.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, exe.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return -1;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  for (;;) {
    int status = 0;
    const pid_t got = waitpid(pid, &status, WNOHANG);
    if (got == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    if (got < 0 && errno != EINTR) return -1;
    if (std::chrono::steady_clock::now() > deadline) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      return -1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
}

class ExportRefusalsPosix : public ::testing::Test {
 protected:
  void SetUp() override {
    data_ = program_.Sub("data");
    std::error_code ec;
    fs::create_directories(data_, ec);
    for (const char* folder : {"eq", "eq2"}) {
      fs::copy(support::Join(kSampleDir, "prices"), Data(folder), fs::copy_options::recursive, ec);
      ASSERT_FALSE(ec) << ec.message();
    }
    // eq is read under its busy flag (what goes to the streams then waits for the flag to be let
    // go); eq2 has none.
    ASSERT_TRUE(support::WriteText(Data("eq/" + std::string(Moddef::kBusyFlagFileName)), ""));
    before_ = EverythingBelow(data_);
    programBytes_ = support::ReadText(program_.exe());
  }

  void TearDown() override {
    EXPECT_TRUE(EverythingBelow(data_) == before_) << "a data folder changed";
    EXPECT_EQ(support::ReadText(program_.exe()), programBytes_) << "the program changed";
  }

  std::string Data(const std::string& relative) const { return support::Join(data_, relative); }

  Captured Program(const std::vector<std::string>& args) const {
    return support::RunCaptured(program_.exe(), args, 120);
  }

  support::ProgramFolder program_;
  std::string data_;
  std::map<std::string, std::string> before_;
  std::string programBytes_;
};

TEST_F(ExportRefusalsPosix, ALogOrAnOutputFolderThatIsADataFoldersFileUnderAnotherNameIsRefused) {
  const std::string out = program_.Sub("out");
  const std::string links = program_.Sub("links");
  ASSERT_TRUE(support::MakeFolders(links));
  const auto at = [&links](const char* name) { return support::Join(links, name); };
  ASSERT_EQ(::link(Data("eq/XMaster").c_str(), at("hard.log").c_str()), 0);
  ASSERT_EQ(::link(Data("eq/F1.DAT").c_str(), at("data.log").c_str()), 0);
  ASSERT_EQ(::symlink(Data("eq/Master").c_str(), at("soft.log").c_str()), 0);
  ASSERT_EQ(::link(program_.exe().c_str(), at("program.log").c_str()), 0);
  ASSERT_EQ(::mkfifo(at("fifo.log").c_str(), 0644), 0);
  ASSERT_EQ(::symlink(Data("eq").c_str(), at("eq-link").c_str()), 0);
  struct Case {
    const char* name;
    std::vector<std::string> args;
    const char* named;
  };
  const std::vector<Case> cases = {
      {"a hard link to XMaster", {"--log", at("hard.log"), "-o", out}, "--log"},
      {"a hard link to a data file", {"--log", at("data.log"), "-o", out}, "--log"},
      {"a symbolic link to Master", {"--log", at("soft.log"), "-o", out}, "--log"},
      {"a hard link to the program", {"--log", at("program.log"), "-o", out}, "--log"},
      // A pipe nobody reads would block the run, and end it by a signal without a summary.
      {"a pipe", {"--log", at("fifo.log"), "-o", out}, "--log"},
      {"a device", {"--log", "/dev/null", "-o", out}, "--log"},
      {"a new file through a link to a data folder",
       {"--log", support::Join(at("eq-link"), "run.log"), "-o", out},
       "--log"},
      {"an output folder through a link to a data folder",
       {"-o", support::Join(at("eq-link"), "out")},
       "-o"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (const bool bDryRun : {false, true}) {
      SCOPED_TRACE(bDryRun ? "--dry-run" : "the run");
      std::vector<std::string> args = {"export"};
      if (bDryRun) args.push_back("--dry-run");
      args.insert(args.end(), c.args.begin(), c.args.end());
      args.push_back(Data("eq"));
      const Captured r = Program(args);
      EXPECT_EQ(r.status, 2) << r.err;
      EXPECT_TRUE(r.out.empty());
      const std::vector<std::string> reasons = ReasonLines(r.err);
      ASSERT_EQ(reasons.size(), 1u) << r.err;
      EXPECT_NE(reasons[0].find(c.named), std::string::npos) << reasons[0];
      std::error_code ec;
      EXPECT_FALSE(fs::exists(out, ec));
    }
  }
  EXPECT_EQ(support::ReadText(at("hard.log")), support::ReadText(Data("eq/XMaster")));
}

TEST_F(ExportRefusalsPosix, AnEarlierOutputThatIsAFileTheRunReadsOrTheProgramIsNeverReplaced) {
  const std::string out = program_.Sub("out");
  ASSERT_TRUE(support::MakeFolders(out));
  // Hard links in the place of two earlier outputs: one to a data file, one to the program.
  ASSERT_EQ(::link(Data("eq/F1.DAT").c_str(), support::Join(out, "ACME CORP.csv").c_str()), 0);
  ASSERT_EQ(::link(program_.exe().c_str(), support::Join(out, "BETA INDUSTRIES.csv").c_str()), 0);
  const Captured r = Program({"export", "-o", out, Data("eq")});
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_NE(r.err.find("priceexport: 2 files exported, 2 failed (1006: 2)"), std::string::npos)
      << r.err;
  EXPECT_NE(r.err.find(support::Join(out, "ACME CORP.csv") + "] - Error 1006"), std::string::npos)
      << r.err;
  EXPECT_EQ(support::ReadText(support::Join(out, "ACME CORP.csv")),
            support::ReadText(Data("eq/F1.DAT")));
}

TEST_F(ExportRefusalsPosix, AStreamThatTakesNoLinesFailsTheFilesWhoseLinesItHeld) {
  struct Case {
    const char* name;
    Stream stream;
    std::vector<std::string> args;
    std::size_t files;
  };
  const std::vector<Case> cases = {
      {"a full device, a folder with a busy flag", Stream::kFullDevice, {"--no-header"}, 4},
      {"a closed descriptor, a folder with a busy flag", Stream::kClosed, {"--no-header"}, 4},
      {"a full device, with the header", Stream::kFullDevice, {}, 4},
      {"a closed descriptor, two folders", Stream::kClosed, {"--no-header"}, 8},
  };
  const std::string err = program_.Sub("err.txt");
  const std::string log = program_.Sub("run.log");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::error_code ec;
    fs::remove(log, ec);
    std::vector<std::string> args = {"export", "--stdout", "--log", log};
    args.insert(args.end(), c.args.begin(), c.args.end());
    args.push_back(Data("eq"));
    if (c.files == 8) args.push_back(Data("eq2"));
    EXPECT_EQ(RunWithStream(program_.exe(), args, c.stream, err), 1);
    const std::string said = support::ReadText(err);
    EXPECT_EQ(said.find(kExported), std::string::npos) << said;
    const std::string n = std::to_string(c.files);
    EXPECT_NE(said.find("priceexport: 0 files exported, " + n + " failed (1002: " + n + ")"),
              std::string::npos)
        << said;
    EXPECT_NE(said.find("priceexport: export: standard output took no more lines"),
              std::string::npos)
        << said;
    // The log says the same, file by file.
    std::size_t failed = 0;
    for (std::string line : SplitLines(support::ReadText(log))) {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      EXPECT_EQ(line.find(kExported), std::string::npos) << line;
      if (line == kFailed1002) ++failed;
    }
    EXPECT_EQ(failed, c.files);
    // Nothing the stream did not take landed in a file of the run: the busy flag stays empty.
    EXPECT_EQ(support::ReadText(Data("eq/" + std::string(Moddef::kBusyFlagFileName))), "");
  }
}

}  // namespace
