// Fuzz target: number, date and time formatting and the building of header and data lines, with
// settings and a bar taken from the input. Checks, for every input:
// - each number in the plain form ("." decimals, no grouping) is "NaN", "Inf", "-Inf" or a decimal
//   that reads back within half a unit of the fourth decimal, with four decimals exactly when the
//   number is not whole; the form with any separators is that text with the separators put in;
// - the Append forms append exactly what the returning forms return, also when a separator is the
//   buffer itself;
// - valid date and time keys come out right in a fixed pattern;
// - the data line from the line plan and BuildDataLine equal a line made cell by cell here, and the
//   header line equals one made here.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "common/Moddef.h"
#include "fuzz/FuzzInputs.h"
#include "fuzz/FuzzSupport.h"
#include "run/DataLineWriter.h"
#include "run/LinePlan.h"
#include "run/Modmain.h"
#include "tests/fixture/Layouts.h"
#include "util/ClsUtily.h"
#include "util/NumberMemo.h"

namespace {

using Moddef::ExportSettings;
using Column = Modmain::LinePlan::Column;

constexpr int64_t kMaxCells = 1000000;

bool IsDigits(const std::string& text) {
  if (text.empty()) return false;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

// The plain text split into sign, whole digits and four decimals (empty when whole).
struct PlainNumber {
  bool negative = false;
  std::string whole;
  std::string decimals;
};

void CheckNumber(double value, const std::string& sepDec, const std::string& sepMig) {
  ClsUtily& util = ClsUtily::Instance();
  const std::string plain = util.GetNumberWithFormat(value, ".", "");
  const std::string shown = util.GetNumberWithFormat(value, sepDec, sepMig);

  std::string appended = "prefix";
  util.AppendNumberWithFormat(appended, value, sepDec, sepMig);
  FUZZ_CHECK(appended == "prefix" + shown, "Append form differs: " + appended);
  std::string aliased = sepDec;  // the decimal separator is the buffer being appended to
  util.AppendNumberWithFormat(aliased, value, aliased, sepMig);
  FUZZ_CHECK(aliased == sepDec + shown, "Append form with the buffer as separator: " + aliased);

  if (std::isnan(value)) {
    FUZZ_CHECK(plain == "NaN" && shown == "NaN", "NaN written as " + shown);
    return;
  }
  if (std::isinf(value)) {
    const char* want = value > 0 ? "Inf" : "-Inf";
    FUZZ_CHECK(plain == want && shown == want, "infinity written as " + shown);
    return;
  }

  PlainNumber parts;
  std::string rest = plain;
  if (!rest.empty() && rest[0] == '-') {
    parts.negative = true;
    rest.erase(0, 1);
  }
  const std::size_t dot = rest.find('.');
  parts.whole = rest.substr(0, dot);
  if (dot != std::string::npos) parts.decimals = rest.substr(dot + 1);
  FUZZ_CHECK(IsDigits(parts.whole), "whole digits of " + plain);
  FUZZ_CHECK(parts.whole.size() == 1 || parts.whole[0] != '0', "leading zero in " + plain);
  const bool whole = value == std::floor(value);
  FUZZ_CHECK(
      whole ? dot == std::string::npos : (parts.decimals.size() == 4 && IsDigits(parts.decimals)),
      "decimals of " + plain);
  FUZZ_CHECK(!(parts.negative && whole && parts.whole == "0"), "negative zero written " + plain);
  const double back = std::strtod(plain.c_str(), nullptr);
  FUZZ_CHECK(std::fabs(back - value) <= 0.0000500001 + std::fabs(value) * 4e-16,
             "value " + plain + " is too far from the number");

  // The same text with the session's separators put in.
  std::string grouped;
  const std::size_t n = parts.whole.size();
  for (std::size_t i = 0; i < n; ++i) {
    if (i > 0 && (n - i) % 3 == 0) grouped += sepMig;
    grouped += parts.whole[i];
  }
  const std::string want = (parts.negative ? "-" : "") + grouped +
                           (parts.decimals.empty() ? std::string() : sepDec + parts.decimals);
  FUZZ_CHECK(shown == want, "with separators: " + shown + ", expected " + want);
}

std::string TwoDigits(int32_t v) {
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, "%02d", static_cast<int>(v));
  return buffer;
}

void CheckDateAndTime(int32_t date, int32_t time, const std::string& dateFormat,
                      const std::string& timeFormat) {
  ClsUtily& util = ClsUtily::Instance();
  const std::string shownDate = util.GetDateWithFormatForFile(date, dateFormat);
  std::string appended = "x";
  util.AppendDateWithFormatForFile(appended, date, dateFormat);
  FUZZ_CHECK(appended == "x" + shownDate, "date Append form differs");
  const std::string shownTime = util.GetTimeWithFormatForFileHHMMTTT(time, timeFormat);
  appended = "x";
  util.AppendTimeWithFormatForFileHHMMTTT(appended, time, timeFormat);
  FUZZ_CHECK(appended == "x" + shownTime, "time Append form differs");

  // The split keys, for any value: only that they can be computed at all.
  volatile int32_t sink = ClsUtily::GetYear(date) + ClsUtily::GetMonth(date) +
                          ClsUtily::GetDay(date) + ClsUtily::GetHourHHMMTTT(time) +
                          ClsUtily::GetMinuteHHMMTTT(time) + ClsUtily::GetTickHHMMTTT(time);
  (void)sink;

  const int32_t year = date / 10000, month = date / 100 % 100, day = date % 100;
  if (date >= 10000101 && date <= 99991231 && month >= 1 && month <= 12 && day >= 1 && day <= 31) {
    const std::string want = TwoDigits(day) + "/" + TwoDigits(month) + "/" + std::to_string(year);
    FUZZ_CHECK(util.GetDateWithFormatForFile(date, "DD/MM/YYYY") == want, "date " + want);
  }
  const int32_t hours = time / 100000, minutes = time / 1000 % 100;
  if (time >= 0 && time <= 2359999 && minutes < 60) {
    const std::string want = TwoDigits(hours) + ":" + TwoDigits(minutes);
    FUZZ_CHECK(util.GetTimeWithFormatForFileHHMMTTT(time, "HH:MM") == want, "time " + want);
  }
}

struct Placed {
  Column column;
  int32_t position;
};

int64_t CellCount(const Placed* order) {
  int64_t count = 0;
  for (int k = 0; k < 10; ++k) {
    if (order[k].position > count) count = order[k].position;
  }
  return count;
}

std::vector<Column> LayOut(const Placed* order, int64_t count) {
  std::vector<Column> cells(static_cast<std::size_t>(count), Column::kNone);
  for (int k = 0; k < 10; ++k) {
    if (order[k].position > 0)
      cells[static_cast<std::size_t>(order[k].position - 1)] = order[k].column;
  }
  return cells;
}

// By name, not by the enumeration's order, which the line plan is free to change.
const char* HeaderText(Column column) {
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
      return "N/A";
  }
}

