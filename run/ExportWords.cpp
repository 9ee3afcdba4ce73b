// The export command's words on standard error beside its log lines.
#include "run/ExportWords.h"

#include <cstddef>
#include <string>

#include "platform/platform.h"
#include "run/Modmain.h"
#include "run/RunContext.h"
#include "run/RunSummary.h"

namespace Modmain {

namespace {

// Blanks enough to cover the longest progress line: "priceexport: 2147483647 of 2147483647 files".
constexpr std::size_t kProgressWidth = 64;

std::string ProgressLine(const RunContext& run) {
  return "\rpriceexport: " + std::to_string(run.lFilesDone) + " of " +
         std::to_string(run.lFilesListed) + " files";
}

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

void WriteFileLog(RunContext& run, const std::string& text, FileLineKind kind) noexcept {
  // Counted here, not by its text: an empty file is no failure.
  const bool bCounted = run.tally != nullptr && run.tally->bFileLines;
  if (kind == FileLineKind::kEmpty && bCounted) {
    run.tally->bFileLines = false;
    ++run.tally->lEmpty;
  }
  const bool bQuiet = run.form.bProgress && kind != FileLineKind::kFailed;
  const bool bEcho = run.bLogToStandardError;
  if (run.form.bProgress) {
    if (!bQuiet) platform::WriteStandardStream(true, ClearedLine());
    run.bLogToStandardError = bEcho && !bQuiet;
  }
  WriteLog(run, text);
  run.bLogToStandardError = bEcho;
  if (kind == FileLineKind::kEmpty && bCounted) run.tally->bFileLines = true;
  if (run.form.bProgress) {
    ++run.lFilesDone;
    try {
      platform::WriteStandardStream(true, ProgressLine(run));
    } catch (...) {
    }
  }
}

void EndProgressLine(RunContext& run) noexcept {
  if (!run.form.bProgress) return;
  try {
    platform::WriteStandardStream(true, ClearedLine());
  } catch (...) {
  }
}

void SayBesideProgress(const RunContext& run, const std::string& sText) noexcept {
  try {
    std::string sWords;
    if (run.form.bProgress) sWords += ClearedLine();
    sWords += "priceexport: " + sText + "\n";
    if (run.form.bProgress) sWords += ProgressLine(run);
    platform::WriteStandardStream(true, sWords);
  } catch (...) {
  }
}

}  // namespace Modmain
