// Header and data lines of an output file. Each of ten columns has a 1-based position; a line has
// as many cells as the largest position, "N/A" in every cell no column takes, and a later column in
// the fill order takes a shared position from an earlier one. The header and the data lines fill in
// different orders, so a shared position can show different columns in the two.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "run/Modmain.h"
#include "util/ClsUtily.h"

namespace Modmain {

namespace {

using Column = LinePlan::Column;

// Beyond this many cells a line is not built: its text is empty.
constexpr int32_t kMaxCells = 1000000;

constexpr const char* kNotAvailable = "N/A";

struct Placement {
  Column column;
  int32_t position;
};

// The ten columns in the order a data line fills them.
void GetDataOrder(const ExportSettings& settings, Placement (&order)[10]) noexcept {
  order[0] = {Column::kTicker, settings.lColTicker};
  order[1] = {Column::kDate, settings.lColDate};
  order[2] = {Column::kTime, settings.lColTime};
  order[3] = {Column::kOpen, settings.lColOpen};
  order[4] = {Column::kHigh, settings.lColHigh};
  order[5] = {Column::kLow, settings.lColLow};
  order[6] = {Column::kClose, settings.lColClose};
  order[7] = {Column::kVolume, settings.lColVol};
  order[8] = {Column::kOpenInterest, settings.lColOI};
  order[9] = {Column::kPeriod, settings.lColPer};
}

// The ten columns in the order the header fills them.
void GetHeaderOrder(const ExportSettings& settings, Placement (&order)[10]) noexcept {
  order[0] = {Column::kClose, settings.lColClose};
  order[1] = {Column::kDate, settings.lColDate};
  order[2] = {Column::kHigh, settings.lColHigh};
  order[3] = {Column::kLow, settings.lColLow};
  order[4] = {Column::kOpen, settings.lColOpen};
  order[5] = {Column::kOpenInterest, settings.lColOI};
  order[6] = {Column::kPeriod, settings.lColPer};
  order[7] = {Column::kTicker, settings.lColTicker};
  order[8] = {Column::kTime, settings.lColTime};
  order[9] = {Column::kVolume, settings.lColVol};
}

// Lays the columns out over the cells. False when the line has more cells than can be built; true
// with no cells when no position is above 0. May throw on allocation; callers catch.
bool LayOutCells(const Placement (&order)[10], std::vector<unsigned char>& cells) {
  cells.clear();
  int32_t count = 0;
  for (const Placement& p : order) {
    if (p.position > count) count = p.position;
  }
  if (count > kMaxCells) return false;
  cells.assign(static_cast<std::size_t>(count), static_cast<unsigned char>(Column::kNone));
  for (const Placement& p : order) {
    if (p.position > 0) {
      cells[static_cast<std::size_t>(p.position - 1)] = static_cast<unsigned char>(p.column);
    }
  }
  return true;
}

const char* HeaderText(unsigned char column) noexcept {
  switch (column) {
    case Column::kTicker:
      return "<ticker>";
    case Column::kDate:
      return "<date>";
    case Column::kTime:
      return "<time>";
    case Column::kPeriod:
      return "<per>";
    case Column::kOpen:
      return "<open>";
    case Column::kHigh:
      return "<high>";
    case Column::kLow:
      return "<low>";
    case Column::kClose:
      return "<close>";
    case Column::kVolume:
      return "<vol>";
    case Column::kOpenInterest:
      return "<o/i>";
    default:
      return kNotAvailable;
  }
}

const std::string& GetPeriodText(int32_t lPeriodCode, const ExportSettings& settings) noexcept {
  static const std::string kEmpty;
  switch (lPeriodCode) {
    case Moddef::kPeriodIntraday:
      return settings.sPerIntraday;
    case Moddef::kPeriodDaily:
      return settings.sPerDaily;
    case Moddef::kPeriodWeekly:
      return settings.sPerWeekly;
    case Moddef::kPeriodMonthly:
      return settings.sPerMonthly;
    case Moddef::kPeriodYearly:
      return settings.sPerYearly;
    default:
      return kEmpty;
  }
}

}  // namespace

std::string BuildHeaderLine(const ExportSettings& settings) noexcept {
  try {
    Placement order[10];
    GetHeaderOrder(settings, order);
    std::vector<unsigned char> cells;
    if (!LayOutCells(order, cells)) return std::string();
    // A tab-separated export gets a header that reads well in a plain viewer.
    const std::string separator =
        settings.sFieldSep == "\t" ? std::string("   ") : settings.sFieldSep;
    std::string line;
    for (std::size_t k = 0; k < cells.size(); ++k) {
      if (k > 0) line += separator;
      line += HeaderText(cells[k]);
    }
    return line;
  } catch (...) {
    return std::string();
  }
}

bool MakeLinePlan(const std::string& sSymbol, int32_t lPeriodCode, const ExportSettings& settings,
                  LinePlan& plan) noexcept {
  plan.valid = false;
  plan.settings = &settings;
  try {
    plan.cells.clear();
    plan.qualifiedTicker.clear();
    plan.qualifiedPeriod.clear();
    Placement order[10];
    GetDataOrder(settings, order);
    if (!LayOutCells(order, plan.cells)) {
      plan.cells.clear();
      return false;
    }
    plan.qualifiedTicker = settings.sTextQualifier + sSymbol + settings.sTextQualifier;
    plan.qualifiedPeriod =
        settings.sTextQualifier + GetPeriodText(lPeriodCode, settings) + settings.sTextQualifier;
    plan.valid = true;
    return true;
  } catch (...) {
    plan.valid = false;
    return false;
  }
}

void AppendDataLine(const LinePlan& plan, const Moddef::PriceBar& bar, std::string& out) noexcept {
  if (!plan.valid || plan.settings == nullptr) return;
  const std::size_t start = out.size();
  try {
    const ExportSettings& settings = *plan.settings;
    ClsUtily& utily = ClsUtily::Instance();
    const std::string& sepDec = settings.sDecimalSep;
    const std::string& sepMig = settings.sThousandsSep;
    bool first = true;
    for (const unsigned char column : plan.cells) {
      if (!first) out += settings.sFieldSep;
      first = false;
      switch (column) {
        case Column::kTicker:
          out += plan.qualifiedTicker;
          break;
        case Column::kDate:
          utily.AppendDateWithFormatForFile(out, bar.date, settings.sFileDateFormat);
          break;
        case Column::kTime:
          utily.AppendTimeWithFormatForFileHHMMTTT(out, bar.time, settings.sFileTimeFormat);
          break;
        case Column::kPeriod:
          out += plan.qualifiedPeriod;
          break;
        case Column::kOpen:
          utily.AppendNumberWithFormat(out, bar.open, sepDec, sepMig);
          break;
        case Column::kHigh:
          utily.AppendNumberWithFormat(out, bar.high, sepDec, sepMig);
          break;
        case Column::kLow:
          utily.AppendNumberWithFormat(out, bar.low, sepDec, sepMig);
          break;
        case Column::kClose:
          utily.AppendNumberWithFormat(out, bar.close, sepDec, sepMig);
          break;
        case Column::kVolume:
          utily.AppendNumberWithFormat(out, bar.volume, sepDec, sepMig);
          break;
        case Column::kOpenInterest:
          utily.AppendNumberWithFormat(out, bar.openInterest, sepDec, sepMig);
          break;
        default:
          out += kNotAvailable;
          break;
      }
    }
  } catch (...) {
    // A line that cannot be built is written as an empty line.
    out.resize(start);
  }
}

std::string BuildDataLine(const std::string& sSymbol, int32_t lBar, int32_t lPeriodCode,
                          const ExportSettings& settings, const BarArray& bars) noexcept {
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

}  // namespace Modmain
