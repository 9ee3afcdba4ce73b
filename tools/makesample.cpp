// makesample FOLDER
//
// Writes the bundled sample stores with the same byte-level writer the tests use:
//   FOLDER/prices/    Master + XMaster, F1.DAT (daily, 7 fields), F2.DAT (weekly, 5 fields),
//                     F3.DAT (intraday, 6 fields), F256.MWD (daily, 7 fields, an XMaster entry)
//   FOLDER/intraday/  Midf3000, I1.IDF and I2.IDF (one-minute bars)
//   FOLDER/sample.cfg a session listing every data file, with paths relative to FOLDER
// The sample is committed under sample/; a test checks that this tool still writes it
// byte for byte.
#include <cstdint>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include "tests/fixture/StoreWriter.h"

namespace {

using fixture::Bytes;

// Builds each sample file in memory from fixed values and plain arithmetic, with no clock or
// random input, so that repeated runs give the same bytes. main describes the instruments in
// directory records first, then makes the matching rows; file numbers, field counts and dates
// appear in both places and must be changed together. Each finished buffer goes through Write,
// which reports a failure to stderr. main carries on with the remaining files and returns 1 at the
// end if one failed, or 2 for wrong usage.
bool Write(const std::filesystem::path& path, const Bytes& bytes) {
  if (!fixture::WriteBytesToFile(path.string(), bytes)) {
    std::cerr << "makesample: cannot write " << path.string() << "\n";
    return false;
  }
  return true;
}

// Daily rows for the first trading days of January 2024: stored date YYYMMDD, then the prices.
std::vector<std::vector<float>> DailyRows(float base, bool withOpenInterest) {
  // 1240102 is 2 January 2024: the year is stored less 1900, so 2024 becomes 124. The weekends are
  // left out. The first and last entries must agree with the dates in the ACME and DELTA records.
  // All values are below 2^24, so the cast to float keeps them exact.
  const std::int32_t days[] = {1240102, 1240103, 1240104, 1240105, 1240108,
                               1240109, 1240110, 1240111, 1240112, 1240115};
  std::vector<std::vector<float>> rows;
  float close = base;
  int i = 0;
  for (std::int32_t day : days) {
    // Each bar opens at the previous close; the first opens at base.
    const float open = close;
    // The remainder runs 0, 4, 8, 1, 5 and so on, so closes move between base - 1.0 and base +
    // 1.5. With base 101.5 they start 100.5, 101.5, 102.5, 100.75. Quarter steps are exact in a
    // float.
    close = base + static_cast<float>((i * 37) % 11) * 0.25f - 1.0f;
    // Taking the larger and the smaller of open and close keeps both inside the bar's range.
    const float high = (open > close ? open : close) + 0.5f;
    const float low = (open < close ? open : close) - 0.75f;
    const float volume = 12000.0f + static_cast<float>(i) * 1500.0f;
    std::vector<float> row = {static_cast<float>(day), open, high, low, close, volume};
    // This seventh value makes the row fit the field count of 7 passed to PriceFile.
    if (withOpenInterest) row.push_back(3400.0f + static_cast<float>(i * 10));
    rows.push_back(row);
    ++i;
  }
  return rows;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: makesample FOLDER\n";
    return 2;
  }
  namespace fs = std::filesystem;
  const fs::path root = argv[1];
  const fs::path prices = root / "prices";
  const fs::path intraday = root / "intraday";
  // With an error code these calls do not throw on a system error, and a folder that already
  // exists is no error.
  std::error_code ec;
  fs::create_directories(prices, ec);
  fs::create_directories(intraday, ec);

  // ---- Price data folder ----
  fixture::MasterRecord acme;
  acme.fileNumber = 1;
  acme.fieldCount = 7;
  // Four bytes per field: 7 * 4 = 28, and likewise 20 for five fields and 24 for six.
  acme.recordLength = 28;
  acme.name = "ACME CORP";
  acme.symbol = "ACME";
  acme.period = 'D';
  acme.firstDate = 1240102;
  acme.lastDate = 1240115;

  // Starts as a copy, so a value added to acme later also reaches beta and gamma unless it is set
  // again there.
  fixture::MasterRecord beta = acme;
  beta.fileNumber = 2;
  beta.fieldCount = 5;
  beta.recordLength = 20;
  beta.name = "BETA INDUSTRIES";
  beta.symbol = "BETA";
  beta.period = 'W';
  beta.firstDate = 1240105;
  beta.lastDate = 1240202;

  fixture::MasterRecord gamma = acme;
  gamma.fileNumber = 3;
  gamma.fieldCount = 6;
  gamma.recordLength = 24;
  gamma.name = "GAMMA 5 MIN";
  gamma.symbol = "GAMMA";
  gamma.period = 'I';
  gamma.firstDate = 1240115;
  gamma.lastDate = 1240115;

  fixture::XMasterRecord delta;
  delta.symbol = "DELTA";
  delta.name = "DELTA ENERGY HOLDINGS";
  delta.period = 'D';
  delta.fileNumber = 256;
  // 127 has its seven lowest bits set, as many as F256.MWD has fields per row.
  delta.fieldMask = 127;
  // These dates carry the full year, unlike the 1240102 form in the Master records and in the
  // rows.
  delta.firstDate = 20240102;
  delta.lastDate = 20240115;

