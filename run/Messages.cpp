// The run log: the lines of a run appended to logexp.log in its program folder. The message texts
// they hold come from common/Messages.h.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <initializer_list>
#include <string>
#include <string_view>

#include "platform/platform.h"
#include "run/ExportWords.h"
#include "run/LineText.h"
#include "run/Modmain.h"
#include "run/RunContext.h"
#include "run/RunLease.h"
#include "util/ClsUtily.h"

namespace Modmain {

namespace {

constexpr const char* kLogFileName = "logexp.log";
// A log of this many bytes or more is started afresh.
constexpr int64_t kLogSizeLimit = 1000000;
// What follows the text of message 1002 in its line: its fixed part, which needs nothing made.
constexpr const char* kUnexpectedSuffix = " - Error 1002";

// The log's full path: the run's own log file when it has one, else logexp.log of the program
// folder; "" when neither is known, so that nothing is ever written to the root of the file system
// or to whatever folder the process happens to start in.
std::string LogPath(const RunContext& run) noexcept {
  try {
    if (!run.sLogFile.empty()) return run.sLogFile;
    const std::string& sFolder = run.sProgramFolder;
    if (sFolder.empty()) return std::string();
    return ClsUtily::Instance().Mettibarra(sFolder, kLogFileName);
  } catch (...) {
    return std::string();
  }
}

// One attempt at a log line: echoed to standard error once (bEchoed) when the run asks for it,
// then appended to the run's log. False when the attempt could not be made (the log could not be
// opened, or no path could be made for it) and may be made again; true when it is over: written,
// not written (bLost), or there is no log to write to. While the run has a lease, the echo and the
// line go through it (it gathers them while it holds a data folder's flag). Allocates nothing but
// what a lease gathers once the run's log path is made (PrepareLog) and the log exists.
bool TryWriteLog(const RunContext& run, LineParts parts, bool& bEchoed, bool& bLost) noexcept {
  // A person's terminal ends lines with a line feed alone.
  if (run.bLogToStandardError && !bEchoed) {
    PutLine(parts, "\n", [&run](const char* data, std::size_t size) {
      return WriteRunStream(run, true, data, size);
    });
    bEchoed = true;
  }
  if (run.sLogFile.empty() && run.sProgramFolder.empty()) return true;
  const std::string& sMadePath = run.sLogFile.empty() ? run.sLogPath : run.sLogFile;
  std::string sPath;
  if (sMadePath.empty()) {
    sPath = LogPath(run);
    if (sPath.empty()) return false;
  }
  const std::string& sUsePath = sMadePath.empty() ? sPath : sMadePath;
  if (run.lease != nullptr &&
      run.lease->GatherLogLine(sUsePath, parts, run.form.sLineEnd.c_str())) {
    return true;
  }
  ClsUtily& util = ClsUtily::Instance();
  int32_t lHandle = 0;
  // No wait: a log held by someone else loses the line rather than delaying the run.
  if (!util.OpenFileASCII(sUsePath, lHandle, ClsUtily::kOpenAppend, 0)) {
    return false;
  }
  FileNumberGuard guard(lHandle);
  // A session's log ends its lines with CRLF; the export command's --log file as its form says.
  bLost = !PutLine(parts, run.form.sLineEnd.c_str(), [&](const char* data, std::size_t size) {
    return util.WriteBytes(lHandle, data, size);
  });
  return true;
}

}  // namespace

std::string GetLogPath(const RunContext& run) noexcept {
  return LogPath(run);
}

void GetDateTimeStamp(char* buffer, std::size_t size) noexcept {
  if (size == 0) return;
  buffer[0] = '\0';
  platform::LocalDateTime now;
  if (!platform::GetLocalDateTime(&now)) now = platform::LocalDateTime();
  const int written = std::snprintf(buffer, size, "%04d%02d%02d - %02d:%02d:%02d", now.year,
                                    now.month, now.day, now.hour, now.minute, now.second);
  if (written <= 0) buffer[0] = '\0';
}

void PrepareLog(RunContext& run) noexcept {
  try {
    run.sLogPath = LogPath(run);
  } catch (...) {
    run.sLogPath.clear();
  }
}

bool GetLogLineText(const std::string& text, std::string& sLine) noexcept {
  try {
    sLine.clear();
    sLine.reserve(text.size() + 2);
    return PutLine({text}, "", [&](const char* data, std::size_t size) {
      sLine.append(data, size);
      return true;
    });
  } catch (...) {
    sLine.clear();
    return false;
  }
}

bool ComposeExportedLine(const RunContext& run, const std::string& sName,
                         const std::string& sSymbol, std::string& sLine) noexcept {
  try {
    sLine = std::string(Moddef::GetMessageChars(Moddef::kMsgFileExported, run.lLanguageCode)) +
            " - " + sName + " / " + sSymbol;
    return true;
  } catch (...) {
    sLine.clear();
    return false;
  }
}

void WriteLogLine(const RunContext& run, std::initializer_list<std::string_view> parts) noexcept {
  // The log is never a reason for the run to fail; but a line is not lost to an open that failed
  // once.
  bool bEchoed = false;
  bool bLost = false;
  if (!TryWriteLog(run, parts, bEchoed, bLost) && !TryWriteLog(run, parts, bEchoed, bLost)) {
    bLost = true;
  }
  if (bLost && run.tally != nullptr) ++run.tally->lLostLines;
}

void WriteLog(const RunContext& run, const std::string& text) noexcept {
  WriteLogLine(run, {text});
}

bool WriteFileLine(RunContext& run, bool bExported, const std::string& sName,
                   const std::string& sSymbol, const std::string& sErrorText, int32_t lFailure,
                   const ExportNotes* pNotes) noexcept {
  const int32_t lLanguage = run.lLanguageCode;
  if (pNotes != nullptr) SayFileNotes(run, *pNotes);
  // A file without bars, which the export command reports without failing it (unless --strict).
  // So is a data file the directory lists and the folder lacks.
  const bool bReported = !bExported && !sErrorText.empty() && pNotes != nullptr &&
                         (pNotes->bEmpty || pNotes->bMissing) && run.form.bActive &&
                         !run.form.bStrict;
  const FileLineKind kind = bExported   ? FileLineKind::kExported
                            : bReported ? FileLineKind::kEmpty
                                        : FileLineKind::kFailed;
  const bool bEcho = BeginFileLog(run, kind);
  if (bExported) {
    WriteLogLine(run, {Moddef::GetMessageChars(Moddef::kMsgFileExported, lLanguage), " - ", sName,
                       " / ", sSymbol});
  } else if (!sErrorText.empty()) {
    WriteLogLine(run, {sErrorText});
  } else {
    // The failure that could not be composed, memory having run out: its fixed line.
    lFailure = Moddef::kMsgUnexpected;
    WriteLogLine(run,
                 {Moddef::GetMessageChars(Moddef::kMsgUnexpected, lLanguage), kUnexpectedSuffix});
  }
  EndFileLog(run, bEcho);
  if (run.tally != nullptr) {
    if (bReported && pNotes->bMissing) {
      ++run.tally->lMissing;
    } else if (bReported) {
      ++run.tally->lEmpty;
    } else {
      run.tally->CountFile(bExported, lFailure);
    }
  }
  return bExported || bReported;
}

void WriteStampLine(const RunContext& run, const char* sKind,
                    const std::string& sExportName) noexcept {
  char stamp[64];
  GetDateTimeStamp(stamp, sizeof stamp);
  WriteLogLine(run, {sKind, " - ", sExportName, " - ", stamp});
}

void ResetLogIfTooLarge(const RunContext& run) noexcept {
  try {
    const std::string sPath = LogPath(run);
    if (sPath.empty()) return;
    ClsUtily& util = ClsUtily::Instance();
    int64_t lLength = 0;
    if (!util.GetFileLength(sPath, lLength)) return;
    if (lLength >= kLogSizeLimit) util.KillFile(sPath);
  } catch (...) {
  }
}

}  // namespace Modmain
