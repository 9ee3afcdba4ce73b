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
#include "run/RunSummary.h"
#include "util/ClsUtily.h"

namespace Modmain {

namespace {

constexpr int32_t kBusyFlagSeconds = Moddef::kStoreWaitSeconds;
constexpr int32_t kCommandLineWords = 2;

using Moddef::ComposeFailure;
using Moddef::IsBlank;
using Moddef::kMsgInvalidSession;
using Moddef::kMsgNoFileToExport;
using Moddef::kMsgSettingsNotLoaded;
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
      WriteLog(run, ComposeStampLine(sKind, sExportName));
      return;
    } catch (...) {
    }
  }
}

struct RunOutcome {
  std::string sRunError;  // written once by the closing step
  bool bRunFailed = false;
  bool bAnyFileFailed = false;
  int32_t lRunMessage = 0;  // 1000, 1001 or 1008 when the run stopped with it
  std::string sProblem;     // why the run failed, in words for standard error
};

// The message a run stopped with, for standard error: its number and English text.
std::string RunMessageProblem(int32_t lNumber) {
  return std::to_string(lNumber) + " " + GetMessageText(lNumber, Moddef::kEnglishLanguageCode);
}

// Why the program folder's busy flag could not be taken, as far as one more attempt tells.
// bWaitHelps is false when the wait for it ends at once (a medium that cannot be written).
std::string BusyFlagProblem(const std::string& sFlagPath, bool& bWaitHelps) {
  platform::FileHandle file = platform::kNoFile;
  const platform::FlagOpen result = platform::OpenFolderFlag(sFlagPath, &file);
  platform::CloseFile(file);
  bWaitHelps = result != platform::FlagOpen::kNotNeeded;
  const std::string sFlag = "the program folder's busy flag " + sFlagPath;
  switch (result) {
    case platform::FlagOpen::kHeld:
    case platform::FlagOpen::kLink:  // the program folder's flag may be a link: opened through it
      return sFlag + " is held by another program";
    case platform::FlagOpen::kNotNeeded:
      return sFlag + " cannot be made: the program folder lies on a medium that cannot be " +
             "written; a run needs a program folder it may write (~flgdt.tmp, logexp.log, " +
             kSettingsFolderName + ")";
    case platform::FlagOpen::kRefused:
    case platform::FlagOpen::kAbsent:  // missing, and this user may not make it
      return sFlag + " cannot be made or opened for writing: this user may not write the " +
             "program folder; a run needs a program folder it may write (~flgdt.tmp, " +
             "logexp.log, " + kSettingsFolderName + ")";
    case platform::FlagOpen::kTaken:
    default:
      return sFlag + " was held by another program, or may not be opened for writing";
  }
}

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
      outcome.lRunMessage = lRunMessage;
      outcome.sProblem = lRunMessage != 0 ? RunMessageProblem(lRunMessage)
                                          : std::string("a step failed unexpectedly");
      return;
    }
    bool bAnyFailed = false;
    std::string sThreadProblem;
    const int32_t lThreads = GetExportThreadCount(&sThreadProblem);
    if (!sThreadProblem.empty()) SayOnStandardError(sThreadProblem);
    if (run.tally != nullptr) run.tally->bFileLines = true;
    ExportListedFiles(run, settings, lThreads, bAnyFailed);
    if (run.tally != nullptr) run.tally->bFileLines = false;
    if (bAnyFailed) outcome.bAnyFileFailed = true;
  } catch (...) {
    // The run did not get through its list; the closing step still runs.
    if (run.tally != nullptr) run.tally->bFileLines = false;
    outcome.bRunFailed = true;
    outcome.sProblem = "a step failed unexpectedly";
  }
}

}  // namespace

std::string ComposeStampLine(const char* sKind, const std::string& sExportName) {
  return std::string(sKind) + " - " + sExportName + " - " + DateTimeStamp();
}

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
      sRunError = ComposeFailure(kMsgNoFileToExport, run.lLanguageCode);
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
    if (!platform::ClaimSingleInstance()) {
      SayOnStandardError("another run of this program file is running; nothing was done");
      return kExitOtherInstance;
    }
  } catch (...) {
    return kExitOtherInstance;
  }

  // Everything of this run that lasts from one file to the next; gone with the call.
  RunContext run;
  LogTally tally;
  run.tally = &tally;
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
      // A person at a terminal is told at once when the wait begins, not after it.
      if (util.OpenFile(sFlagPath, lHandle, 0)) {
        busyFlag.Reset(lHandle);
      } else {
        bool bWaitHelps = true;
        const std::string sProblem = BusyFlagProblem(sFlagPath, bWaitHelps);
        if (bWaitHelps) {
          SayOnStandardError("waiting up to " + std::to_string(kBusyFlagSeconds) +
                             " seconds: " + sProblem);
        }
        if (util.OpenFile(sFlagPath, lHandle, kBusyFlagSeconds)) {
          busyFlag.Reset(lHandle);
        } else {
          outcome.sProblem = BusyFlagProblem(sFlagPath, bWaitHelps);
        }
      }
    } else {
      // No flag to wait for and no log to write: the run ends at once and says why where its
      // starter can see it.
      platform::WriteStandardStream(true, sFolderMessage);
      platform::WriteStandardStream(
          true, ComposeRunSummary(tally, "the program folder cannot be named", std::string()));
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
    if (outcome.sProblem.empty()) outcome.sProblem = "a step failed unexpectedly";
  }

  // Closing step: reached on every path once the single-instance test has passed.
  try {
    if (!IsBlank(outcome.sRunError)) WriteLog(run, outcome.sRunError);
  } catch (...) {
  }
  busyFlag.Close();
  WriteStampLine(run, "End", settings.sExportName);

  // The person's words, after everything the host reads.
  try {
    if (outcome.lRunMessage == kMsgInvalidSession) platform::WriteStandardStream(true, UsageLine());
    platform::WriteStandardStream(true,
                                  ComposeRunSummary(tally, outcome.sProblem, GetLogPath(run)));
  } catch (...) {
  }

  if (outcome.bRunFailed) return kExitRunFailed;
  if (outcome.bAnyFileFailed) return kExitSomeFailed;
  return kExitAllExported;
}

}  // namespace Modmain
