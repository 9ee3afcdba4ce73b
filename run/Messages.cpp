// The run log: the lines of a run appended to logexp.log in its program folder. The message texts
// they hold come from common/Messages.h.
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/platform.h"
#include "run/Modmain.h"
#include "run/RunContext.h"
#include "util/ClsUtily.h"

namespace Modmain {

namespace {

constexpr const char* kLogFileName = "logexp.log";
// A log of this many bytes or more is started afresh.
constexpr int64_t kLogSizeLimit = 1000000;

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

// Counts one listed file's log line: an exported file, or a failure by the number its line ends
// with (a message written bare counts by its text; 0 when it is neither).
void CountFileLine(const RunContext& run, const std::string& text) {
  LogTally& tally = *run.tally;
  const std::string sExported = GetMessageText(Moddef::kMsgFileExported, run.lLanguageCode) + " - ";
  if (text.compare(0, sExported.size(), sExported) == 0) {
    ++tally.lExported;
    return;
  }
  int32_t lNumber = Moddef::GetFailureNumber(text);
  if (lNumber == 0) {
    for (int32_t n = Moddef::kMsgInvalidSession; n <= Moddef::kMsgFileExported; ++n) {
      if (!text.empty() && text == GetMessageText(n, run.lLanguageCode)) lNumber = n;
    }
  }
  ++tally.failed[lNumber];
}

// One attempt at WriteLog's line: echoed to standard error once (bEchoed) when the run asks for
// it, then appended to the run's log. False when the attempt could not be made (memory ran out, or
// the log could not be opened) and may be made again; true when it is over: written, not written
// (bLost), or there is no log to write to.
bool TryWriteLog(const RunContext& run, const std::string& text, bool& bEchoed,
                 bool& bLost) noexcept {
  try {
    std::string sLine;
    if (!GetLogLineText(text, sLine)) return false;
    // A person's terminal ends lines with a line feed alone.
    if (run.bLogToStandardError && !bEchoed) {
      platform::WriteStandardStream(true, sLine + "\n");
      bEchoed = true;
    }
    if (run.sLogFile.empty() && run.sProgramFolder.empty()) return true;
    const std::string sPath = LogPath(run);
    if (sPath.empty()) return false;
    // A session's log ends its lines with CRLF; the export command's --log file as its form says.
    sLine.append(run.form.sLineEnd);

    ClsUtily& util = ClsUtily::Instance();
    int32_t lHandle = 0;
    // No wait: a log held by someone else loses the line rather than delaying the run.
    if (!util.OpenFileASCII(sPath, lHandle, ClsUtily::kOpenAppend, 0)) return false;
    FileNumberGuard guard(lHandle);
    bLost = !util.WriteBytes(lHandle, sLine.data(), sLine.size());
    return true;
  } catch (...) {
    return false;
  }
}

}  // namespace

std::string GetLogPath(const RunContext& run) noexcept {
  return LogPath(run);
}

bool GetLogLineText(const std::string& text, std::string& sLine) noexcept {
  try {
    // Every line stays one line: a security name or symbol read from a data folder may hold a line
    // break or another control byte, and a host reads the log line by line.
    sLine.clear();
    sLine.reserve(text.size() + 2);
    for (const char c : text) {
      const auto byte = static_cast<unsigned char>(c);
      sLine.push_back(byte < 0x20 || byte == 0x7F ? '?' : c);
    }
    return true;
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

void WriteLog(const RunContext& run, const std::string& text) noexcept {
  // The log is never a reason for the run to fail; but a line is not lost to one allocation that
  // failed while it was made, nor to an open that failed once.
  try {
    if (run.tally != nullptr && run.tally->bFileLines) CountFileLine(run, text);
  } catch (...) {
    // The summary misses one line; the log keeps it.
  }
  bool bEchoed = false;
  bool bLost = false;
  if (!TryWriteLog(run, text, bEchoed, bLost) && !TryWriteLog(run, text, bEchoed, bLost))
    bLost = true;
  if (bLost && run.tally != nullptr) ++run.tally->lLostLines;
}

bool ComposeUnexpectedLine(const RunContext& run, std::string& sLine) noexcept {
  sLine = Moddef::ComposeFailure(Moddef::kMsgUnexpected, run.lLanguageCode);
  return !sLine.empty();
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
