// Faults around a run, through the real executable: files held by another program for a moment,
// a destination on a full or read-only file system or under a file-size limit, a log held for the
// whole run, many runs back to back, a second instance. Every run must end normally, log the right
// line for each listed file, export every file the fault does not touch exactly as an undisturbed
// run does, leave every source file byte for byte as it was, and leave no file held: afterwards
// every busy flag can be taken at once.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <ios>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "common/Moddef.h"
#include "platform/platform.h"
#include "tests/fixture/StoreWriter.h"
#include "tests/support/FaultStore.h"
#include "tests/support/Rss.h"
#include "tests/support/Sparse.h"
#include "tests/support/TestSupport.h"
#include "util/ClsUtily.h"

namespace {

namespace fs = std::filesystem;

const std::string kDone = "File Export correctly completed - ";
const std::string kUnexpected = "Unexpected error - Error 1002";

bool IsPosix() {
  return platform::PathSeparator() == '/';
}

// The text files of a folder by name.
std::map<std::string, std::string> Outputs(const std::string& folder) {
  std::map<std::string, std::string> files;
  std::error_code ec;
  for (auto it = fs::directory_iterator(folder, ec); !ec && it != fs::end(it); it.increment(ec)) {
    if (it->is_regular_file()) {
      files[it->path().filename().string()] = support::ReadText(it->path().string());
    }
  }
  return files;
}

// The session of every test: three price files (Master, XMaster), two intraday files, and a long
// intraday series whose text is far more than a small file system holds.
class Faults : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(data_.Write(work_.path()));
    prices_ = data_.prices();
    store_ = data_.store();
    dest_ = work_.Sub("out");
    sources_.Remember({prices_, store_});
  }

  std::string Price(const std::string& name) const { return data_.Price(name); }
  std::string Store(const std::string& name) const { return data_.Store(name); }

  std::vector<std::string> AllFive() const {
    return {Price("F1.DAT"), Price("F2.DAT"), Price("F256.MWD"), Store("I1.IDF"), Store("I2.IDF")};
  }
  static std::vector<std::string> AllFiveDone() {
    return {kDone + "ALPHA / AAA", kDone + "BETA / BBB", kDone + "GAMMA / GGG",
            kDone + "DELTA / DDD", kDone + "EPSILON / EEE"};
  }

  void WriteSession(const std::vector<std::string>& files, const std::string& dest,
                    const std::string& session = "sess") {
    std::vector<std::string> lines = support::StandardSettings("exp", dest);
    lines.insert(lines.end(), files.begin(), files.end());
    ASSERT_TRUE(program_.WriteSession(session, lines));
  }

  // What an undisturbed run writes for these files: the files every faulty run must still match.
  std::map<std::string, std::string> Baseline(const std::vector<std::string>& files,
                                              int status = 0) {
    support::ProgramFolder clean;
    const std::string dest = work_.Sub("baseline");
    std::vector<std::string> lines = support::StandardSettings("exp", dest);
    lines.insert(lines.end(), files.begin(), files.end());
    EXPECT_TRUE(clean.WriteSession("sess", lines));
    EXPECT_EQ(clean.Run({"sess"}), status);
    return Outputs(dest);
  }

  // The log lines of the last run between its Start and End lines; also checks that it has both.
  std::vector<std::string> FileLines() const {
    const std::vector<std::string> log = program_.LogLines();
    std::size_t start = log.size();
    for (std::size_t i = log.size(); i-- > 0;) {
      if (log[i].rfind("Start - ", 0) == 0) {
        start = i + 1;
        break;
      }
    }
    EXPECT_LT(start, log.size()) << "no Start line:\n" << program_.LogText();
    std::vector<std::string> lines;
    bool ended = false;
    for (std::size_t i = start; i < log.size(); ++i) {
      if (log[i].rfind("End - exp - ", 0) == 0) {
        ended = true;
        break;
      }
      lines.push_back(log[i]);
    }
    EXPECT_TRUE(ended) << "no End line:\n" << program_.LogText();
    return lines;
  }

  // After every run: the sources as they were, and every busy flag free and empty.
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

