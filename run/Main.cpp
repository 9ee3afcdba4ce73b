// The entry procedure: one export run from the single-instance test to the End line.
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "common/MemoryWatch.h"
#include "common/Moddef.h"
#include "common/Text.h"
#include "platform/platform.h"
#include "run/ListExport.h"
#include "run/Modmain.h"
#include "run/RunContext.h"
#include "run/RunSummary.h"
#include "store/Modma.h"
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

struct RunOutcome {
  std::string sRunError;  // written once by the closing step
  bool bRunFailed = false;
  bool bAnyFileFailed = false;
  int32_t lRunMessage = 0;  // 1000, 1001 or 1008 when the run stopped with it
  // The session word names a data folder or a data file, not a session: the person is told how
  // that is exported (the run itself stops as it does for any session it cannot load).
  bool bWordIsAPath = false;
  // Why the run failed, in words for standard error: sProblem when it could be made, else the
  // fixed words of szProblem (null: none).
  std::string sProblem;
  const char* szProblem = nullptr;

  // The fixed words of a failure whose own could not be made, or that needs none.
  void Fail(const char* szWhy) noexcept {
    bRunFailed = true;
    sProblem.clear();
    szProblem = szWhy;
  }
  std::string_view Problem() const noexcept {
    if (!sProblem.empty()) return sProblem;
    return szProblem != nullptr ? std::string_view(szProblem) : std::string_view();
  }
};

constexpr const char* kStepFailed = "a step failed unexpectedly";

// The words for a step that failed: out of memory when an allocation of this thread failed since
// `before` (the step's own failure then says nothing of why), else szOther.
const char* FailureWords(uint64_t before, const char* szOther) noexcept {
  return Moddef::FailedAllocations() != before ? Moddef::kOutOfMemory : szOther;
}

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

// True when sWord names an existing folder or a data file (F<n>.DAT, F<n>.MWD, I<n>.IDF).
bool NamesAPath(const std::string& sWord) noexcept {
  try {
    if (sWord.empty()) return false;
    const unsigned anyFile =
        platform::kFilterPlain | platform::kFilterHidden | platform::kFilterSystem;
    if (platform::TestEntry(sWord, anyFile) == platform::EntryTest::kFound) {
      return Modma::GetDataFileKind(sWord) != Moddef::kKindNone;
    }
    return platform::TestEntry(sWord, anyFile | platform::kFilterFolder) ==
           platform::EntryTest::kFound;
  } catch (...) {
    return false;
  }
}

// Steps from the command line to the last exported file. Any step that stops the run leaves its
// message in the outcome for the closing step.
void RunExport(RunContext& run, int argc, char** argv, ExportSettings& settings,
               RunOutcome& outcome) noexcept {
  const uint64_t before = Moddef::FailedAllocations();
  try {
    std::string sCommandLine;
    if (!platform::GetCommandLineText(argc, argv, &sCommandLine)) sCommandLine.clear();
    std::string sSessionName;
    int32_t lRunMessage = 0;
    if (!StartSession(run, sCommandLine, settings, sSessionName, outcome.sRunError, lRunMessage)) {
      if (Moddef::FailedAllocations() != before) {
        // Memory ran out on the way: no message of the design says why, and the one the steps
        // met after it (1000, 1001, 1008) is not the reason.
        outcome.sRunError.clear();
        outcome.Fail(Moddef::kOutOfMemory);
        return;
      }
      outcome.Fail(kStepFailed);
      outcome.lRunMessage = lRunMessage;
      outcome.bWordIsAPath = lRunMessage == kMsgSettingsNotLoaded && NamesAPath(sSessionName);
      if (lRunMessage != 0) outcome.sProblem = RunMessageProblem(lRunMessage);
      return;
    }
  } catch (...) {
    // The run did not reach its list; the closing step still runs.
    outcome.sRunError.clear();
    outcome.Fail(FailureWords(before, kStepFailed));
    return;
  }
  std::string sThreadProblem;
  const int32_t lThreads = GetExportThreadCount(&sThreadProblem);
  if (!sThreadProblem.empty()) SayOnStandardError(sThreadProblem);
  // Every listed file gets its line, whatever fails on the way.
  bool bAnyFailed = false;
  ExportListedFiles(run, settings, lThreads, bAnyFailed);
  if (bAnyFailed) outcome.bAnyFileFailed = true;
}

}  // namespace

