// The plan of one output file's data lines: which column fills each cell, the fixed text between
// the cells, the compiled date and time patterns and the room a line takes, worked out once per
// file so that writing a line allocates nothing, and the header line. Internal to the export run;
// DataLineWriter.h writes lines with it.
#ifndef PRICEEXPORT_RUN_LINEPLAN_H_
#define PRICEEXPORT_RUN_LINEPLAN_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "common/Moddef.h"
#include "util/CopyText.h"
#include "util/DateTimeCell.h"
#include "util/LastKeyText.h"

namespace Modmain {

using Moddef::ExportSettings;

// Lines that need at most this much room are written on the stack by AppendDataLine; a plan whose
// every line fits there counts that room once (LinePlan::anyLineRoom).
inline constexpr std::size_t kStackLineRoom = 8192;

// How the numbers and times of the lines are written. The session's way (bStoredValues false): four
// decimals where a number is not whole, the seconds of a time as 00. The export command's (true):
// the values as the store holds them (util/StoredNumberCell.h), prices with every digit
// (lPriceDecimals ClsUtilyCells::kAutoDecimals) or exactly lPriceDecimals decimals, and the stored
// seconds of a time.
struct LineValues {
  bool bStoredValues = false;
  int32_t lPriceDecimals = -1;  // ClsUtilyCells::kAutoDecimals
  // The export command's cells, as readers of delimited text take them (RFC 4180): without a
  // qualifier, a cell that may hold the separator, a quote, a CR or an LF is put between quotes,
  // each quote inside doubled, and no other cell is; with a qualifier Q, every text cell (ticker,
  // period, name, file, folder) is put between Q, each Q inside doubled, and a number, date or
  // time cell that may hold the separator too. Whether a number, date or time cell may is decided
  // once per plan, from the separators and the patterns. False: a session's cells, the qualifier
  // put around the text cells as it is.
  bool bQuotedCells = false;
  // The number columns the data file stores, as bits 1 << (column - LinePlan::kOpen): with stored
  // values a number the file does not store (the open of a five-field file, made from its close)
  // is an empty cell. Every one by default; a session's values write them all.
  unsigned storedNumbers = 63;
};

// Column plan of one output file: the cells each line has and which column fills each, worked out
// once per file so that building a data line allocates nothing.
struct LinePlan {
  enum Column : unsigned char {
    kNone,  // a cell no column takes: "N/A"
    kTicker,
    kDate,
    kTime,
    kPeriod,
    kName,        // the export command's: the security's name
    kFile,        // the export command's: the data file's own name
    kFileNumber,  // the export command's: the number of the data file (12 for F12)
    kFolder,      // the export command's: the PATH the data file was listed from
    kAbsent,      // a number the data file does not store, as the plan writes it: an empty cell
    kOpen,
    kHigh,
    kLow,
    kClose,
    kVolume,
    kOpenInterest,
  };
  std::vector<unsigned char> cells;  // one Column per cell, cell 1 at index 0
  std::string qualifiedTicker;       // qualifier + symbol + qualifier
  std::string qualifiedPeriod;       // qualifier + period text + qualifier
  std::string qualifiedName;         // qualifier + security name + qualifier
  std::string qualifiedFile;         // qualifier + data file name + qualifier
  std::string fileNumber;            // the data file's number, a number's cell: no qualifier
  std::string qualifiedFolder;       // qualifier + the listed PATH + qualifier
  bool valid = false;                // false: every line is the empty text
  // Not valid because making it failed (memory ran out), not because of the settings: the lines
  // would be wrong, and the export of the file fails.
  bool failed = false;

  // The line compiled for writing: the runs of fixed text (separators, "N/A", the ticker and period
  // cells) between the cells that come from the bar, and the patterns and separators those cells
  // are written with, copied from the settings when the plan is made. `literals` and the two
  // patterns end in ClsUtilyCells::kCopyPadding spare bytes.
  struct Step {
    std::size_t literalLength = 0;  // fixed text before the cell: the next bytes of `literals`
    unsigned char column = kNone;   // the bar's cell that follows; kNone: the line ends here
  };
  std::string literals;
  std::vector<Step> steps;
  std::string dateFormat;
  ClsUtilyCells::DatePattern datePattern;
  std::string timeFormat;
  ClsUtilyCells::TimePattern timePattern;
  std::string decimalSep;
  std::string thousandsSep;
  std::size_t lineRoom = 0;         // the longest line when every number lies below 2^53
  std::size_t largeNumberRoom = 0;  // more for each number that does not
  std::size_t anyLineRoom = 0;      // the longest line of any bar; 0 when that is large
  // The cells a bar fills are the eight in bar order (date, time, open, high, low, close, volume,
  // open interest), each run of fixed text at most ClsUtilyCells::kCopyPadding bytes long: the
  // usual layout, which has a writer of its own without a loop over the steps.
  bool usualOrder = false;
  // The last date and time cells written with the plan, when the patterns let them be kept: the
  // only part of a plan that writing a line changes.
  // The values' way, copied from the LineValues the plan was made with.
  LineValues values;
  bool rememberDates = false;
  bool rememberTimes = false;
  ClsUtilyCells::LastKeyText lastDate;
  ClsUtilyCells::LastKeyText lastTime;
};

// Makes the data-line plan for one file. False (plan not valid) when the line cannot be built: by
// the settings (every line is then the empty text), or because making it failed (plan.failed).
// sName and sFile fill the name and file columns, where the settings give them a position; the
// file number column is the number of sFile ("F12": 12); sFolder the folder column.
bool MakeLinePlan(const std::string& sSymbol, int32_t lPeriodCode, const ExportSettings& settings,
                  LinePlan& plan, const LineValues& values = LineValues(),
                  const std::string& sName = std::string(),
                  const std::string& sFile = std::string(),
                  const std::string& sFolder = std::string()) noexcept;

// The header line without line end; "" when no column has a position above 0 or on failure.
std::string BuildHeaderLine(const ExportSettings& settings) noexcept;

// The header line without its line end, as BuildHeaderLine gives it. True with sLine
// set ("" when no column has a position above 0); false (sLine empty) when it could not be made.
// With bColumnNames the cells are the columns' own names (ticker, date, ...) joined by the field
// separator, tab or not, as data tools read a header, each quoted as LineValues::bQuotedCells
// quotes a text cell without a qualifier; else a session's (<ticker>, <date>, ...).
bool MakeHeaderLine(const ExportSettings& settings, std::string& sLine,
                    bool bColumnNames = false) noexcept;

}  // namespace Modmain

#endif  // PRICEEXPORT_RUN_LINEPLAN_H_
