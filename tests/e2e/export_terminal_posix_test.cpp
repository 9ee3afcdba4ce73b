// End-to-end `priceexport export` with standard error on a terminal (a pseudo-terminal that the
// system's `script` gives it): the lines of exported files give way to one progress line, rewritten
// in place; a failure keeps its line; the summary ends on a line of its own.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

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

}  // namespace
