// The export command: options to settings, paths to data files, then a run's steps.
#include "run/ExportCommand.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "common/MemoryWatch.h"
#include "common/Moddef.h"
#include "common/Text.h"
#include "platform/platform.h"
#include "run/ExportOptions.h"
#include "run/ExportWords.h"
#include "run/FolderListing.h"
#include "run/LinePlan.h"
#include "run/ListExport.h"
#include "run/Modmain.h"
#include "run/RunContext.h"
#include "run/RunSummary.h"
#include "run/SessionCheck.h"
#include "store/Modma.h"
#include "util/ClsUtily.h"

namespace Modmain {

namespace {

constexpr const char* kLineEnd = "\n";

// How the export command refuses to go on: "priceexport: export: " + the reason, status 2.
int RefuseExport(std::string_view sMessage, std::string_view sMore = std::string_view()) noexcept {
  return Refuse({"export: ", sMessage, sMore});
}

// The refusal of a step that failed: out of memory when an allocation failed since `before` (the
// reason the step gives is then one it never met), else the step's own words.
int RefuseStep(uint64_t before, std::string_view sMessage,
               std::string_view sMore = std::string_view()) noexcept {
  if (Moddef::FailedAllocations() != before) return RefuseExport(Moddef::kOutOfMemory);
  return RefuseExport(sMessage, sMore);
}

// A line for the log file alone (the frame a session's log has around its lines); standard error
// gets the lines of the files only. sKind: the Start or End line (WriteStampLine) with
// sExportName; null: an empty line.
void WriteLogFileLine(RunContext& run, const char* sKind, const std::string& sExportName) noexcept {
  if (run.sLogFile.empty()) return;
  const bool bEcho = run.bLogToStandardError;
  run.bLogToStandardError = false;
  if (sKind == nullptr) {
    WriteLogLine(run, {});
  } else {
    WriteStampLine(run, sKind, sExportName);
  }
  run.bLogToStandardError = bEcho;
}

// The data files of every PATH, in the order given: a folder's as its directories list them, a
// file as it is. False with sProblem for a PATH that is neither.
bool ListDataFiles(const std::vector<std::string>& vPaths, std::vector<std::string>& vFiles,
                   std::string& sProblem,
                   const std::function<void(const Modma::WaitNotice&)>& onWait) {
  vFiles.assign(1, std::string());  // numbered from 1
  ClsUtily& util = ClsUtily::Instance();
  // An entry that is not a folder: the folder attribute is the one the filter leaves out.
  const unsigned fileFilter =
      platform::kFilterPlain | platform::kFilterHidden | platform::kFilterSystem;
  for (const std::string& sPath : vPaths) {
    if (!sPath.empty() && platform::TestEntry(sPath, fileFilter) == platform::EntryTest::kFound) {
      // A file is exported only when its name is a data file's: a plain file, a pipe or a device
      // given by mistake is refused before anything is made.
      if (Modma::GetDataFileKind(sPath) == Moddef::kKindNone) {
        sProblem = sPath + " is no data file (F<n>.DAT, F<n>.MWD, I<n>.IDF), data folder or " +
                   "intraday store folder";
        return false;
      }
      vFiles.push_back(sPath);
      continue;
    }
    if (!sPath.empty() && util.IsPathAvailable(sPath)) {
      std::vector<std::string> vListed;
      if (!ListFolderDataFiles(sPath, vListed, sProblem, &onWait)) return false;
      vFiles.insert(vFiles.end(), vListed.begin(), vListed.end());
      continue;
    }
    sProblem = "no data folder or data file " + sPath;
    return false;
  }
  if (vFiles.size() == 1) vFiles.clear();
  return true;
}

// The values the run reads and writes: the store's as it holds them (years of six-digit dates from
// 1900, volume and open interest exact, prices with every digit or the --precision asked, the
// stored seconds), or with --values session a session's. The securities' long names either way.
void SetExportValues(const ExportOptions& options, RunContext& run) noexcept {
  run.reader.bLongNames = true;
  if (options.bSessionValues) return;
  run.reader.valueRules = Modma::ValueRules::kStored;
  run.lineValues.bStoredValues = true;
  run.lineValues.lPriceDecimals = options.lPriceDecimals;
}

// Tells on standard error what the readings went on without (a damaged EMaster), once each.
void TellReadingWarnings(RunContext& run) {
  for (const std::string& sWarning : run.reader.vWarnings)
    SayOnStandardError("export: " + sWarning);
  run.reader.vWarnings.clear();
}

// The identity of a path (platform::GetFileIdentity); its upper-cased spelling when it has none.
std::string IdentityOf(const std::string& sPath) {
  std::string identity;
  if (platform::GetFileIdentity(sPath, &identity) && !identity.empty()) return "id:" + identity;
  return "path:" + Moddef::UpperAscii(sPath);
}

// True when the file sName of a data folder is one the run reads or holds: a directory file, a
// data file, the busy flag.
bool IsDataFolderFileName(const std::string& sName) {
  const std::string sUpper = Moddef::UpperAscii(sName);
  for (const char* name : {"MASTER", "XMASTER", "EMASTER", "MIDF3000"}) {
    if (sUpper == name) return true;
  }
  return sUpper == Moddef::UpperAscii(Moddef::kBusyFlagFileName) ||
         Modma::GetDataFileKind(sUpper) != Moddef::kKindNone;
}

// A --log file appended to inside a data folder being read would change its files (a data file
// that grows reads as bars of garbage). False with sProblem when sLogFile is one of them: a file
// of that name in the folder of a listed file, or the same file on disk as a listed one.
bool IsLogFileApart(const std::string& sLogFile, const std::vector<std::string>& vFiles,
                    std::string& sProblem) {
  ClsUtily& util = ClsUtily::Instance();
  std::string sLogFolder = util.GetPathFromFileNameWithPath(sLogFile);
  if (sLogFolder.empty()) sLogFolder = ".";
  const std::string sLogName = util.GetFileNameFromPath(sLogFile);
  const std::string sLogIdentity = IdentityOf(sLogFile);
  const bool bLogExists = sLogIdentity.rfind("id:", 0) == 0;
  const bool bDataName = IsDataFolderFileName(sLogName);
  const std::string sLogFolderIdentity = bDataName ? IdentityOf(sLogFolder) : std::string();
  std::string sLastFolder;
  for (std::size_t i = 1; i < vFiles.size(); ++i) {
    const std::string sFolder = util.GetPathFromFileNameWithPath(vFiles[i]);
    const bool bSameFolder =
        bDataName && sFolder != sLastFolder && IdentityOf(sFolder) == sLogFolderIdentity;
    sLastFolder = sFolder;
    if (bSameFolder || (bLogExists && IdentityOf(vFiles[i]) == sLogIdentity)) {
      sProblem = "--log: " + sLogFile + " is a file of the data folder " + sFolder +
                 ", which the export reads and never writes";
      return false;
    }
  }
  return true;
}

// --dry-run: the session check's report for the settings the options make.
int CheckExport(RunContext& run, const ExportOptions& options, const ExportSettings& settings) {
  const uint64_t lStart = Moddef::FailedAllocations();
  std::string out;
  out +=
      "Check of an export: what it would do and log; nothing is written." + std::string(kLineEnd);
  out += std::string("Settings (the lines of a session file that make them):") + kLineEnd;
  AppendCheckedSettingsLines(GetSettingsLines(settings), out);
  const int32_t lCount = ClsUtily::GetUbound0(settings.sDataFiles);
  int status = kExitRunFailed;
  if (lCount < 1) {
    out += " 28+  data files            none listed" + std::string(kLineEnd);
    out +=
        "log: " + Moddef::ComposeFailure(Moddef::kMsgNoFileToExport, run.lLanguageCode) + kLineEnd;
  } else {
    out += " 28+  data files            " + std::to_string(lCount) + " listed" + kLineEnd;
    if (options.bToStandardOutput) {
      out += "Output: standard output, one header line, then every file's data lines in order" +
             std::string(kLineEnd);
    }
    std::string sHeader;
    std::string sColumns;
    MakeHeaderLine(settings, sColumns, true);
    GetLogLineText(options.form.bHeader ? sColumns : std::string("(none)"), sHeader);
    out += "Header line: " + sHeader + kLineEnd;
    bool bAnyFailed = false;
    if (!AppendCheckedFiles(run, settings, out, bAnyFailed)) {
      return RefuseStep(lStart, "--dry-run: the check could not be carried out");
    }
    status = bAnyFailed ? kExitSomeFailed : kExitAllExported;
  }
  out += kLineEnd;
  out += "Exit status: " + GetCheckedExitText(status) + kLineEnd;
  if (!platform::WriteStandardStream(false, out)) return kExitRunFailed;
  return status;
}

}  // namespace

int RunExportCommand(const std::vector<std::string>& vWords) noexcept {
  const uint64_t before = Moddef::FailedAllocations();
  try {
    ExportOptions options;
    std::string sProblem;
    if (!ParseExportOptions(vWords, options, sProblem)) {
      return RefuseStep(before, sProblem, " (see priceexport export --help)");
    }
    if (options.bHelp) {
      return platform::WriteStandardStream(false, ExportHelpText()) ? kExitAllExported
                                                                    : kExitRunFailed;
    }
    // A write past a file-size limit fails like a full disk, as in a run.
    platform::PrepareProcess();
    // The streams are made ready here, on the one thread, before workers may write to them.
    platform::WriteStandardStream(true, std::string());
    platform::WriteStandardStream(false, std::string());

    // The words of the waits of the listing are the run's (made before it, without a progress
    // line yet).
    RunContext run;
    SetWaitWords(run);
    ExportSettings settings = options.settings;
    if (!ListDataFiles(options.vPaths, settings.sDataFiles, sProblem, run.reader.onWait)) {
      return RefuseStep(before, sProblem);
    }
    if (!options.sLogFile.empty() &&
        !IsLogFileApart(options.sLogFile, settings.sDataFiles, sProblem)) {
      return RefuseStep(before, sProblem);
    }

    // A run of its own, without a program folder: its log is standard error and --log's file.
    LogTally tally;
    run.tally = &tally;
    run.naming = options.naming;
    run.bToStandardOutput = options.bToStandardOutput;
    run.bLogToStandardError = true;
    run.sLogFile = options.sLogFile;
    PrepareLog(run);
    SetExportValues(options, run);
    run.form = options.form;
    run.form.bProgress = !options.bDryRun && platform::IsStandardErrorTerminal();
    run.lFilesListed = ClsUtily::GetUbound0(settings.sDataFiles);
    // Nothing is made in a data folder: a folder without a busy flag is read with each reading
    // checked, as --list reads it.
    run.reader.bMayCreateFlags = false;

    if (options.bDryRun) return CheckExport(run, options, settings);

    WriteLogFileLine(run, nullptr, settings.sExportName);
    WriteLogFileLine(run, nullptr, settings.sExportName);
    // The Start line as a session's log has it, before its settings are read.
    WriteLogFileLine(run, "Start", std::string());

    int status = kExitAllExported;
    std::string sRunProblem;
    if (ClsUtily::GetUbound0(settings.sDataFiles) < 1) {
      WriteLog(run, Moddef::ComposeFailure(Moddef::kMsgNoFileToExport, run.lLanguageCode));
      sRunProblem = std::to_string(Moddef::kMsgNoFileToExport) + " " +
                    GetMessageText(Moddef::kMsgNoFileToExport, Moddef::kEnglishLanguageCode);
      status = kExitRunFailed;
    } else {
      if (options.bToStandardOutput && run.form.bHeader) {
        std::string sHeader;
        MakeHeaderLine(settings, sHeader, true);
        platform::WriteStandardStream(false, sHeader + run.form.sLineEnd);
      }
      std::string sThreadProblem;
      const int32_t lThreads = GetExportThreadCount(&sThreadProblem);
      if (!sThreadProblem.empty()) SayOnStandardError(sThreadProblem);
      bool bAnyFailed = false;
      // Workers write their files side by side; a stream's texts are made side by side and
      // written in list order by one thread.
      ExportListedFiles(run, settings, lThreads, bAnyFailed);
      TellReadingWarnings(run);
      EndProgressLine(run);
      if (bAnyFailed) status = kExitSomeFailed;
    }
    WriteLogFileLine(run, "End", settings.sExportName);
    SayRunSummary(tally, sRunProblem, run.sLogFile);
    return status;
  } catch (...) {
    return RefuseStep(before, "the export could not be carried out");
  }
}

}  // namespace Modmain
