// End-to-end order of a run's words on standard error: the run's lease gathers them while it holds
// a data folder's busy flag, and writes them once it lets the flag go, so a file's line, the next
// file's notice of its output name and the next file's line come out in the order a run without a
// flag writes them (issue 37: with a flag the notice of F2 came before the line of F1).
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "common/Moddef.h"
#include "tests/support/Capture.h"
#include "tests/support/TestSupport.h"

namespace {

namespace fs = std::filesystem;

const std::string kSampleDir = support::Join(PRICEEXPORT_SOURCE_DIR, "sample");

// Renames the security BETA INDUSTRIES of a copy of sample/prices to ACME CORP, the name of F1's:
// F2's output name is then F1's, and F2's output is given another name with a notice.
bool RenameBetaToAcme(const std::string& master) {
  std::string bytes = support::ReadText(master);
  const std::size_t at = bytes.find("BETA INDUSTRIES ");
  if (at == std::string::npos) return false;
  bytes.replace(at, 16, "ACME CORP       ");
  return support::WriteText(master, bytes);
}

TEST(RunWords, EveryLineKeepsItsPlaceWithAFolderFlagAndWithout) {
  support::ProgramFolder program;
  const std::string data = program.Sub("prices");
  std::error_code ec;
  fs::copy(support::Join(kSampleDir, "prices"), data, fs::copy_options::recursive, ec);
  ASSERT_FALSE(ec) << ec.message();
  ASSERT_TRUE(RenameBetaToAcme(support::Join(data, "Master")));
  // Without a flag, files copied a moment ago are read once quiet, which is said first.
  const std::string quiet = "priceexport: waiting up to 30 seconds for the files of " + data +
                            " to be quiet: without a busy flag, a file changed within the last 2 "
                            "seconds (being copied or written) is read once it has stayed "
                            "unchanged that long\n";
  const std::string flag = support::Join(data, Moddef::kBusyFlagFileName);

  const std::string expected =
      "File Export correctly completed - ACME CORP / ACME\n"
      "priceexport: " +
      support::Join(data, "F2.DAT") +
      ": the output name ACME CORP.csv is an earlier file's of this run; written as ACME CORP "
      "(F2).csv\n"
      "File Export correctly completed - ACME CORP / BETA\n"
      "File Export correctly completed - GAMMA 5 MIN / GAMMA\n"
      "File Export correctly completed - DELTA ENERGY HOLDINGS / DELTA\n"
      "priceexport: 4 files exported, none failed\n";
  for (const char* threads : {"1", "4"}) {
    for (const bool bFlag : {false, true}) {
      SCOPED_TRACE(std::string(threads) + (bFlag ? " threads, with a flag" : " threads, no flag"));
      if (bFlag) {
        ASSERT_TRUE(support::WriteText(flag, ""));
      } else {
        fs::remove(flag, ec);
      }
      support::SetEnvironment("PRICEEXPORT_THREADS", threads);
      const std::string out = program.Sub(std::string("out") + threads + (bFlag ? "f" : ""));
      std::string said;
      std::string err;
      const int status =
          support::RunProcessCapture(program.exe(), {"export", "-o", out, data}, said, err);
      EXPECT_EQ(status, 0) << err;
      // The wait for the quiet, when there is one, comes before everything else.
      if (!bFlag && err.rfind(quiet, 0) == 0) err.erase(0, quiet.size());
      EXPECT_EQ(err, expected);
      EXPECT_TRUE(support::FileExists(support::Join(out, "ACME CORP (F2).csv")));
    }
  }
  support::SetEnvironment("PRICEEXPORT_THREADS", "");
}

}  // namespace
