// genstore SCRATCH [--only a,b,c] [--eod-securities N] [--eod-bars N]
//                  [--intraday-securities N] [--intraday-bars N]
//
// Writes the large stores of the benchmark with the same byte-level writer the tests use, each file
// built in memory and written in one go:
//   SCRATCH/stores/a/  price data folder: Master (the first 255 securities) and XMaster (the rest,
//                      F256.MWD up), daily bars of 7 fields (date, open, high, low, close, volume,
//                      open interest); stored dates YYYMMDD as MBF singles in every price file
//   SCRATCH/stores/b/  price data folder: Master only, intraday one-minute bars of 8 fields
//   SCRATCH/stores/c/  intraday store: Midf3000 and I<n>.IDF files of one-minute bars
// and for each store X:
//   SCRATCH/stores/X.cfg   a session listing every data file, window covering everything, output
//                          into SCRATCH/export/X
//   SCRATCH/stores/X.info  key=value facts the runner needs (files, bars, largest file, bytes)
//
// Defaults: (a) 2,000 securities of 2,500 bars, (b) and (c) 200 securities of 25,000 bars. Prices
// are random walks with two decimals, volumes and open interest whole numbers below 10,000,000 (so
// that a single carries them exactly); every value is the same on every run.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "tests/fixture/StoreWriter.h"

