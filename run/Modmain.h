// Modmain: the export run. Entry procedure and command line, message texts and run log, session
// settings, export of one data file and the building of its text lines.
#ifndef PRICEEXPORT_RUN_MODMAIN_H_
#define PRICEEXPORT_RUN_MODMAIN_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "common/Messages.h"
#include "common/Moddef.h"
#include "run/RunContext.h"

namespace Modmain {

using Moddef::BarArray;
using Moddef::ExportSettings;

// ---- Exit status --------------------------------------------------------------------------------
inline constexpr int kExitAllExported = 0;    // every listed file was exported
inline constexpr int kExitSomeFailed = 1;     // at least one listed file failed
inline constexpr int kExitRunFailed = 2;      // messages 1000, 1001, 1008, or no program busy flag
inline constexpr int kExitOtherInstance = 3;  // another instance runs; nothing written

// The folder of session settings files inside the program folder.
inline constexpr const char* kSettingsFolderName = "Cfgtmp";

// ---- Entry --------------------------------------------------------------------------------------

// Performs one export run from the single-instance test to the End line and returns the exit
// status. argc/argv are handed to the platform, which gives the command-line text. The run's state
// lives in a RunContext of its own, made here.
int Main(int argc, char** argv) noexcept;

// Words of a command-line text: entries 0..lMaxWords (lMaxWords outside 1..10 means 10), entry 0
// empty, words at 1, 2, ... separated by spaces or tabs; the walk stops at word lMaxWords + 1.
// No entries at all when the list cannot be made.
std::vector<std::string> GetCommandLineArgs(int32_t lMaxWords,
                                            const std::string& sCommandLine) noexcept;

// ---- Messages and run log -----------------------------------------------------------------------

// Text of message `number` (1000..1011) in the language lLanguageCode selects; "" when the table
// has none. The table lies in common/Messages.h, below the readers that compose messages too.
using Moddef::GetMessageText;
// Appends text and CRLF to logexp.log in the run's program folder (one open, write, close). A line
// that cannot be written, or a run whose program folder is not known, drops it.
void WriteLog(const RunContext& run, const std::string& text) noexcept;
// Deletes the run log when it has reached 1,000,000 bytes.
void ResetLogIfTooLarge(const RunContext& run) noexcept;

// ---- Session settings ---------------------------------------------------------------------------

// Leading-number conversion: blanks (space, tab, line feed) ignored anywhere, the longest leading
// decimal number (or &H hex / &O octal integer) rounded half to even. No number gives 0 and true.
// False (out 0) when the value lies outside the 32-bit range.
bool ConvertLeadingNumber(const std::string& sText, int32_t& lValue) noexcept;

// Loads Cfgtmp/<sFileName> of the run's program folder into `settings`. True when the 27 fixed
// lines and the list were read; false otherwise, with the fields read so far holding their new
// values.
bool LoadSessionSettings(const RunContext& run, const std::string& sFileName,
                         ExportSettings& settings) noexcept;

// ---- Export of one data file --------------------------------------------------------------------

// Exports one listed data file to sDestPath/sExportName_<security name>.txt, within the run `run`
// (its output names, memos and readers). True with sName and sSymbol set; false with sErrorText
// holding the composed failure message in the run's language.
bool ExportDataFile(RunContext& run, const std::string& sDataFile, bool bAppend,
                    const ExportSettings& settings, std::string& sName, std::string& sSymbol,
                    std::string& sErrorText) noexcept;

// Upper bound of the bar array (the number of bars), -1 without entries.
int32_t GetBarCount(const BarArray& bars) noexcept;

// ---- Header and data lines ----------------------------------------------------------------------

// The header line without line end; "" when no column has a position above 0 or on failure.
std::string BuildHeaderLine(const ExportSettings& settings) noexcept;
// The data line of bar lBar without line end; "" when no column has a position or on failure.
std::string BuildDataLine(const std::string& sSymbol, int32_t lBar, int32_t lPeriodCode,
                          const ExportSettings& settings, const BarArray& bars) noexcept;

}  // namespace Modmain

#endif  // PRICEEXPORT_RUN_MODMAIN_H_
