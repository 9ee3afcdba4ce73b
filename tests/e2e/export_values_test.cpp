// The export command's values against a reference of the stored values, decoded here from the
// bytes of the price files with nothing of the program's store: every bar present, in file order;
// every price the double nearest its seven-significant-digit value, written with no more digits
// than that; every volume and open interest the stored single's exact value; the stored seconds;
// years of six-digit dates from 1900. On the bundled sample folders, and on the real folders where
// ../shared/samples exists (copied first: the originals may not be written).
#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/fixture/StoreWriter.h"
#include "tests/support/Capture.h"
#include "tests/support/TestSupport.h"

namespace {

namespace fs = std::filesystem;

const std::string kSampleDir = support::Join(PRICEEXPORT_SOURCE_DIR, "sample");
const std::string kRealSamples = support::Join(PRICEEXPORT_SOURCE_DIR, "../shared/samples");

std::vector<std::string> Split(const std::string& text, char at) {
  std::vector<std::string> parts(1);
  for (const char c : text) {
    if (c == at) {
      parts.emplace_back();
    } else {
      parts.back().push_back(c);
    }
  }
  return parts;
}

// The lines of a text, without their CR and LF; no empty last line.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines = Split(text, '\n');
  if (!lines.empty() && lines.back().empty()) lines.pop_back();
  for (std::string& line : lines) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
  }
  return lines;
}

// An MBF single's value, from its sign, exponent and mantissa (exponents 0 to 2 are zero).
float MbfValue(const unsigned char* b) {
  const unsigned exponent = b[3];
  if (exponent <= 2) return 0.0f;
  const bool negative = (b[2] & 0x80u) != 0;
  const double mantissa = 1.0 + ((b[2] & 0x7Fu) * 65536.0 + b[1] * 256.0 + b[0]) / 8388608.0;
  const double value = std::ldexp(mantissa, static_cast<int>(exponent) - 129);
  return static_cast<float>(negative ? -value : value);
}

// The raw bytes of the first field, as an IEEE single: zero or not a number marks no bar.
bool IsNoBar(const unsigned char* b) {
  const uint32_t bits = b[0] | (b[1] << 8) | (b[2] << 16) | (static_cast<uint32_t>(b[3]) << 24);
  if ((bits & 0x7FFFFFFFu) == 0) return true;
  return (bits & 0x7F800000u) == 0x7F800000u && (bits & 0x007FFFFFu) != 0;
}

// The seven-significant-digit value of a single, as the double nearest it.
double SevenDigits(float value) {
  char text[64];
  std::snprintf(text, sizeof text, "%.6e", static_cast<double>(value));
  return std::strtod(text, nullptr);
}

// Significant digits of a plain decimal text.
int SignificantDigits(const std::string& text) {
  std::string digits;
  for (const char c : text) {
    if (c >= '0' && c <= '9') digits.push_back(c);
  }
  const std::size_t first = digits.find_first_not_of('0');
  if (first == std::string::npos) return 0;
  std::size_t last = digits.size();
  // Trailing zeros of a whole number are digits of its size, not of its precision.
  if (text.find('.') == std::string::npos) {
    while (last > first + 1 && digits[last - 1] == '0')
      --last;
  }
  return static_cast<int>(last - first);
}

// One bar as the reference decodes it.
struct Bar {
  int32_t date = 0;
  int32_t time = 0;
  float values[6] = {};  // open, high, low, close, volume, open interest
  bool stored[6] = {};   // the record holds the value: the export writes an empty cell for another
};

// The fields a record holds after its date (and time), by field count and period, as indexes
// into Bar::values; -1 stands for a price copied from the close.
std::vector<int> FieldsOf(int fields, bool intraday) {
  if (intraday) {
    switch (fields) {
      case 4:
        return {3, 4};
      case 6:
        return {1, 2, 3, 4};
      case 7:
        return {0, 1, 2, 3, 4};
      case 8:
        return {0, 1, 2, 3, 4, 5};
      default:
        return {};
    }
  }
  switch (fields) {
    case 5:
      return {1, 2, 3, 4};
    case 6:
      return {0, 1, 2, 3, 4};
    case 7:
      return {0, 1, 2, 3, 4, 5};
    default:
      return {};
  }
}

int32_t DateFrom1900(int32_t stored) {
  const int32_t year = stored / 10000;
  const int32_t completed = year < 200 ? year + 1900 : (year < 1000 ? year + 1000 : year);
  return completed * 10000 + stored % 10000;
}

