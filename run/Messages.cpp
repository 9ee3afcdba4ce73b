// The run log: the lines of a run appended to logexp.log in its program folder. The message texts
// they hold come from common/Messages.h.
#include <cstddef>
#include <cstdint>
#include <string>

#include "run/Modmain.h"
#include "run/RunContext.h"
#include "util/ClsUtily.h"

namespace Modmain {

namespace {

constexpr const char* kLogFileName = "logexp.log";
// A log of this many bytes or more is started afresh.
constexpr int64_t kLogSizeLimit = 1000000;
constexpr int32_t kMsgFileExported = 1011;
constexpr int32_t kMsgUnexpected = 1002;

// The log's full path; "" when the program folder is not known, so that nothing is ever written to
// the root of the file system or to whatever folder the process happens to start in.
std::string LogPath(const RunContext& run) noexcept {
  const std::string& sFolder = run.sProgramFolder;
  if (sFolder.empty()) return std::string();
  return ClsUtily::Instance().Mettibarra(sFolder, kLogFileName);
}

// One attempt at WriteLog. False when the line could not be made (memory ran out) or the log not
// opened, true otherwise, written or dropped.
bool TryWriteLog(const RunContext& run, const std::string& text) noexcept {
  try {
    if (run.sProgramFolder.empty()) return true;
    const std::string sPath = LogPath(run);
    if (sPath.empty()) return false;
    std::string sLine;
    if (!GetLogLineText(text, sLine)) return false;
    sLine.append("\r\n");

    ClsUtily& util = ClsUtily::Instance();
    int32_t lHandle = 0;
    // No wait: a log held by someone else loses the line rather than delaying the run.
    if (!util.OpenFileASCII(sPath, lHandle, ClsUtily::kOpenAppend, 0)) return false;
    FileNumberGuard guard(lHandle);
    util.WriteBytes(lHandle, sLine.data(), sLine.size());
    return true;
  } catch (...) {
    return false;
  }
}

}  // namespace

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
    sLine = std::string(Moddef::GetMessageChars(kMsgFileExported, run.lLanguageCode)) + " - " +
            sName + " / " + sSymbol;
    return true;
  } catch (...) {
    sLine.clear();
    return false;
  }
}

void WriteLog(const RunContext& run, const std::string& text) noexcept {
  // The log is never a reason for the run to fail; but a line is not lost to one allocation that
  // failed while it was made, nor to an open that failed once.
  if (!TryWriteLog(run, text)) TryWriteLog(run, text);
}

bool ComposeUnexpectedLine(const RunContext& run, std::string& sLine) noexcept {
  try {
    sLine =
        std::string(Moddef::GetMessageChars(kMsgUnexpected, run.lLanguageCode)) + " - Error 1002";
    return true;
  } catch (...) {
    sLine.clear();
    return false;
  }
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
