// The entry procedure: one export run from the single-instance test to the End line.
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "common/Moddef.h"
#include "common/Text.h"
#include "platform/platform.h"
#include "run/ListExport.h"
#include "run/Modmain.h"
#include "run/RunContext.h"
#include "util/ClsUtily.h"

namespace Modmain {

namespace {

constexpr int32_t kBusyFlagSeconds = Moddef::kStoreWaitSeconds;
constexpr int32_t kCommandLineWords = 2;

constexpr int32_t kMsgInvalidSession = 1000;
constexpr int32_t kMsgSettingsNotLoaded = 1001;
constexpr int32_t kMsgNoFileToExport = 1008;

using Moddef::IsBlank;
using Moddef::TrimSpaces;

// "yyyymmdd - hh:mm:ss" of the local clock, always with ":" whatever the system's time separator.
// A clock that cannot be read gives zeros, so that the line keeps its shape.
std::string DateTimeStamp() {
  platform::LocalDateTime now;
  if (!platform::GetLocalDateTime(&now)) now = platform::LocalDateTime();
  char buffer[64];
  const int written = std::snprintf(buffer, sizeof buffer, "%04d%02d%02d - %02d:%02d:%02d",
                                    now.year, now.month, now.day, now.hour, now.minute, now.second);
  if (written <= 0) return std::string();
  return std::string(buffer);
}

// "Start - " / "End - " + export name + " - " + date + " - " + time. A line that ran out of memory
// while it was made is made once more: a host waits for the End line.
void WriteStampLine(const RunContext& run, const char* sKind,
                    const std::string& sExportName) noexcept {
  for (int attempt = 0; attempt < 2; ++attempt) {
    try {
      WriteLog(run, std::string(sKind) + " - " + sExportName + " - " + DateTimeStamp());
      return;
    } catch (...) {
    }
  }
}

struct RunOutcome {
  std::string sRunError;  // written once by the closing step
  bool bRunFailed = false;
  bool bAnyFileFailed = false;
};

// Word 2, when present, picks the language of every message that follows. A value outside the
// 32-bit range leaves the language as it was.
void ApplyLanguageWord(RunContext& run, const std::string& sWord) noexcept {
  try {
    if (IsBlank(sWord)) return;
    int32_t lLanguageCode = 0;
    if (ConvertLeadingNumber(sWord, lLanguageCode)) run.SetLanguageCode(lLanguageCode);
  } catch (...) {
  }
}

// Steps from the command line to the last exported file. Any step that stops the run leaves its
// message in the outcome for the closing step.
void RunExport(RunContext& run, int argc, char** argv, ExportSettings& settings,
               RunOutcome& outcome) noexcept {
  try {
    std::string sCommandLine;
    if (!platform::GetCommandLineText(argc, argv, &sCommandLine)) sCommandLine.clear();
    std::string sSessionName;
    int32_t lRunMessage = 0;
    if (!StartSession(run, sCommandLine, settings, sSessionName, outcome.sRunError, lRunMessage)) {
      outcome.bRunFailed = true;
      return;
    }
    bool bAnyFailed = false;
    ExportListedFiles(run, settings, GetExportThreadCount(), bAnyFailed);
    if (bAnyFailed) outcome.bAnyFileFailed = true;
  } catch (...) {
    // The run did not get through its list; the closing step still runs.
    outcome.bRunFailed = true;
  }
}

}  // namespace

bool GetProgramFolder(std::string& sFolder, std::string& sMessage) noexcept {
  try {
    sFolder.clear();
    sMessage.clear();
    std::string sProblem;
    // Asked twice: an allocation that failed once must not cost the run its log.
    for (int attempt = 0; attempt < 2; ++attempt) {
      if (platform::GetExecutableFolder(&sFolder, &sProblem) && !sFolder.empty()) return true;
    }
    sFolder.clear();
    sMessage = "priceexport: cannot use the program folder: " + sProblem + "\n";
    return false;
  } catch (...) {
    sFolder.clear();
    sMessage.clear();
    return false;
  }
}

bool StartSession(RunContext& run, const std::string& sCommandLine, ExportSettings& settings,
                  std::string& sSessionName, std::string& sRunError, int32_t& lRunMessage,
                  std::vector<std::string>* pFixedLines) noexcept {
  try {
    sSessionName.clear();
    lRunMessage = 0;
    if (pFixedLines != nullptr) pFixedLines->clear();
    const std::vector<std::string> vWords = GetCommandLineArgs(kCommandLineWords, sCommandLine);
    if (ClsUtily::GetUbound0(vWords) < kCommandLineWords) {
      lRunMessage = kMsgInvalidSession;
      sRunError = GetMessageText(kMsgInvalidSession, run.lLanguageCode);
      return false;
    }

    ApplyLanguageWord(run, vWords[2]);

    sSessionName = TrimSpaces(vWords[1]);
    if (sSessionName.empty()) {
      lRunMessage = kMsgInvalidSession;
      sRunError = GetMessageText(kMsgInvalidSession, run.lLanguageCode);
      return false;
    }

    if (!LoadSessionSettings(run, sSessionName + kSettingsExtension, settings, pFixedLines)) {
      lRunMessage = kMsgSettingsNotLoaded;
      sRunError = GetMessageText(kMsgSettingsNotLoaded, run.lLanguageCode);
      return false;
    }
    if (ClsUtily::GetUbound0(settings.sDataFiles) < 1) {
      lRunMessage = kMsgNoFileToExport;
      sRunError = GetMessageText(kMsgNoFileToExport, run.lLanguageCode) + " - Error 1008";
      return false;
    }
    return true;
  } catch (...) {
    return false;
  }
}

int Main(int argc, char** argv) noexcept {
  try {
    platform::PrepareProcess();
    if (!platform::ClaimSingleInstance()) return kExitOtherInstance;
  } catch (...) {
    return kExitOtherInstance;
  }

  // Everything of this run that lasts from one file to the next; gone with the call.
  RunContext run;
  RunOutcome outcome;
  ExportSettings settings;
  FileNumberGuard busyFlag;
  try {
    ClsUtily& util = ClsUtily::Instance();
    std::string sProgramFolder;
    std::string sFolderMessage;
    // Without its own folder the run has no busy flag and no log to go to.
    if (GetProgramFolder(sProgramFolder, sFolderMessage)) {
      run.sProgramFolder = sProgramFolder;
      int32_t lHandle = 0;
      // Joined again when the join failed (""): one allocation that failed must not cost the run.
      std::string sFlagPath = util.Mettibarra(sProgramFolder, Moddef::kBusyFlagFileName);
      if (sFlagPath.empty()) sFlagPath = util.Mettibarra(sProgramFolder, Moddef::kBusyFlagFileName);
      if (util.OpenFile(sFlagPath, lHandle, kBusyFlagSeconds)) busyFlag.Reset(lHandle);
    } else {
      // No flag to wait for and no log to write: the run ends at once and says why where its
      // starter can see it.
      platform::WriteStandardStream(true, sFolderMessage);
      return kExitRunFailed;
    }

    if (busyFlag.IsOpen()) {
      WriteLog(run, "");
      WriteLog(run, "");
      WriteStampLine(run, "Start", settings.sExportName);
      ResetLogIfTooLarge(run);
      util.CheckPath(util.Mettibarra(sProgramFolder, kSettingsFolderName));
      RunExport(run, argc, argv, settings, outcome);
    } else {
      outcome.bRunFailed = true;
    }
  } catch (...) {
    outcome.bRunFailed = true;
  }

  // Closing step: reached on every path once the single-instance test has passed.
  try {
    if (!IsBlank(outcome.sRunError)) WriteLog(run, outcome.sRunError);
  } catch (...) {
  }
  busyFlag.Close();
  WriteStampLine(run, "End", settings.sExportName);

  if (outcome.bRunFailed) return kExitRunFailed;
  if (outcome.bAnyFileFailed) return kExitSomeFailed;
  return kExitAllExported;
}

}  // namespace Modmain
