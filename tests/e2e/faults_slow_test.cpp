// Files held by another program past the program's limits (30 seconds for busy flags, directory
// and data files; 10 for the settings file and the output file), through the real executable. The
// run gives up on the held file with its message, exports the rest of the session, ends normally,
// leaves every source file as it was and nothing held.
//
// A held busy flag of a data folder stops the directory read, which comes first and reports only
// by its result, so the listed file gets the general reading error (1005), not 1009; 1009 is the
// message of a held price file, and the bare text of 1009 that of a held bar file.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "common/Moddef.h"
#include "platform/platform.h"
#include "tests/fixture/StoreWriter.h"
#include "tests/support/FaultStore.h"
#include "tests/support/TestSupport.h"
#include "util/ClsUtily.h"

namespace {

namespace fs = std::filesystem;

const std::string kDone = "File Export correctly completed - ";

using support::Held;

struct HeldCase {
  const char* name;
  Held which;
  bool create;
  // Listed files by short name ("F1.DAT" in the price folder, "I1.IDF" in the store).
  std::vector<std::string> files;
  // The expected lines; "{F1.DAT}" and the like stand for the full paths, "{out}" for the
  // destination folder.
  std::vector<std::string> lines;
};

// Names the case in failure messages instead of dumping its bytes.
void PrintTo(const HeldCase& c, std::ostream* os) {
  *os << c.name;
}

class FaultsHeldTooLong : public ::testing::TestWithParam<HeldCase> {
 protected:
  void SetUp() override {
    ASSERT_TRUE(data_.Write(work_.path()));
    prices_ = data_.prices();
    store_ = data_.store();
    dest_ = work_.Sub("out");
    ASSERT_TRUE(support::MakeFolders(dest_));
    // An earlier output of ALPHA, which the output case holds.
    ASSERT_TRUE(support::WriteText(fixture::JoinPath(dest_, "exp_ALPHA.txt"), "earlier run\r\n"));
    sources_.Remember({prices_, store_});
  }

  // A file of the price folder or of the store, by its name.
  std::string Path(const std::string& name) const { return data_.File(name); }

  std::string HeldPath(Held which) const { return data_.HeldPath(which, program_.path(), dest_); }

  std::string Expand(std::string line) const {
    for (const char* name : {"F1.DAT", "F2.DAT", "F256.MWD", "I1.IDF", "I2.IDF"}) {
      const std::string token = std::string("{") + name + "}";
      for (std::size_t at = line.find(token); at != std::string::npos; at = line.find(token)) {
        line.replace(at, token.size(), Path(name));
      }
    }
    const std::size_t at = line.find("{out}");
    if (at != std::string::npos) line.replace(at, 5, dest_);
    return line;
  }

  void ExpectSourcesUntouchedAndNothingHeld() {
    sources_.ExpectUnchangedAndFree({program_.path()});
  }

