// Modmain: the export run. Entry procedure and command line, message texts and run log, session
// settings, export of one data file and the building of its text lines.
#ifndef PRICEEXPORT_RUN_MODMAIN_H_
#define PRICEEXPORT_RUN_MODMAIN_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "common/Moddef.h"
#include "util/CopyText.h"
#include "util/DateTimeCell.h"
#include "util/LastKeyText.h"

namespace Modmain {

using Moddef::BarArray;
using Moddef::ExportSettings;

// ---- Exit status --------------------------------------------------------------------------------
inline constexpr int kExitAllExported = 0;    // every listed file was exported
inline constexpr int kExitSomeFailed = 1;     // at least one listed file failed
inline constexpr int kExitRunFailed = 2;      // messages 1000, 1001, 1008, or no program busy flag
inline constexpr int kExitOtherInstance = 3;  // another instance runs; nothing written

// ---- Process-wide state -------------------------------------------------------------------------

// Language code of the run: 2 selects English, any other value Italian. Initially 2.
int32_t GetLanguageCode() noexcept;
void SetLanguageCode(int32_t lLanguageCode) noexcept;
// Program folder: where logexp.log, Cfgtmp and the run's busy flag live. Set by Main.
const std::string& GetProgramFolder() noexcept;
void SetProgramFolder(const std::string& sFolder) noexcept;

// ---- Entry --------------------------------------------------------------------------------------

// Performs one export run from the single-instance test to the End line and returns the exit
// status. argc/argv are handed to the platform, which gives the command-line text.
int Main(int argc, char** argv) noexcept;

// Words of a command-line text: entries 0..lMaxWords (lMaxWords outside 1..10 means 10), entry 0
// empty, words at 1, 2, ... separated by spaces or tabs; the walk stops at word lMaxWords + 1.
// No entries at all when the list cannot be made.
std::vector<std::string> GetCommandLineArgs(int32_t lMaxWords,
                                            const std::string& sCommandLine) noexcept;

// ---- Messages and run log -----------------------------------------------------------------------

// Text of message `number` (1000..1011) in the run's language; "" when the table has none.
std::string GetMessageText(int32_t number) noexcept;
// Appends text and CRLF to logexp.log in the program folder (one open, write, close). A line that
// cannot be written is dropped.
void WriteLog(const std::string& text) noexcept;
// Deletes the run log when it has reached 1,000,000 bytes.
void ResetLogIfTooLarge() noexcept;

// ---- Session settings ---------------------------------------------------------------------------

// Leading-number conversion: blanks (space, tab, line feed) ignored anywhere, the longest leading
// decimal number (or &H hex / &O octal integer) rounded half to even. No number gives 0 and true.
// False (out 0) when the value lies outside the 32-bit range.
bool ConvertLeadingNumber(const std::string& sText, int32_t& lValue) noexcept;

// Loads Cfgtmp/<sFileName> of the program folder into `settings`. True when the 27 fixed lines and
// the list were read; false otherwise, with the fields read so far holding their new values.
bool LoadSessionSettings(const std::string& sFileName, ExportSettings& settings) noexcept;

// ---- Export of one data file --------------------------------------------------------------------

// Exports one listed data file to sDestPath/sExportName_<security name>.txt. True with sName and
// sSymbol set; false with sErrorText holding the composed failure message.
bool ExportDataFile(const std::string& sDataFile, bool bAppend, const ExportSettings& settings,
                    std::string& sName, std::string& sSymbol, std::string& sErrorText) noexcept;

// Forgets the output files written so far in this run (the guard against two data files of one run
// writing the same output file). Main calls it at the start of a run.
void ResetRunOutputs() noexcept;

// Upper bound of the bar array (the number of bars), -1 without entries.
int32_t GetBarCount(const BarArray& bars) noexcept;

// ---- Header and data lines ----------------------------------------------------------------------

// The header line without line end; "" when no column has a position above 0 or on failure.
std::string BuildHeaderLine(const ExportSettings& settings) noexcept;
// The data line of bar lBar without line end; "" when no column has a position or on failure.
std::string BuildDataLine(const std::string& sSymbol, int32_t lBar, int32_t lPeriodCode,
                          const ExportSettings& settings, const BarArray& bars) noexcept;

// Column plan of one output file: the cells each line has and which column fills each, worked out
// once per file so that building a data line allocates nothing.
struct LinePlan {
  enum Column : unsigned char {
    kNone,  // a cell no column takes: "N/A"
    kTicker,
    kDate,
    kTime,
    kPeriod,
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
  const ExportSettings* settings = nullptr;
  bool valid = false;  // false: every line is the empty text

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
  // The last date and time cells written with the plan, when the patterns let them be kept.
  bool rememberDates = false;
  bool rememberTimes = false;
  mutable ClsUtilyCells::LastKeyText lastDate;
  mutable ClsUtilyCells::LastKeyText lastTime;
};

// Makes the data-line plan for one file. False (plan not valid) when the line cannot be built.
bool MakeLinePlan(const std::string& sSymbol, int32_t lPeriodCode, const ExportSettings& settings,
                  LinePlan& plan) noexcept;
// Appends the data line of `bar` (without line end) to `out`, following the plan. Allocates nothing
// once `out` has grown to a line's length.
void AppendDataLine(const LinePlan& plan, const Moddef::PriceBar& bar, std::string& out) noexcept;

}  // namespace Modmain

#endif  // PRICEEXPORT_RUN_MODMAIN_H_