std::string ComposeStampLine(const char* sKind, const std::string& sExportName) {
  char stamp[64];
  GetDateTimeStamp(stamp, sizeof stamp);
  return std::string(sKind) + " - " + sExportName + " - " + stamp;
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
  Moddef::WatchAllocations();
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
  const uint64_t before = Moddef::FailedAllocations();
  try {
    ClsUtily& util = ClsUtily::Instance();
    std::string sProgramFolder;
    std::string sFolderMessage;
    // Without its own folder the run has no busy flag and no log to go to.
    if (GetProgramFolder(sProgramFolder, sFolderMessage)) {
      run.sProgramFolder = sProgramFolder;
      PrepareLog(run);
      int32_t lHandle = 0;
      // Joined again when the join failed (""): one allocation that failed must not cost the run.
      std::string sFlagPath = util.Mettibarra(sProgramFolder, Moddef::kBusyFlagFileName);
      if (sFlagPath.empty()) sFlagPath = util.Mettibarra(sProgramFolder, Moddef::kBusyFlagFileName);
      // A person at a terminal is told at once when the wait begins, not after it.
      if (util.OpenFile(sFlagPath, lHandle, 0)) {
        busyFlag.Reset(lHandle);
      } else if (Moddef::FailedAllocations() != before) {
        // Not a flag held by someone else: nothing to wait for.
        outcome.Fail(Moddef::kOutOfMemory);
      } else {
        bool bWaitHelps = true;
        const std::string sProblem = BusyFlagProblem(sFlagPath, bWaitHelps);
        if (bWaitHelps) {
          SayOnStandardError("waiting up to " + std::to_string(kBusyFlagSeconds) +
                             " seconds: " + sProblem);
        }
        if (util.OpenFile(sFlagPath, lHandle, kBusyFlagSeconds)) {
          busyFlag.Reset(lHandle);
        } else if (Moddef::FailedAllocations() != before) {
          outcome.Fail(Moddef::kOutOfMemory);
        } else {
          outcome.sProblem = BusyFlagProblem(sFlagPath, bWaitHelps);
        }
      }
    } else {
      // No flag to wait for and no log to write: the run ends at once and says why where its
      // starter can see it.
      if (Moddef::FailedAllocations() != before) {
        SayRunSummary(tally, Moddef::kOutOfMemory, std::string_view());
      } else {
        platform::WriteStandardStream(true, sFolderMessage);
        SayRunSummary(tally, "the program folder cannot be named", std::string_view());
      }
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
    if (outcome.Problem().empty()) {
      outcome.Fail(FailureWords(before, kStepFailed));
    } else {
      outcome.bRunFailed = true;
    }
  }

  // Closing step: reached on every path once the single-instance test has passed.
  if (!IsBlank(outcome.sRunError)) WriteLog(run, outcome.sRunError);
  busyFlag.Close();
  WriteStampLine(run, "End", settings.sExportName);

  // The person's words, after everything the host reads.
  if (outcome.lRunMessage == kMsgInvalidSession) {
    try {
      platform::WriteStandardStream(true, UsageLine());
    } catch (...) {
    }
  }
  SayRunSummary(tally, outcome.Problem(), run.sLogPath);
  if (outcome.bWordIsAPath) {
    SayOnStandardError("to export a folder without a session file: priceexport export PATH");
  }

  if (outcome.bRunFailed) return kExitRunFailed;
  if (outcome.bAnyFileFailed) return kExitSomeFailed;
  return kExitAllExported;
}

}  // namespace Modmain
