// Header and data lines of an output file. Each of ten columns has a 1-based position; a line has
// as many cells as the largest position, "N/A" in every cell no column takes, and a later column in
// the fill order takes a shared position from an earlier one. The header and the data lines fill in
// different orders, so a shared position can show different columns in the two.
//
// A data line is planned once per file: the fixed text of the line (separators, "N/A", the
// qualified ticker and period) is laid out in runs, the date and time patterns are searched for
// their tokens, and the room a line can take is counted. Each bar then costs one copy per run and
// one cell writer per value, straight into the output memory.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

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

// Beyond this many cells a line is not built: its text is empty.
constexpr int32_t kMaxCells = 1000000;

constexpr const char* kNotAvailable = "N/A";

// The number fields of a bar: open, high, low, close, volume, open interest.
constexpr std::size_t kNumberFields = 6;

// Room is counted in size_t: separators up to this long keep every sum far from overflow. No text
// in memory comes near it.
constexpr std::size_t kMaxSeparatorLength = static_cast<std::size_t>(-1) / 4096;

struct Placement {
  Column column;
  int32_t position;
};

// The columns in the order a data line fills them (the export command's three after a session's
// ten).
constexpr std::size_t kColumnCount = 14;
void GetDataOrder(const ExportSettings& settings, Placement (&order)[kColumnCount]) noexcept {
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
  order[10] = {Column::kName, settings.lColName};
  order[11] = {Column::kFile, settings.lColFile};
  order[12] = {Column::kFileNumber, settings.lColFileNumber};
  order[13] = {Column::kFolder, settings.lColFolder};
}

// The columns in the order the header fills them.
void GetHeaderOrder(const ExportSettings& settings, Placement (&order)[kColumnCount]) noexcept {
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
  order[10] = {Column::kName, settings.lColName};
  order[11] = {Column::kFile, settings.lColFile};
  order[12] = {Column::kFileNumber, settings.lColFileNumber};
  order[13] = {Column::kFolder, settings.lColFolder};
}

// Lays the columns out over the cells. False when the line has more cells than can be built; true
// with no cells when no position is above 0. May throw on allocation; callers catch.
bool LayOutCells(const Placement (&order)[kColumnCount], std::vector<unsigned char>& cells) {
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
    case Column::kName:
      return "<name>";
    case Column::kFile:
      return "<file>";
    case Column::kFileNumber:
      return "<file_number>";
    case Column::kFolder:
      return "<folder>";
    default:
      return kNotAvailable;
  }
}

