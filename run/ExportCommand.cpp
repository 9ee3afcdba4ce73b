// The export command: options to settings, paths to data files, then a run's steps.
#include "run/ExportCommand.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "common/MemoryWatch.h"
#include "common/Moddef.h"
#include "common/Text.h"
#include "platform/platform.h"
#include "run/ExportOptions.h"
#include "run/ExportWords.h"
#include "run/FileChoiceOptions.h"
#include "run/FolderListing.h"
#include "run/LinePlan.h"
#include "run/ListExport.h"
#include "run/Modmain.h"
#include "run/RunContext.h"
#include "run/RunSummary.h"
#include "run/SessionCheck.h"
#include "store/FileChoice.h"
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

// A data file's PATH as its folder's directory names it: a separator repeated, or a "." level
// between two, names the same file and is written once (p//F1.DAT and p/./F1.DAT are p/F1.DAT).
// The separators that lead the path stay as they are (a network path's two).
std::string PlainDataFilePath(const std::string& sPath) {
  const auto separator = [](char c) { return platform::IsPathSeparator(c); };
  std::string out;
  std::size_t i = 0;
  while (i < sPath.size() && separator(sPath[i]))
    out.push_back(sPath[i++]);
  const std::size_t lead = out.size();
  for (; i < sPath.size(); ++i) {
    const char c = sPath[i];
    const bool bAfterSeparator = out.size() > lead ? separator(out.back()) : lead > 0;
    if (separator(c) && out.size() > lead && bAfterSeparator) continue;
    // "./" after a separator: a level that is the folder itself.
    if (c == '.' && bAfterSeparator && i + 1 < sPath.size() && separator(sPath[i + 1])) {
      ++i;
      continue;
    }
    out.push_back(c);
  }
  return out;
}

