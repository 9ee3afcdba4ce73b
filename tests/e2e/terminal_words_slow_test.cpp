// A program folder the user may not write, as an installation into /usr/bin is for everyone but
// root: the run waits out the 30 seconds for its busy flag (rights can be given meanwhile), says
// so when the wait begins, and says why it ends with status 2.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/Capture.h"
#include "tests/support/TestSupport.h"

namespace {

namespace fs = std::filesystem;

TEST(TerminalWordsPosix, AProgramFolderTheUserMayNotWriteIsSaidWhenTheWaitBeginsAndAfterIt) {
  if (support::Sep() != "/") GTEST_SKIP() << "POSIX users";
  if (!fs::exists("/usr/bin/setpriv")) GTEST_SKIP() << "no setpriv";
  const support::ProgramFolder program;
  std::error_code ec;
  // The other user may pass through the folders to the program, and write nothing there.
  for (fs::path p = program.path(); p.has_relative_path() && p != p.root_path();
       p = p.parent_path()) {
    if (p == fs::temp_directory_path(ec)) break;
    fs::permissions(p,
                    fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                        fs::perms::others_read | fs::perms::others_exec,
                    ec);
  }
  std::string out;
  std::string err;
  const int probe = support::RunProcessCapture(
      "/usr/bin/setpriv", {"--reuid=nobody", "--regid=nogroup", "--clear-groups", "/bin/true"}, out,
      err, 30);
  if (probe != 0) GTEST_SKIP() << "cannot start a process as nobody here: " << err;

  const int status = support::RunProcessCapture(
      "/usr/bin/setpriv",
      {"--reuid=nobody", "--regid=nogroup", "--clear-groups", program.exe(), "s"}, out, err, 120);
  EXPECT_EQ(status, 2);
  const std::string problem = "the program folder's busy flag " + program.Sub("~flgdt.tmp") +
                              " cannot be made or opened for writing: this user may not write "
                              "the program folder; a run needs a program folder it may write "
                              "(~flgdt.tmp, logexp.log, Cfgtmp)";
  EXPECT_EQ(err, "priceexport: waiting up to 30 seconds: " + problem + "\npriceexport: the run " +
                     "failed (" + problem + "), no file exported; log: " +
                     program.Sub("logexp.log") + " (1 line could not be written to it)\n");
  EXPECT_FALSE(support::FileExists(program.Sub("~flgdt.tmp")));
}

}  // namespace
