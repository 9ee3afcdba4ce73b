// End-to-end `priceexport export`: nothing is written where it must not be (issue 35). An output
// folder that is, or lies inside, a data folder being read, a log inside one or where an output
// could be, and separators that make lines unsplittable are refused before anything is made, with
// one line and status 2, and --dry-run refuses them alike; outputs never take a data folder's own
// names or the program's, and the program's file stays as it is; the delete of an earlier output
// that another program holds says its wait as it begins. After every run every data folder is byte
// for byte what it was, with no entry added.
#include <gtest/gtest.h>

#include <cstddef>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "common/Moddef.h"
#include "tests/fixture/StoreWriter.h"
#include "tests/support/Capture.h"
#include "tests/support/Lines.h"
#include "tests/support/Snapshots.h"
#include "tests/support/TestSupport.h"

namespace {

using support::Captured;
using support::EverythingBelow;
using support::NamesIn;
using support::ReasonLines;
using support::TextLines;

namespace fs = std::filesystem;

const std::string kSampleDir = support::Join(PRICEEXPORT_SOURCE_DIR, "sample");

class ExportRefusals : public ::testing::Test {
 protected:
  void SetUp() override {
    data_ = program_.Sub("data");
    std::error_code ec;
    fs::create_directories(data_, ec);
    fs::copy(support::Join(kSampleDir, "prices"), Data("eq"), fs::copy_options::recursive, ec);
    ASSERT_FALSE(ec) << ec.message();
    // Securities whose names are those of a data folder's own files and of the program.
    const std::string named = Data("named");
    ASSERT_TRUE(support::MakeFolders(named));
    ASSERT_TRUE(fixture::WriteBytesToFile(
        support::Join(named, "Master"),
        fixture::MasterFile({fixture::MasterEntry(1, "MASTER", "M1"),
                             fixture::MasterEntry(2, "XMaster", "M2"),
                             fixture::MasterEntry(3, Moddef::kBusyFlagFileName, "M3"),
                             fixture::MasterEntry(4, ProgramStem(), "M4")})));
    const fixture::Bytes oneBar = fixture::PriceFile(7, {{1240115, 1, 2, 0.5f, 1.5f, 10, 0}});
    for (const char* name : {"F1.DAT", "F2.DAT", "F3.DAT", "F4.DAT"}) {
      ASSERT_TRUE(fixture::WriteBytesToFile(support::Join(named, name), oneBar));
    }
    // Read under their busy flags, without waiting for folders written a moment ago to be quiet.
    for (const char* folder : {"eq", "named"}) {
      ASSERT_TRUE(support::WriteText(support::Join(Data(folder), Moddef::kBusyFlagFileName), ""));
    }
    before_ = EverythingBelow(data_);
    program_bytes_ = support::ReadText(program_.exe());
  }

  void TearDown() override {
    EXPECT_TRUE(EverythingBelow(data_) == before_) << "a data folder changed";
    EXPECT_EQ(support::ReadText(program_.exe()), program_bytes_) << "the program changed";
  }

  // The program's file name without its extension, and the extension ("" on POSIX, ".exe" on
  // Windows): an output of that name and extension in the program folder would be the program.
  static std::string ProgramStem() { return "priceexport"; }
  std::string ProgramExtension() const { return fs::path(program_.exe()).extension().string(); }

  std::string Data(const std::string& relative) const { return support::Join(data_, relative); }

  Captured Program(const std::vector<std::string>& args) const {
    return support::RunCaptured(program_.exe(), args, 120);
  }

  // A run that must be refused: status 2, one line naming `named`, nothing on standard output and
  // nothing made at `out`; --dry-run refuses it alike.
  void ExpectRefused(const std::vector<std::string>& args, const std::string& named,
                     const std::string& out) {
    for (const bool bDryRun : {false, true}) {
      SCOPED_TRACE(bDryRun ? "--dry-run" : "the run");
      std::vector<std::string> words = {"export"};
      if (bDryRun) words.push_back("--dry-run");
      words.insert(words.end(), args.begin(), args.end());
      const Captured r = Program(words);
      EXPECT_EQ(r.status, 2) << r.err;
      EXPECT_TRUE(r.out.empty()) << r.out;
      const std::vector<std::string> reasons = ReasonLines(r.err);
      ASSERT_EQ(reasons.size(), 1u) << r.err;
      EXPECT_EQ(reasons[0].rfind("priceexport: export: ", 0), 0u) << reasons[0];
      EXPECT_NE(reasons[0].find(named), std::string::npos) << reasons[0];
      std::error_code ec;
      EXPECT_FALSE(fs::exists(out, ec)) << out;
      EXPECT_FALSE(fs::exists(Data("eq/notes.txt"), ec));
    }
  }