// The bars of a price file, decoded from its bytes.
std::vector<Bar> ReferenceBars(const std::string& path, int fields, bool intraday) {
  fixture::Bytes bytes;
  EXPECT_TRUE(fixture::ReadBytesFromFile(path, bytes)) << path;
  const std::size_t length = 4 * static_cast<std::size_t>(fields);
  const std::vector<int> order = FieldsOf(fields, intraday);
  std::vector<Bar> bars;
  for (std::size_t at = length; at + length <= bytes.size(); at += length) {
    const unsigned char* rec = bytes.data() + at;
    if (IsNoBar(rec)) continue;
    Bar bar;
    bar.date = DateFrom1900(static_cast<int32_t>(MbfValue(rec)));
    std::size_t field = 1;
    if (intraday) bar.time = static_cast<int32_t>(MbfValue(rec + 4 * field++));
    bool openGiven = false;
    bool highGiven = false;
    for (const int k : order) {
      bar.values[k] = MbfValue(rec + 4 * field++);
      bar.stored[k] = true;
      openGiven = openGiven || k == 0;
      highGiven = highGiven || k == 1;
    }
    if (!openGiven) bar.values[0] = bar.values[3];
    if (!highGiven) bar.values[1] = bar.values[2] = bar.values[3];
    bars.push_back(bar);
  }
  return bars;
}

std::string TimeText(int32_t stored) {
  char text[16];
  std::snprintf(text, sizeof text, "%02d:%02d:%02d", stored / 10000 % 100, stored / 100 % 100,
                stored % 100);
  return text;
}

class ExportValues : public ::testing::Test {
 protected:
  struct Listed {
    std::string path;
    int fields = 0;
    bool intraday = false;
  };

  // The price files of a folder, in the order the export takes them (the listing's).
  std::vector<Listed> ListedFiles(const std::string& folder) {
    std::string out;
    std::string err;
    EXPECT_EQ(support::RunProcessCapture(program_.exe(), {"--list", folder}, out, err, 300), 0)
        << err;
    std::vector<Listed> files;
    const std::vector<std::string> lines = Lines(out);
    for (std::size_t i = 1; i < lines.size(); ++i) {
      const std::vector<std::string> cells = Split(lines[i], '\t');
      if (cells.size() < 10) continue;
      files.push_back({cells[0], std::atoi(cells[6].c_str()), cells[5] == "30"});
    }
    return files;
  }

  // Exports the folder to standard output and compares every line with the reference.
  void ExpectStoredValues(const std::string& folder, std::size_t& bars) {
    const std::vector<Listed> files = ListedFiles(folder);
    ASSERT_FALSE(files.empty()) << folder;
    std::string out;
    std::string err;
    const int status = support::RunProcessCapture(
        program_.exe(),
        // Named by their files, which no two share (two securities may share a name).
        {"export", "--stdout", "--names", "file", "--columns",
         "ticker,date,time,open,high,low,close,volume,oi", "--time-format", "HH:MM:SS", folder},
        out, err, 300);
    // A data file without bars fails a run (status 1) until the exit status leaves them be: what
    // is compared here are the lines of the files with bars.
    ASSERT_TRUE(status == 0 || status == 1) << err;
    const std::vector<std::string> lines = Lines(out);
    ASSERT_FALSE(lines.empty());
    std::size_t next = 1;  // after the header
    for (const Listed& file : files) {
      SCOPED_TRACE(file.path);
      const std::vector<Bar> reference = ReferenceBars(file.path, file.fields, file.intraday);
      for (const Bar& bar : reference) {
        ASSERT_LT(next, lines.size()) << "bars missing";
        const std::vector<std::string> cells = Split(lines[next++], ',');
        ASSERT_EQ(cells.size(), 9u) << lines[next - 1];
        EXPECT_EQ(cells[1], std::to_string(bar.date));
        if (file.intraday) {
          EXPECT_EQ(cells[2], TimeText(bar.time));
        }
        for (std::size_t k = 0; k < 6; ++k) {
          if (!bar.stored[k]) {
            EXPECT_EQ(cells[3 + k], "") << "not stored, not made up";
          }
        }
        for (std::size_t k = 0; k < 4; ++k) {
          if (!bar.stored[k]) continue;
          EXPECT_EQ(std::strtod(cells[3 + k].c_str(), nullptr), SevenDigits(bar.values[k]))
              << cells[3 + k];
          EXPECT_LE(SignificantDigits(cells[3 + k]), 7) << cells[3 + k];
        }
        for (std::size_t k = 4; k < 6; ++k) {
          if (!bar.stored[k]) continue;
          const float stored = bar.values[k];
          const std::string& text = cells[3 + k];
          if (stored == std::floor(stored)) {
            EXPECT_EQ(std::strtod(text.c_str(), nullptr), static_cast<double>(stored)) << text;
            EXPECT_EQ(text.find('.'), std::string::npos) << text;
          } else {
            EXPECT_EQ(std::strtof(text.c_str(), nullptr), stored) << text;
          }
        }
        if (::testing::Test::HasFailure()) return;  // one bar's report is enough
      }
      bars += reference.size();
    }
    EXPECT_EQ(next, lines.size()) << "more lines than bars";
  }