std::string DataCell(Column column, const std::string& symbol, int32_t code,
                     const ExportSettings& s, const Moddef::PriceBar& bar) {
  ClsUtily& util = ClsUtily::Instance();
  const std::string& dec = s.sDecimalSep;
  const std::string& mig = s.sThousandsSep;
  switch (column) {
    case Column::kTicker:
      return s.sTextQualifier + symbol + s.sTextQualifier;
    case Column::kDate:
      return util.GetDateWithFormatForFile(bar.date, s.sFileDateFormat);
    case Column::kTime:
      return util.GetTimeWithFormatForFileHHMMTTT(bar.time, s.sFileTimeFormat);
    case Column::kPeriod:
      return s.sTextQualifier + fixture::ReferencePeriodText(code, s) + s.sTextQualifier;
    case Column::kOpen:
      return util.GetNumberWithFormat(bar.open, dec, mig);
    case Column::kHigh:
      return util.GetNumberWithFormat(bar.high, dec, mig);
    case Column::kLow:
      return util.GetNumberWithFormat(bar.low, dec, mig);
    case Column::kClose:
      return util.GetNumberWithFormat(bar.close, dec, mig);
    case Column::kVolume:
      return util.GetNumberWithFormat(bar.volume, dec, mig);
    case Column::kOpenInterest:
      return util.GetNumberWithFormat(bar.openInterest, dec, mig);
    default:
      return "N/A";
  }
}