  support::ProgramFolder program_;
  std::string data_;
  std::map<std::string, std::string> before_;
  std::string program_bytes_;
};

TEST_F(ExportRefusals, AnOutputFolderInADataFolderIsRefusedByWhatItIsNotHowItIsSpelled) {
  const std::string sep(1, support::Sep()[0]);
  struct Case {
    const char* name;
    std::string dest;
    std::string made;  // what the run would have made
  };
  const std::vector<Case> cases = {
      {"the data folder", Data("eq"), Data("eq/ACME CORP.csv")},
      {"a folder to be made inside it", Data("eq/exports/daily"), Data("eq/exports")},
      {"another spelling of it", Data("eq") + sep + "." + sep + "sub" + sep + "..", Data("eq/sub")},
      {"through a missing level and back", Data("gone") + sep + ".." + sep + "eq",
       Data("eq/ACME CORP.csv")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ExpectRefused({"-o", c.dest, Data("eq")}, "-o", c.made);
    // A single data file names its folder as a data folder being read too.
    ExpectRefused({"-o", c.dest, Data("eq/F1.DAT")}, "-o", c.made);
  }
}

TEST_F(ExportRefusals, ALogInADataFolderOrWhereAnOutputCouldBeIsRefused) {
  const std::string out = program_.Sub("out");
  struct Case {
    const char* name;
    std::vector<std::string> args;
  };
  const std::vector<Case> cases = {
      {"a new file in a data folder", {"--log", Data("eq/notes.txt"), "-o", out}},
      {"a new file in a folder inside one", {"--log", Data("eq/logs/run.log"), "-o", out}},
      {"a directory file", {"--log", Data("eq/XMaster"), "-o", out}},
      {"a directory file in another letter case", {"--log", Data("eq/MASTER"), "-o", out}},
      {"a data file", {"--log", Data("eq/F2.DAT"), "-o", out}},
      {"the busy flag", {"--log", Data("eq/" + std::string(Moddef::kBusyFlagFileName)), "-o", out}},
      {"beside a stream", {"--log", Data("eq/notes.txt"), "--stdout"}},
      {"the program itself", {"--log", program_.exe(), "-o", out}},
      {"a name of the outputs",
       {"--log", support::Join(out, "F2.csv"), "--names", "file", "-o", out}},
      {"any name, the outputs having no extension",
       {"--log", support::Join(out, "run.log"), "--extension", "", "-o", out}},
      {"a name of the outputs with their prefix",
       {"--log", support::Join(out, "px_run.CSV"), "--prefix", "px", "-o", out}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> args = c.args;
    args.push_back(Data("eq"));
    ExpectRefused(args, "--log", out);
  }
  // A log in the output folder whose name no output can have is the log, and the outputs are
  // all there.
  const std::string log = support::Join(out, "run.log");
  const Captured r = Program({"export", "--log", log, "-o", out, Data("eq")});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(NamesIn(out),
            (std::set<std::string>{"ACME CORP.csv", "BETA INDUSTRIES.csv", "GAMMA 5 MIN.csv",
                                   "DELTA ENERGY HOLDINGS.csv", "run.log"}));
  EXPECT_EQ(support::ReadText(log).find("ticker,"), std::string::npos);
  EXPECT_NE(support::ReadText(log).find("File Export correctly completed - ACME CORP / ACME"),
            std::string::npos);
}

TEST_F(ExportRefusals, SeparatorsThatMakeLinesUnsplittableAreRefused) {
  struct Case {
    std::vector<std::string> args;
    const char* named;
  };
  const std::vector<Case> cases = {
      {{"--separator", "."}, "--separator"},  // the default decimal mark
      {{"--decimal", ","}, "--decimal"},      // the default separator
      {{"--thousands", ","}, "--thousands"},
      {{"--separator", ";", "--thousands", ";;"}, "--thousands"},  // inside the mark
      {{"--separator", "0"}, "--separator"},
      {{"--separator", "x9"}, "--separator"},
      {{"--separator", "-"}, "--separator"},
      {{"--separator", "+"}, "--separator"},
      {{"--decimal", "1"}, "--decimal"},
      {{"--thousands", "0"}, "--thousands"},
      {{"--separator", ""}, "--separator"},
      {{"--decimal", ".", "--thousands", "."}, "--thousands"},
  };
  const std::string out = program_.Sub("out");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0] + " " + c.args[1]);
    std::vector<std::string> args = c.args;
    args.insert(args.end(), {"-o", out, Data("eq")});
    ExpectRefused(args, c.named, out);
  }
  // Marks apart from the separator and from digits are taken.
  const Captured r = Program(
      {"export", "--separator", ";", "--decimal", ",", "--thousands", ".", "--stdout", Data("eq")});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("ACME;D;20240102;000000;101,5;"), std::string::npos) << r.out;
}

