// An earlier output file another program holds for longer than the run waits for it: one at a time
// and with several threads, the run waits for it (30 seconds to delete it, 10 to open it), logs
// 1006 on its line, and the outcome is otherwise the same byte for byte.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "tests/support/FaultStore.h"
#include "tests/support/TestSupport.h"

namespace {

TEST(ParallelExportSlow, HeldOutputFileFailsOnItsOwnLine) {
  std::vector<std::unique_ptr<support::FileHolder>> holders;
  const auto make = [&holders](const std::string& folder) {
    support::FaultStore data;
    EXPECT_TRUE(data.Write(folder));
    const std::string dest = support::Join(folder, "out");
    EXPECT_TRUE(support::MakeFolders(dest));
    holders.push_back(std::make_unique<support::FileHolder>());
    EXPECT_TRUE(holders.back()->Start(support::Join(dest, "exp_BETA.txt"), true));
    std::vector<std::string> lines = support::StandardSettings("exp", dest);
    for (const char* name : {"F1.DAT", "F2.DAT", "F256.MWD"})
      lines.push_back(data.Price(name));
    lines.push_back(data.Store("I1.IDF"));
    return lines;
  };
  const support::SessionOutcome one = support::RunSessionWithThreads("1", make);
  holders.clear();
  const support::SessionOutcome many = support::RunSessionWithThreads("4", make);
  holders.clear();
  EXPECT_EQ(one.status, 1);
  ASSERT_EQ(one.lines.size(), 4u);
  EXPECT_EQ(one.lines[1].rfind("Opening destination text file error [<work>", 0), 0u)
      << one.lines[1];
  EXPECT_NE(one.lines[1].find("exp_BETA.txt] - Error 1006"), std::string::npos) << one.lines[1];
  EXPECT_EQ(many.status, one.status);
  EXPECT_EQ(many.lines, one.lines);
  EXPECT_TRUE(many.outputs == one.outputs);
}

}  // namespace