// The data files of every PATH, in the order given: a folder's as its directories list them, a
// file as it is; of them only those `choice` takes, what it met in `tally`. fileFolders receives,
// by data file, the PATH that listed it first: a folder as given, the folder part of a data file's
// PATH ("." when it has none). False with sProblem for a PATH that is neither. A folder is listed
// under the lease of `reader` (the run's), which it leaves to the run where it holds no flag: the
// names it read of the folder serve the run.
bool ListDataFiles(const std::vector<std::string>& vPaths, const Modma::FileChoice& choice,
                   Modma::ChoiceTally& tally, std::vector<std::string>& vFiles,
                   std::map<std::string, std::string>& fileFolders, std::string& sProblem,
                   Modma::ReadContext& reader) {
  const std::function<void(const Modma::WaitNotice&)>& onWait = reader.onWait;
  const bool bChoosing = Modma::IsChoosing(choice);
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
      const std::string sFile = PlainDataFilePath(sPath);
      bool bTaken = true;
      if (bChoosing && !ChoosesDataFile(sFile, choice, tally, bTaken, sProblem, &onWait)) {
        return false;
      }
      if (bTaken) {
        vFiles.push_back(sFile);
        std::string sFolder = util.GetPathFromFileNameWithPath(sFile);
        fileFolders.emplace(sFile, sFolder.empty() ? std::string(".") : sFolder);
      }
      continue;
    }
    if (!sPath.empty() && util.IsPathAvailable(sPath)) {
      std::vector<std::string> vListed;
      if (!ListFolderDataFiles(sPath, vListed, sProblem, &onWait, bChoosing ? &choice : nullptr,
                               &tally, &reader)) {
        return false;
      }
      vFiles.insert(vFiles.end(), vListed.begin(), vListed.end());
      for (const std::string& sListed : vListed)
        fileFolders.emplace(sListed, sPath);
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
// stored seconds), or with --values session a session's. The securities' long names either way,
// and nothing made in a data folder: a folder without a busy flag is read with each reading
// checked, as --list reads it.
void SetExportValues(const ExportOptions& options, RunContext& run) noexcept {
  Modma::SetReadingRules(
      run.reader, options.bSessionValues ? Modma::ValueRules::kSession : Modma::ValueRules::kStored,
      true);
  run.lineValues.bQuotedCells = true;
  if (options.bSessionValues) return;
  run.lineValues.bStoredValues = true;
  run.lineValues.lPriceDecimals = options.lPriceDecimals;
}

// Tells on standard error what the readings went on without (a damaged EMaster), once each.
void TellReadingWarnings(RunContext& run) {
  for (const std::string& sWarning : run.reader.vWarnings)
    SayOnStandardError("export: " + sWarning);
  run.reader.vWarnings.clear();
}

// The path sFolder with sName below it ("" sFolder: sName alone).
std::string Below(const std::string& sFolder, const std::string& sName) {
  if (sFolder.empty()) return sName;
  if (platform::IsPathSeparator(sFolder.back())) return sFolder + sName;
  return sFolder + platform::PathSeparator() + sName;
}

// True when sPath is a folder that exists.
bool IsFolder(const std::string& sPath) {
  std::string sKey;
  platform::EntryKind kind = platform::EntryKind::kOther;
  return platform::GetEntryKey(sPath, &sKey, &kind) && kind == platform::EntryKind::kFolder;
}

// The folder that sPath is, where it exists, or else the existing folder its first missing level
// would be made in: its levels walked from the first, "." skipped and ".." taken back from the
// missing levels, or as the file system's parent of the existing ones. "." for a relative path
// whose first level is missing. *pMissing (may be null) receives the missing levels below it.
std::string NearestFolder(const std::string& sPath, std::vector<std::string>* pMissing = nullptr) {
  std::size_t at = 0;
  while (at < sPath.size() && platform::IsPathSeparator(sPath[at]))
    ++at;
  std::string sDone = sPath.substr(0, at);  // the root, or nothing for a relative path
  std::vector<std::string> vMissing;
  while (at < sPath.size()) {
    std::size_t end = at;
    while (end < sPath.size() && !platform::IsPathSeparator(sPath[end]))
      ++end;
    const std::string sLevel = sPath.substr(at, end - at);
    at = end < sPath.size() ? end + 1 : end;
    if (sLevel.empty() || sLevel == ".") continue;
    if (sLevel == "..") {
      if (!vMissing.empty()) {
        vMissing.pop_back();
      } else {
        sDone = Below(sDone, sLevel);
      }
      continue;
    }
    // A drive ("C:") where the separator is "\": its root when a separator follows.
    const bool bDrive = sDone.empty() && platform::PathSeparator() == '\\' && sLevel.size() == 2 &&
                        sLevel[1] == ':' && at > end;
    const std::string sNext = bDrive ? sLevel + "\\" : Below(sDone, sLevel);
    if (vMissing.empty() && IsFolder(sNext)) {
      sDone = sNext;
      continue;
    }
    vMissing.push_back(sLevel);
  }
  if (pMissing != nullptr) pMissing->swap(vMissing);
  return sDone.empty() ? std::string(".") : sDone;
}

// The data folders a run reads, by key, each with its path as the list spells it.
struct ReadFolders {
  std::map<std::string, std::string> folders;
};

// The folder of a listed data file, as listed ("." for a file given without one).
std::string FolderOfListed(const std::string& sDataFile) {
  const std::string sFolder = ClsUtily::Instance().GetPathFromFileNameWithPath(sDataFile);
  return sFolder.empty() ? std::string(".") : sFolder;
}

// The run's data folders by key, and in run.keptFiles the files it reads or holds there (the listed
// data files, every folder's directory files and busy flag) and the program itself.
// The names of each folder are read once: a key looked up by a spelling the folder does not hold
// as written would read the whole folder again for every file.
void FindReadFiles(const std::vector<std::string>& vFiles, ReadFolders& read, RunContext& run) {
  ClsUtily& util = ClsUtily::Instance();
  std::string sKey;
  std::string sLastFolder;
  platform::FolderListing names;
  // The key of sName of the folder, spelled as the folder's names find it; false when absent.
  const auto keyOf = [&](const std::string& sFolder, const std::string& sName) {
    bool bPresent = true;
    const std::string sSpelled = names.Spell(sName, &bPresent);
    return bPresent && platform::GetEntryKey(Below(sFolder, sSpelled), &sKey);
  };
  for (std::size_t i = 1; i < vFiles.size(); ++i) {
    const std::string sFolder = FolderOfListed(vFiles[i]);
    if (i == 1 || sFolder != sLastFolder) {
      sLastFolder = sFolder;
      names.Clear();
      // The names the listing's lease read and keeps (a folder read without its flag), else
      // read here.
      if (platform::FolderListing::IsNeeded() &&
          !Modma::CopyLeasedFolderNames(run.reader, sFolder, names)) {
        names.Read(sFolder);
      }
      if (platform::GetEntryKey(sFolder, &sKey) && read.folders.emplace(sKey, sFolder).second) {
        for (const char* name :
             {"MASTER", "XMASTER", "EMASTER", "Midf3000", Moddef::kBusyFlagFileName}) {
          if (keyOf(sFolder, name))
            run.keptFiles.emplace(sKey, "a file of the data folder " + sFolder);
        }
      }
    }
    const bool bKeyed = names.IsRead() ? keyOf(sFolder, util.GetFileNameFromPath(vFiles[i]))
                                       : platform::GetEntryKey(vFiles[i], &sKey);
    if (bKeyed) run.keptFiles.emplace(sKey, "a file of the data folder " + sFolder);
  }
  if (platform::GetExecutableKey(&sKey)) run.keptFiles.emplace(sKey, "the program itself");
  for (const char* name : {"MASTER", "XMASTER", "EMASTER", "MIDF3000"})
    run.keptNames.emplace(name, "a data folder's directory file's");
  run.keptNames.emplace(Moddef::UpperAscii(Moddef::kBusyFlagFileName),
                        "a data folder's busy flag's");
}

// The data folder of `read` that the existing folder sFolder is or lies inside; "" when none.
std::string HoldingDataFolder(const std::string& sFolder, const ReadFolders& read) {
  std::vector<std::string> vKeys;
  if (!platform::GetHoldingFolderKeys(sFolder, &vKeys)) return std::string();
  for (const std::string& sKey : vKeys) {
    const auto found = read.folders.find(sKey);
    if (found != read.folders.end()) return found->second;
  }
  return std::string();
}

// -o kept out of the data folders: false with sProblem when the destination is a data folder being
// read or lies inside one (its missing levels would be made there). Where the destination is the
// program's folder, the program's name is kept from the outputs.
bool IsDestinationApart(const ExportSettings& settings, const ReadFolders& read, RunContext& run,
                        std::string& sProblem) {
  const std::string sNearest = NearestFolder(settings.sDestPath);
  const std::string sData = HoldingDataFolder(sNearest, read);
  if (!sData.empty()) {
    sProblem = "-o: " + settings.sDestPath + " is the data folder " + sData +
               " or lies inside it; the export reads data folders and never writes them";
    return false;
  }
  std::string sProgramFolder;
  std::string sWhy;
  std::string sProgramKey;
  std::string sDestKey;
  if (platform::GetExecutableFolder(&sProgramFolder, &sWhy) &&
      platform::GetEntryKey(sProgramFolder, &sProgramKey) &&
      platform::GetEntryKey(settings.sDestPath, &sDestKey) && sDestKey == sProgramKey) {
    std::string sExecutable;
    if (platform::GetExecutableName(&sExecutable)) {
      run.keptNames.emplace(Moddef::UpperAscii(sExecutable), "the program's own");
    }
  }
  return true;
}

// True when the folders sOne and sOther ("" is the current folder) are one, made or to be made: the
// same existing folder with the same missing levels below it (without regard to ASCII letter case,
// as lookups find them).
bool IsSameFolder(const std::string& sOne, const std::string& sOther) {
  std::vector<std::string> vOne;
  std::vector<std::string> vOther;
  std::string sOneKey;
  std::string sOtherKey;
  if (!platform::GetEntryKey(NearestFolder(sOne.empty() ? "." : sOne, &vOne), &sOneKey) ||
      !platform::GetEntryKey(NearestFolder(sOther.empty() ? "." : sOther, &vOther), &sOtherKey) ||
      sOneKey != sOtherKey || vOne.size() != vOther.size()) {
    return false;
  }
  for (std::size_t i = 0; i < vOne.size(); ++i) {
    if (Moddef::UpperAscii(vOne[i]) != Moddef::UpperAscii(vOther[i])) return false;
  }
  return true;
}

// True when sText ends with sEnd, without regard to ASCII letter case.
bool EndsWithAnyCase(const std::string& sText, const std::string& sEnd) {
  return sText.size() >= sEnd.size() &&
         Moddef::UpperAscii(sText.substr(sText.size() - sEnd.size())) == Moddef::UpperAscii(sEnd);
}

// --log kept apart from what the run reads and writes: false with sProblem when the log is no
// regular file (a pipe, a device, a folder), any file the run reads or holds or the program itself
// (by key: links and hard links too), inside a data folder being read, or a name one of the
// outputs could have in the destination folder. Otherwise its name is kept from the outputs there.
bool IsLogFileApart(const ExportOptions& options, const ExportSettings& settings,
                    const ReadFolders& read, RunContext& run, std::string& sProblem) {
  const std::string& sLog = options.sLogFile;
  std::string sKey;
  platform::EntryKind kind = platform::EntryKind::kOther;
  if (platform::GetEntryKey(sLog, &sKey, &kind)) {
    if (kind != platform::EntryKind::kRegularFile) {
      sProblem = "--log: " + sLog + " is no regular file (a pipe, a device or a folder), which " +
                 "the log's lines could not be appended to and read back from";
      return false;
    }
    const auto kept = run.keptFiles.find(sKey);
    if (kept != run.keptFiles.end()) {
      sProblem = "--log: " + sLog + " is " + kept->second + ", which the export never writes";
      return false;
    }
  }
  ClsUtily& util = ClsUtily::Instance();
  const std::string sLogFolder = util.GetPathFromFileNameWithPath(sLog);
  const std::string sName = sLogFolder.empty() && !platform::IsPathSeparator(sLog.front())
                                ? sLog
                                : util.GetFileNameFromPath(sLog);
  const std::string sNearest = NearestFolder(sLogFolder.empty() ? std::string(".") : sLogFolder);
  const std::string sData = HoldingDataFolder(sNearest, read);
  if (!sData.empty()) {
    sProblem = "--log: " + sLog + " lies inside the data folder " + sData +
               ", which the export reads and never writes";
    return false;
  }
  if (options.bToStandardOutput || !IsSameFolder(sLogFolder, settings.sDestPath)) return true;
  // In the destination folder: a name the outputs' names could take is refused, whatever the
  // securities turn out to be called; any other is kept from them.
  const std::string sPrefix =
      settings.sExportName.empty() ? std::string() : settings.sExportName + "_";
  if (EndsWithAnyCase(sName, options.form.sExtension) &&
      Moddef::UpperAscii(sName).rfind(Moddef::UpperAscii(sPrefix), 0) == 0) {
    sProblem = "--log: " + sLog + " could be one of the outputs in " + settings.sDestPath +
               " (their names " + (sPrefix.empty() ? std::string() : "begin " + sPrefix + " and ") +
               "end " +
               (options.form.sExtension.empty() ? std::string("anyhow") : options.form.sExtension) +
               ")";
    return false;
  }
  run.keptNames.emplace(Moddef::UpperAscii(sName), "the log's");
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
    if (Modma::IsChoosing(options.choice)) {
      out += "Chosen from the PATHs: " + DescribeFileChoice(options.choice) + kLineEnd;
    }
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
    Modma::ChoiceTally choiceTally;
    // The run's lease of the folders its PATHs list, from their listing to the end of the run: a
    // folder without a flag keeps nobody out, and what its listing read of it serves the run's
    // readings of its files. It ends on every path out.
    Modma::FolderLease listed(run.reader);
    if (!ListDataFiles(options.vPaths, options.choice, choiceTally, settings.sDataFiles,
                       run.fileFolders, sProblem, run.reader)) {
      return RefuseStep(before, sProblem);
    }
    int lChoiceStatus = kExitAllExported;
    const std::size_t lChosen = settings.sDataFiles.empty() ? 0 : settings.sDataFiles.size() - 1;
    if (EndsOnFileChoice(options.choice, choiceTally, lChosen, "export: ", lChoiceStatus)) {
      return lChoiceStatus;
    }
    // Nothing of what the run reads is written: its outputs and its log are kept apart from the
    // data folders, from the files it reads and from the program, before anything is made.
    ReadFolders read;
    // A stream without a log file writes no file: nothing of the data folders to keep apart from.
    if (!options.bToStandardOutput || !options.sLogFile.empty()) {
      FindReadFiles(settings.sDataFiles, read, run);
    }
    if (!options.bToStandardOutput && !IsDestinationApart(settings, read, run, sProblem)) {
      return RefuseStep(before, sProblem);
    }
    if (!options.sLogFile.empty() && !IsLogFileApart(options, settings, read, run, sProblem)) {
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
        // A stream that takes not even the header has no reader: no file is read for it.
        if (!platform::WriteStandardStream(false, sHeader + run.form.sLineEnd)) {
          run.bStreamFailed = true;
        }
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
      if (run.bStreamFailed) {
        SayOnStandardError(
            "export: standard output took no more lines (closed, or its device "
            "full): the files whose lines it did not take failed with 1002, and "
            "the files after them were not read");
      }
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
