// End-to-end words of a run on standard error, for the person who starts it by hand: the last line
// of every run (files exported and failed by message number, and the log's path), the line of usage
// of a run without words, a thread count that is not used, and why a run cannot start in a
// program folder it may not write. The log and the exit status stay the host's as they were.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/Capture.h"
#include "tests/support/TestSupport.h"

namespace {

namespace fs = std::filesystem;

const std::string kSampleDir = support::Join(PRICEEXPORT_SOURCE_DIR, "sample");

struct Captured {
  int status = -1;
  std::string err;
};

Captured Start(const std::string& exe, const std::vector<std::string>& args) {
  Captured c;
  std::string out;
  c.status = support::RunProcessCapture(exe, args, out, c.err, 120);
  return c;
}

class TerminalWords : public ::testing::Test {
 protected:
  void SetUp() override {
    std::error_code ec;
    fs::copy(support::Join(kSampleDir, "prices"), program_.Sub("prices"),
             fs::copy_options::recursive, ec);
    ASSERT_FALSE(ec) << ec.message();
  }

  std::vector<std::string> Session(const std::vector<std::string>& files) const {
    std::vector<std::string> lines = support::StandardSettings("exp", program_.Sub("out"));
    for (const std::string& file : files)
      lines.push_back(program_.Sub(file));
    return lines;
  }

  std::string LogPart() const { return "; log: " + program_.Sub("logexp.log") + "\n"; }

  support::ProgramFolder program_;
};

TEST_F(TerminalWords, EveryRunEndsWithOneLineOfWhatItExportedAndWhereItsLogIs) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::vector<std::string> files;  // the session's listed files; no session file when empty
    int status;
    std::string err;  // all of standard error, the log part aside
  };
  const std::string usage =
      "priceexport: usage: priceexport SESSION [LANGUAGE] | priceexport export [OPTIONS] "
      "PATH... | priceexport --help\n";
  const std::vector<Case> cases = {
      {"every file exported",
       {"s"},
       {"prices/F1.DAT", "prices/F2.DAT"},
       0,
       "priceexport: 2 files exported, none failed"},
      {"files failed by number",
       {"s", "1"},
       {"prices/F1.DAT", "prices/F9.DAT", "prices/F2.TXT", "prices/F1.DAT", "prices/F2.DAT"},
       1,
       "priceexport: 3 files exported, 2 failed (1005: 2)"},
      {"no words",
       {},
       {},
       2,
       usage + "priceexport: the run failed (1000 Invalid session number), "
               "no file exported"},
      {"no settings file",
       {"none"},
       {},
       2,
       "priceexport: the run failed (1001 Opening configuration file error), no file exported"},
      {"no file listed",
       {"s"},
       {""},
       2,
       "priceexport: the run failed (1008 No file to export), no file exported"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (!c.files.empty()) {
      std::vector<std::string> lines = Session({});
      for (const std::string& file : c.files) {
        if (!file.empty()) lines.push_back(program_.Sub(file));
      }
      ASSERT_TRUE(program_.WriteSession("s", lines));
    }
    const Captured r = Start(program_.exe(), c.args);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.err, c.err + LogPart());
  }
}

TEST_F(TerminalWords, AThreadCountThatIsNotUsedIsSaid) {
  ASSERT_TRUE(program_.WriteSession("s", Session({"prices/F1.DAT", "prices/F2.DAT"})));
  for (const char* value : {"0", "65", "abc", "4x", "-3"}) {
    SCOPED_TRACE(value);
    support::SetEnvironment("PRICEEXPORT_THREADS", value);
    const Captured r = Start(program_.exe(), {"s"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err.rfind("priceexport: PRICEEXPORT_THREADS=\"" + std::string(value) +
                              "\" is not a whole number from 1 to 64; the default is used: ",
                          0),
              0u)
        << r.err;
    EXPECT_NE(r.err.find("\npriceexport: 2 files exported, none failed"), std::string::npos);
    // The export command reads it the same way.
    const Captured e =
        Start(program_.exe(), {"export", "-o", program_.Sub("e"), program_.Sub("prices")});
    EXPECT_NE(e.err.find("PRICEEXPORT_THREADS=\"" + std::string(value) + "\""), std::string::npos)
        << e.err;
  }
  for (const char* value : {"1", "4", "64"}) {
    support::SetEnvironment("PRICEEXPORT_THREADS", value);
    const Captured r = Start(program_.exe(), {"s"});
    EXPECT_EQ(r.err, "priceexport: 2 files exported, none failed" + LogPart()) << value;
  }
  support::SetEnvironment("PRICEEXPORT_THREADS", "");
}

TEST_F(TerminalWords, ALogThatCannotBeWrittenIsSaidAndTheFilesStillDecideTheStatus) {
  ASSERT_TRUE(program_.WriteSession("s", Session({"prices/F1.DAT"})));
  // A folder where the log would be: not one line can be appended.
  ASSERT_TRUE(support::MakeFolders(program_.Sub("logexp.log")));
  const Captured r = Start(program_.exe(), {"s"});
  EXPECT_EQ(r.status, 0);
  // Two empty lines, Start, the file's line, End.
  EXPECT_EQ(r.err, "priceexport: 1 file exported, none failed; log: " + program_.Sub("logexp.log") +
                       " (5 lines could not be written to it)\n");
}

// A program folder on a medium that cannot be written (a read-only mount, as an installation into
// a system folder may be): the run cannot take its busy flag, ends at once with status 2 and says
// why; the export command, which needs nothing of the program folder, runs there.
TEST(TerminalWordsPosix, AProgramFolderThatCannotBeWrittenIsSaid) {
  if (support::Sep() != "/") GTEST_SKIP() << "POSIX mounts";
  support::TempFolder work;
  const std::string folder = work.Sub("bin");
  support::TmpfsMount mount(folder, "size=64m");
  if (!mount.mounted()) GTEST_SKIP() << "cannot mount a tmpfs here (not root?)";
  const support::ProgramFolder source;
  const std::string exe = support::Join(folder, "priceexport");
  ASSERT_TRUE(support::CopyFile(source.exe(), exe));
  fs::permissions(exe, fs::perms::owner_all, fs::perm_options::add);
  if (std::system(("mount -o remount,ro '" + folder + "' >/dev/null 2>&1").c_str()) != 0) {
    GTEST_SKIP() << "cannot remount read-only";
  }

  const Captured r = Start(exe, {"s"});
  EXPECT_EQ(r.status, 2);
  const std::string flag = support::Join(folder, "~flgdt.tmp");
  EXPECT_EQ(r.err, "priceexport: the run failed (the program folder's busy flag " + flag +
                       " cannot be made: the program folder lies on a medium that cannot be "
                       "written; a run needs a program folder it may write (~flgdt.tmp, "
                       "logexp.log, Cfgtmp)), no file exported; log: " +
                       support::Join(folder, "logexp.log") +
                       " (1 line could not be written to it)\n");

  std::error_code ec;
  fs::copy(support::Join(kSampleDir, "prices"), work.Sub("prices"), fs::copy_options::recursive,
           ec);
  const Captured e = Start(exe, {"export", "-o", work.Sub("out"), work.Sub("prices")});
  EXPECT_EQ(e.status, 0) << e.err;
  EXPECT_NE(e.err.find("priceexport: 4 files exported, none failed\n"), std::string::npos);
}

}  // namespace