  support::ProgramFolder program_;
};

TEST_F(ExportValues, TheBundledSampleHoldsEveryStoredValue) {
  const std::string data = program_.Sub("prices");
  std::error_code ec;
  fs::copy(support::Join(kSampleDir, "prices"), data, fs::copy_options::recursive, ec);
  ASSERT_FALSE(ec);
  std::size_t bars = 0;
  ExpectStoredValues(data, bars);
  EXPECT_GT(bars, 0u);
}

TEST_F(ExportValues, TheRealFoldersHoldEveryStoredValue) {
  std::error_code ec;
  if (!fs::is_directory(kRealSamples, ec)) GTEST_SKIP() << "no real samples at " << kRealSamples;
  const std::string real = program_.Sub("real");
  fs::copy(kRealSamples, real, fs::copy_options::recursive, ec);
  ASSERT_FALSE(ec);
  for (const auto& entry : fs::recursive_directory_iterator(real, ec)) {
    fs::permissions(entry.path(), fs::perms::owner_read | fs::perms::owner_write,
                    fs::perm_options::add, ec);
  }
  for (const char* folder : {"italy-daily", "italy-daily/Intraday", "stooq-intraday"}) {
    SCOPED_TRACE(folder);
    std::size_t bars = 0;
    ExpectStoredValues(support::Join(real, folder), bars);
    EXPECT_GT(bars, 0u);
  }
}

