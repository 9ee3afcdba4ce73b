// The export command's words on standard error beside its log lines.
#include "run/ExportWords.h"

#include <cstddef>
#include <string>

#include "run/Modmain.h"
#include "run/RunContext.h"
#include "run/RunLease.h"
#include "run/RunSummary.h"
#include "store/Modma.h"

namespace Modmain {

namespace {

// Blanks enough to cover the longest progress line: "priceexport: 2147483647 of 2147483647 files".
constexpr std::size_t kProgressWidth = 64;

// The leading carriage return and the missing line end draw the count over the one before it, so
// the line stays in place. While lFilesListed stands still the text never gets shorter, as
// lFilesDone only counts up here, and a redraw needs no clearing first.
std::string ProgressLine(const RunContext& run) {
  return "\rpriceexport: " + std::to_string(run.lFilesDone) + " of " +
         std::to_string(run.lFilesListed) + " files";
}

// The second carriage return puts the cursor back at the first column, so the next text starts
// there and not after the blanks.
std::string ClearedLine() {
  return "\r" + std::string(kProgressWidth, ' ') + "\r";
}

}  // namespace

void SayFileNotes(RunContext& run, const ExportNotes& notes) noexcept {
  try {
    if (!run.form.bActive || notes.sNameNotice.empty()) return;
    std::string sLine;
    if (!GetLogLineText(notes.sNameNotice, sLine)) return;
    SayBesideProgress(run, sLine);
  } catch (...) {
  }
}

bool BeginFileLog(RunContext& run, FileLineKind kind) noexcept {
  // Taken before the echo is changed below: EndFileLog must get this value back, or one exported
  // file would silence the failure lines after it.
  const bool bEcho = run.bLogToStandardError;
  if (run.form.bProgress) {
    const bool bQuiet = kind != FileLineKind::kFailed;
    if (!bQuiet) {
      try {
        WriteRunStream(run, true, ClearedLine());
      } catch (...) {
      }
    }
    // With the echo on, kFailed keeps it on while kExported and kEmpty turn it off; an echo that
    // was off stays off for all three.
    run.bLogToStandardError = bEcho && !bQuiet;
  }
  return bEcho;
}

void EndFileLog(RunContext& run, bool bEcho) noexcept {
  run.bLogToStandardError = bEcho;
  if (run.form.bProgress) {
    // Counted before the line is drawn, so the file just logged is included: after the first of 5
    // it reads "1 of 5". Failed and empty files count too.
    ++run.lFilesDone;
    try {
      WriteRunStream(run, true, ProgressLine(run));
    } catch (...) {
    }
  }
}

void EndProgressLine(RunContext& run) noexcept {
  if (!run.form.bProgress) return;
  try {
    WriteRunStream(run, true, ClearedLine());
  } catch (...) {
  }
}

void SayBesideProgress(const RunContext& run, const std::string& sText, bool bRedraw) noexcept {
  try {
    // Clearing, words and redraw are gathered into one text and handed over in a single write, so
    // nothing else of the run lands between them.
    std::string sWords;
    if (run.form.bProgress) sWords += ClearedLine();
    sWords += "priceexport: " + sText + "\n";
    if (run.form.bProgress && bRedraw) sWords += ProgressLine(run);
    WriteRunStream(run, true, sWords);
  } catch (...) {
  }
}

void SetWaitWords(RunContext& run) noexcept {
  try {
    // Both hooks keep this address, so the run must stay where it is for as long as they can be
    // called.
    RunContext* owner = &run;
    // Each notice is written as the wait begins, after what the run's lease gathered.
    run.reader.onWait = [owner](const Modma::WaitNotice& notice) {
      if (owner->lease != nullptr) owner->lease->BeforeWait();
      if (notice.bTold) return;  // said once; what was said since is written before this wait too
      const std::string sSeconds = std::to_string(notice.lSeconds) + " seconds";
      std::string sText;
      if (notice.kind == Modma::WaitNotice::Kind::kBusyFlag) {
        sText = "waiting up to " + sSeconds + " for the busy flag " + notice.sPath +
                ", which another program holds";
      } else {
        sText = "waiting up to " + sSeconds + " for the files of " + notice.sPath +
                " to be quiet: without a busy flag, a file changed within the last 2 seconds " +
                "(being copied or written) is read once it has stayed unchanged that long";
      }
      std::string sLine;
      if (GetLogLineText(sText, sLine)) SayBesideProgress(*owner, sLine);
    };
    run.onOutputWait = [owner](const std::string& sPath, int32_t lSeconds) {
      if (owner->lease != nullptr) owner->lease->BeforeWait();
      std::string sLine;
      if (GetLogLineText("waiting up to " + std::to_string(lSeconds) + " seconds for the output " +
                             sPath + ", which another program holds",
                         sLine)) {
        // Not redrawn, because this may be a worker's thread and the redraw would read lFilesDone,
        // which EndFileLog counts up on the thread that writes the log.
        SayBesideProgress(*owner, sLine, false);
      }
    };
  } catch (...) {
    // If either hook cannot be made, both are dropped: the run then waits without words.
    run.reader.onWait = nullptr;
    run.onOutputWait = nullptr;
  }
}

}  // namespace Modmain
