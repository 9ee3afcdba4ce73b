// An earlier output file the run may write but not delete (a destination folder the run's user
// cannot change, a file it can): after the 30 seconds the deletion is tried for, the file is
// emptied once held and written anew, as the log says; it never holds the old export and the new.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "tests/support/FaultStore.h"
#include "tests/support/TestSupport.h"

namespace {

TEST(FlagsSlow, AnOutputThatCannotBeDeletedIsReplacedNotAppendedTo) {
  if (::geteuid() != 0 || ::access("/usr/bin/setpriv", X_OK) != 0) {
    GTEST_SKIP() << "needs root to run the program as another user";
  }
  support::TempFolder work;
  support::FaultStore data;
  ASSERT_TRUE(data.Write(work.path()));
  const std::string dest = work.Sub("out");
  ASSERT_TRUE(support::MakeFolders(dest));
  const std::string output = support::Join(dest, "exp_ALPHA.txt");

  // What an undisturbed run writes.
  support::ProgramFolder clean;
  std::vector<std::string> lines = support::StandardSettings("exp", dest);
  lines.push_back(data.Price("F1.DAT"));
  ASSERT_TRUE(clean.WriteSession("sess", lines));
  ASSERT_EQ(clean.Run({"sess"}), 0);
  const std::string expected = support::ReadText(output);
  ASSERT_FALSE(expected.empty());

  ASSERT_TRUE(support::WriteText(output, "an earlier export\r\n"));
  ::chmod(output.c_str(), 0666);
  ::chmod(dest.c_str(), 0555);
  support::ProgramFolder program;
  ASSERT_TRUE(program.WriteSession("sess", lines));
  for (const std::string& path :
       {work.path(), data.prices(), program.path(), program.Sub("Cfgtmp")}) {
    ::chmod(path.c_str(), 0777);
  }
  EXPECT_EQ(support::RunProcess("/usr/bin/setpriv", {"--reuid=65534", "--regid=65534",
                                                     "--clear-groups", program.exe(), "sess"}),
            0);
  EXPECT_EQ(program.RunLines(),
            std::vector<std::string>{"File Export correctly completed - ALPHA / AAA"});
  EXPECT_EQ(support::ReadText(output), expected);
  ::chmod(dest.c_str(), 0755);
}

}  // namespace