double Seconds(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

// ---- Files held by another program for about a second: the run waits and succeeds -------------

using support::Held;

struct HeldFile {
  const char* name;
  Held which;
  bool create;  // a busy flag, created when missing; otherwise an existing file opened for reading
  bool mustWait;  // false where the platform lets the program go past the holder
};

// Names the case in failure messages instead of dumping its bytes.
void PrintTo(const HeldFile& c, std::ostream* os) {
  *os << c.name;
}

class FaultsHeldBriefly : public Faults, public ::testing::WithParamInterface<HeldFile> {
 protected:
  std::string PathOf(Held which) const { return data_.HeldPath(which, program_.path(), dest_); }
};

TEST_P(FaultsHeldBriefly, RunWaitsThenExportsEveryFile) {
  const HeldFile& held = GetParam();
  const std::map<std::string, std::string> baseline = Baseline(AllFive());
  WriteSession(AllFive(), dest_);
  // An earlier output file for the output case; the run replaces it.
  ASSERT_TRUE(support::MakeFolders(dest_));
  ASSERT_TRUE(support::WriteText(fixture::JoinPath(dest_, "exp_ALPHA.txt"), "earlier run\r\n"));

  support::FileHolder holder;
  ASSERT_TRUE(holder.Start(PathOf(held.which), held.create, 1000));
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(program_.Run({"sess"}, 60), 0);
  const double elapsed = Seconds(start);
  holder.Release();

  if (held.mustWait) {
    EXPECT_GE(elapsed, 0.5) << "the run did not wait for the held file";
  }
  EXPECT_EQ(FileLines(), AllFiveDone());
  EXPECT_EQ(Outputs(dest_), baseline);
  ExpectSourcesUntouchedAndNothingHeld();
}

// On POSIX a file held with flock can still be deleted, so an earlier output file held elsewhere is
// replaced without a wait; on Windows its deletion waits for the holder.
INSTANTIATE_TEST_SUITE_P(
    Faults, FaultsHeldBriefly,
    ::testing::Values(HeldFile{"ProgramFolderBusyFlag", Held::kProgramFlag, true, true},
                      HeldFile{"PriceFolderBusyFlag", Held::kPriceFlag, true, true},
                      HeldFile{"StoreBusyFlag", Held::kStoreFlag, true, true},
                      HeldFile{"Master", Held::kMaster, false, true},
                      HeldFile{"XMaster", Held::kXMaster, false, true},
                      HeldFile{"PriceFile", Held::kPriceFile, false, true},
                      HeldFile{"Midf3000", Held::kMidf, false, true},
                      HeldFile{"BarFile", Held::kBarFile, false, true},
                      HeldFile{"SettingsFile", Held::kSettings, false, true},
                      HeldFile{"OutputFile", Held::kOutput, false, !IsPosix()}),
    [](const ::testing::TestParamInfo<HeldFile>& param) { return std::string(param.param.name); });

// ---- Write failures: message 1002 for the file, the run goes on --------------------------------

// A destination on a file system too small for the long series: the small file before it is
// written whole; the long one fails with 1002 and keeps what was written; the disk is then full,
// so the next file fails with 1002 too; a file that never reaches the disk still gets its own
// message.
TEST_F(Faults, FullFileSystem) {
  if (!IsPosix()) GTEST_SKIP() << "needs a tmpfs mount";
  const std::vector<std::string> files = {Price("F1.DAT"), Store("I3.IDF"), Price("F2.DAT"),
                                          Price("F9.DAT")};
  const std::map<std::string, std::string> baseline = Baseline(files, 1);
  const std::string full = work_.Sub("full");
  support::TmpfsMount mount(full, "size=64k");
  if (!mount.mounted()) GTEST_SKIP() << "this user cannot mount a tmpfs";
  const std::string dest = fixture::JoinPath(full, "out");
  WriteSession(files, dest);

  // One thread: the files fail as they come to a full destination. With several, which of them
  // fail may differ (ParallelExport.DestinationThatFillsUp).
  support::SetEnvironment("PRICEEXPORT_THREADS", "1");
  EXPECT_EQ(program_.Run({"sess"}), 1);
  support::SetEnvironment("PRICEEXPORT_THREADS", "");
  EXPECT_EQ(FileLines(), (std::vector<std::string>{
                             kDone + "ALPHA / AAA", kUnexpected, kUnexpected,
                             "Reading data file error [" + Price("F9.DAT") + "] - Error 1005"}));
  const std::map<std::string, std::string> written = Outputs(dest);
  EXPECT_EQ(written.at("exp_ALPHA.txt"), baseline.at("exp_ALPHA.txt"));
  const std::string& partial = written.at("exp_LONG.txt");
  const std::string& whole = baseline.at("exp_LONG.txt");
  EXPECT_LT(partial.size(), whole.size());
  EXPECT_EQ(partial, whole.substr(0, partial.size())) << "what was written is not the text's start";
  ExpectSourcesUntouchedAndNothingHeld();
}

// A host that runs the program under a file-size limit and ignores SIGXFSZ: the long file's write
// fails (EFBIG) with 1002, and the files after it, each below the limit, are written.
TEST_F(Faults, FileSizeLimit) {
  if (!IsPosix() || !support::FileExists("/bin/sh")) GTEST_SKIP() << "needs a POSIX shell";
  const std::vector<std::string> files = {Price("F1.DAT"), Store("I3.IDF"), Price("F2.DAT")};
  const std::map<std::string, std::string> baseline = Baseline(files);
  WriteSession(files, dest_);

  // 400 blocks of 512 bytes: far below the long series' text, far above the log and the others.
  const int status = support::RunProcess(
      "/bin/sh",
      {"-c", "trap '' XFSZ; ulimit -f 400 && exec \"$0\" \"$@\"", program_.exe(), "sess"});
  EXPECT_EQ(status, 1);
  EXPECT_EQ(FileLines(),
            (std::vector<std::string>{kDone + "ALPHA / AAA", kUnexpected, kDone + "BETA / BBB"}));
  const std::map<std::string, std::string> written = Outputs(dest_);
  EXPECT_EQ(written.at("exp_ALPHA.txt"), baseline.at("exp_ALPHA.txt"));
  EXPECT_EQ(written.at("exp_BETA.txt"), baseline.at("exp_BETA.txt"));
  const std::string& partial = written.at("exp_LONG.txt");
  EXPECT_EQ(partial.size(), 400u * 512u);
  EXPECT_EQ(partial, baseline.at("exp_LONG.txt").substr(0, partial.size()));
  ExpectSourcesUntouchedAndNothingHeld();
}

// The same limit with SIGXFSZ at its default action, as a host that sets a limit and nothing else
// starts the program: a write past the limit must still be a failed write of that one file, not
// the end of the process (no End line, the files after it never tried).
TEST_F(Faults, FileSizeLimitWithTheSignalAtItsDefault) {
  if (!IsPosix() || !support::FileExists("/bin/sh")) GTEST_SKIP() << "needs a POSIX shell";
  const std::vector<std::string> files = {Price("F1.DAT"), Store("I3.IDF"), Price("F2.DAT")};
  WriteSession(files, dest_);
  const int status = support::RunProcess(
      "/bin/sh",
      {"-c", "trap - XFSZ; ulimit -f 400 && exec \"$0\" \"$@\"", program_.exe(), "sess"});
  EXPECT_EQ(status, 1) << "the run did not end normally";
  EXPECT_EQ(FileLines(),
            (std::vector<std::string>{kDone + "ALPHA / AAA", kUnexpected, kDone + "BETA / BBB"}));
  ExpectSourcesUntouchedAndNothingHeld();
}

// A destination nobody can write to: a read-only file system where this user may mount one (so
// that even root cannot write), else a folder without write permission where that binds this
// user. Each output file fails with 1006 (at once on the read-only file system, which waiting
// cannot change; after its 10-second wait where only the rights refuse it) and nothing is created;
// a file that fails before reaching the destination keeps its own message.
TEST_F(Faults, ReadOnlyDestination) {
  const std::string locked = work_.Sub("locked");
  support::TmpfsMount mount(locked, "ro,size=16k");
  if (!mount.mounted()) {
    ASSERT_TRUE(support::MakeFolders(locked));
    fs::permissions(locked, fs::perms::owner_read | fs::perms::owner_exec);
  }
  const std::string probe = fixture::JoinPath(locked, "probe");
  if (support::WriteText(probe, "")) {
    std::error_code ec;
    fs::remove(probe, ec);
    fs::permissions(locked, fs::perms::owner_all, ec);
    GTEST_SKIP() << "no destination that this user cannot write to";
  }
  WriteSession({Price("F9.DAT"), Price("F1.DAT")}, locked);
  EXPECT_EQ(program_.Run({"sess"}), 1);
  EXPECT_EQ(FileLines(), (std::vector<std::string>{
                             "Reading data file error [" + Price("F9.DAT") + "] - Error 1005",
                             "Opening destination text file error [" +
                                 fixture::JoinPath(locked, "exp_ALPHA.txt") + "] - Error 1006"}));
  EXPECT_TRUE(Outputs(locked).empty());
  ExpectSourcesUntouchedAndNothingHeld();
  if (!mount.mounted()) fs::permissions(locked, fs::perms::owner_all);
}

// ---- Entries of a data folder that are no plain files
// ---------------------------------------------

// Pipes, links to endless devices, a folder or a loop of links where a directory, data or busy flag
// file is expected, each pipe held open for writing by another program, so that a read from it
// would wait forever: each listed file gets its message at once and the good file after them is
// exported. A pipe or a device is never opened as a data, directory or busy flag file: it fails as
// a file that cannot be opened does, without the wait that could not help (1009 for a price file,
// 1005 where the directory or the folder's busy flag cannot be had), unless its length of 0 tells
// first that it holds no bar (an intraday bar file is measured before it is opened).
TEST_F(Faults, EntriesThatAreNoPlainFiles) {
  if (!IsPosix() || !support::FileExists("/dev/zero"))
    GTEST_SKIP() << "needs POSIX pipes and devices";
  const std::string odd = work_.Sub("odd");
  const std::string endless = work_.Sub("endless");
  const std::string piped = work_.Sub("piped");
  const std::string flagged = work_.Sub("flagged");
  std::vector<fixture::MasterRecord> master;
  std::vector<fixture::MidfRecord> midf;
  for (std::uint8_t n = 1; n <= 3; ++n) {
    master.push_back(fixture::MasterEntry(n, "N" + std::to_string(n), "S" + std::to_string(n)));
    fixture::MidfRecord r;
    r.name = "M" + std::to_string(n);
    r.symbol = "T" + std::to_string(n);
    r.fileNumber = n;
    midf.push_back(r);
  }
  for (const std::string& folder : {odd, endless, piped, flagged}) {
    ASSERT_TRUE(support::MakeFolders(folder));
  }
  for (const std::string& folder : {odd, flagged}) {
    ASSERT_TRUE(fixture::WriteBytesToFile(fixture::JoinPath(folder, "Master"),
                                          fixture::MasterFile(master)));
    ASSERT_TRUE(
        fixture::WriteBytesToFile(fixture::JoinPath(folder, "Midf3000"), fixture::MidfFile(midf)));
  }
  ASSERT_TRUE(support::CopyFile(Price("F1.DAT"), fixture::JoinPath(flagged, "F1.DAT")));
  ASSERT_TRUE(support::CopyFile(Store("I1.IDF"), fixture::JoinPath(flagged, "I1.IDF")));
  const auto in = [&odd](const std::string& name) { return fixture::JoinPath(odd, name); };
  std::error_code ec;
  fs::create_symlink("/dev/zero", in("F2.DAT"), ec);
  ASSERT_FALSE(ec);
  ASSERT_TRUE(support::MakeFolders(in("F3.DAT")));
  fs::create_symlink("/dev/urandom", in("I1.IDF"), ec);
  ASSERT_FALSE(ec);
  fs::create_symlink("loop", in("I2.IDF"), ec);
  ASSERT_FALSE(ec);
  fs::create_symlink("I2.IDF", in("loop"), ec);
  ASSERT_FALSE(ec);
  // A Master that is an endless device, and a Midf3000 that is a pipe; a Master that is a pipe with
  // an XMaster that would name the listed file; a busy flag that is a pipe.
  fs::create_symlink("/dev/zero", fixture::JoinPath(endless, "Master"), ec);
  ASSERT_FALSE(ec);
  ASSERT_TRUE(support::WriteText(fixture::JoinPath(endless, "F1.DAT"), std::string(56, '\x01')));
  fixture::XMasterRecord x;
  x.symbol = "X";
  x.name = "NEVER READ";
  ASSERT_TRUE(
      fixture::WriteBytesToFile(fixture::JoinPath(piped, "XMaster"), fixture::XMasterFile({x})));
  ASSERT_TRUE(support::CopyFile(Price("F256.MWD"), fixture::JoinPath(piped, "F256.MWD")));
  const std::vector<std::string> pipes = {
      in("F1.DAT"), in("I3.IDF"), fixture::JoinPath(endless, "Midf3000"),
      fixture::JoinPath(piped, "Master"), fixture::JoinPath(flagged, Moddef::kBusyFlagFileName)};
  std::vector<std::fstream> writers;
  for (const std::string& pipe : pipes) {
    ASSERT_EQ(std::system(("mkfifo '" + pipe + "'").c_str()), 0);
    // Opened for reading and writing, which never waits for the other end: it holds the pipe open
    // for writing for the whole run.
    writers.emplace_back(pipe, std::ios::in | std::ios::out | std::ios::binary);
    ASSERT_TRUE(writers.back().is_open()) << pipe;
  }

  WriteSession({in("F1.DAT"), in("F2.DAT"), in("F3.DAT"), in("I1.IDF"), in("I2.IDF"), in("I3.IDF"),
                fixture::JoinPath(endless, "F1.DAT"), fixture::JoinPath(endless, "I1.IDF"),
                fixture::JoinPath(piped, "F256.MWD"), fixture::JoinPath(flagged, "F1.DAT"),
                fixture::JoinPath(flagged, "I1.IDF"), Price("F1.DAT")},
               dest_);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(program_.Run({"sess"}, 30), 1);
  EXPECT_LT(Seconds(start), 10.0) << "a file was waited for";
  const auto notAvailable = [&in](const std::string& file, const std::string& who) {
    return "Data file not available [" + in(file) + "] - " + who + " - Error 1009";
  };
  const auto empty = [&in](const std::string& file, const std::string& who) {
    return "The data file is empty [" + in(file) + "] - " + who + " - Error 1010";
  };
  const auto notRead = [](const std::string& path) {
    return "Reading data file error [" + path + "] - Error 1005";
  };
  EXPECT_EQ(FileLines(),
            (std::vector<std::string>{
                notAvailable("F1.DAT", "N1 / S1"), notAvailable("F2.DAT", "N2 / S2"),
                notRead(in("F3.DAT")), empty("I1.IDF", "M1 / T1"), notRead(in("I2.IDF")),
                empty("I3.IDF", "M3 / T3"), notRead(fixture::JoinPath(endless, "F1.DAT")),
                notRead(fixture::JoinPath(endless, "I1.IDF")),
                notRead(fixture::JoinPath(piped, "F256.MWD")),
                notRead(fixture::JoinPath(flagged, "F1.DAT")),
                notRead(fixture::JoinPath(flagged, "I1.IDF")), kDone + "ALPHA / AAA"}));
  writers.clear();
  ExpectSourcesUntouchedAndNothingHeld();
  for (const std::string& folder : {odd, endless, piped}) {
    EXPECT_TRUE(support::CanTakeAtOnce(fixture::JoinPath(folder, Moddef::kBusyFlagFileName)));
  }
}

// ---- Sparse files: long by their length, short in what they hold --------------------------------

struct SparseFile {
  const char* name;
  const char* file;
  std::uintmax_t length;
};

void PrintTo(const SparseFile& c, std::ostream* os) {
  *os << c.name;
}

class FaultsSparse : public Faults, public ::testing::WithParamInterface<SparseFile> {
 protected:
  // Where the data of a sparse file ends: a block of the usual file systems.
  static constexpr std::size_t kDataEnd = 4096;

  // Rewrites three files so that their bytes from kDataEnd on are all zero and a record runs across
  // kDataEnd, which a reader that stops at the end of the data must still read whole: F1.DAT with
  // 146 bars, the last with only its date and open before kDataEnd; I1.IDF with 74 bars, the last
  // with only its date and time; Midf3000 with a fourth entry, STRADDLE (I4.IDF), whose file number
  // starts at the last byte before kDataEnd.
  void WriteRecordsAcrossTheDataEnd() {
    std::vector<std::vector<float>> rows;
    for (int k = 0; k < 145; ++k) {
      const auto f = static_cast<float>(k);
      rows.push_back({1240101.0f + f, 10 + f, 11 + f, 9 + f, 10.5f + f, 100, 0});
    }
    rows.push_back({1240301, 5, 0, 0, 0, 0, 0});
    const fixture::Bytes prices = fixture::PriceFile(7, rows);
    ASSERT_EQ(prices.size(), kDataEnd + 20);
    ASSERT_TRUE(fixture::WriteBytesToFile(Price("F1.DAT"), prices));

    std::vector<Moddef::PriceBar> bars;
    for (int k = 0; k < 73; ++k) {
      Moddef::PriceBar bar{};
      bar.date = 20240115;
      bar.time = k * 1000;
      bar.open = bar.high = bar.low = bar.close = 1 + k;
      bars.push_back(bar);
    }
    Moddef::PriceBar last{};
    last.date = 20240116;
    last.time = 930000;
    bars.push_back(last);
    const fixture::Bytes idf = fixture::IdfFile(bars);
    ASSERT_EQ(idf.size(), kDataEnd + 48);
    ASSERT_TRUE(fixture::WriteBytesToFile(Store("I1.IDF"), idf));

    fixture::Bytes midf;
    ASSERT_TRUE(fixture::ReadBytesFromFile(Store("Midf3000"), midf));
    fixture::MidfRecord pad;  // unused: file number 0
    pad.fileNumber = 0;
    pad.period = "";
    pad.periodValue = 0;
    fixture::MidfRecord straddle = pad;
    straddle.name = "STRADDLE";
    straddle.symbol = "S";
    straddle.fileNumber = 4;
    // The file number of STRADDLE lies 13 bytes into its record, after 22 + n bytes of padding.
    pad.name.assign(kDataEnd - 1 - 13 - 22 - midf.size(), 'p');
    for (const fixture::MidfRecord& r : {pad, straddle}) {
      const fixture::Bytes bytes = fixture::MidfRecordBytes(r);
      midf.insert(midf.end(), bytes.begin(), bytes.end());
    }
    ASSERT_EQ(midf[kDataEnd - 1], 4);
    ASSERT_TRUE(fixture::WriteBytesToFile(Store("Midf3000"), midf));
    ASSERT_TRUE(fixture::WriteBytesToFile(Store("I4.IDF"), fixture::IdfFile({bars.front()})));
    sources_.Remember({prices_, store_});
  }
};

// A data or directory file whose data ends far before its length: a hole runs from there to its
// end and reads as zero bytes, that is as unused records. The run exports exactly what it exports
// from the file without the hole, the record that runs into the hole included, and its memory
// follows what the file holds, not what its length would hold (the bars of 1 GiB of records alone
// would take more).
TEST_P(FaultsSparse, ExportsWhatTheFileHoldsInLittleMemory) {
  const SparseFile& sparse = GetParam();
  ASSERT_NO_FATAL_FAILURE(WriteRecordsAcrossTheDataEnd());
  std::vector<std::string> files = AllFive();
  files.push_back(Store("I4.IDF"));
  const std::map<std::string, std::string> baseline = Baseline(files);
  const std::string path = data_.File(sparse.file);
  const std::uintmax_t length = fs::file_size(path);
  fs::resize_file(path, kDataEnd);
  if (!support::ExtendWithHole(path, sparse.length)) {
    fs::resize_file(path, length);
    GTEST_SKIP() << "no sparse files here";
  }
  WriteSession(files, dest_);
  const support::MeasuredRun run = support::RunProcessMeasured(program_.exe(), {"sess"}, 120);
  EXPECT_EQ(run.status, 0);
  std::vector<std::string> done = AllFiveDone();
  done.push_back(kDone + "STRADDLE / S");
  EXPECT_EQ(FileLines(), done);
  EXPECT_EQ(Outputs(dest_), baseline);
  ASSERT_GT(run.peakRssBytes, 0) << "the system gave no peak memory";
  EXPECT_LT(run.peakRssBytes, 64ll << 20)
      << "peak resident set " << run.peakRssBytes / 1024 << " KiB";
  fs::resize_file(path, length);
  ExpectSourcesUntouchedAndNothingHeld();
}

INSTANTIATE_TEST_SUITE_P(
    Faults, FaultsSparse,
    ::testing::Values(SparseFile{"PriceFile", "F1.DAT", std::uintmax_t{512} << 20},
                      SparseFile{"BarFile", "I1.IDF", std::uintmax_t{1} << 30},
                      SparseFile{"Midf3000", "Midf3000", std::uintmax_t{1} << 30}),
    [](const ::testing::TestParamInfo<SparseFile>& param) {
      return std::string(param.param.name);
    });

// ---- The log, many runs, a second instance ------------------------------------------------------

// A log that another program holds for the whole run: every line is dropped, the log is left as it
// was, and the run itself goes on as usual.
TEST_F(Faults, LogHeldForTheWholeRun) {
  const std::map<std::string, std::string> baseline = Baseline(AllFive());
  WriteSession(AllFive(), dest_);
  const std::string log = program_.Sub("logexp.log");
  ASSERT_TRUE(support::WriteText(log, "an earlier line\r\n"));
  support::FileHolder holder;
  ASSERT_TRUE(holder.Start(log, false, 60000));
  EXPECT_EQ(program_.Run({"sess"}, 60), 0);
  holder.Release();
  EXPECT_EQ(support::ReadText(log), "an earlier line\r\n");
  EXPECT_EQ(Outputs(dest_), baseline);
  ExpectSourcesUntouchedAndNothingHeld();

  // A held log with a failing file: the status still tells.
  WriteSession({Price("F9.DAT"), Price("F1.DAT")}, dest_);
  ASSERT_TRUE(holder.Start(log, false, 60000));
  EXPECT_EQ(program_.Run({"sess"}, 60), 1);
  holder.Release();
  EXPECT_EQ(support::ReadText(log), "an earlier line\r\n");
}

// Runs back to back, two sessions in turn, in one program folder: each run logs its own lines, the
// log only grows, and nothing is left held between runs.
TEST_F(Faults, ManySessionsBackToBack) {
  const std::map<std::string, std::string> baseline = Baseline(AllFive());
  WriteSession(AllFive(), dest_, "good");
  WriteSession({Store("I9.IDF"), Price("F1.DAT"), Price("F1.TXT")}, dest_, "mixed");
  const std::vector<std::string> mixedLines = {
      "Reading data file error [" + Store("I9.IDF") + "] - Error 1005", kDone + "ALPHA / AAA",
      "Reading data file error [" + Price("F1.TXT") + "] - Error 1005"};
  std::size_t logLines = 0;
  for (int run = 0; run < 40; ++run) {
    SCOPED_TRACE("run " + std::to_string(run + 1));
    const bool good = run % 2 == 0;
    ASSERT_EQ(program_.Run({good ? "good" : "mixed"}), good ? 0 : 1);
    ASSERT_EQ(FileLines(), good ? AllFiveDone() : mixedLines);
    const std::size_t now = program_.LogLines().size();
    ASSERT_EQ(now, logLines + 4 + (good ? 5 : 3));
    logLines = now;
  }
  EXPECT_EQ(Outputs(dest_), baseline);
  ExpectSourcesUntouchedAndNothingHeld();
}

// Two hosts, each with its own copy of the program, export the same session into one destination
// at the same moment, again and again. An output is emptied only once its run holds it, so each
// file ends up as one run's whole export, exactly what an undisturbed run writes, never one export
// followed by the other. A run that could not take a file within its 10-second wait says so with
// 1006; every other file gets its 1011. The destination already holds many files, as one that
// collects every day's exports does: looking a name up there takes a while, which leaves the two
// runs time to meet between making an output and opening it.
TEST_F(Faults, TwoProgramFoldersExportIntoOneDestinationAtOnce) {
  const std::vector<std::string> files = AllFive();
  const std::map<std::string, std::string> baseline = Baseline(files);
  support::ProgramFolder other;
  std::vector<std::string> lines = support::StandardSettings("exp", dest_);
  lines.insert(lines.end(), files.begin(), files.end());
  ASSERT_TRUE(program_.WriteSession("sess", lines));
  ASSERT_TRUE(other.WriteSession("sess", lines));
  ASSERT_TRUE(support::MakeFolders(dest_));
  for (int i = 0; i < 2000; ++i) {
    ASSERT_TRUE(support::WriteText(fixture::JoinPath(dest_, "earlier" + std::to_string(i)), ""));
  }
  const auto exports = [this]() {
    std::map<std::string, std::string> written = Outputs(dest_);
    for (auto it = written.begin(); it != written.end();) {
      it = it->first.rfind("exp_", 0) == 0 ? std::next(it) : written.erase(it);
    }
    return written;
  };
  const std::vector<std::string> done = AllFiveDone();
  const std::vector<std::string> names = {"ALPHA", "BETA", "GAMMA", "DELTA", "EPSILON"};
  const support::ProgramFolder* const folders[] = {&program_, &other};
  // Under Wine each start of the program costs most of a second: a few rounds there.
  const int rounds = IsPosix() ? 40 : 5;
  for (int round = 0; round < rounds; ++round) {
    SCOPED_TRACE("round " + std::to_string(round + 1));
    support::Child first;
    support::Child second;
    ASSERT_TRUE(first.Start(program_.exe(), {"sess"}));
    ASSERT_TRUE(second.Start(other.exe(), {"sess"}));
    const int statuses[] = {first.Wait(60), second.Wait(60)};
    for (int run = 0; run < 2; ++run) {
      const std::vector<std::string> logged = folders[run]->RunLines();
      ASSERT_EQ(logged.size(), files.size()) << "run " << run + 1;
      bool allDone = true;
      for (std::size_t k = 0; k < logged.size(); ++k) {
        const std::string refused = "Opening destination text file error [" +
                                    fixture::JoinPath(dest_, "exp_" + names[k] + ".txt") +
                                    "] - Error 1006";
        EXPECT_TRUE(logged[k] == done[k] || logged[k] == refused)
            << "run " << run + 1 << ": " << logged[k];
        allDone = allDone && logged[k] == done[k];
      }
      EXPECT_EQ(statuses[run], allDone ? 0 : 1) << "run " << run + 1;
    }
    ASSERT_EQ(exports(), baseline) << "an output is not one whole export";
  }
  sources_.ExpectUnchangedAndFree({program_.path(), other.path()});
}

// While a run waits on a held price file, a second start of the program ends at once with status
// 3 and writes nothing; the first run then exports everything.
TEST_F(Faults, SecondInstanceRefusedWhileOneRuns) {
  const std::map<std::string, std::string> baseline = Baseline(AllFive());
  WriteSession(AllFive(), dest_);
  support::FileHolder holder;
  ASSERT_TRUE(holder.Start(Price("F1.DAT"), false, 3000));
  support::Child first;
  ASSERT_TRUE(first.Start(program_.exe(), {"sess"}));
  platform::SleepMilliseconds(500);
  ASSERT_TRUE(first.Running());
  const std::string logBefore = program_.LogText();
  EXPECT_EQ(program_.Run({"sess"}, 15), 3);
  EXPECT_EQ(program_.LogText(), logBefore);
  EXPECT_EQ(first.Wait(60), 0);
  holder.Release();
  EXPECT_EQ(FileLines(), AllFiveDone());
  EXPECT_EQ(Outputs(dest_), baseline);
  ExpectSourcesUntouchedAndNothingHeld();
}

}  // namespace
