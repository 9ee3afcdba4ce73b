// Micro-benchmarks of the procedures every exported bar passes through: the MBF decode and the
// seven-digit step of the price file reader, the number, date and time formatting of the cells, the
// building of one data line from its plan, and the two data-file readers on one realistic file
// each. Items are values (or bars, or lines) per second; the inputs are fixed, so runs compare.
#include <benchmark/benchmark.h>

#include <array>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "common/Moddef.h"
#include "run/DataLineWriter.h"
#include "run/Modmain.h"
#include "store/Modma.h"
#include "tests/fixture/Layouts.h"
#include "tests/fixture/StoreWriter.h"
#include "util/ClsUtily.h"
#include "util/NumberMemo.h"

namespace {

namespace fs = std::filesystem;

constexpr std::size_t kValues = 4096;

// A small deterministic generator (the same values on every run and platform).
std::uint64_t NextRandom(std::uint64_t& state) {
  std::uint64_t z = (state += 0x9E3779B97F4A7C15ull);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}

// Two-decimal prices from 0.50 to 5,000.00, as the singles a price file holds.
const std::vector<float>& Prices() {
  static const std::vector<float> prices = [] {
    std::vector<float> v;
    std::uint64_t state = 1;
    for (std::size_t i = 0; i < kValues; ++i) {
      const auto cents = static_cast<double>(50 + NextRandom(state) % 499951);
      v.push_back(static_cast<float>(cents / 100.0));
    }
    return v;
  }();
  return prices;
}

// Stored dates YYYMMDD of consecutive months from 1990 on, as singles.
const std::vector<float>& StoredDates() {
  static const std::vector<float> dates = [] {
    std::vector<float> v;
    for (std::size_t i = 0; i < kValues; ++i) {
      const int year = 90 + static_cast<int>(i / 336);
      const int month = 1 + static_cast<int>((i / 28) % 12);
      const int day = 1 + static_cast<int>(i % 28);
      v.push_back(static_cast<float>(year * 10000 + month * 100 + day));
    }
    return v;
  }();
  return dates;
}

std::vector<std::array<unsigned char, 4>> MbfOf(const std::vector<float>& values) {
  std::vector<std::array<unsigned char, 4>> out;
  for (float f : values)
    out.push_back(fixture::MbfFromFloat(f));
  return out;
}

// Prices as the reader hands them on: the double nearest the seven-digit decimal.
const std::vector<double>& PriceDoubles() {
  static const std::vector<double> doubles = [] {
    std::vector<double> v;
    for (float f : Prices())
      v.push_back(std::round(static_cast<double>(f) * 100.0) / 100.0);
    return v;
  }();
  return doubles;
}

// Realistic bars: one-minute bars of consecutive sessions with whole volumes and open interest.
const std::vector<Moddef::PriceBar>& Bars(bool intraday) {
  static const auto make = [](bool withTime) {
    std::vector<Moddef::PriceBar> bars;
    std::uint64_t state = 7;
    const std::vector<double>& prices = PriceDoubles();
    for (std::size_t i = 0; i < kValues; ++i) {
      Moddef::PriceBar b{};
      b.date = 20230102 + static_cast<int32_t>((i / 390) % 28);
      const auto minute = static_cast<int32_t>(i % 390);
      b.time = withTime ? (9 + (30 + minute) / 60) * 100000 + ((30 + minute) % 60) * 1000 : 0;
      b.close = prices[i];
      b.open = prices[(i + 1) % kValues];
      b.high = std::max(b.open, b.close) + 0.25;
      b.low = std::max(0.01, std::min(b.open, b.close) - 0.17);
      b.volume = static_cast<double>(100 + NextRandom(state) % 5000000);
      b.openInterest = static_cast<double>(1000 + NextRandom(state) % 900000);
      bars.push_back(b);
    }
    return bars;
  };
  static const std::vector<Moddef::PriceBar> daily = make(false);
  static const std::vector<Moddef::PriceBar> minute = make(true);
  return intraday ? minute : daily;
}

// The session layout of the benchmark stores: ticker, per, date, time, open..o/i; "," and ".".
Moddef::ExportSettings BenchSettings() {
  Moddef::ExportSettings s = fixture::StandardLineSettings();
  s.sExportName = "bench";
  s.lFromDate = 19000101;
  s.lToDate = 99991231;
  s.lToTime = 9999999;
  return s;
}

// ---- Stored value conversions -------------------------------------------------------------------

// The whole path of a stored price: MBF bytes to IEEE in place, then the seven-digit step.
void BM_MbfPriceToDouble(benchmark::State& state) {
  const auto mbf = MbfOf(Prices());
  for (auto _ : state) {
    double sum = 0.0;
    for (const auto& stored : mbf) {
      unsigned char bytes[4] = {stored[0], stored[1], stored[2], stored[3]};
      Modma::MbfToIeeeSingle(bytes);
      double value = 0.0;
      Modma::SingleToDouble(Modma::SingleFromBytes(bytes), value);
      sum += value;
    }
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(kValues));
}
BENCHMARK(BM_MbfPriceToDouble);

// The byte rewrite alone.
void BM_MbfToIeeeSingle(benchmark::State& state) {
  auto mbf = MbfOf(Prices());
  for (auto _ : state) {
    unsigned acc = 0;
    for (const auto& stored : mbf) {
      unsigned char bytes[4] = {stored[0], stored[1], stored[2], stored[3]};
      Modma::MbfToIeeeSingle(bytes);
      acc += bytes[3];
    }
    benchmark::DoNotOptimize(acc);
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(kValues));
}
BENCHMARK(BM_MbfToIeeeSingle);

// The seven-digit step alone, on prices.
void BM_SingleToDoublePrice(benchmark::State& state) {
  const std::vector<float>& prices = Prices();
  for (auto _ : state) {
    double sum = 0.0;
    for (float f : prices) {
      double value = 0.0;
      Modma::SingleToDouble(f, value);
      sum += value;
    }
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(kValues));
}
BENCHMARK(BM_SingleToDoublePrice);

// The seven-digit step to an integer, on stored dates.
void BM_SingleToLongDate(benchmark::State& state) {
  const std::vector<float>& dates = StoredDates();
  for (auto _ : state) {
    int64_t sum = 0;
    for (float f : dates) {
      int32_t value = 0;
      Modma::SingleToLong(f, value);
      sum += value;
    }
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(kValues));
}
BENCHMARK(BM_SingleToLongDate);

// A stored date's whole path: MBF rewrite, seven-digit step, normalisation to a date key.
void BM_StoredDateToKey(benchmark::State& state) {
  const auto mbf = MbfOf(StoredDates());
  for (auto _ : state) {
    int64_t sum = 0;
    for (const auto& stored : mbf) {
      unsigned char bytes[4] = {stored[0], stored[1], stored[2], stored[3]};
      Modma::MbfToIeeeSingle(bytes);
      int32_t lStored = 0;
      int32_t lKey = 0;
      Modma::SingleToLong(Modma::SingleFromBytes(bytes), lStored);
      Modma::NormalizeStoredDate(lStored, lKey);
      sum += lKey;
    }
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(kValues));
}
BENCHMARK(BM_StoredDateToKey);

// ---- Cell formatting ----------------------------------------------------------------------------

void RunNumbers(benchmark::State& state, const std::vector<double>& values, const char* sepDec,
                const char* sepMig) {
  ClsUtily& util = ClsUtily::Instance();
  const std::string sSepDec = sepDec;
  const std::string sSepMig = sepMig;
  std::string out;
  out.reserve(64);
  int64_t bytes = 0;
  for (auto _ : state) {
    for (double v : values) {
      out.clear();
      util.AppendNumberWithFormat(out, v, sSepDec, sSepMig);
      bytes += static_cast<int64_t>(out.size());
    }
    benchmark::DoNotOptimize(out.data());
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(values.size()));
  state.SetBytesProcessed(bytes);
}

// Prices with two decimals: "1234.5600".
void BM_AppendNumberPrice(benchmark::State& state) {
  RunNumbers(state, PriceDoubles(), ".", "");
}
BENCHMARK(BM_AppendNumberPrice);

// Whole volumes: "1234567".
void BM_AppendNumberVolume(benchmark::State& state) {
  std::vector<double> volumes;
  for (const Moddef::PriceBar& b : Bars(false))
    volumes.push_back(b.volume);
  RunNumbers(state, volumes, ".", "");
}
BENCHMARK(BM_AppendNumberVolume);

// Prices grouped in thousands: "1.234,5600".
void BM_AppendNumberPriceGrouped(benchmark::State& state) {
  RunNumbers(state, PriceDoubles(), ",", ".");
}
BENCHMARK(BM_AppendNumberPriceGrouped);

void RunDates(benchmark::State& state, const char* pattern) {
  ClsUtily& util = ClsUtily::Instance();
  const std::string sPattern = pattern;
  const std::vector<Moddef::PriceBar>& bars = Bars(false);
  std::string out;
  out.reserve(64);
  for (auto _ : state) {
    for (const Moddef::PriceBar& b : bars) {
      out.clear();
      util.AppendDateWithFormatForFile(out, b.date, sPattern);
    }
    benchmark::DoNotOptimize(out.data());
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(bars.size()));
}

void BM_AppendDateYYYYMMDD(benchmark::State& state) {
  RunDates(state, "YYYYMMDD");
}
BENCHMARK(BM_AppendDateYYYYMMDD);
void BM_AppendDateDDslashMMslashYYYY(benchmark::State& state) {
  RunDates(state, "DD/MM/YYYY");
}
BENCHMARK(BM_AppendDateDDslashMMslashYYYY);

void RunTimes(benchmark::State& state, const char* pattern) {
  ClsUtily& util = ClsUtily::Instance();
  const std::string sPattern = pattern;
  const std::vector<Moddef::PriceBar>& bars = Bars(true);
  std::string out;
  out.reserve(64);
  for (auto _ : state) {
    for (const Moddef::PriceBar& b : bars) {
      out.clear();
      util.AppendTimeWithFormatForFileHHMMTTT(out, b.time, sPattern);
    }
    benchmark::DoNotOptimize(out.data());
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(bars.size()));
}

void BM_AppendTimeHHMMSS(benchmark::State& state) {
  RunTimes(state, "HHMMSS");
}
BENCHMARK(BM_AppendTimeHHMMSS);
void BM_AppendTimeHHcolonMM(benchmark::State& state) {
  RunTimes(state, "HH:MM");
}
BENCHMARK(BM_AppendTimeHHcolonMM);

// ---- Data lines ---------------------------------------------------------------------------------

// The plan of the bench session's lines for intraday or daily bars; false (and the benchmark
// skipped) when it cannot be made.
bool MakeBenchPlan(benchmark::State& state, bool intraday, const Moddef::ExportSettings& settings,
                   Modmain::LinePlan& plan) {
  if (Modmain::MakeLinePlan("S0001", intraday ? Moddef::kPeriodIntraday : Moddef::kPeriodDaily,
                            settings, plan)) {
    return true;
  }
  state.SkipWithError("MakeLinePlan failed");
  return false;
}

// One data line per bar from the plan, into a buffer that is emptied now and then, as the export
// does. Argument: 1 intraday bars (period 30), 0 daily bars (period 70).
void BM_AppendDataLine(benchmark::State& state) {
  const bool intraday = state.range(0) == 1;
  const Moddef::ExportSettings settings = BenchSettings();
  Modmain::LinePlan plan;
  if (!MakeBenchPlan(state, intraday, settings, plan)) return;
  const std::vector<Moddef::PriceBar>& bars = Bars(intraday);
  std::string out;
  out.reserve(256 * 1024);
  int64_t bytes = 0;
  for (auto _ : state) {
    for (const Moddef::PriceBar& b : bars) {
      Modmain::AppendDataLine(plan, b, out);
      out += "\r\n";
    }
    bytes += static_cast<int64_t>(out.size());
    benchmark::DoNotOptimize(out.data());
    out.clear();
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(bars.size()));
  state.SetBytesProcessed(bytes);
}
BENCHMARK(BM_AppendDataLine)->Arg(0)->Arg(1);

// The export's own path: lines written in place into a fixed block, with or without the memo of
// price texts. Arguments: 1 intraday / 0 daily bars; 1 with the memo / 0 without.
void BM_WriteDataLine(benchmark::State& state) {
  const bool intraday = state.range(0) == 1;
  const bool withMemo = state.range(1) == 1;
  const Moddef::ExportSettings settings = BenchSettings();
  Modmain::LinePlan plan;
  if (!MakeBenchPlan(state, intraday, settings, plan)) return;
  static ClsUtilyCells::NumberMemo memo;
  if (withMemo && !Modmain::BindLineMemo(plan, memo)) {
    state.SkipWithError("BindLineMemo failed");
    return;
  }
  const std::vector<Moddef::PriceBar>& bars = Bars(intraday);
  std::vector<char> block(256 * 1024);
  int64_t bytes = 0;
  for (auto _ : state) {
    char* p = block.data();
    char* const limit = block.data() + block.size();
    for (const Moddef::PriceBar& b : bars) {
      if (static_cast<std::size_t>(limit - p) < Modmain::GetDataLineRoom(plan, b) + 2) {
        bytes += p - block.data();
        p = block.data();
      }
      p = Modmain::WriteDataLine(plan, b, p, withMemo ? &memo : nullptr);
      p[0] = '\r';
      p[1] = '\n';
      p += 2;
    }
    bytes += p - block.data();
    benchmark::DoNotOptimize(block.data());
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(bars.size()));
  state.SetBytesProcessed(bytes);
}
BENCHMARK(BM_WriteDataLine)->Args({0, 0})->Args({0, 1})->Args({1, 0})->Args({1, 1});

// The line as a new text per bar, for comparison with the plan.
void BM_BuildDataLine(benchmark::State& state) {
  const Moddef::ExportSettings settings = BenchSettings();
  Moddef::BarArray bars(1);
  const std::vector<Moddef::PriceBar>& source = Bars(true);
  bars.insert(bars.end(), source.begin(), source.end());
  int64_t bytes = 0;
  for (auto _ : state) {
    for (int32_t i = 1; i <= static_cast<int32_t>(source.size()); ++i) {
      const std::string line =
          Modmain::BuildDataLine("S0001", i, Moddef::kPeriodIntraday, settings, bars);
      bytes += static_cast<int64_t>(line.size());
    }
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(source.size()));
  state.SetBytesProcessed(bytes);
}
BENCHMARK(BM_BuildDataLine);

// ---- Data-file readers --------------------------------------------------------------------------

// A folder of its own under the temporary folder, removed at the end.
const fs::path& ScratchFolder() {
  static const fs::path folder = [] {
    const auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
    fs::path p = fs::temp_directory_path() / ("priceexport-micro-" + std::to_string(stamp));
    std::error_code ec;
    fs::create_directories(p, ec);
    return p;
  }();
  return folder;
}

// A daily price file of 2,500 bars of 7 fields, read whole (busy flag, open, decode, close).
void BM_ReadPriceFile(benchmark::State& state) {
  const fs::path folder = ScratchFolder();
  std::vector<std::vector<float>> rows;
  const std::vector<Moddef::PriceBar>& bars = Bars(false);
  for (int i = 0; i < 2500; ++i) {
    const Moddef::PriceBar& b = bars[static_cast<std::size_t>(i) % bars.size()];
    rows.push_back({static_cast<float>(1140102 + (i % 28)), static_cast<float>(b.open),
                    static_cast<float>(b.high), static_cast<float>(b.low),
                    static_cast<float>(b.close), static_cast<float>(b.volume),
                    static_cast<float>(b.openInterest)});
  }
  if (!fixture::WriteBytesToFile((folder / "F1.DAT").string(), fixture::PriceFile(7, rows))) {
    state.SkipWithError("cannot write F1.DAT");
    return;
  }
  Moddef::SecurityEntry entry;
  entry.folder = folder.string();
  entry.fileNumber = 1;
  entry.fieldCount = 7;
  entry.recordLength = 28;
  entry.period = "D";
  entry.securityName = "BENCH";
  entry.symbol = "B";
  Modma::ReadContext readers;  // kept from one reading to the next, as in a run
  Moddef::BarArray out;
  for (auto _ : state) {
    std::string sError;
    if (!Modma::ReadPriceFile(readers, entry, out, sError)) {
      state.SkipWithError("ReadPriceFile failed");
      return;
    }
    benchmark::DoNotOptimize(out.data());
  }
  state.SetItemsProcessed(state.iterations() * 2500);
}
BENCHMARK(BM_ReadPriceFile);

// An I<n>.IDF file of 25,000 bars, read whole.
void BM_ReadIntradayFile(benchmark::State& state) {
  const fs::path folder = ScratchFolder();
  std::vector<Moddef::PriceBar> records;
  const std::vector<Moddef::PriceBar>& bars = Bars(true);
  for (std::size_t i = 0; i < 25000; ++i)
    records.push_back(bars[i % bars.size()]);
  if (!fixture::WriteBytesToFile((folder / "I1.IDF").string(), fixture::IdfFile(records))) {
    state.SkipWithError("cannot write I1.IDF");
    return;
  }
  Moddef::SecurityEntry entry;
  entry.folder = folder.string();
  entry.fileNumber = 1;
  entry.fieldCount = 8;
  entry.recordLength = 56;
  entry.period = "I";
  entry.securityName = "BENCH";
  entry.symbol = "B";
  Modma::ReadContext readers;  // kept from one reading to the next, as in a run
  Moddef::BarArray out;
  for (auto _ : state) {
    std::string sError;
    if (!Modma::ReadIntradayFile(readers, entry, out, sError)) {
      state.SkipWithError("ReadIntradayFile failed");
      return;
    }
    benchmark::DoNotOptimize(out.data());
  }
  state.SetItemsProcessed(state.iterations() * 25000);
}
BENCHMARK(BM_ReadIntradayFile);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::error_code ec;
  fs::remove_all(ScratchFolder(), ec);
  return 0;
}
