// The order of a parallel export's log lines and output names: files finished in any order, by any
// thread, are taken in list order, each once; a name taken again tells the file that held it.
#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <thread>
#include <vector>

#include "run/ListOrder.h"

namespace {

using Modmain::ListOrder;

// Hands finished files to ListOrder in mixed orders and checks that they come back in list order,
// starting from file 1. Finish stores an outcome under its file number, and TakeNext gives out the
// next one due, with its number; its first argument chooses between waiting for that file and
// returning false at once. NextLine tells which file is due. TakeName works apart from this, as a
// record of which file last took an output name.
ListOrder::Outcome Exported(const std::string& sName) {
  ListOrder::Outcome outcome;
  outcome.bExported = true;
  outcome.sName = sName;
  outcome.sSymbol = sName + "-S";
  return outcome;
}

// Leaves bExported, the names and the output fields at their defaults, so the tests can tell a
// failure from an export.
ListOrder::Outcome Failed(const std::string& sError) {
  ListOrder::Outcome outcome;
  outcome.sErrorText = sError;
  return outcome;
}

TEST(ListOrder, LinesComeInListOrderWhateverOrderTheFilesFinishIn) {
  ListOrder order(4);
  std::size_t i = 0;
  ListOrder::Outcome taken;
  EXPECT_FALSE(order.TakeNext(false, i, taken)) << "nothing finished yet";

  ListOrder::Outcome third = Exported("C");
  order.Finish(3, third);
  EXPECT_TRUE(third.sName.empty()) << "the outcome is moved in";
  EXPECT_FALSE(order.TakeNext(false, i, taken)) << "file 1 comes first";

  ListOrder::Outcome first = Failed("no 1");
  order.Finish(1, first);
  ASSERT_TRUE(order.TakeNext(false, i, taken));
  EXPECT_EQ(i, 1u);
  EXPECT_FALSE(taken.bExported);
  EXPECT_EQ(taken.sErrorText, "no 1");
  EXPECT_FALSE(order.TakeNext(false, i, taken)) << "file 2 is not finished";

  // The line of file 1 has already been taken, so a second outcome must not bring it back or shift
  // the lines that follow.
  ListOrder::Outcome again = Failed("twice");
  order.Finish(1, again);  // a file finishes once: the second is ignored
  ListOrder::Outcome second = Exported("B");
  order.Finish(2, second);
  ListOrder::Outcome fourth = Exported("D");
  order.Finish(4, fourth);
  std::vector<std::string> names;
  while (order.TakeNext(false, i, taken)) {
    EXPECT_TRUE(taken.bExported);
    // The same variable held "no 1" before, so an empty text shows that taking a line replaces the
    // whole outcome.
    EXPECT_TRUE(taken.sErrorText.empty());
    names.push_back(std::to_string(i) + taken.sName + "/" + taken.sSymbol);
  }
  EXPECT_EQ(names, (std::vector<std::string>{"2B/B-S", "3C/C-S", "4D/D-S"}));
  // Even when asked to wait, it must return false after file 4, or a loop that drains the list
  // would never end.
  EXPECT_FALSE(order.TakeNext(true, i, taken)) << "every line taken: no wait";
}

TEST(ListOrder, WaitingTakesEveryFileOnceFromWorkersInAnyOrder) {
  constexpr std::size_t kFiles = 2000;
  ListOrder order(kFiles);
  // Four threads finish the files from both ends and the middle at once.
  std::vector<std::thread> workers;
  for (std::size_t w = 0; w < 4; ++w) {
    workers.emplace_back([&order, w] {
      for (std::size_t k = 0; k < kFiles / 4; ++k) {
        // With 2000 files, worker 0 goes up from 1 to 500, worker 1 down from 2000 to 1501, worker
        // 2 up from 1001 to 1500 and worker 3 down from 1000 to 501. Together they finish each
        // file exactly once.
        const std::size_t i =
            w % 2 == 0 ? w / 2 * (kFiles / 2) + k + 1 : kFiles - (w / 2 * (kFiles / 2) + k);
        ListOrder::Outcome outcome = Exported(std::to_string(i));
        order.Finish(i, outcome);
      }
    });
  }
  std::size_t expected = 1;
  std::size_t i = 0;
  ListOrder::Outcome taken;
  // Runs while the workers are still finishing files, so it has to wait whenever the next file in
  // the list is late.
  while (order.TakeNext(true, i, taken)) {
    ASSERT_EQ(i, expected);
    EXPECT_EQ(taken.sName, std::to_string(i));
    ++expected;
  }
  // The count starts at 1 and goes up after each line, so 2001 means that no file was left out.
  EXPECT_EQ(expected, kFiles + 1);
  for (std::thread& worker : workers)
    worker.join();
}

TEST(ListOrder, TheOutputAFileOpenedComesWithItsLine) {
  ListOrder order(2);
  ListOrder::Outcome first = Exported("A");
  first.bOpened = true;
  first.sOutputKey = "OUT/EXP_A.TXT";
  first.sIdentity = "id:1";
  order.Finish(1, first);
  ListOrder::Outcome second = Failed("held");
  order.Finish(2, second);
  std::size_t i = 0;
  ListOrder::Outcome taken;
  // Asking for the next line does not take it: the call below still gets file 1.
  EXPECT_EQ(order.NextLine(), 1u);
  ASSERT_TRUE(order.TakeNext(false, i, taken));
  EXPECT_TRUE(taken.bOpened);
  EXPECT_EQ(taken.sOutputKey, "OUT/EXP_A.TXT");
  EXPECT_EQ(taken.sIdentity, "id:1");
  EXPECT_EQ(order.NextLine(), 2u);
  ASSERT_TRUE(order.TakeNext(false, i, taken));
  EXPECT_FALSE(taken.bOpened);
  EXPECT_TRUE(taken.sOutputKey.empty()) << "nothing left of the line before";
  EXPECT_EQ(order.NextLine(), 3u);
}

TEST(ListOrder, ANameTakenAgainTellsTheFileThatHeldIt) {
  ListOrder order(5);
  // File numbers start at 1, which leaves 0 free to mean that nobody held the name.
  EXPECT_EQ(order.TakeName("OUT/A.TXT", 1), 0u);
  EXPECT_EQ(order.TakeName("OUT/B.TXT", 2), 0u);
  EXPECT_EQ(order.TakeName("OUT/A.TXT", 3), 1u);
  EXPECT_EQ(order.TakeName("OUT/A.TXT", 5), 3u) << "the last file that took it";
  // The holder follows the order of the calls, and each name has its own: file 5 took the other
  // name, so file 2 still holds this one.
  EXPECT_EQ(order.TakeName("OUT/B.TXT", 4), 2u);
}

}  // namespace
