// Real data folders from public sources, when they are present beside the repository
// (../shared/samples): every data file their directories describe is exported, and known bars
// read back as their bytes say. The folders are copied first: the program creates a busy flag in
// every data folder it reads.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "tests/fixture/StoreWriter.h"
#include "tests/support/TestSupport.h"

namespace {

namespace fs = std::filesystem;

const std::string kSamples = support::Join(PRICEEXPORT_SOURCE_DIR, "../shared/samples");

std::map<std::string, fixture::Bytes> Snapshot(const std::string& root) {
  std::map<std::string, fixture::Bytes> files;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    if (!entry.is_regular_file() || entry.path().filename() == "~flgdt.tmp") continue;
    fixture::ReadBytesFromFile(entry.path().string(), files[entry.path().string()]);
  }
  return files;
}

// Lines of a text file split at CRLF.
std::vector<std::string> TextLines(const std::string& path) {
  const std::string text = support::ReadText(path);
  std::vector<std::string> lines;
  for (std::size_t start = 0; start < text.size();) {
    const std::size_t end = text.find("\r\n", start);
    if (end == std::string::npos) break;
    lines.push_back(text.substr(start, end - start));
    start = end + 2;
  }
  return lines;
}

TEST(RealSamples, EveryDescribedFileIsExported) {
  std::error_code ec;
  if (!fs::is_directory(kSamples, ec)) GTEST_SKIP() << "no real samples at " << kSamples;

  support::ProgramFolder program;
  const std::string data = program.Sub("data");
  ASSERT_TRUE(support::MakeFolders(data));
  fs::copy(kSamples, data, fs::copy_options::recursive, ec);
  ASSERT_FALSE(ec) << ec.message();
  for (const auto& entry : fs::recursive_directory_iterator(data)) {
    fs::permissions(entry.path(), fs::perms::owner_read | fs::perms::owner_write,
                    fs::perm_options::add);
  }
  const std::string daily = support::Join(data, "italy-daily");
  const auto before = Snapshot(data);

  // Every price file of the daily folder in the order of its number, then the two intraday ones.
  std::vector<std::pair<int, std::string>> numbered;
  for (const auto& entry : fs::directory_iterator(daily)) {
    const std::string name = entry.path().filename().string();
    if (name.size() > 5 && name[0] == 'F' &&
        (name.find(".DAT") != std::string::npos || name.find(".MWD") != std::string::npos)) {
      numbered.emplace_back(std::stoi(name.substr(1)), name);
    }
  }
  std::sort(numbered.begin(), numbered.end());
  ASSERT_EQ(numbered.size(), 462u);
  const std::string dest = program.Sub("out");
  std::vector<std::string> session = support::StandardSettings("REAL", dest);
  for (const auto& file : numbered)
    session.push_back(support::Join(daily, file.second));
  session.push_back(support::Join(data, "italy-daily/Intraday/F1.DAT"));
  session.push_back(support::Join(data, "stooq-intraday/F1.DAT"));
  ASSERT_TRUE(program.WriteSession("real", session));

  // Two pairs of entries carry the same 16-character name: the second of each pair would overwrite
  // the first's output file, so it fails instead, and the run reports that with status 1.
  EXPECT_EQ(program.Run({"real"}), 1);
  const std::vector<std::string> log = program.LogLines();
  ASSERT_EQ(log.size(), 3 + 464 + 1);
  for (std::size_t i = 0; i < 464; ++i) {
    const std::string& line = log[3 + i];
    const std::size_t fileNumber = i + 1;
    if (fileNumber == 178) {
      EXPECT_EQ(line, "Opening destination text file error [" +
                          support::Join(dest, "REAL_INDESIT COMPANY.txt") + "] - Error 1006");
    } else if (fileNumber == 184) {
      EXPECT_EQ(line, "Opening destination text file error [" +
                          support::Join(dest, "REAL_INTESA SANPAOLO.txt") + "] - Error 1006");
    } else {
      EXPECT_EQ(line.rfind("File Export correctly completed - ", 0), 0u) << i << ": " << line;
    }
  }
  EXPECT_EQ(log[3], "File Export correctly completed - A.S. ROMA / ASR");
  EXPECT_EQ(log[3 + 462], "File Export correctly completed - FIB30 / FIB30");
  EXPECT_EQ(log[3 + 463], "File Export correctly completed - H&R / 2HR.DE");

  // F1.DAT: 3584 bytes of 28-byte records, the header and 127 bars. Its first bar's MBF fields
  // 40 4A 06 95, 96 43 5B 80, A4 70 5D 80, D5 78 59 80, BA 49 5C 80, 80 47 46 92, 00 00 00 00 are
  // 1100104, 0.8565000296, 0.8650000095, 0.8495000005, 0.8604999781, 203038 and 0.
  const std::vector<std::string> roma = TextLines(support::Join(dest, "REAL_A.S. ROMA.txt"));
  ASSERT_EQ(roma.size(), 128u);
  EXPECT_EQ(roma[1], "ASR,D,20100104,000000,0.8565,0.8650,0.8495,0.8605,203038,0");

  // The one-minute intraday file with 64,885 bars, 8 fields.
  const std::vector<std::string> fib = TextLines(support::Join(dest, "REAL_FIB30.txt"));
  ASSERT_EQ(fib.size(), 64886u);
  EXPECT_EQ(fib[1], "FIB30,I,20030102,091600,23785,23785,23785,23785,2,0");

  // The 7-field intraday file: a header record and two bars.
  EXPECT_EQ(TextLines(support::Join(dest, "REAL_H&R.txt")),
            (std::vector<std::string>{
                "<ticker>,<per>,<date>,<time>,<open>,<high>,<low>,<close>,<vol>,<o/i>",
                "2HR.DE,I,20131115,090500,8.5850,8.6500,8.5850,8.6500,1713,0",
                "2HR.DE,I,20131115,091500,8.5910,8.5910,8.5900,8.5900,296,0"}));

  EXPECT_EQ(Snapshot(data), before);
}

}  // namespace