// A column's own name, as the export command's --columns spells it.
const char* ColumnName(unsigned char column) noexcept {
  switch (column) {
    case Column::kTicker:
      return "ticker";
    case Column::kDate:
      return "date";
    case Column::kTime:
      return "time";
    case Column::kPeriod:
      return "period";
    case Column::kOpen:
      return "open";
    case Column::kHigh:
      return "high";
    case Column::kLow:
      return "low";
    case Column::kClose:
      return "close";
    case Column::kVolume:
      return "volume";
    case Column::kOpenInterest:
      return "oi";
    case Column::kName:
      return "name";
    case Column::kFile:
      return "file";
    case Column::kFileNumber:
      return "file_number";
    case Column::kFolder:
      return "folder";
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

// How the cells of one plan are quoted (LineValues::bQuotedCells), decided once for the plan.
struct Quoting {
  bool bActive = false;    // the export command's rules; false: a session's qualifier as it is
  std::string quote;       // the qualifier given, or a double quote without one
  bool bWrapText = false;  // every text cell between quotes: a qualifier was given
  bool bNumbers = false;   // the number cells may hold the separator or the quote
  bool bDates = false;     // the date cells may
  bool bTimes = false;     // the time cells may
};

bool HoldsAnyOf(const std::string& sText, const std::string& sChars) {
  return !sChars.empty() && sText.find_first_of(sChars) != std::string::npos;
}

// A text cell that a reader would split or end where it should not.
bool NeedsQuotes(const std::string& sText, const std::string& sSeparator,
                 const std::string& sQuote) {
  return (!sSeparator.empty() && sText.find(sSeparator) != std::string::npos) ||
         sText.find(sQuote) != std::string::npos ||
         sText.find_first_of("\r\n") != std::string::npos;
}

// sText with each sQuote inside doubled. May throw on allocation; callers catch.
std::string Doubled(const std::string& sText, const std::string& sQuote) {
  if (sQuote.empty()) return sText;
  std::string out;
  std::size_t from = 0;
  for (;;) {
    const std::size_t at = sText.find(sQuote, from);
    if (at == std::string::npos) break;
    out.append(sText, from, at + sQuote.size() - from);
    out += sQuote;
    from = at + sQuote.size();
  }
  out.append(sText, from, std::string::npos);
  return out;
}

// Whether cells written from the characters sMade (besides their digits and sign) may hold the
// separator, the quote, a CR or an LF: any character they share counts, so a separator of several
// characters may quote a cell that needs it not, never the other way round.
bool MayNeedQuotes(const std::string& sMade, const std::string& sSeparator,
                   const std::string& sQuote) {
  static const std::string kDigits = "0123456789-+";
  return HoldsAnyOf(sSeparator, sMade) || HoldsAnyOf(sSeparator, kDigits) ||
         (!sQuote.empty() && sMade.find(sQuote) != std::string::npos) || HoldsAnyOf(sMade, "\r\n");
}

Quoting GetQuoting(const ExportSettings& settings, const LineValues& values) {
  Quoting q;
  if (!values.bQuotedCells) return q;
  q.bActive = true;
  q.bWrapText = !settings.sTextQualifier.empty();
  q.quote = q.bWrapText ? settings.sTextQualifier : std::string("\"");
  const std::string& sep = settings.sFieldSep;
  // A number's text is its digits, its sign, the two marks and, where it is not finite, letters.
  q.bNumbers =
      MayNeedQuotes(settings.sDecimalSep + settings.sThousandsSep + "infaINFAeE", sep, q.quote);
  q.bDates = MayNeedQuotes(settings.sFileDateFormat, sep, q.quote);
  q.bTimes = MayNeedQuotes(settings.sFileTimeFormat, sep, q.quote);
  return q;
}

// A text cell as the plan writes it. May throw on allocation; callers catch.
std::string QuotedText(const std::string& sText, const Quoting& q, const ExportSettings& settings) {
  if (!q.bActive) return settings.sTextQualifier + sText + settings.sTextQualifier;
  if (q.bWrapText || NeedsQuotes(sText, settings.sFieldSep, q.quote)) {
    return q.quote + Doubled(sText, q.quote) + q.quote;
  }
  return sText;
}

// A pattern of a quoted date or time cell, with the quotes it holds doubled; a quote with letters
// could make tokens of them, and is left as it is.
std::string QuotedPattern(const std::string& sPattern, bool bQuoted, const std::string& sQuote) {
  if (!bQuoted || sQuote.find_first_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz") !=
                      std::string::npos) {
    return sPattern;
  }
  return Doubled(sPattern, sQuote);
}

// Whether the plan puts the cells of a bar's column between quotes.
bool IsQuotedCell(unsigned char column, const Quoting& q) noexcept {
  if (column == Column::kDate) return q.bDates;
  if (column == Column::kTime) return q.bTimes;
  return column >= Column::kOpen && q.bNumbers;
}

// The steps of the usual layout: the eight cells of a bar in bar order, then the end of the line,
// every run of fixed text short enough to be copied as one fixed-size move.
bool IsUsualOrder(const std::vector<LinePlan::Step>& steps) noexcept {
  static constexpr unsigned char kOrder[] = {Column::kDate,   Column::kTime,         Column::kOpen,
                                             Column::kHigh,   Column::kLow,          Column::kClose,
                                             Column::kVolume, Column::kOpenInterest, Column::kNone};
  constexpr std::size_t kSteps = sizeof kOrder;
  if (steps.size() != kSteps) return false;
  for (std::size_t k = 0; k < kSteps; ++k) {
    if (steps[k].column != kOrder[k] || steps[k].literalLength > ClsUtilyCells::kCopyPadding) {
      return false;
    }
  }
  return true;
}

// Compiles the plan's cells into runs of fixed text and the cells a bar fills, with copies of the
// patterns and separators, and works out the room a line takes. False when the room cannot be
// counted (separators beyond any memory). May throw on allocation; callers catch.
bool CompileLine(const ExportSettings& settings, const LineValues& values, const Quoting& quoting,
                 LinePlan& plan) {
  namespace cells = ClsUtilyCells;
  plan.literals.clear();
  plan.steps.clear();
  // The patterns and the fixed runs are followed by spare bytes: short pieces copy in one move.
  const std::string padding(cells::kCopyPadding, '\0');
  plan.dateFormat = QuotedPattern(settings.sFileDateFormat, quoting.bDates, quoting.quote);
  cells::CompileDatePattern(plan.dateFormat.data(), plan.dateFormat.size(), plan.datePattern);
  plan.dateFormat += padding;
  plan.timeFormat = QuotedPattern(settings.sFileTimeFormat, quoting.bTimes, quoting.quote);
  cells::CompileTimePattern(plan.timeFormat.data(), plan.timeFormat.size(), plan.timePattern);
  plan.timeFormat += padding;
  // A quote in a mark is doubled where the numbers are quoted: the writers copy the marks.
  plan.decimalSep =
      quoting.bNumbers ? Doubled(settings.sDecimalSep, quoting.quote) : settings.sDecimalSep;
  plan.thousandsSep =
      quoting.bNumbers ? Doubled(settings.sThousandsSep, quoting.quote) : settings.sThousandsSep;
  const std::size_t decLen = plan.decimalSep.size();
  const std::size_t migLen = plan.thousandsSep.size();
  if (decLen > kMaxSeparatorLength || migLen > kMaxSeparatorLength) return false;
  plan.values = values;
  // A stored value's cell is counted whole, whatever its number: the line needs no look at them.
  const std::size_t numberRoom =
      values.bStoredValues ? cells::StoredNumberRoom(decLen, migLen, values.lPriceDecimals)
                           : cells::FastNumberRoom(decLen, migLen);

  std::size_t cellRoom = 0;  // the cells a bar fills
  std::size_t pending = 0;   // fixed text since the last of them
  for (std::size_t k = 0; k < plan.cells.size(); ++k) {
    const std::size_t before = plan.literals.size();
    if (k > 0) plan.literals += settings.sFieldSep;
    unsigned char column = plan.cells[k];
    // A number the file does not store is no value of its: the cell is left empty.
    const bool bAbsent =
        values.bStoredValues && column >= Column::kOpen &&
        (values.storedNumbers & (1u << static_cast<unsigned>(column - Column::kOpen))) == 0;
    if (bAbsent) column = Column::kAbsent;
    switch (column) {
      case Column::kAbsent:
        break;
      case Column::kTicker:
        plan.literals += plan.qualifiedTicker;
        break;
      case Column::kPeriod:
        plan.literals += plan.qualifiedPeriod;
        break;
      case Column::kName:
        plan.literals += plan.qualifiedName;
        break;
      case Column::kFile:
        plan.literals += plan.qualifiedFile;
        break;
      case Column::kFileNumber:
        plan.literals += plan.fileNumber;
        break;
      case Column::kFolder:
        plan.literals += plan.qualifiedFolder;
        break;
      case Column::kNone:
        plan.literals +=
            quoting.bActive && NeedsQuotes(kNotAvailable, settings.sFieldSep, quoting.quote)
                ? quoting.quote + kNotAvailable + quoting.quote
                : std::string(kNotAvailable);
        break;
      case Column::kDate:
        cellRoom += cells::DateRoom(plan.datePattern);
        break;
      case Column::kTime:
        cellRoom += cells::TimeRoom(plan.timePattern);
        break;
      default:  // a number
        cellRoom += numberRoom;
        break;
    }
    const bool bBarCell = column != Column::kTicker && column != Column::kPeriod &&
                          column != Column::kName && column != Column::kFile &&
                          column != Column::kFileNumber && column != Column::kFolder &&
                          column != Column::kNone && column != Column::kAbsent;
    const bool bQuoted = bBarCell && IsQuotedCell(column, quoting);
    if (bQuoted) plan.literals += quoting.quote;
    pending += plan.literals.size() - before;
    if (bBarCell) {
      LinePlan::Step step;
      step.literalLength = pending;
      step.column = column;
      plan.steps.push_back(step);
      pending = 0;
      if (bQuoted) {
        plan.literals += quoting.quote;
        pending = quoting.quote.size();
      }
    }
  }
  LinePlan::Step last;
  last.literalLength = pending;
  last.column = Column::kNone;
  plan.steps.push_back(last);
  // Each run and each cell may be written with kCopyPadding bytes to spare.
  plan.lineRoom = plan.literals.size() + cellRoom + 2 * plan.steps.size() * cells::kCopyPadding;
  plan.literals += padding;
  plan.largeNumberRoom =
      values.bStoredValues ? 0 : cells::AnyNumberRoom(decLen, migLen) - numberRoom;
  // With the usual separators the longest line of any bar is a few KiB: counting on it for every
  // bar saves looking at each bar's numbers first.
  const std::size_t anyRoom = plan.lineRoom + kNumberFields * plan.largeNumberRoom;
  plan.anyLineRoom = anyRoom <= kStackLineRoom ? anyRoom : 0;
  // The usual layout's writer is the session's; stored values go through their own.
  plan.usualOrder = !values.bStoredValues && IsUsualOrder(plan.steps);
  plan.rememberDates =
      cells::CanRememberKeyText(plan.datePattern.complete, plan.datePattern.length);
  plan.rememberTimes =
      cells::CanRememberKeyText(plan.timePattern.complete, plan.timePattern.length);
  plan.lastDate = cells::LastKeyText();
  plan.lastTime = cells::LastKeyText();
  return true;
}

}  // namespace

bool MakeHeaderLine(const ExportSettings& settings, std::string& sLine,
                    bool bColumnNames) noexcept {
  try {
    sLine.clear();
    Placement order[kColumnCount];
    GetHeaderOrder(settings, order);
    std::vector<unsigned char> cells;
    if (!LayOutCells(order, cells)) return true;  // too many cells: the empty text, as designed
    // A session's tab-separated export gets a header that reads well in a plain viewer; a data
    // tool splits the header where it splits the lines.
    const std::string separator =
        settings.sFieldSep == "\t" && !bColumnNames ? std::string("   ") : settings.sFieldSep;
    for (std::size_t k = 0; k < cells.size(); ++k) {
      if (k > 0) sLine += separator;
      const bool bAsked =
          bColumnNames && k < settings.vHeaderNames.size() && !settings.vHeaderNames[k].empty();
      const std::string sCell = bAsked         ? settings.vHeaderNames[k]
                                : bColumnNames ? std::string(ColumnName(cells[k]))
                                               : std::string(HeaderText(cells[k]));
      // The names as a reader of the lines splits them: quoted where they would be split.
      sLine += bColumnNames && NeedsQuotes(sCell, separator, "\"")
                   ? "\"" + Doubled(sCell, "\"") + "\""
                   : sCell;
    }
    return true;
  } catch (...) {
    sLine.clear();
    return false;
  }
}

std::string BuildHeaderLine(const ExportSettings& settings) noexcept {
  std::string sLine;
  MakeHeaderLine(settings, sLine);  // "" when it could not be made
  return sLine;
}

bool MakeLinePlan(const std::string& sSymbol, int32_t lPeriodCode, const ExportSettings& settings,
                  LinePlan& plan, const LineValues& values, const std::string& sName,
                  const std::string& sFile, const std::string& sFolder) noexcept {
  plan.valid = false;
  plan.failed = false;
  try {
    plan.cells.clear();
    plan.qualifiedTicker.clear();
    plan.qualifiedPeriod.clear();
    plan.qualifiedName.clear();
    plan.qualifiedFile.clear();
    plan.fileNumber.clear();
    plan.qualifiedFolder.clear();
    Placement order[kColumnCount];
    GetDataOrder(settings, order);
    if (!LayOutCells(order, plan.cells)) {
      plan.cells.clear();
      return false;
    }
    const Quoting quoting = GetQuoting(settings, values);
    plan.qualifiedTicker = QuotedText(sSymbol, quoting, settings);
    plan.qualifiedPeriod = QuotedText(GetPeriodText(lPeriodCode, settings), quoting, settings);
    if (settings.lColName > 0) plan.qualifiedName = QuotedText(sName, quoting, settings);
    if (settings.lColFile > 0) plan.qualifiedFile = QuotedText(sFile, quoting, settings);
    if (settings.lColFileNumber > 0) {
      // The digits after the letter of F12 or I3: a number's cell, never quoted.
      const std::size_t digits = sFile.find_first_of("0123456789");
      if (digits != std::string::npos) plan.fileNumber = sFile.substr(digits);
    }
    if (settings.lColFolder > 0) plan.qualifiedFolder = QuotedText(sFolder, quoting, settings);
    if (!CompileLine(settings, values, quoting, plan)) return false;
    plan.valid = true;
    return true;
  } catch (...) {
    plan.valid = false;
    plan.failed = true;
    return false;
  }
}

}  // namespace Modmain
