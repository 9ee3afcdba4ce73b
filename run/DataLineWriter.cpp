// Data lines written with their file's plan, straight into the output memory: the room a line may
// take, the writers (the usual layout without a loop over the cells, any other layout step by
// step), the run's memo of price texts as one file uses it, and the forms that give a line as a
// text.
#include "run/DataLineWriter.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "run/LinePlan.h"
#include "util/CopyText.h"
#include "util/DateTimeCell.h"
#include "util/LastKeyText.h"
#include "util/NumberCell.h"
#include "util/NumberMemo.h"
#include "util/StoredNumberCell.h"

namespace Modmain {

namespace {

using Column = LinePlan::Column;

// Lines of a file written through the memo of price texts before it is known whether that pays.
constexpr uint64_t kProbeLines = 256;

// 1 for a number the fast writer does not take (from 2^53 up, infinite, NaN).
std::size_t IsLarge(double x) noexcept {
  return ClsUtilyCells::IsFastNumber(x) ? 0 : 1;
}

}  // namespace

std::size_t GetDataLineRoom(const LinePlan& plan, const Moddef::PriceBar& bar) noexcept {
  if (!plan.valid) return 0;
  if (plan.anyLineRoom != 0) return plan.anyLineRoom;
  // Every number field is counted, whether the line shows it or not: room to spare is harmless.
  const std::size_t large = IsLarge(bar.open) + IsLarge(bar.high) + IsLarge(bar.low) +
                            IsLarge(bar.close) + IsLarge(bar.volume) + IsLarge(bar.openInterest);
  return plan.lineRoom + large * plan.largeNumberRoom;
}

std::size_t GetPriceCellCount(const LinePlan& plan) noexcept {
  if (!plan.valid) return 0;
  std::size_t count = 0;
  for (const LinePlan::Step& step : plan.steps) {
    if (step.column >= Column::kOpen && step.column <= Column::kClose) ++count;
  }
  return count;
}

bool BindLineMemo(const LinePlan& plan, ClsUtilyCells::NumberMemo& memo) noexcept {
  const ClsUtilyCells::NumberSeparators seps{plan.decimalSep.data(), plan.decimalSep.size(),
                                             plan.thousandsSep.data(), plan.thousandsSep.size()};
  return ClsUtilyCells::BindNumberMemo(
      memo, seps,
      plan.values.bStoredValues ? ClsUtilyCells::kStoredTexts + plan.values.lPriceDecimals
                                : ClsUtilyCells::kSessionTexts);
}

namespace {

// The date and time cells, copied from the last one of the same key when the plan keeps them.
[[gnu::always_inline]] inline char* WriteDateCell(LinePlan& plan, int32_t key, char* p) noexcept {
  const auto write = [&](char* at) {
    return ClsUtilyCells::WriteDate(at, key, plan.dateFormat.data(), plan.datePattern, true);
  };
  if (!plan.rememberDates) return write(p);
  return ClsUtilyCells::WriteKeyCellRemembered(p, key, plan.datePattern.length, plan.lastDate,
                                               write);
}
[[gnu::always_inline]] inline char* WriteTimeCell(LinePlan& plan, int32_t key, char* p) noexcept {
  const auto write = [&](char* at) {
    return ClsUtilyCells::WriteTime(at, key, plan.timeFormat.data(), plan.timePattern, true);
  };
  if (!plan.rememberTimes) return write(p);
  return ClsUtilyCells::WriteKeyCellRemembered(p, key, plan.timePattern.length, plan.lastTime,
                                               write);
}

// A price cell, through the memo when there is one.
template <bool kMemo>
[[gnu::always_inline]] inline char* WritePrice(char* p, double value,
                                               const ClsUtilyCells::NumberSeparators& seps,
                                               ClsUtilyCells::NumberMemo* memo,
                                               uint64_t& hits) noexcept {
  if constexpr (kMemo) {
    return ClsUtilyCells::WriteNumberRemembered(p, value, seps, *memo, hits);
  } else {
    return ClsUtilyCells::WriteNumber(p, value, seps);
  }
}

// The line of the usual layout (LinePlan::usualOrder), cell after cell without a loop: each run of
// fixed text is one move of kCopyPadding bytes.
template <bool kMemo>
char* WriteUsualLine(LinePlan& plan, const Moddef::PriceBar& bar, char* p,
                     ClsUtilyCells::NumberMemo* memo) noexcept {
  namespace cells = ClsUtilyCells;
  const LinePlan::Step* step = plan.steps.data();
  const char* literal = plan.literals.data();
  const cells::NumberSeparators seps{plan.decimalSep.data(), plan.decimalSep.size(),
                                     plan.thousandsSep.data(), plan.thousandsSep.size()};
  uint64_t hits = 0;
  const auto run = [&](std::size_t k) {
    std::memcpy(p, literal, cells::kCopyPadding);
    p += step[k].literalLength;
    literal += step[k].literalLength;
  };
  run(0);
  p = WriteDateCell(plan, bar.date, p);
  run(1);
  p = WriteTimeCell(plan, bar.time, p);
  run(2);
  p = WritePrice<kMemo>(p, bar.open, seps, memo, hits);
  run(3);
  p = WritePrice<kMemo>(p, bar.high, seps, memo, hits);
  run(4);
  p = WritePrice<kMemo>(p, bar.low, seps, memo, hits);
  run(5);
  p = WritePrice<kMemo>(p, bar.close, seps, memo, hits);
  run(6);
  p = cells::WriteNumber(p, bar.volume, seps);
  run(7);
  p = cells::WriteNumber(p, bar.openInterest, seps);
  run(8);
  if constexpr (kMemo) memo->hits += hits;
  return p;
}

// The line of stored values (LinePlan::values.bStoredValues), step by step: prices with every
// digit or the plan's decimals, volume and open interest exact, times with their seconds.
template <bool kMemo>
char* WriteStoredLine(LinePlan& plan, const Moddef::PriceBar& bar, char* p,
                      ClsUtilyCells::NumberMemo* memo) noexcept {
  namespace cells = ClsUtilyCells;
  const double values[6] = {bar.open, bar.high, bar.low, bar.close, bar.volume, bar.openInterest};
  const char* literal = plan.literals.data();
  const cells::NumberSeparators seps{plan.decimalSep.data(), plan.decimalSep.size(),
                                     plan.thousandsSep.data(), plan.thousandsSep.size()};
  const int32_t lDecimals = plan.values.lPriceDecimals;
  uint64_t hits = 0;
  for (const LinePlan::Step& step : plan.steps) {
    p = cells::CopyRun(p, literal, step.literalLength, true);
    literal += step.literalLength;
    const unsigned char column = step.column;
    if (column >= Column::kOpen) {
      const double value = values[column - Column::kOpen];
      if (column > Column::kClose) {
        p = cells::WriteStoredQuantity(p, value, seps);
      } else if constexpr (kMemo) {
        p = cells::WriteStoredPriceRemembered(p, value, lDecimals, seps, *memo, hits);
      } else {
        p = cells::WriteStoredPrice(p, value, lDecimals, seps);
      }
    } else if (column == Column::kDate) {
      p = WriteDateCell(plan, bar.date, p);
    } else if (column == Column::kTime) {
      const auto write = [&](char* at) {
        return cells::WriteTime(at, bar.time, plan.timeFormat.data(), plan.timePattern, true, true);
      };
      p = plan.rememberTimes ? cells::WriteKeyCellRemembered(p, bar.time, plan.timePattern.length,
                                                             plan.lastTime, write)
                             : write(p);
    }
  }
  if constexpr (kMemo) memo->hits += hits;
  return p;
}

}  // namespace

char* WriteStoredDataLine(LinePlan& plan, const Moddef::PriceBar& bar, char* p,
                          ClsUtilyCells::NumberMemo* memo) noexcept {
  if (!plan.valid) return p;
  return memo != nullptr ? WriteStoredLine<true>(plan, bar, p, memo)
                         : WriteStoredLine<false>(plan, bar, p, nullptr);
}

char* WriteDataLine(LinePlan& plan, const Moddef::PriceBar& bar, char* p,
                    ClsUtilyCells::NumberMemo* memo) noexcept {
  namespace cells = ClsUtilyCells;
  if (!plan.valid) return p;
  if (plan.values.bStoredValues) return WriteStoredDataLine(plan, bar, p, memo);
  if (plan.usualOrder) {
    return memo != nullptr ? WriteUsualLine<true>(plan, bar, p, memo)
                           : WriteUsualLine<false>(plan, bar, p, nullptr);
  }
  // The six numbers in the order of their columns, so that a number column picks its value by
  // index.
  const double values[6] = {bar.open, bar.high, bar.low, bar.close, bar.volume, bar.openInterest};
  const char* literal = plan.literals.data();
  const cells::NumberSeparators seps{plan.decimalSep.data(), plan.decimalSep.size(),
                                     plan.thousandsSep.data(), plan.thousandsSep.size()};
  uint64_t hits = 0;
  for (const LinePlan::Step& step : plan.steps) {
    p = cells::CopyRun(p, literal, step.literalLength, true);
    literal += step.literalLength;
    const unsigned char column = step.column;
    if (column >= Column::kOpen) {  // the number columns come last in the enumeration
      const double value = values[column - Column::kOpen];
      // Prices come back to the same levels; volumes and open interest seldom repeat, and would
      // only push the prices out of the memo.
      if (memo != nullptr && column <= Column::kClose) {
        p = cells::WriteNumberRemembered(p, value, seps, *memo, hits);
      } else {
        p = cells::WriteNumber(p, value, seps);
      }
    } else if (column == Column::kDate) {
      p = WriteDateCell(plan, bar.date, p);
    } else if (column == Column::kTime) {
      p = WriteTimeCell(plan, bar.time, p);
    }
  }
  if (memo != nullptr) memo->hits += hits;
  return p;
}

void AppendDataLine(LinePlan& plan, const Moddef::PriceBar& bar, std::string& out) noexcept {
  if (!plan.valid) return;
  const std::size_t start = out.size();
  try {
    const std::size_t room = GetDataLineRoom(plan, bar);
    if (room <= kStackLineRoom) {
      // Written on the stack and appended with one copy: cheaper than making the room inside
      // `out`, which would first fill it with zeros.
      char line[kStackLineRoom];
      const char* end = WriteDataLine(plan, bar, line);
      out.append(line, static_cast<std::size_t>(end - line));
      return;
    }
    out.resize(start + room);
    const char* end = WriteDataLine(plan, bar, &out[start]);
    out.resize(static_cast<std::size_t>(end - out.data()));
  } catch (...) {
    // A line that cannot be built is written as an empty line.
    out.resize(start);
  }
}

std::string BuildDataLine(const std::string& sSymbol, int32_t lBar, int32_t lPeriodCode,
                          const ExportSettings& settings, const Moddef::BarArray& bars) noexcept {
  try {
    if (lBar < 1 || static_cast<std::size_t>(lBar) >= bars.size()) return std::string();
    LinePlan plan;
    if (!MakeLinePlan(sSymbol, lPeriodCode, settings, plan)) return std::string();
    std::string line;
    AppendDataLine(plan, bars[static_cast<std::size_t>(lBar)], line);
    return line;
  } catch (...) {
    return std::string();
  }
}

void StartPriceTexts(const LinePlan& plan, ClsUtilyCells::NumberMemo* memo,
                     PriceTextUse& use) noexcept {
  use = PriceTextUse();
  use.lookupsPerLine = GetPriceCellCount(plan);
  if (memo == nullptr || use.lookupsPerLine == 0 || !BindLineMemo(plan, *memo)) return;
  use.memo = memo;
  use.hitsAtStart = memo->hits;
}

void CountPriceTextLine(PriceTextUse& use) noexcept {
  // A text found saves about seven times what a lookup costs, and the probe, made while the memo
  // still holds another security's prices, finds fewer than the rest of the file will: a sixteenth
  // found already pays.
  if (++use.lines == kProbeLines && use.memo != nullptr &&
      16 * (use.memo->hits - use.hitsAtStart) < kProbeLines * use.lookupsPerLine) {
    use.memo = nullptr;
  }
}

}  // namespace Modmain