void CheckLines(const fuzzinputs::FormatInput& in) {
  ExportSettings s;
  int32_t positions[10];
  for (int k = 0; k < 10; ++k)
    positions[k] = in.positions[k];
  if ((in.bigColumn & 0x0F) < 10) {
    int32_t& p = positions[in.bigColumn & 0x0F];
    p = 1000001 + (p & 3);
  }
  s.lColTicker = positions[0];
  s.lColDate = positions[1];
  s.lColTime = positions[2];
  s.lColPer = positions[3];
  s.lColOpen = positions[4];
  s.lColHigh = positions[5];
  s.lColLow = positions[6];
  s.lColClose = positions[7];
  s.lColVol = positions[8];
  s.lColOI = positions[9];
  s.sDecimalSep = in.texts[0];
  s.sThousandsSep = in.texts[1];
  s.sFileDateFormat = in.texts[2];
  s.sFileTimeFormat = in.texts[3];
  s.sFieldSep = in.texts[4];
  s.sTextQualifier = in.texts[5];
  // Five different period texts, so that a text taken for the wrong code shows.
  s.sPerIntraday = in.texts[6];
  s.sPerDaily = in.texts[6] + "d";
  s.sPerWeekly = "w" + in.texts[6];
  s.sPerMonthly = "M";
  s.sPerYearly = in.texts[6] + "Y" + in.texts[6];
  const std::string& symbol = in.texts[7];
  const int32_t code = fuzzinputs::PeriodCodeOf(in.periodSelector);

  const Placed dataOrder[10] = {{Column::kTicker, s.lColTicker},   {Column::kDate, s.lColDate},
                                {Column::kTime, s.lColTime},       {Column::kOpen, s.lColOpen},
                                {Column::kHigh, s.lColHigh},       {Column::kLow, s.lColLow},
                                {Column::kClose, s.lColClose},     {Column::kVolume, s.lColVol},
                                {Column::kOpenInterest, s.lColOI}, {Column::kPeriod, s.lColPer}};
  const Placed headerOrder[10] = {{Column::kClose, s.lColClose}, {Column::kDate, s.lColDate},
                                  {Column::kHigh, s.lColHigh},   {Column::kLow, s.lColLow},
                                  {Column::kOpen, s.lColOpen},   {Column::kOpenInterest, s.lColOI},
                                  {Column::kPeriod, s.lColPer},  {Column::kTicker, s.lColTicker},
                                  {Column::kTime, s.lColTime},   {Column::kVolume, s.lColVol}};
  const int64_t count = CellCount(dataOrder);

  std::string wantData;
  std::string wantHeader;
  if (count <= kMaxCells) {
    const std::vector<Column> dataCells = LayOut(dataOrder, count);
    for (std::size_t i = 0; i < dataCells.size(); ++i) {
      if (i > 0) wantData += s.sFieldSep;
      wantData += DataCell(dataCells[i], symbol, code, s, in.bar);
    }
    const std::vector<Column> headerCells = LayOut(headerOrder, count);
    const std::string headerSep = s.sFieldSep == "\t" ? "   " : s.sFieldSep;
    for (std::size_t i = 0; i < headerCells.size(); ++i) {
      if (i > 0) wantHeader += headerSep;
      wantHeader += HeaderText(headerCells[i]);
    }
  }

  Modmain::LinePlan plan;
  const bool planned = Modmain::MakeLinePlan(symbol, code, s, plan);
  FUZZ_CHECK(planned == (count <= kMaxCells),
             "line plan made for " + std::to_string(count) + " cells");
  std::string line = "prefix";
  Modmain::AppendDataLine(plan, in.bar, line);
  FUZZ_CHECK(line == "prefix" + wantData, "data line from the plan differs");

  // The export's own path, in place and through the memo of price texts, which is kept from input
  // to input as the export keeps it from file to file: twice, so that the second copies what the
  // first kept.
  static ClsUtilyCells::NumberMemo memo;
  if (planned && Modmain::BindLineMemo(plan, memo)) {
    for (int pass = 0; pass < 2; ++pass) {
      std::vector<char> room(Modmain::GetDataLineRoom(plan, in.bar));
      char* const end = Modmain::WriteDataLine(plan, in.bar, room.data(), &memo);
      FUZZ_CHECK(end >= room.data() && end <= room.data() + room.size(),
                 "line written past its room");
      const std::string written(room.data(), static_cast<std::size_t>(end - room.data()));
      FUZZ_CHECK(written == wantData, "line through the memo differs");
    }
  }

  const Moddef::BarArray bars = {Moddef::PriceBar{}, in.bar};
  FUZZ_CHECK(Modmain::BuildDataLine(symbol, 1, code, s, bars) == wantData, "BuildDataLine differs");
  FUZZ_CHECK(Modmain::BuildDataLine(symbol, 2, code, s, bars).empty(), "bar past the end");
  FUZZ_CHECK(Modmain::BuildHeaderLine(s) == wantHeader, "header line differs");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, std::size_t size) {
  const fuzzinputs::FormatInput in = fuzzinputs::DecodeFormat(data, size);
  for (double value :
       {in.bar.open, in.bar.high, in.bar.low, in.bar.close, in.bar.volume, in.bar.openInterest}) {
    CheckNumber(value, in.texts[0], in.texts[1]);
  }
  CheckDateAndTime(in.bar.date, in.bar.time, in.texts[2], in.texts[3]);
  CheckLines(in);
  return 0;
}