TEST_F(ExportRefusals, OutputsNeverTakeTheNamesOfADataFoldersFilesOrOfTheProgram) {
  struct Case {
    const char* name;
    std::string dest;
    std::string extension;
    std::set<std::string> files;  // what the destination holds afterwards, but the program folder's
  };
  const std::string program = ProgramStem() + ProgramExtension();
  // The output of data file F<n> for the security `stem`: with the file's own name added where the
  // name is kept from the outputs.
  const auto named = [](const std::string& stem, int n, const std::string& extension, bool kept) {
    return kept ? stem + " (F" + std::to_string(n) + ")" + extension : stem + extension;
  };
  const std::string flag = Moddef::kBusyFlagFileName;
  const std::string ext = ProgramExtension();
  // A data folder's own names are kept only as they are, without an extension after them.
  const bool bBare = ext.empty();
  const std::vector<Case> cases = {
      {"no extension",
       program_.Sub("out"),
       "",
       {named("MASTER", 1, "", true), named("XMaster", 2, "", true), named(flag, 3, "", true),
        named(ProgramStem(), 4, "", false)}},
      {"the program's folder, with the program's extension",
       program_.path(),
       ext,
       {named("MASTER", 1, ext, bBare), named("XMaster", 2, ext, bBare), named(flag, 3, ext, bBare),
        named(ProgramStem(), 4, ext, true)}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto outsBefore = NamesIn(c.dest);
    // The check tells the names the run gives.
    const Captured check =
        Program({"export", "--dry-run", "--extension", c.extension, "-o", c.dest, Data("named")});
    EXPECT_EQ(check.status, 0) << check.err;
    for (const std::string& file : c.files) {
      EXPECT_NE(check.out.find(support::Join(c.dest, file)), std::string::npos) << file << "\n"
                                                                                << check.out;
    }
    const Captured r = Program({"export", "--extension", c.extension, "-o", c.dest, Data("named")});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("priceexport: 4 files exported, none failed"), std::string::npos) << r.err;
    std::set<std::string> made;
    for (const std::string& name : NamesIn(c.dest)) {
      if (outsBefore.count(name) == 0) made.insert(name);
    }
    std::set<std::string> expected = c.files;
    for (const std::string& name : outsBefore)
      expected.erase(name);
    EXPECT_EQ(made, expected) << r.err;
    EXPECT_NE(r.err.find(": the output name "), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find(" is an earlier file's of this run"), std::string::npos) << r.err;
  }
  EXPECT_TRUE(support::FileExists(program_.Sub(program)));
}

TEST_F(ExportRefusals, TheDeleteOfAnEarlierOutputAnotherProgramHoldsSaysItsWait) {
  const std::string out = program_.Sub("out");
  ASSERT_TRUE(support::MakeFolders(out));
  // Named by symbol: a path without blanks, which the holder takes as one word on every platform.
  const std::string earlier = support::Join(out, "ACME.csv");
  ASSERT_TRUE(support::WriteText(earlier, "earlier\n"));
  support::FileHolder holder;
  ASSERT_TRUE(holder.Start(earlier, false, 1500));
  const Captured r = Program({"export", "--names", "symbol", "-o", out, Data("eq")});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.err.find("priceexport: waiting up to 30 seconds for the output " + earlier +
                       ", which another program holds\n"),
            std::string::npos)
      << r.err;
  EXPECT_NE(support::ReadText(earlier).find("ACME,D,20240102"), std::string::npos);
}

}  // namespace
