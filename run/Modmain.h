// Modmain: the export run. Entry procedure and command line, message texts and run log, session
// settings, export of one data file and the building of its text lines.
#ifndef PRICEEXPORT_RUN_MODMAIN_H_
#define PRICEEXPORT_RUN_MODMAIN_H_

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "common/Messages.h"
#include "common/Moddef.h"
#include "run/RunContext.h"

namespace Modmain {

struct ExportNotes;

using Moddef::BarArray;
using Moddef::ExportSettings;

// ---- Exit status --------------------------------------------------------------------------------
inline constexpr int kExitAllExported = 0;    // every listed file was exported
inline constexpr int kExitSomeFailed = 1;     // at least one listed file failed
inline constexpr int kExitRunFailed = 2;      // messages 1000, 1001, 1008, or no program busy flag
inline constexpr int kExitOtherInstance = 3;  // another instance runs; nothing written

// The folder of session settings files inside the program folder, and their extension.
inline constexpr const char* kSettingsFolderName = "Cfgtmp";
inline constexpr const char* kSettingsExtension = ".cfg";

// ---- Entry --------------------------------------------------------------------------------------

// Performs one export run from the single-instance test to the End line and returns the exit
// status. argc/argv are handed to the platform, which gives the command-line text. The run's state
// lives in a RunContext of its own, made here.
int Main(int argc, char** argv) noexcept;

// The Start or End line of a run's log: sKind ("Start", "End") + " - " + export name + " - " +
// the local date "yyyymmdd" + " - " + time "hh:mm:ss". Throws only when memory runs out.
std::string ComposeStampLine(const char* sKind, const std::string& sExportName);

// The program folder a run works in. On success returns true with sFolder set and sMessage empty.
// On failure returns false, sFolder empty and sMessage holding the one line (with its line end)
// that a run writes on standard error before it ends with kExitRunFailed, or empty when memory ran
// out on the way (nothing is then said but the run's last line).
bool GetProgramFolder(std::string& sFolder, std::string& sMessage) noexcept;

// The steps of a run from its command-line text to its list of data files: the words, the language
// of word 2 (set in `run`), the session name of word 1 and its settings file. True when the list
// holds a file to export, with `settings` loaded. False when the run stops there: sRunError holds
// the message it logs and lRunMessage its number (1000, 1001 or 1008; "" and 0 when a step failed
// unexpectedly), `settings` the fields read so far. sSessionName holds word 1 without its spaces
// ("" when there is none); pFixedLines, when given, receives the settings lines as
// LoadSessionSettings describes.
bool StartSession(RunContext& run, const std::string& sCommandLine, ExportSettings& settings,
                  std::string& sSessionName, std::string& sRunError, int32_t& lRunMessage,
                  std::vector<std::string>* pFixedLines = nullptr) noexcept;

// Words of a command-line text: entries 0..lMaxWords (lMaxWords outside 1..10 means 10), entry 0
// empty, words at 1, 2, ... separated by spaces or tabs; the walk stops at word lMaxWords + 1.
// No entries at all when the list cannot be made.
std::vector<std::string> GetCommandLineArgs(int32_t lMaxWords,
                                            const std::string& sCommandLine) noexcept;

// ---- Messages and run log -----------------------------------------------------------------------

// Text of message `number` (1000..1011) in the language lLanguageCode selects; "" when the table
// has none. The table lies in common/Messages.h, below the readers that compose messages too.
using Moddef::GetMessageText;
// Appends text and CRLF to logexp.log in the run's program folder (one open, write, close), as
// GetLogLineText makes it one line; with run.bLogToStandardError it writes the line to standard
// error as well. A line that cannot be written, or a run whose program folder is not known, drops
// it (counted in run.tally when given). Allocates nothing once PrepareLog has made the log's path
// and the log exists, so the lines of a run whose memory has run out still reach the log.
void WriteLog(const RunContext& run, const std::string& text) noexcept;
// The same for the line made of `parts`, one after another, which is never put together in memory.
void WriteLogLine(const RunContext& run, std::initializer_list<std::string_view> parts) noexcept;
// Makes the path the run's log lines go to (run.sLogPath), once the run knows its program folder or
// log file: the lines then need no memory for it.
void PrepareLog(RunContext& run) noexcept;
// The line WriteLog writes for `text`, without its line end: every control byte (0x00-0x1F, 0x7F)
// written as "?". True with sLine set; false (sLine empty) when it cannot be made.
bool GetLogLineText(const std::string& text, std::string& sLine) noexcept;
// The log line of one exported file: message 1011 with the security name and symbol, in the run's
// language. True with sLine set; false (sLine empty) when it cannot be made.
bool ComposeExportedLine(const RunContext& run, const std::string& sName,
                         const std::string& sSymbol, std::string& sLine) noexcept;
// The log line of one listed file, from its outcome, counted in run.tally (when given) by that
// outcome: exported (message 1011 with sName and sSymbol), or failed with sErrorText and its
// message number lFailure; a failure without a text (it could not be composed, memory having run
// out) is the fixed line of message 1002 and counts as such. Allocates nothing. Returns bExported.
bool WriteFileLine(RunContext& run, bool bExported, const std::string& sName,
                   const std::string& sSymbol, const std::string& sErrorText, int32_t lFailure,
                   const ExportNotes* pNotes = nullptr) noexcept;
// The path WriteLog appends to: the run's sLogFile when set, else logexp.log of its program folder;
// "" when there is neither.
std::string GetLogPath(const RunContext& run) noexcept;
// "yyyymmdd - hh:mm:ss" of the local clock into buffer (always ":" whatever the system's time
// separator; zeros when the clock cannot be read, "" when size is too small). Allocates nothing.
void GetDateTimeStamp(char* buffer, std::size_t size) noexcept;
// Writes the Start or End line (ComposeStampLine) without making it in memory.
void WriteStampLine(const RunContext& run, const char* sKind,
                    const std::string& sExportName) noexcept;
// Deletes the run log when it has reached 1,000,000 bytes.
void ResetLogIfTooLarge(const RunContext& run) noexcept;

// ---- Session settings ---------------------------------------------------------------------------

// Leading-number conversion: blanks (space, tab, line feed) ignored anywhere, the longest leading
// decimal number (or &H hex / &O octal integer) rounded half to even. No number gives 0 and true.
// False (out 0) when the value lies outside the 32-bit range.
bool ConvertLeadingNumber(const std::string& sText, int32_t& lValue) noexcept;
// The characters ConvertLeadingNumber ignores wherever they stand: blank, tab and line feed.
bool IsNumberBlank(char c) noexcept;

// Seconds the open of the session settings file keeps retrying while another program holds it.
inline constexpr int32_t kSettingsOpenSeconds = 10;

// The number of fixed lines a settings file begins with; the data files follow them.
inline constexpr int32_t kFixedSettingsLines = 27;
// True when fixed line lLine (1-based) holds a number, read with ConvertLeadingNumber; the other
// fixed lines are texts taken as written.
bool IsNumberSettingsLine(int32_t lLine) noexcept;

// Loads Cfgtmp/<sFileName> of the run's program folder into `settings`. True when the 27 fixed
// lines and the list were read; false otherwise, with the fields read so far holding their new
// values. pFixedLines, when given, is emptied and receives each fixed line as read, before it is
// converted: on failure the lines up to the one whose number is out of range, or up to where the
// file ended; nothing when the file was not opened.
bool LoadSessionSettings(const RunContext& run, const std::string& sFileName,
                         ExportSettings& settings,
                         std::vector<std::string>* pFixedLines = nullptr) noexcept;

// ---- Export of one data file --------------------------------------------------------------------

// The destination folder as the export of a file finds it.
inline constexpr int32_t kDestinationPresent = 0;   // the path names a folder (or a file) already
inline constexpr int32_t kDestinationToMake = 1;    // missing: every missing level is made
inline constexpr int32_t kDestinationUnusable = 2;  // empty, or not examinable as written (1003)

// What the export of one listed data file settles before it writes anything: the destination, the
// data file's entry and bars, and its output file. PlanExport fills it; the export then writes, and
// the session check reports, from the same plan.
struct ExportPlan {
  std::string sDataFile;  // as listed
  // The export command's folder column: the PATH the data file was listed from (RunContext::
  // fileFolders), read only where the settings give that column a position.
  std::string sFolder;
  bool bAppend = false;  // the lines go after an existing output's instead of replacing it
  bool bToStandardOutput = false;  // the lines go to standard output (no header, no file)
  int32_t lDestination = kDestinationPresent;
  // The destination as its lookups found it: the folder the output is made in. The settings'
  // spelling but where, on POSIX, only another letter case of its last level exists: that folder
  // is used, as Windows finds it (the levels above a last component are taken as written by every
  // lookup, so the output's path must spell the folder as it is).
  std::string sFoundDestPath;
  bool bLoaded = false;     // the data file was resolved and its bars read
  BarArray bars;            // the loaded bars, element 0 unused
  int32_t lPeriodCode = 0;  // of the entry's period letter
  std::string sName;        // the entry's security name
  std::string sSymbol;      // the entry's symbol
  // The bar fields the data file stores (Modma::ReadContext::storedFields): open, high, low,
  // close, volume, open interest as bits 1, 2, 4, 8, 16, 32.
  unsigned storedFields = 63;
  bool bPlainName =
      false;             // the part of the name the run names by can be in a file name (else 1006)
  bool bDevice = false;  // the system takes the whole output name for a device (1006)
  // Export name + "_" + the part the run names outputs by (security name, symbol or the data
  // file's own name) + ".txt".
  std::string sOutputName;
  std::string sOutputPath;  // the output name in the destination folder: the path the log names
  // The output name in sFoundDestPath: the path replaced and opened.
  std::string sFoundOutputPath;
  std::string sOutputKey;   // the output path as the run's written outputs are keyed
  std::string sIdentity;    // the data file's identity: the one data file that may write it again
  std::string sNoBarError;  // message 1007 when no bar was loaded (only the header is written)
  // The message number of the failure a step of the plan ended with (0 while none did): the
  // outcome the run counts, beside the text it logs.
  int32_t lFailure = 0;
  // The data file holds no bar (1007, or the reader's 1010): the export command reports it
  // without failing it, unless --strict.
  bool bEmpty = false;
  // The directory lists the data file and its folder does not hold it: the export command reports
  // it as missing without failing it, unless --strict.
  bool bMissing = false;
  // The export command: why the output got another name than its first (a clash), in words for
  // standard error; "" when it did not.
  std::string sNameNotice;
};

// What the export of one file tells besides its log line (the export command's words).
struct ExportNotes {
  bool bEmpty = false;      // ExportPlan::bEmpty
  bool bMissing = false;    // ExportPlan::bMissing
  std::string sNameNotice;  // ExportPlan::sNameNotice
};

// Plans the export of sDataFile within the run, step by step as the export takes them: the
// destination folder (made when missing with bMakeDestination; without it nothing is made and
// plan.lDestination says what the export would find), Modma::LoadBarsForFile with the run's
// readers, the output name as a plain file name, and the outputs the run has written. Besides a
// made destination it changes nothing but the data folder's busy flag, held while it reads under
// the run's lease (run.lease, which its caller owns: a RunLease). True
// when the export goes on to open the output file, with `plan` filled. False with sErrorText
// holding the message the export logs (1003, 1005, 1006, the reader's 1009 or 1010, 1002 when a
// step failed unexpectedly) and `plan` filled as far as it got.
bool PlanExport(RunContext& run, const std::string& sDataFile, const ExportSettings& settings,
                bool bMakeDestination, ExportPlan& plan, std::string& sErrorText) noexcept;

// Records in the run that the plan's output file is written for its data file, as the export does
// once it holds that file open: a later data file of the same output name then clashes with it.
// False when it could not be recorded.
bool RecordPlannedOutput(RunContext& run, const ExportPlan& plan) noexcept;

// True when the bar lies inside the session's window: inclusive at both ends, date first and time
// second, signed comparisons.
bool IsInWindow(const Moddef::PriceBar& bar, const ExportSettings& settings) noexcept;
// The bars 1..n of `bars` inside the window: the data lines an export writes.
int32_t CountBarsInWindow(const BarArray& bars, const ExportSettings& settings) noexcept;

// Exports one listed data file within the run `run` (its output names, memos and readers): to the
// output file PrepareExport names in the destination folder (the export name, "_", the part
// run.naming picks, ".txt"; the export command's forms name it its own way), or with
// run.bToStandardOutput to standard output. Under the run's lease (run.lease, which its caller
// owns: a RunLease) the lease is ended once it is due before the lines are written, and the output
// is tried once while it holds a flag and waited for only after it has ended. True with sName and
// sSymbol set; false with sErrorText holding the composed failure message in the run's language (""
// for a 1002 failure that could not be composed, memory having run out) and *pFailure, when given,
// its message number (0 on success). pNotes, when given, receives what the export tells besides, on
// either path.
bool ExportDataFile(RunContext& run, const std::string& sDataFile, bool bAppend,
                    const ExportSettings& settings, std::string& sName, std::string& sSymbol,
                    std::string& sErrorText, int32_t* pFailure = nullptr,
                    ExportNotes* pNotes = nullptr) noexcept;

// Upper bound of the bar array (the number of bars), -1 without entries.
int32_t GetBarCount(const BarArray& bars) noexcept;

}  // namespace Modmain

#endif  // PRICEEXPORT_RUN_MODMAIN_H_