// A folder written byte by byte with the values the session's rules change: a volume past seven
// digits, a fractional open interest, a price of many leading zeros, the seconds of a time and a
// six-digit date of 1928.
TEST_F(ExportValues, PrecisionAndValueRules) {
  const std::string data = program_.Sub("made");
  ASSERT_TRUE(support::MakeFolders(data));
  ASSERT_TRUE(fixture::WriteBytesToFile(
      support::Join(data, "Master"),
      fixture::MasterFile({fixture::MasterEntry(1, "MADE", "MD", 'I', 8)})));
  ASSERT_TRUE(fixture::WriteBytesToFile(
      support::Join(data, "F1.DAT"),
      fixture::PriceFile(
          8, {{280103, 170517, 0.00968f, 516.4f, 12.34f, 102, 152109408.0f, 4556700.5f}})));
  struct Case {
    std::vector<std::string> options;
    const char* line;
  };
  const Case cases[] = {
      {{}, "19280103,17:05:17,0.00968,516.4,12.34,102,152109408,4556700.5"},
      {{"--precision", "auto"}, "19280103,17:05:17,0.00968,516.4,12.34,102,152109408,4556700.5"},
      {{"--precision", "2"}, "19280103,17:05:17,0.01,516.40,12.34,102.00,152109408,4556700.5"},
      {{"--precision", "0"}, "19280103,17:05:17,0,516,12,102,152109408,4556700.5"},
      {{"--precision", "6"},
       "19280103,17:05:17,0.009680,516.400000,12.340000,102.000000,152109408,4556700.5"},
      {{"--values", "session"}, "20280103,17:05:00,0.0097,516.4000,12.3400,102,152109400,4556700"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = {"export",        "--stdout",
                                     "--columns",     "date,time,open,high,low,close,volume,oi",
                                     "--time-format", "HH:MM:SS"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    args.push_back(data);
    std::string out;
    std::string err;
    ASSERT_EQ(support::RunProcessCapture(program_.exe(), args, out, err, 300), 0) << err;
    const std::vector<std::string> lines = Lines(out);
    ASSERT_EQ(lines.size(), 2u) << out;
    EXPECT_EQ(lines[1], c.line) << (c.options.empty() ? "defaults" : c.options.back());
  }
  // Selected on the dates as the format stores them.
  std::string out;
  std::string err;
  ASSERT_EQ(support::RunProcessCapture(
                program_.exe(),
                {"export", "--stdout", "--from", "1928-01-03", "--until", "1928-01-03", data}, out,
                err, 300),
            0)
      << err;
  EXPECT_EQ(Lines(out).size(), 2u) << out;
  for (const std::vector<std::string>& wrong :
       {std::vector<std::string>{"--precision", "x"}, std::vector<std::string>{"--precision", "31"},
        std::vector<std::string>{"--values", "raw"},
        std::vector<std::string>{"--values", "session", "--precision", "2"}}) {
    std::vector<std::string> args = {"export", "--stdout"};
    args.insert(args.end(), wrong.begin(), wrong.end());
    args.push_back(data);
    ASSERT_EQ(support::RunProcessCapture(program_.exe(), args, out, err, 300), 2) << wrong[1];
    EXPECT_NE(err.find(wrong.size() > 2 ? "--precision" : wrong[0]), std::string::npos) << err;
  }
}

// A session's check tells the bars its rule dates 2000-2030 where the file means 1900-1930.
TEST_F(ExportValues, ASessionsCheckTellsTheBarsItsYearRuleMoves) {
  const std::string data = program_.Sub("pivot");
  ASSERT_TRUE(support::MakeFolders(data));
  ASSERT_TRUE(fixture::WriteBytesToFile(
      support::Join(data, "Master"),
      fixture::MasterFile({fixture::MasterEntry(1, "OLD INDEX", "OLD")})));
  ASSERT_TRUE(fixture::WriteBytesToFile(support::Join(data, "F1.DAT"),
                                        fixture::PriceFile(7, {{280103, 1, 1, 1, 1, 1, 0},
                                                               {300102, 1, 1, 1, 1, 1, 0},
                                                               {1220826, 1, 1, 1, 1, 1, 0},
                                                               {991231, 1, 1, 1, 1, 1, 0}})));
  std::vector<std::string> lines = {"exp",      program_.Sub("out"),
                                    "0",        "0",
                                    "99999999", "9999999",
                                    "1",        "2",
                                    "3",        "4",
                                    "5",        "6",
                                    "7",        "8",
                                    "9",        "10",
                                    "I",        "D",
                                    "W",        "M",
                                    "Y",        "YYYYMMDD",
                                    "HHMMSS",   ",",
                                    "",         ".",
                                    ""};
  lines.push_back(support::Join(data, "F1.DAT"));
  ASSERT_TRUE(program_.WriteSession("sess", lines));
  std::string out;
  std::string err;
  ASSERT_EQ(support::RunProcessCapture(program_.exe(), {"--check", "sess"}, out, err, 300), 0)
      << err;
  EXPECT_NE(out.find("dates: 2 bars stored with a two-digit year of 00-30"), std::string::npos)
      << out;
  // The export command's dry run reads the years as stored: nothing to tell.
  ASSERT_EQ(
      support::RunProcessCapture(program_.exe(), {"export", "--dry-run", data}, out, err, 300), 0)
      << err;
  EXPECT_EQ(out.find("dates: "), std::string::npos) << out;
}

// Long names in the export's log lines and the listing; a damaged EMaster is told and ignored.
TEST_F(ExportValues, LongNamesAndADamagedEMaster) {
  const std::string data = program_.Sub("named");
  ASSERT_TRUE(support::MakeFolders(data));
  ASSERT_TRUE(fixture::WriteBytesToFile(
      support::Join(data, "Master"),
      fixture::MasterFile({fixture::MasterEntry(1, "30-Day Fed Fund", "FF88")})));
  ASSERT_TRUE(fixture::WriteBytesToFile(support::Join(data, "F1.DAT"),
                                        fixture::PriceFile(7, {{1240102, 1, 1, 1, 1, 1, 0}})));
  const fixture::EMasterRecord fed{1, "FF88", "30-Day Fed Fund", "30-Day Fed Funds C 198810", '\0'};
  ASSERT_TRUE(
      fixture::WriteBytesToFile(support::Join(data, "EMASTER"), fixture::EMasterFile({fed})));
  std::string out;
  std::string err;
  ASSERT_EQ(support::RunProcessCapture(program_.exe(), {"--list", data}, out, err, 300), 0) << err;
  EXPECT_NE(out.find("\tFF88\t30-Day Fed Funds C 198810\t"), std::string::npos) << out;
  ASSERT_EQ(support::RunProcessCapture(program_.exe(), {"export", "--stdout", data}, out, err, 300),
            0)
      << err;
  EXPECT_NE(err.find("30-Day Fed Funds C 198810 / FF88"), std::string::npos) << err;

  fixture::Bytes damaged = fixture::EMasterFile({fed});
  damaged.resize(250);
  ASSERT_TRUE(fixture::WriteBytesToFile(support::Join(data, "EMASTER"), damaged));
  ASSERT_EQ(support::RunProcessCapture(program_.exe(), {"export", "--stdout", data}, out, err, 300),
            0)
      << err;
  EXPECT_NE(err.find("30-Day Fed Fund / FF88"), std::string::npos) << err;
  EXPECT_NE(err.find("EMaster of " + data + " ignored"), std::string::npos) << err;
  ASSERT_EQ(support::RunProcessCapture(program_.exe(), {"--list", data}, out, err, 300), 0) << err;
  EXPECT_NE(out.find("\tFF88\t30-Day Fed Fund\t"), std::string::npos) << out;
  EXPECT_NE(err.find("ignored"), std::string::npos) << err;
}

// Issue 36: an EMaster left from other securities (the Master's entries are 2-Year Notes, its
// records Heating Oil under the same file numbers) names none of them: each file is named by its
// own directory entry in the listing, the log lines and the output names, and the mismatch is told
// once for the folder.
TEST_F(ExportValues, AnEMasterOfOtherSecuritiesNamesNone) {
  const std::string data = program_.Sub("mismatched");
  ASSERT_TRUE(support::MakeFolders(data));
  ASSERT_TRUE(fixture::WriteBytesToFile(
      support::Join(data, "Master"),
      fixture::MasterFile({fixture::MasterEntry(1, "2-Year Note C 19", "TU2__1990U"),
                           fixture::MasterEntry(2, "2-Year Note C 19", "TU2__1990Z"),
                           fixture::MasterEntry(3, "Fed Fund", "FF88")})));
  for (const char* file : {"F1.DAT", "F2.DAT", "F3.DAT"}) {
    ASSERT_TRUE(fixture::WriteBytesToFile(support::Join(data, file),
                                          fixture::PriceFile(7, {{1240102, 1, 1, 1, 1, 1, 0}})));
  }
  ASSERT_TRUE(fixture::WriteBytesToFile(
      support::Join(data, "EMaster"),
      fixture::EMasterFile({{1, "HO2__1979H", "Heating Oil C 1", "Heating Oil C 197902", '\0'},
                            {2, "HO2__1979K", "Heating Oil C 1", "Heating Oil C 197905", '\0'},
                            {3, "FF88", "Fed Fund", "30-Day Fed Funds C 198810", '\0'}})));
  const auto count = [](const std::string& text, const std::string& what) {
    std::size_t n = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
      ++n;
    return n;
  };
  std::string out;
  std::string err;
  ASSERT_EQ(support::RunProcessCapture(program_.exe(), {"--list", data}, out, err, 300), 0) << err;
  EXPECT_NE(out.find("\tTU2__1990U\t2-Year Note C 19\t"), std::string::npos) << out;
  EXPECT_NE(out.find("\tTU2__1990Z\t2-Year Note C 19\t"), std::string::npos) << out;
  EXPECT_NE(out.find("\tFF88\t30-Day Fed Funds C 198810\t"), std::string::npos) << out;
  EXPECT_EQ(out.find("Heating Oil"), std::string::npos) << out;
  EXPECT_EQ(count(err, "EMaster of " + data + " does not match"), 1u) << err;

  const std::string dest = program_.Sub("out");
  ASSERT_EQ(support::RunProcessCapture(program_.exe(), {"export", "-o", dest, data}, out, err, 300),
            0)
      << err;
  EXPECT_EQ(err.find("Heating Oil"), std::string::npos) << err;
  EXPECT_EQ(count(err, "EMaster of " + data + " does not match"), 1u) << err;
  EXPECT_TRUE(fs::exists(support::Join(dest, "2-Year Note C 19.csv")));
  EXPECT_TRUE(fs::exists(support::Join(dest, "2-Year Note C 19 (F2).csv")));
  EXPECT_TRUE(fs::exists(support::Join(dest, "30-Day Fed Funds C 198810.csv")));
}

}  // namespace
