// What the export command says on standard error beside the log lines of its files: the notices
// of a file (an output given another name), the progress line that stands in for the lines of
// exported files on a terminal, and the words when a wait begins. All of it goes through the run's
// lease while it has one (WriteRunStream), so it keeps its place beside the file lines, flag or no
// flag; the words of a wait may come from a worker's thread.
#ifndef PRICEEXPORT_RUN_EXPORTWORDS_H_
#define PRICEEXPORT_RUN_EXPORTWORDS_H_

#include <string>

#include "run/Modmain.h"
#include "run/RunContext.h"

namespace Modmain {

// How a listed file's log line counts.
enum class FileLineKind { kExported, kEmpty, kFailed };

// The notices of one file, said on standard error before its log line (none for a session's run).
void SayFileNotes(RunContext& run, const ExportNotes& notes) noexcept;

// Before a listed file's log line (WriteFileLine): with the form's progress line, the lines of
// exported and empty files go to the log file only (the run's echo to standard error is turned off
// for them), and a failure's line clears the progress line first, to be said in full. Returns the
// echo as it was, for EndFileLog.
bool BeginFileLog(RunContext& run, FileLineKind kind) noexcept;
// After the line: the echo as it was, and the progress line drawn again.
void EndFileLog(RunContext& run, bool bEcho) noexcept;
// Ends the progress line, if there is one, so that what follows starts a line of its own.
void EndProgressLine(RunContext& run) noexcept;

// One line on standard error that does not break the progress line: the line is cleared first
// and, with bRedraw, drawn again after it. Only the thread that writes the log redraws it (other
// threads pass bRedraw false; the next file's line draws it again).
void SayBesideProgress(const RunContext& run, const std::string& sText,
                       bool bRedraw = true) noexcept;

// Sets the run's hooks that say, as a wait begins, what it waits for and for how long at most: a
// data folder's busy flag held by another program, the files of a folder read without its flag
// that changed a moment ago, an output file another program holds.
void SetWaitWords(RunContext& run) noexcept;

}  // namespace Modmain

#endif  // PRICEEXPORT_RUN_EXPORTWORDS_H_
