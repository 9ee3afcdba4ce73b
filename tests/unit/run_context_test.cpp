// A run's state lives in its RunContext: a second run in the same process starts clean, whatever
// the first one left in its own.
#include <gtest/gtest.h>

#include <string>

#include "common/Moddef.h"
#include "run/Modmain.h"
#include "run/RunContext.h"
#include "run/RunLease.h"
#include "tests/fixture/Layouts.h"
#include "tests/fixture/StoreWriter.h"
#include "tests/support/TestSupport.h"

namespace {

// Two data folders whose one security has the same name, so that both export to one output file.
class TwoRuns : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* folder : {"a", "b"}) {
      ASSERT_TRUE(support::MakeFolders(work_.Sub(folder)));
      ASSERT_TRUE(fixture::WriteBytesToFile(
          work_.Sub(std::string(folder) + "/Master"),
          fixture::MasterFile({fixture::MasterEntry(1, "SAME NAME", "SYM", 'D', 5)})));
      ASSERT_TRUE(fixture::WriteBytesToFile(
          work_.Sub(std::string(folder) + "/F1.DAT"),
          fixture::PriceFile(5, {{1240102, 2, 1, 1.5f, 100}, {1240103, 2, 1, 1.5f, 100}})));
    }
    settings_ = fixture::StandardLineSettings();
    settings_.sExportName = "ctx";
    settings_.sDestPath = work_.Sub("out");
    settings_.lFromDate = 19000101;
    settings_.lToDate = 99991231;
    settings_.lToTime = 9999999;
  }

  // As a run's list exports a file: under the run's lease, which ends with the list.
  bool Export(Modmain::RunContext& run, const char* folder, std::string& sErrorText) {
    std::string sName;
    std::string sSymbol;
    Modmain::RunLease lease(run);
    return Modmain::ExportDataFile(run, work_.Sub(std::string(folder) + "/F1.DAT"), false,
                                   settings_, sName, sSymbol, sErrorText);
  }

  support::TempFolder work_;
  Moddef::ExportSettings settings_;
};

TEST_F(TwoRuns, OutputNamesAndLanguageBelongToTheRunThatMadeThem) {
  const std::string sOutput = work_.Sub("out/ctx_SAME NAME.txt");
  std::string sErrorText;
  Modmain::RunContext first;
  first.SetLanguageCode(1);
  ASSERT_TRUE(Export(first, "a", sErrorText)) << sErrorText;
  // Within the run the second data file may not replace the first one's output.
  EXPECT_FALSE(Export(first, "b", sErrorText));
  EXPECT_EQ(sErrorText, Modmain::GetMessageText(1006, 1) + " [" + sOutput + "] - Error 1006");
  // A new run replaces an output an earlier run left, and speaks its own language.
  Modmain::RunContext second;
  EXPECT_TRUE(Export(second, "b", sErrorText)) << sErrorText;
  EXPECT_FALSE(Export(second, "a", sErrorText));
  EXPECT_EQ(sErrorText, Modmain::GetMessageText(1006, 2) + " [" + sOutput + "] - Error 1006");
}

}  // namespace