  support::ProgramFolder program_;
  support::TempFolder work_;
  support::FaultStore data_;
  std::string prices_;
  std::string store_;
  std::string dest_;
  support::SourceCheck sources_;
};

TEST_P(FaultsHeldTooLong, GivesUpOnTheHeldFileAndExportsTheRest) {
  const HeldCase& c = GetParam();
  std::vector<std::string> settings = support::StandardSettings("exp", dest_);
  for (const std::string& name : c.files)
    settings.push_back(Path(name));
  ASSERT_TRUE(program_.WriteSession("sess", settings));

  support::FileHolder holder;
  ASSERT_TRUE(holder.Start(HeldPath(c.which), c.create, 90000));
  const int status = program_.Run({"sess"}, 100);
  holder.Release();

  EXPECT_EQ(status, 1);
  const std::vector<std::string> log = program_.LogLines();
  ASSERT_EQ(log.size(), c.lines.size() + 4) << program_.LogText();
  EXPECT_EQ(log[0], "");
  EXPECT_EQ(log[1], "");
  EXPECT_EQ(log[2].rfind("Start -  - ", 0), 0u) << log[2];
  for (std::size_t i = 0; i < c.lines.size(); ++i) {
    EXPECT_EQ(log[3 + i], Expand(c.lines[i]));
  }
  EXPECT_EQ(log.back().rfind("End - exp - ", 0), 0u) << log.back();
  ExpectSourcesUntouchedAndNothingHeld();
  if (c.which == Held::kOutput) {
    EXPECT_EQ(support::ReadText(HeldPath(c.which)), "earlier run\r\n")
        << "the held output file was replaced";
  }
}

INSTANTIATE_TEST_SUITE_P(
    Faults, FaultsHeldTooLong,
    ::testing::Values(
        HeldCase{"PriceFolderBusyFlag",
                 Held::kPriceFlag,
                 true,
                 {"F1.DAT", "I1.IDF"},
                 {"Reading data file error [{F1.DAT}] - Error 1005", kDone + "DELTA / DDD"}},
        HeldCase{"StoreBusyFlag",
                 Held::kStoreFlag,
                 true,
                 {"I1.IDF", "F1.DAT"},
                 {"Reading data file error [{I1.IDF}] - Error 1005", kDone + "ALPHA / AAA"}},
        HeldCase{"Master",
                 Held::kMaster,
                 false,
                 {"F1.DAT", "I1.IDF"},
                 {"Reading data file error [{F1.DAT}] - Error 1005", kDone + "DELTA / DDD"}},
        HeldCase{"XMaster",
                 Held::kXMaster,
                 false,
                 {"F256.MWD", "I1.IDF"},
                 {"Reading data file error [{F256.MWD}] - Error 1005", kDone + "DELTA / DDD"}},
        HeldCase{"PriceFile",
                 Held::kPriceFile,
                 false,
                 {"F1.DAT", "F2.DAT"},
                 {"Data file not available [{F1.DAT}] - ALPHA / AAA - Error 1009",
                  kDone + "BETA / BBB"}},
        HeldCase{"Midf3000",
                 Held::kMidf,
                 false,
                 {"I1.IDF", "F1.DAT"},
                 {"Reading data file error [{I1.IDF}] - Error 1005", kDone + "ALPHA / AAA"}},
        HeldCase{"BarFile",
                 Held::kBarFile,
                 false,
                 {"I1.IDF", "I2.IDF"},
                 {"Data file not available", kDone + "EPSILON / EEE"}},
        // Windows: the deletion of the earlier file gives up after 30 s, the open after 10 more.
        HeldCase{"OutputFile",
                 Held::kOutput,
                 false,
                 {"F1.DAT", "F2.DAT"},
                 {"Opening destination text file error [{out}" +
                      std::string(1, platform::PathSeparator()) + "exp_ALPHA.txt] - Error 1006",
                  kDone + "BETA / BBB"}}),
    [](const ::testing::TestParamInfo<HeldCase>& param) { return std::string(param.param.name); });

// A settings file held past the 10 seconds the load waits: message 1001, nothing exported, and
// the End line without an export name since no line was read.
TEST(FaultsSlow, SettingsFileHeldPastItsWait) {
  support::ProgramFolder program;
  support::TempFolder work;
  const std::string dest = work.Sub("out");
  std::vector<std::string> settings = support::StandardSettings("exp", dest);
  settings.push_back(work.Sub("F1.DAT"));
  ASSERT_TRUE(program.WriteSession("sess", settings));
  const std::string cfg = program.Sub("Cfgtmp/sess.cfg");
  const std::string before = support::ReadText(cfg);
  support::FileHolder holder;
  ASSERT_TRUE(holder.Start(cfg, false, 60000));
  EXPECT_EQ(program.Run({"sess"}, 60), 2);
  holder.Release();
  const std::vector<std::string> log = program.LogLines();
  ASSERT_EQ(log.size(), 5u) << program.LogText();
  EXPECT_EQ(log[3], "Opening configuration file error");
  EXPECT_EQ(log[4].rfind("End -  - ", 0), 0u) << log[4];
  EXPECT_FALSE(support::FileExists(dest));
  EXPECT_EQ(support::ReadText(cfg), before);
  EXPECT_TRUE(support::CanTakeAtOnce(program.Sub("~flgdt.tmp")));
}

}  // namespace