namespace {

namespace fs = std::filesystem;
using fixture::Bytes;

struct Options {
  std::string scratch;
  bool storeA = true;
  bool storeB = true;
  bool storeC = true;
  int eodSecurities = 2000;
  int eodBars = 2500;
  int intradaySecurities = 200;
  int intradayBars = 25000;
};

// ---- Deterministic random numbers ---------------------------------------------------------------

// splitmix64: the same sequence on every platform and library, unlike the standard distributions.
class Random {
 public:
  explicit Random(std::uint64_t seed) : state_(seed) {}
  std::uint64_t Next() {
    std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  // Uniform in [lo, hi].
  std::int64_t Range(std::int64_t lo, std::int64_t hi) {
    const auto span = static_cast<std::uint64_t>(hi - lo + 1);
    return lo + static_cast<std::int64_t>(Next() % span);
  }
  // Uniform in [-1, 1).
  double Unit() { return static_cast<double>(Next() >> 11) / 4503599627370496.0 - 1.0; }

 private:
  std::uint64_t state_;
};

// ---- Calendar -----------------------------------------------------------------------------------

// Days since 1970-01-01 of a civil date, and back (proleptic Gregorian).
std::int64_t DaysFromCivil(std::int64_t y, unsigned m, unsigned d) {
  y -= m <= 2;
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const auto yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

struct Civil {
  int year;
  int month;
  int day;
};

Civil CivilFromDays(std::int64_t z) {
  z += 719468;
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const auto doe = static_cast<unsigned>(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const std::int64_t y = static_cast<std::int64_t>(yoe) + era * 400;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  const unsigned d = doy - (153 * mp + 2) / 5 + 1;
  const unsigned m = mp < 10 ? mp + 3 : mp - 9;
  return {static_cast<int>(y + (m <= 2)), static_cast<int>(m), static_cast<int>(d)};
}

// Date keys yyyymmdd of `count` consecutive weekdays from the given day on.
std::vector<std::int32_t> TradingDays(int year, unsigned month, unsigned day, int count) {
  std::vector<std::int32_t> keys;
  keys.reserve(static_cast<std::size_t>(count));
  for (std::int64_t z = DaysFromCivil(year, month, day); static_cast<int>(keys.size()) < count;
       ++z) {
    const std::int64_t weekday = ((z % 7) + 7 + 4) % 7;  // 0 Sunday; 1970-01-01 was a Thursday
    if (weekday == 0 || weekday == 6) continue;
    const Civil c = CivilFromDays(z);
    keys.push_back(c.year * 10000 + c.month * 100 + c.day);
  }
  return keys;
}

// The stored form of a date key in price files and Master: year counted from 1900.
std::int32_t StoredDate(std::int32_t dateKey) {
  return dateKey - 19000000;
}

// ---- Bars ---------------------------------------------------------------------------------------

struct Bar {
  std::int32_t date;  // date key
  std::int32_t hh;
  std::int32_t mm;
  double open, high, low, close, volume, openInterest;  // two decimals / whole numbers
};

double Cents(double value) {
  return std::round(value * 100.0) / 100.0;
}

// A random walk of `count` bars. Daily bars move up to 2 % a day, one-minute bars up to 0.15 %.
void MakeBars(std::uint64_t seed, const std::vector<std::int32_t>& days, int barsPerDay,
              bool intraday, int count, std::vector<Bar>& bars) {
  Random rnd(seed);
  bars.resize(static_cast<std::size_t>(count));
  double price = static_cast<double>(rnd.Range(500, 50000)) / 100.0;
  double openInterest = static_cast<double>(rnd.Range(1000, 900000));
  const double move = intraday ? 0.0015 : 0.02;
  for (int i = 0; i < count; ++i) {
    Bar& b = bars[static_cast<std::size_t>(i)];
    b.date = days[static_cast<std::size_t>(i / barsPerDay)];
    const int minute = intraday ? i % barsPerDay : 0;
    b.hh = intraday ? 9 + (30 + minute) / 60 : 0;
    b.mm = intraday ? (30 + minute) % 60 : 0;
    // Pulled back inside 1..9,000 so that no walk dies out or outgrows six digits.
    double drift = rnd.Unit() * move;
    if (price < 2.0) drift = std::fabs(drift);
    if (price > 9000.0) drift = -std::fabs(drift);
    b.open = Cents(price * (1.0 + rnd.Unit() * move / 4.0));
    b.close = Cents(b.open * (1.0 + drift));
    b.high = Cents(std::max(b.open, b.close) * (1.0 + std::fabs(rnd.Unit()) * move / 2.0));
    b.low = Cents(std::min(b.open, b.close) * (1.0 - std::fabs(rnd.Unit()) * move / 2.0));
    if (b.low < 0.01) b.low = 0.01;
    b.volume = static_cast<double>(intraday ? rnd.Range(100, 60000) : rnd.Range(1000, 5000000));
    openInterest =
        std::clamp(openInterest + static_cast<double>(rnd.Range(-2000, 2000)), 100.0, 9000000.0);
    b.openInterest = openInterest;
    price = b.close;
  }
}

// ---- Files --------------------------------------------------------------------------------------

bool Write(const fs::path& path, const Bytes& bytes) {
  if (!fixture::WriteBytesToFile(path.string(), bytes)) {
    std::cerr << "genstore: cannot write " << path.string() << "\n";
    return false;
  }
  return true;
}

bool WriteText(const fs::path& path, const std::string& text) {
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file.write(text.data(), static_cast<std::streamsize>(text.size()));
  if (!file) {
    std::cerr << "genstore: cannot write " << path.string() << "\n";
    return false;
  }
  return true;
}

// prefix + n with at least four digits.
std::string Numbered(const std::string& prefix, int n) {
  std::string digits = std::to_string(n);
  if (digits.size() < 4) digits.insert(0, 4 - digits.size(), '0');
  return prefix + digits;
}

// The 27 fixed lines: ticker 1, per 2, date 3, time 4, open 5 ... o/i 10, "," between cells, "."
// decimals, no thousands separator, a window that takes every bar. Then the data files.
std::string SessionText(const fs::path& dest, const std::vector<fs::path>& dataFiles) {
  const char* fixed[] = {"bench",    nullptr,  "19000101", "0", "99991231", "9999999", "1",
                         "3",        "4",      "2",        "5", "6",        "7",       "8",
                         "9",        "10",     "I",        "D", "W",        "M",       "Y",
                         "YYYYMMDD", "HHMMSS", ",",        "",  ".",        ""};
  std::string text;
  for (const char* line : fixed) {
    text += line != nullptr ? std::string(line) : dest.string();
    text += "\r\n";
  }
  for (const fs::path& file : dataFiles) {
    text += file.string();
    text += "\r\n";
  }
  return text;
}

struct StoreFacts {
  std::vector<fs::path> dataFiles;
  std::int64_t bars = 0;
  std::int64_t maxFileBars = 0;
  std::int64_t sourceBytes = 0;
};

bool FinishStore(const fs::path& stores, const std::string& id, const fs::path& exportRoot,
                 const StoreFacts& facts) {
  if (!WriteText(stores / (id + ".cfg"), SessionText(exportRoot / id, facts.dataFiles)))
    return false;
  std::string info;
  info += "files=" + std::to_string(facts.dataFiles.size()) + "\n";
  info += "bars=" + std::to_string(facts.bars) + "\n";
  info += "max_file_bars=" + std::to_string(facts.maxFileBars) + "\n";
  info += "source_bytes=" + std::to_string(facts.sourceBytes) + "\n";
  if (!WriteText(stores / (id + ".info"), info)) return false;
  std::cout << "genstore: store " << id << ": " << facts.dataFiles.size() << " files, "
            << facts.bars << " bars, " << facts.sourceBytes << " bytes\n";
  return true;
}

// A price file of MBF singles: header record, then one row per bar in the layout's field order.
bool WritePriceFile(const fs::path& path, const std::vector<Bar>& bars, bool intraday,
                    std::vector<std::vector<float>>& rows, StoreFacts& facts) {
  const int fieldCount = intraday ? 8 : 7;
  rows.resize(bars.size());
  for (std::size_t i = 0; i < bars.size(); ++i) {
    const Bar& b = bars[i];
    std::vector<float>& row = rows[i];
    row.clear();
    row.push_back(static_cast<float>(StoredDate(b.date)));
    if (intraday) row.push_back(static_cast<float>(b.hh * 10000 + b.mm * 100));
    for (double v : {b.open, b.high, b.low, b.close, b.volume})
      row.push_back(static_cast<float>(v));
    row.push_back(static_cast<float>(b.openInterest));
  }
  const Bytes bytes = fixture::PriceFile(fieldCount, rows);
  if (!Write(path, bytes)) return false;
  facts.dataFiles.push_back(path);
  facts.bars += static_cast<std::int64_t>(bars.size());
  facts.maxFileBars = std::max(facts.maxFileBars, static_cast<std::int64_t>(bars.size()));
  facts.sourceBytes += static_cast<std::int64_t>(bytes.size());
  return true;
}

// (a) Daily bars: Master for files 1..255, XMaster for 256 up.
bool WriteStoreA(const Options& o, const fs::path& stores, const fs::path& exportRoot) {
  const fs::path folder = stores / "a";
  fs::create_directories(folder);
  const std::vector<std::int32_t> days = TradingDays(2014, 1, 2, o.eodBars);
  std::vector<fixture::MasterRecord> master;
  std::vector<fixture::XMasterRecord> xmaster;
  std::vector<Bar> bars;
  std::vector<std::vector<float>> rows;
  StoreFacts facts;
  for (int n = 1; n <= o.eodSecurities; ++n) {
    MakeBars(0xA000000ull + static_cast<std::uint64_t>(n), days, 1, false, o.eodBars, bars);
    if (n <= 255) {
      fixture::MasterRecord r;
      r.fileNumber = static_cast<std::uint8_t>(n);
      r.fieldCount = 7;
      r.recordLength = 28;
      r.name = Numbered("BENCH EOD ", n);
      r.symbol = Numbered("E", n);
      r.period = 'D';
      r.firstDate = static_cast<float>(StoredDate(days.front()));
      r.lastDate = static_cast<float>(StoredDate(days.back()));
      master.push_back(r);
    } else {
      fixture::XMasterRecord r;
      r.fileNumber = static_cast<std::int16_t>(n);
      r.fieldMask = 127;
      r.name = Numbered("BENCH END OF DAY SECURITY ", n);
      r.symbol = Numbered("E", n);
      r.period = 'D';
      r.firstDate = days.front();
      r.lastDate = days.back();
      xmaster.push_back(r);
    }
    const std::string name = "F" + std::to_string(n) + (n <= 255 ? ".DAT" : ".MWD");
    if (!WritePriceFile(folder / name, bars, false, rows, facts)) return false;
  }
  if (!Write(folder / "Master", fixture::MasterFile(master))) return false;
  if (!xmaster.empty() && !Write(folder / "XMaster", fixture::XMasterFile(xmaster))) return false;
  return FinishStore(stores, "a", exportRoot, facts);
}

// One-minute bars of a 09:30 to 16:00 session.
constexpr int kMinutesPerDay = 390;

// (b) Intraday bars of 8 fields in a price data folder: Master only (at most 255 securities).
bool WriteStoreB(const Options& o, const fs::path& stores, const fs::path& exportRoot) {
  const fs::path folder = stores / "b";
  fs::create_directories(folder);
  const int dayCount = (o.intradayBars + kMinutesPerDay - 1) / kMinutesPerDay;
  const std::vector<std::int32_t> days = TradingDays(2023, 1, 2, dayCount);
  std::vector<fixture::MasterRecord> master;
  std::vector<Bar> bars;
  std::vector<std::vector<float>> rows;
  StoreFacts facts;
  const int count = std::min(o.intradaySecurities, 255);
  for (int n = 1; n <= count; ++n) {
    MakeBars(0xB000000ull + static_cast<std::uint64_t>(n), days, kMinutesPerDay, true,
             o.intradayBars, bars);
    fixture::MasterRecord r;
    r.fileNumber = static_cast<std::uint8_t>(n);
    r.fieldCount = 8;
    r.recordLength = 32;
    r.name = Numbered("BENCH INTRA ", n);
    r.symbol = Numbered("M", n);
    r.period = 'I';
    r.periodValue = 1;
    r.firstDate = static_cast<float>(StoredDate(bars.front().date));
    r.lastDate = static_cast<float>(StoredDate(bars.back().date));
    master.push_back(r);
    if (!WritePriceFile(folder / ("F" + std::to_string(n) + ".DAT"), bars, true, rows, facts))
      return false;
  }
  if (!Write(folder / "Master", fixture::MasterFile(master))) return false;
  return FinishStore(stores, "b", exportRoot, facts);
}

// (c) The intraday store: Midf3000 and I<n>.IDF of finished 56-byte bars.
bool WriteStoreC(const Options& o, const fs::path& stores, const fs::path& exportRoot) {
  const fs::path folder = stores / "c";
  fs::create_directories(folder);
  const int dayCount = (o.intradayBars + kMinutesPerDay - 1) / kMinutesPerDay;
  const std::vector<std::int32_t> days = TradingDays(2023, 1, 2, dayCount);
  std::vector<fixture::MidfRecord> midf;
  std::vector<Bar> bars;
  std::vector<Moddef::PriceBar> records;
  StoreFacts facts;
  for (int n = 1; n <= o.intradaySecurities; ++n) {
    MakeBars(0xC000000ull + static_cast<std::uint64_t>(n), days, kMinutesPerDay, true,
             o.intradayBars, bars);
    records.resize(bars.size());
    for (std::size_t i = 0; i < bars.size(); ++i) {
      const Bar& b = bars[i];
      records[i] = Moddef::PriceBar{
          b.date,        b.hh * 100000 + b.mm * 1000, b.open, b.high, b.low, b.close, b.volume,
          b.openInterest};
    }
    fixture::MidfRecord r;
    r.name = Numbered("BENCH IDF ", n);
    r.symbol = Numbered("S", n);
    r.fileNumber = n;
    r.period = "I";
    r.periodValue = 1;
    r.lastDate = bars.back().date;
    r.firstDate = bars.front().date;
    midf.push_back(r);
    const fs::path path = folder / ("I" + std::to_string(n) + ".IDF");
    const Bytes bytes = fixture::IdfFile(records);
    if (!Write(path, bytes)) return false;
    facts.dataFiles.push_back(path);
    facts.bars += static_cast<std::int64_t>(records.size());
    facts.maxFileBars = std::max(facts.maxFileBars, static_cast<std::int64_t>(records.size()));
    facts.sourceBytes += static_cast<std::int64_t>(bytes.size());
  }
  if (!Write(folder / "Midf3000", fixture::MidfFile(midf))) return false;
  return FinishStore(stores, "c", exportRoot, facts);
}

bool ParseCount(const char* text, int& value) {
  char* end = nullptr;
  const long v = std::strtol(text, &end, 10);
  if (end == text || *end != '\0' || v < 1 || v > 1000000) return false;
  value = static_cast<int>(v);
  return true;
}

bool ParseOptions(int argc, char** argv, Options& o) {
  if (argc < 2) return false;
  o.scratch = argv[1];
  for (int i = 2; i < argc; ++i) {
    const std::string arg = argv[i];
    if (i + 1 >= argc) return false;
    const char* value = argv[++i];
    if (arg == "--only") {
      const std::string list = value;
      o.storeA = list.find('a') != std::string::npos;
      o.storeB = list.find('b') != std::string::npos;
      o.storeC = list.find('c') != std::string::npos;
    } else if (arg == "--eod-securities") {
      if (!ParseCount(value, o.eodSecurities)) return false;
    } else if (arg == "--eod-bars") {
      if (!ParseCount(value, o.eodBars)) return false;
    } else if (arg == "--intraday-securities") {
      if (!ParseCount(value, o.intradaySecurities)) return false;
    } else if (arg == "--intraday-bars") {
      if (!ParseCount(value, o.intradayBars)) return false;
    } else {
      return false;
    }
  }
  // File numbers of price folders are 16-bit in XMaster.
  return o.eodSecurities <= 32767;
}

}  // namespace

int main(int argc, char** argv) {
  Options o;
  if (!ParseOptions(argc, argv, o)) {
    std::cerr << "usage: genstore SCRATCH [--only a,b,c] [--eod-securities N] [--eod-bars N]\n"
                 "                [--intraday-securities N] [--intraday-bars N]\n";
    return 2;
  }
  try {
    const fs::path scratch = fs::absolute(o.scratch);
    const fs::path stores = scratch / "stores";
    const fs::path exportRoot = scratch / "export";
    fs::create_directories(stores);
    if (o.storeA && !WriteStoreA(o, stores, exportRoot)) return 1;
    if (o.storeB && !WriteStoreB(o, stores, exportRoot)) return 1;
    if (o.storeC && !WriteStoreC(o, stores, exportRoot)) return 1;
  } catch (const std::exception& e) {
    std::cerr << "genstore: " << e.what() << "\n";
    return 1;
  }
  return 0;
}
