// End-to-end `priceexport export` with standard error on a terminal (a pseudo-terminal that the
// system's `script` gives it): the lines of exported files give way to one progress line, rewritten
// in place; a failure keeps its line; the summary ends on a line of its own.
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
const char* const kScript = "/usr/bin/script";

TEST(ExportOnATerminal, OneProgressLineStandsForTheExportedFilesAndFailuresKeepTheirLines) {
  std::error_code ec;
  if (!fs::exists(kScript, ec)) GTEST_SKIP() << "no " << kScript << " to give a terminal";
  support::ProgramFolder program;
  const std::string prices = program.Sub("prices");
  fs::copy(support::Join(kSampleDir, "prices"), prices, fs::copy_options::recursive, ec);
  ASSERT_FALSE(ec) << ec.message();
  // A data file its directory does not list: 1005.
  ASSERT_TRUE(support::WriteText(support::Join(prices, "F9.DAT"), "x"));
  const std::string command = program.exe() + " export -o " + program.Sub("out") + " " + prices +
                              " " + support::Join(prices, "F9.DAT");
  std::string out;
  std::string err;
  const int status = support::RunProcessCapture(kScript, {"-qec", command, "/dev/null"}, out, err);
  EXPECT_EQ(status, 1) << out << err;
  // What the terminal got (its line ends are the terminal's CRLF).
  EXPECT_EQ(out.find("File Export correctly completed"), std::string::npos) << out;
  EXPECT_NE(out.find("\rpriceexport: 1 of 5 files"), std::string::npos) << out;
  EXPECT_NE(out.find("\rpriceexport: 4 of 5 files"), std::string::npos) << out;
  EXPECT_NE(out.find("\rReading data file error [" + prices + "/F9.DAT] - Error 1005\r\n"),
            std::string::npos)
      << out;
  const std::string summary = "\rpriceexport: 4 files exported, 1 failed (1005: 1)\r\n";
  ASSERT_GE(out.size(), summary.size());
  EXPECT_EQ(out.substr(out.size() - summary.size()), summary) << out;
}

// One thread, F2.DAT missing and --strict (a failure): its line is said whole on a line of its own,
// the progress line cleared before it, with a busy flag in the folder as without one (issue 37:
// with a flag it was glued to "priceexport: 4 of 4 files", written after it).
TEST(ExportOnATerminal, AFailureKeepsItsOwnLineWithAFolderFlagAndWithout) {
  std::error_code ec;
  if (!fs::exists(kScript, ec)) GTEST_SKIP() << "no " << kScript << " to give a terminal";
  support::ProgramFolder program;
  const std::string prices = program.Sub("prices");
  fs::copy(support::Join(kSampleDir, "prices"), prices, fs::copy_options::recursive, ec);
  ASSERT_FALSE(ec) << ec.message();
  ASSERT_TRUE(fs::remove(support::Join(prices, "F2.DAT"), ec));
  // Without a flag, the files copied a moment ago are read once quiet, which is said first.
  const std::string quiet = "priceexport: waiting up to 30 seconds for the files of " + prices +
                            " to be quiet: without a busy flag, a file changed within the last 2 "
                            "seconds (being copied or written) is read once it has stayed "
                            "unchanged that long\r\n";
  const std::string flag = support::Join(prices, Moddef::kBusyFlagFileName);
  const std::string failure = "\r" + std::string(64, ' ') + "\rReading data file error [" +
                              support::Join(prices, "F2.DAT") +
                              "] - Error 1005 (the data file is missing: the directory lists it "
                              "for BETA INDUSTRIES / BETA)\r\n";
  support::SetEnvironment("PRICEEXPORT_THREADS", "1");
  std::string without;
  for (const bool bFlag : {false, true}) {
    SCOPED_TRACE(bFlag ? "with a flag" : "no flag");
    if (bFlag) {
      ASSERT_TRUE(support::WriteText(flag, ""));
    } else {
      fs::remove(flag, ec);
    }
    const std::string command =
        program.exe() + " export --strict -o " + program.Sub(bFlag ? "outf" : "out") + " " + prices;
    std::string out;
    std::string err;
    const int status =
        support::RunProcessCapture(kScript, {"-qec", command, "/dev/null"}, out, err);
    EXPECT_EQ(status, 1) << out << err;
    EXPECT_NE(out.find("\rpriceexport: 1 of 4 files" + failure + "\rpriceexport: 2 of 4 files"),
              std::string::npos)
        << out;
    EXPECT_EQ(out.find("filesReading"), std::string::npos) << out;
    if (bFlag) {
      EXPECT_EQ(quiet + out, without);
    } else {
      without = out;
    }
  }
  support::SetEnvironment("PRICEEXPORT_THREADS", "");
}

}  // namespace