  bool ok = Write(prices / "Master", fixture::MasterFile({acme, beta, gamma}));
  // Write stands left of && so that it runs even when ok is already false; the other way round,
  // one failure would skip every later file.
  ok = Write(prices / "XMaster", fixture::XMasterFile({delta})) && ok;
  ok = Write(prices / "F1.DAT", fixture::PriceFile(7, DailyRows(101.5f, true))) && ok;

  std::vector<std::vector<float>> weekly;
  const std::int32_t weeks[] = {1240105, 1240112, 1240119, 1240126, 1240202};
  for (int i = 0; i < 5; ++i) {
    const float close = 48.25f + static_cast<float>(i) * 0.75f;
    // Five fields, with no open: date, high, low, close, volume. The last row has close 51.25,
    // high 52.75 and low 50.0.
    weekly.push_back({static_cast<float>(weeks[i]), close + 1.5f, close - 1.25f, close,
                      250000.0f + static_cast<float>(i) * 12500.0f});
  }
  ok = Write(prices / "F2.DAT", fixture::PriceFile(5, weekly)) && ok;

  std::vector<std::vector<float>> fiveMinutes;  // date, time, high, low, close, volume
  for (int i = 0; i < 12; ++i) {
    const int minutes = 9 * 60 + 30 + 5 * i;
    // Minutes since midnight become HHMMSS: 570 gives 93000 (09:30) and 600 gives 100000. Adding 5
    // to the stored number instead would not carry into the hour.
    const float stored = static_cast<float>((minutes / 60) * 10000 + (minutes % 60) * 100);
    const float close = 15.40f + static_cast<float>(i % 4) * 0.05f;
    fiveMinutes.push_back({1240115.0f, stored, close + 0.05f, close - 0.05f, close,
                           static_cast<float>(800 + 50 * i)});
  }
  ok = Write(prices / "F3.DAT", fixture::PriceFile(6, fiveMinutes)) && ok;
  ok = Write(prices / "F256.MWD", fixture::PriceFile(7, DailyRows(73.0f, true))) && ok;

  // ---- Intraday store ----
  fixture::MidfRecord eur;
  eur.name = "EURO US DOLLAR SPOT";
  eur.symbol = "EURUSD";
  eur.fileNumber = 1;
  eur.period = "I";
  eur.periodValue = 1;
  eur.lastDate = 20240115;
  eur.firstDate = 20240115;
  // Keeps the one-minute period and both dates of eur.
  fixture::MidfRecord bund = eur;
  bund.name = "BUND FUTURE MAR24";
  bund.symbol = "FGBLH4";
  bund.fileNumber = 2;
  ok = Write(intraday / "Midf3000", fixture::MidfFile({eur, bund})) && ok;

  std::vector<Moddef::PriceBar> eurBars;
  std::vector<Moddef::PriceBar> bundBars;
  for (int i = 0; i < 10; ++i) {
    const int minute = 30 + i;
    // Here the time is HHMMTTT, not HHMMSS: 09:30 is 930000 and the last bar, 09:39, is 939000.
    const std::int32_t time = 9 * 100000 + minute * 1000;
    const double eurClose = 1.0950 + 0.0001 * (i % 5);
    eurBars.push_back({20240115, time, eurClose - 0.00005, eurClose + 0.0002, eurClose - 0.0002,
                       eurClose, 120.0 + i, 0.0});
    const double bundClose = 135.12 + 0.01 * (i % 3);
    bundBars.push_back({20240115, time, bundClose, bundClose + 0.02, bundClose - 0.02, bundClose,
                        1500.0 + 100.0 * i, 1250000.0});
  }
  ok = Write(intraday / "I1.IDF", fixture::IdfFile(eurBars)) && ok;
  ok = Write(intraday / "I2.IDF", fixture::IdfFile(bundBars)) && ok;

  // ---- Session ----
  const std::string crlf = "\r\n";
  std::string session;
  // Each entry becomes one line in this order and the file list follows directly, so adding or
  // dropping an entry shifts every line after it.
  const char* lines[] = {"SAMPLE",   "export", "20240101", "0", "20241231", "2359999", "1",
                         "3",        "4",      "2",        "5", "6",        "7",       "8",
                         "9",        "10",     "I",        "D", "W",        "M",       "Y",
                         "YYYYMMDD", "HHMMSS", ",",        "",  ".",        ""};
  for (const char* line : lines)
    session += std::string(line) + crlf;
  // The separator is a wide character on Windows, hence the cast. The paths read prices\F1.DAT
  // there and prices/F1.DAT on POSIX.
  const std::string sep(1, static_cast<char>(fs::path::preferred_separator));
  for (const char* file : {"F1.DAT", "F2.DAT", "F3.DAT", "F256.MWD"}) {
    session += "prices" + sep + file + crlf;
  }
  for (const char* file : {"I1.IDF", "I2.IDF"})
    session += "intraday" + sep + file + crlf;
  Bytes sessionBytes(session.begin(), session.end());
  ok = Write(root / "sample.cfg", sessionBytes) && ok;
  return ok ? 0 : 1;
}
