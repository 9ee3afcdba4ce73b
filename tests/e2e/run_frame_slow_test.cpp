// A run that never gets the program folder's busy flag: after the full wait it writes only the End
// line and fails.
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "tests/support/TestSupport.h"

namespace {

TEST(RunFrameSlow, BusyFlagHeldPastTheWait) {
  support::ProgramFolder program;
  ASSERT_TRUE(
      program.WriteSession("sess", support::StandardSettings("MyExport", program.Sub("out"))));
  support::FileHolder holder;
  ASSERT_TRUE(holder.Start(program.Sub("~flgdt.tmp"), true, 90000));

  EXPECT_EQ(program.Run({"sess"}, 80), 2);
  const std::vector<std::string> lines = program.LogLines();
  ASSERT_EQ(lines.size(), 1u) << program.LogText();
  EXPECT_TRUE(std::regex_match(lines[0], std::regex("End -  - \\d{8} - \\d{2}:\\d{2}:\\d{2}")))
      << lines[0];
  EXPECT_EQ(program.LogText(), lines[0] + "\r\n");
  // Nothing past the flag ran: the settings were never read, so the name stays empty.
  holder.Release();
}

}  // namespace
