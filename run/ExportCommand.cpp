// The export command: options to settings, paths to data files, then a run's steps.
#include "run/ExportCommand.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "common/Moddef.h"
#include "platform/platform.h"
#include "run/ExportOptions.h"
#include "run/ListExport.h"
#include "run/Modmain.h"
#include "run/OperatorCommands.h"
#include "run/RunContext.h"
#include "run/RunSummary.h"
#include "run/SessionCheck.h"
#include "store/Modma.h"
#include "util/ClsUtily.h"

namespace Modmain {

namespace {

constexpr const char* kLineEnd = "\n";

// How the export command refuses to go on: "priceexport: export: " + the reason, status 2.
int RefuseExport(const std::string& sMessage) noexcept {
  SayOnStandardError("export: " + sMessage);
  return kExitRunFailed;
}

// A line for the log file alone (the frame a session's log has around its lines); standard error
// gets the lines of the files only.
void WriteLogFileLine(RunContext& run, const std::string& sText) {
  if (run.sLogFile.empty()) return;
  const bool bEcho = run.bLogToStandardError;
  run.bLogToStandardError = false;
  WriteLog(run, sText);
  run.bLogToStandardError = bEcho;
}

// The data files of every PATH, in the order given: a folder's as its directories list them, a
// file as it is. False with sProblem for a PATH that is neither.
bool ListDataFiles(const std::vector<std::string>& vPaths, std::vector<std::string>& vFiles,
                   std::string& sProblem) {
  vFiles.assign(1, std::string());  // numbered from 1
  ClsUtily& util = ClsUtily::Instance();
  // An entry that is not a folder: the folder attribute is the one the filter leaves out.
  const unsigned fileFilter =
      platform::kFilterPlain | platform::kFilterHidden | platform::kFilterSystem;
  for (const std::string& sPath : vPaths) {
    if (!sPath.empty() && platform::TestEntry(sPath, fileFilter) == platform::EntryTest::kFound) {
      vFiles.push_back(sPath);
      continue;
    }
    if (!sPath.empty() && util.IsPathAvailable(sPath)) {
      std::vector<std::string> vListed;
      if (!ListFolderDataFiles(sPath, vListed, sProblem)) return false;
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

// --dry-run: the session check's report for the settings the options make.
int CheckExport(RunContext& run, const ExportOptions& options, const ExportSettings& settings) {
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
    GetLogLineText(BuildHeaderLine(settings), sHeader);
    out += "Header line: " + sHeader + kLineEnd;
    bool bAnyFailed = false;
    if (!AppendCheckedFiles(run, settings, out, bAnyFailed)) {
      return RefuseExport("--dry-run: the check could not be carried out");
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
  try {
    ExportOptions options;
    std::string sProblem;
    if (!ParseExportOptions(vWords, options, sProblem)) {
      return RefuseExport(sProblem + " (see priceexport export --help)");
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

    ExportSettings settings = options.settings;
    if (!ListDataFiles(options.vPaths, settings.sDataFiles, sProblem))
      return RefuseExport(sProblem);

    // A run of its own, without a program folder: its log is standard error and --log's file.
    RunContext run;
    LogTally tally;
    run.tally = &tally;
    run.naming = options.naming;
    run.bToStandardOutput = options.bToStandardOutput;
    run.bLogToStandardError = true;
    run.sLogFile = options.sLogFile;
    SetExportValues(options, run);

    if (options.bDryRun) return CheckExport(run, options, settings);

    WriteLogFileLine(run, "");
    WriteLogFileLine(run, "");
    // The Start line as a session's log has it, before its settings are read.
    WriteLogFileLine(run, ComposeStampLine("Start", std::string()));

    int status = kExitAllExported;
    std::string sRunProblem;
    if (ClsUtily::GetUbound0(settings.sDataFiles) < 1) {
      WriteLog(run, Moddef::ComposeFailure(Moddef::kMsgNoFileToExport, run.lLanguageCode));
      sRunProblem = std::to_string(Moddef::kMsgNoFileToExport) + " " +
                    GetMessageText(Moddef::kMsgNoFileToExport, Moddef::kEnglishLanguageCode);
      status = kExitRunFailed;
    } else {
      if (options.bToStandardOutput) {
        platform::WriteStandardStream(false, BuildHeaderLine(settings) + "\r\n");
      }
      std::string sThreadProblem;
      const int32_t lThreads = GetExportThreadCount(&sThreadProblem);
      if (!sThreadProblem.empty()) SayOnStandardError(sThreadProblem);
      bool bAnyFailed = false;
      tally.bFileLines = true;
      // Workers write their files side by side: one stream of files in list order is written by
      // one thread.
      ExportListedFiles(run, settings, options.bToStandardOutput ? 1 : lThreads, bAnyFailed);
      tally.bFileLines = false;
      TellReadingWarnings(run);
      if (bAnyFailed) status = kExitSomeFailed;
    }
    WriteLogFileLine(run, ComposeStampLine("End", settings.sExportName));
    platform::WriteStandardStream(true, ComposeRunSummary(tally, sRunProblem, run.sLogFile));
    return status;
  } catch (...) {
    return RefuseExport("the export could not be carried out");
  }
}

}  // namespace Modmain
