// The session check (--check): a run's steps from its command line to the log line of each listed
// file, taken with nothing written. Every decision is made by the run's own procedures
// (StartSession, PlanExport, RecordPlannedOutput, ComposeExportedLine, GetLogLineText), so the
// check cannot tell of a run that would not happen. What only writing can show (a destination that
// refuses new files or fills up, an output file another program holds) is predicted as going well,
// and the report says that the file would be tried.
#include "run/SessionCheck.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "common/Moddef.h"
#include "common/Text.h"
#include "platform/platform.h"
#include "run/DataLineWriter.h"
#include "run/ExportSteps.h"
#include "run/LinePlan.h"
#include "run/Modmain.h"
#include "run/RunContext.h"
#include "run/RunLease.h"
#include "run/RunSummary.h"
#include "store/Modma.h"
#include "util/ClsUtily.h"

namespace Modmain {

namespace {

constexpr const char* kLineEnd = "\n";
// How long a run waits for an output file it may not create before it gives it up.
constexpr int32_t kOutputOpenSecondsForCheck = 10;
using Moddef::kMsgInvalidSession;
using Moddef::kMsgNoFileToExport;

// What each fixed line means, as README.md names it.
constexpr const char* kFixedLineMeanings[kFixedSettingsLines] = {
    "export name",
    "destination folder",
    "from date",
    "from time",
    "to date",
    "to time",
    "ticker column",
    "date column",
    "time column",
    "period column",
    "open column",
    "high column",
    "low column",
    "close column",
    "volume column",
    "open interest column",
    "intraday period text",
    "daily period text",
    "weekly period text",
    "monthly period text",
    "yearly period text",
    "date pattern",
    "time pattern",
    "field separator",
    "text qualifier",
    "decimal separator",
    "thousands separator",
};
constexpr std::size_t kMeaningWidth = 22;
// The list after the fixed lines, in their columns.
constexpr const char* kDataFilesLine = " 28+  data files            ";

// A text between double quotes, its tabs and other control bytes named so that a separator of one
// tab or a stray byte shows; every other byte as it is (a backslash stays one: Windows paths).
std::string Quoted(const std::string& sText) {
  std::string out = "\"";
  for (const char c : sText) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '\t') {
      out += "<TAB>";
    } else if (byte < 0x20 || byte == 0x7F) {
      char named[8];
      std::snprintf(named, sizeof named, "<0x%02X>", static_cast<unsigned>(byte));
      out += named;
    } else {
      out.push_back(c);
    }
  }
  return out + "\"";
}

// A text read from a data folder or composed from one, as one console line: the log's own form.
std::string OneLine(const std::string& sText) {
  std::string sLine;
  if (!GetLogLineText(sText, sLine)) return std::string();
  return sLine;
}

// A number line's value, marked when its text is not the value written plainly: the leading-number
// rule reads "12abc" as 12, "0x10" as 0 and an empty line as 0, which a host rarely means.
std::string NumberValueText(const std::string& sLine, int32_t lValue) {
  const std::string sValue = std::to_string(lValue);
  std::size_t first = 0;
  std::size_t last = sLine.size();
  while (first < last && IsNumberBlank(sLine[first]))
    ++first;
  while (last > first && IsNumberBlank(sLine[last - 1]))
    --last;
  if (sLine.substr(first, last - first) == sValue) return sValue;
  return sValue + " (read as " + sValue + " from " + Quoted(sLine) + ")";
}

std::string PaddedMeaning(const char* sMeaning) {
  std::string out = sMeaning;
  if (out.size() < kMeaningWidth) out.append(kMeaningWidth - out.size(), ' ');
  return out;
}

std::string LineNumberText(int32_t lLine) {
  char number[16];
  std::snprintf(number, sizeof number, "%4d  ", static_cast<int>(lLine));
  return number;
}

// The fixed lines read, each with its meaning and its value as the run reads it. lBadNumberLine:
// the number line whose value lies outside the 32-bit range (which fails the settings), else 0.
void AppendFixedLines(const std::vector<std::string>& vLines, std::string& out,
                      int32_t& lBadNumberLine) {
  lBadNumberLine = 0;
  for (std::size_t i = 0; i < vLines.size() && i < std::size(kFixedLineMeanings); ++i) {
    const auto lLine = static_cast<int32_t>(i + 1);
    const std::string& sText = vLines[i];
    std::string sValue;
    if (IsNumberSettingsLine(lLine)) {
      int32_t lValue = 0;
      if (ConvertLeadingNumber(sText, lValue)) {
        sValue = NumberValueText(sText, lValue);
      } else {
        sValue = Quoted(sText) + " (a number outside the 32-bit range)";
        lBadNumberLine = lLine;
      }
    } else {
      sValue = Quoted(sText);
    }
    out += LineNumberText(lLine) + PaddedMeaning(kFixedLineMeanings[i]) + sValue + kLineEnd;
  }
}

// Why the settings file fails (message 1001), as far as the lines read tell.
std::string SettingsFailure(const std::string& sSessionFile, const std::string& sSettingsFolder,
                            const std::vector<std::string>& vLines, int32_t lBadNumberLine) {
  if (!platform::IsPlainFileName(sSessionFile)) {
    return "the session name cannot name a file in " + std::string(kSettingsFolderName);
  }
  if (vLines.empty()) {
    if (!ClsUtily::Instance().ExistFile(sSettingsFolder, sSessionFile)) {
      return "no " + std::string(kSettingsFolderName) + " file " + sSessionFile;
    }
    return "the file holds no line, or another program held it for " +
           std::to_string(kSettingsOpenSeconds) + " seconds";
  }
  if (lBadNumberLine > 0) {
    return "line " + std::to_string(lBadNumberLine) + " holds a number outside the 32-bit range";
  }
  if (vLines.size() < static_cast<std::size_t>(kFixedSettingsLines)) {
    return "the file ends after line " + std::to_string(vLines.size()) + "; " +
           std::to_string(kFixedSettingsLines) + " fixed lines are needed";
  }
  return "the file could not be read to its end";
}

// Why an obstacle that FindCreateObstacle found keeps the output files from being made, in words.
std::string ObstacleText(platform::CreateObstacle obstacle, const std::string& sDestPath,
                         const std::string& sWhere) {
  switch (obstacle) {
    case platform::CreateObstacle::kFileInPath:
      if (sWhere == sDestPath) return "the destination is a file, not a folder";
      return "the destination lies below " + Quoted(sWhere) + ", which is a file, not a folder";
    case platform::CreateObstacle::kBadFolderName:
      return "the destination's level " + Quoted(sWhere) +
             " is a name no folder may have (a device name, a character Windows forbids, or a "
             "trailing blank or dot)";
    case platform::CreateObstacle::kBadName:
      return "the output name is one no file may have (a device name such as NUL.txt, a character "
             "Windows forbids, or a trailing blank or dot)";
    case platform::CreateObstacle::kNameTooLong:
      return "the output name is longer than the file system takes for a name";
    default:
      return std::string();
  }
}

// sFound: the destination as its lookups found it (ExportPlan::sFoundDestPath).
std::string DestinationText(int32_t lDestination, platform::CreateObstacle obstacle,
                            const std::string& sDestPath, const std::string& sFound,
                            const std::string& sWhere) {
  if (lDestination == kDestinationUnusable) {
    return "(cannot be examined: empty, no such drive, a name too long, a loop of links, or a "
           "folder name ending in a blank or a dot that the system drops; every file fails with "
           "1003)";
  }
  if (obstacle == platform::CreateObstacle::kFileInPath ||
      obstacle == platform::CreateObstacle::kBadFolderName) {
    return "(" +
           std::string(lDestination == kDestinationToMake ? "missing, and no run can make it"
                                                          : "unusable") +
           ": " + OneLine(ObstacleText(obstacle, sDestPath, sWhere)) +
           "; every file that is read fails with 1006)";
  }
  if (lDestination == kDestinationPresent) {
    if (sFound == sDestPath) return "(exists)";
    return "(exists as " + Quoted(sFound) + ", only in that letter case: the outputs go there)";
  }
  return "(missing: a run creates it, every missing level, at its first file)";
}

// The position of the first of the bytes IsPlainFileName refuses in a security name, in words.
std::string UnplainNameText(const std::string& sName) {
  for (const char c : sName) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '/' || c == platform::PathSeparator()) {
      return "the security name holds a folder separator, which would put the file outside the "
             "destination";
    }
    if (byte < 0x20 || byte == 0x7F) return "the security name holds a control byte";
  }
  return "the security name holds a character no file name may hold here, or is a device name";
}

// Why a listed data file is not read, found by looking at its folder: the run's loader tells only
// that it failed, and lFailure the number of its message (1009, 1010; 1005 when it gave none). The
// directory is read again, without the busy flag (nothing is created), and only for the words: the
// log line stays the run's.
std::string NotReadText(const std::string& sDataFile, int32_t lFailure) {
  const int32_t lKind = Modma::GetDataFileKind(sDataFile);
  if (lKind == Moddef::kKindNone) {
    return "the extension is not a store's: only .DAT, .MWD and .IDF files are read";
  }
  ClsUtily& util = ClsUtily::Instance();
  const std::string sFolder = util.GetPathFromFileNameWithPath(sDataFile);
  const std::string sFileName = util.GetFileNameFromPath(sDataFile);
  if (!util.IsPathAvailable(sFolder)) return "its folder " + Quoted(sFolder) + " is missing";
  const bool bIntraday = lKind == Moddef::kKindIntradayFile;
  const char* sDirectory = bIntraday ? "Midf3000" : "Master";
  if (!util.ExistFile(sFolder, sDirectory)) {
    return "its folder holds no " + std::string(sDirectory) + ", so no directory lists it";
  }
  std::vector<Moddef::SecurityEntry> entries;
  bool bFolderMissing = false;
  const bool bRead = bIntraday
                         ? Modma::ReadIntradayDirectory(sFolder, entries, bFolderMissing, false)
                         : Modma::ReadSecurityDirectory(sFolder, entries, bFolderMissing, false);
  if (!bRead) {
    return "the folder's directory could not be read (held by another program for " +
           std::to_string(Moddef::kStoreWaitSeconds) + " seconds, no regular file, or unreadable)";
  }
  const std::string sWanted = Moddef::UpperAscii(Moddef::TrimSpaces(sDataFile));
  const Moddef::SecurityEntry* listed = nullptr;
  std::string sOtherSpelling;
  for (std::size_t k = 1; k < entries.size() && listed == nullptr; ++k) {
    const std::string sPath =
        bIntraday ? Modma::GetIntradayFilePath(entries[k]) : Modma::GetPriceFilePath(entries[k]);
    if (Moddef::UpperAscii(Moddef::TrimSpaces(sPath)) == sWanted) {
      listed = &entries[k];
    } else if (sOtherSpelling.empty() && !bIntraday) {
      // F256.DAT for F256.MWD: the entry of that number, named otherwise.
      const std::string sEntryName = Moddef::UpperAscii(Modma::GetPriceFileName(entries[k]));
      const std::string sListedName = Moddef::UpperAscii(Moddef::TrimSpaces(sFileName));
      if (sEntryName.size() == sListedName.size() && sEntryName.size() > 4 &&
          sEntryName.compare(0, sEntryName.size() - 4, sListedName, 0, sListedName.size() - 4) ==
              0) {
        sOtherSpelling = Modma::GetPriceFileName(entries[k]);
      }
    }
  }
  if (listed == nullptr) {
    std::string sText = "the directory of its folder lists no " + Quoted(sFileName);
    if (!sOtherSpelling.empty()) {
      sText += ": that file number is " + Quoted(sOtherSpelling);
    } else if (!util.ExistFile(sFolder, sFileName)) {
      sText += ", and the folder holds no such file";
    }
    return sText;
  }
  const std::string sEntry = OneLine(listed->securityName + " / " + listed->symbol);
  if (!util.ExistFile(sFolder, sFileName)) {
    return "the data file is missing: the directory lists it for " + sEntry;
  }
  if (lFailure == Moddef::kMsgDataEmpty) return "the data file of " + sEntry + " holds no bar";
  if (lFailure == Moddef::kMsgDataNotAvailable) {
    return "the data file of " + sEntry + ", or its folder's busy flag, stayed held by another " +
           "program for " + std::to_string(Moddef::kStoreWaitSeconds) +
           " seconds, or is no regular file";
  }
  return "the data file of " + sEntry + " could not be read";
}

// What the check found of one listed file beyond its plan.
struct FileFindings {
  bool bWrittenBefore = false;  // an earlier line writes the same output for the same data file
  int32_t lEarlierLine = 0;     // the earlier line whose output this one's clashes with, else 0
  std::string sEarlierFile;     // that line's data file
  platform::CreateObstacle obstacle = platform::CreateObstacle::kNone;  // the output cannot be made
  std::string sWhere;        // the level of the destination concerned
  bool bRefused = false;     // this user may not create files in the destination
  std::string sFlagProblem;  // why the data folder's flag was not taken ("" when it was)
};

// The bars of the file that a session dates 2000-2030 where the format means 1900-1930: stored
// six-digit dates of the years 0-30, which a session's rule counts from 2000. The file is read once
// more in the same hold with the format's own rule, and its dates compared with the session's.
// 0 when none, or when the second reading does not give the same bars.
int32_t CountPivotedBars(RunContext& run, const std::string& sDataFile, const BarArray& bars) {
  Modma::ReadContext& reader = run.reader;
  // Only a session's reading has the pivot (the export command's --dry-run reads as stored).
  if (reader.valueRules != Modma::ValueRules::kSession ||
      Modma::GetDataFileKind(sDataFile) != Moddef::kKindPriceFile) {
    return 0;
  }
  BarArray stored;
  int32_t lPeriodCode = 0;
  std::string sSymbol;
  std::string sName;
  std::string sErrorText;
  reader.valueRules = Modma::ValueRules::kStored;
  run.lease->Begin(sDataFile);
  const bool bRead =
      Modma::LoadBarsForFile(reader, sDataFile, stored, lPeriodCode, sSymbol, sName, sErrorText);
  reader.valueRules = Modma::ValueRules::kSession;
  if (!bRead || stored.size() != bars.size()) return 0;
  int32_t lCount = 0;
  for (std::size_t i = 1; i < bars.size(); ++i) {
    const int32_t lSession = bars[i].date / 10000;
    const int32_t lFormat = stored[i].date / 10000;
    if (lSession >= 2000 && lSession <= 2030 && lFormat == lSession - 100) ++lCount;
  }
  return lCount;
}

// Appends to `out` the lines that describe one file's plan, before its log line: bGoesOn is what
// PlanExport returned.
void AppendPlanLines(RunContext& run, const ExportSettings& settings, const std::string& sDataFile,
                     const ExportPlan& plan, bool bGoesOn, const FileFindings& found,
                     std::string& out) {
  const std::string sIndent = "      ";
  if (plan.lDestination == kDestinationUnusable) {
    out += sIndent + "not read: the destination cannot be examined" + kLineEnd;
    return;
  }
  if (!plan.bLoaded) {
    const std::string sWhy = found.sFlagProblem.empty()
                                 ? NotReadText(sDataFile, plan.lFailure)
                                 : "its folder's " + found.sFlagProblem.substr(4);
    out += sIndent + "not read: " + OneLine(sWhy) + kLineEnd;
    return;
  }

  const int32_t lBars = GetBarCount(plan.bars);
  std::string sFound = "found: " + OneLine(plan.sName + " / " + plan.sSymbol) + ", period code " +
                       std::to_string(plan.lPeriodCode) + ", ";
  if (lBars < 1) {
    sFound += "no bar";
  } else {
    const int32_t lInside = CountBarsInWindow(plan.bars, settings);
    sFound += std::to_string(lBars) + (lBars == 1 ? " bar, " : " bars, ");
    sFound += lInside == 0 ? std::string("none inside the window: only the header is written")
                           : std::to_string(lInside) + " inside the window";
  }
  out += sIndent + sFound + kLineEnd;
  const int32_t lPivoted = lBars > 0 ? CountPivotedBars(run, sDataFile, plan.bars) : 0;
  if (lPivoted > 0) {
    out += sIndent + "dates: " + std::to_string(lPivoted) + (lPivoted == 1 ? " bar" : " bars") +
           " stored with a two-digit year of 00-30, which the file means as 1900-1930: the run " +
           "writes them as 2000-2030 (priceexport export writes the years as stored)" + kLineEnd;
  }

  const std::string sOutput = OneLine(plan.sOutputPath);
  if (found.obstacle != platform::CreateObstacle::kNone) {
    out += sIndent + "output: " + sOutput + " cannot be made: " +
           OneLine(ObstacleText(found.obstacle, settings.sDestPath, found.sWhere)) + kLineEnd;
    return;
  }
  if (found.bRefused) {
    out += sIndent + "output: " + sOutput + " cannot be made: this user may not create files in " +
           "the destination (no right to write it); the run waits " +
           std::to_string(kOutputOpenSecondsForCheck) +
           " seconds for its first file there, the later ones fail at once" + kLineEnd;
    return;
  }
  if (!bGoesOn) {
    if (!plan.bPlainName) {
      out += sIndent + "output: " + sOutput +
             " cannot be made: " + OneLine(UnplainNameText(plan.sName)) + kLineEnd;
    } else if (plan.bDevice) {
      out += sIndent + "output: " + sOutput + " cannot be made: the system takes the name for " +
             "a device" + kLineEnd;
    } else if (found.lEarlierLine > 0) {
      out += sIndent + "output: " + sOutput + " is written by line " +
             std::to_string(found.lEarlierLine) + " of the list, " + OneLine(found.sEarlierFile) +
             ", another data file (names compared regardless " +
             "of letter case); that file stays as it is" + kLineEnd;
    } else {
      out += sIndent + "output: " + sOutput + " is not written" + kLineEnd;
    }
    return;
  }
  std::string sWrite = "output: would try to write " + sOutput;
  if (found.bWrittenBefore) {
    sWrite += " (again: an earlier line lists the same data file)";
  } else if (ClsUtily::Instance().ExistFile(plan.sFoundDestPath, plan.sOutputName,
                                            &run.folderNames)) {
    sWrite += " (replacing the file there)";
  }
  out += sIndent + sWrite + kLineEnd;

  // The first data line shows the session's columns and patterns at work.
  for (int32_t i = 1; i <= lBars; ++i) {
    if (!IsInWindow(plan.bars[static_cast<std::size_t>(i)], settings)) continue;
    // The export command's line as it writes it; a session's as a session's run does.
    const std::string sLine =
        run.form.bActive ? BuildPlannedLine(run, settings, plan, i)
                         : BuildDataLine(plan.sSymbol, i, plan.lPeriodCode, settings, plan.bars);
    out += sIndent + "first line: " + OneLine(sLine) + kLineEnd;
    break;
  }
}

// Checks every listed file as the run would export it, in order, recording in `run` each output
// the run would write, and appends the destination line and one block per file to `out`. True
// with bAnyFailed telling whether the run would fail a file; false when an output could not be
// recorded (the report is then incomplete and not to be shown).
bool CheckListedFiles(RunContext& run, const ExportSettings& settings, std::string& out,
                      bool& bAnyFailed) {
  bAnyFailed = false;
  std::string sFiles;
  int32_t lFirstDestination = kDestinationPresent;
  std::string sFoundDestination = settings.sDestPath;
  // The line of the list that first wrote each output, keyed as the run keys its outputs.
  std::map<std::string, int32_t> firstWriters;
  const int32_t lCount = ClsUtily::GetUbound0(settings.sDataFiles);
  // The check owns the lease of the folders it reads, as a run's list does; it ends on every path
  // out of here.
  RunLease lease(run);
  for (int32_t i = 1; i <= lCount; ++i) {
    const std::string& sDataFile = settings.sDataFiles[static_cast<std::size_t>(i)];
    ExportPlan plan;
    std::string sErrorText;
    bool bGoesOn =
        PlanExport(run, sDataFile, settings, /*bMakeDestination=*/false, plan, sErrorText);
    // Why a flag was not taken is the lease's to tell (a link, no regular file, held for the whole
    // wait), where the plan began it (a file not read for its destination does not).
    const std::string sFlagProblem = lease.BeginProblem();
    lease.EndWhenDue();
    if (i == 1) {
      lFirstDestination = plan.lDestination;
      sFoundDestination = plan.sFoundDestPath;
    }

    FileFindings found;
    const auto writer = firstWriters.find(plan.sOutputKey);
    if (!bGoesOn && plan.bLoaded && plan.bPlainName && !plan.bDevice &&
        writer != firstWriters.end()) {
      found.lEarlierLine = writer->second;
      found.sEarlierFile = settings.sDataFiles[static_cast<std::size_t>(writer->second)];
    }
    // What opening the output would meet: the run's open fails at once there, and it never holds
    // the file, so the output is not recorded as written.
    if (bGoesOn && IsOutputBlocked(run, settings, plan, found.obstacle, found.sWhere, sErrorText)) {
      bGoesOn = false;
    }
    // A destination this user may not create files in: the run's first file there fails after
    // the open's wait, the others at once, all with 1006.
    if (bGoesOn && !plan.bToStandardOutput && !platform::MayCreateIn(plan.sFoundDestPath)) {
      found.bRefused = true;
      bGoesOn = false;
      sErrorText =
          Moddef::ComposeFailure(Moddef::kMsgOpeningOutput, run.lLanguageCode, plan.sOutputPath);
    }

    bool bLogged = true;
    std::string sLogText;
    // The export command reports a file without bars and does not fail it, unless --strict.
    const bool bReported = run.form.bActive && !run.form.bStrict && (plan.bEmpty || plan.bMissing);
    if (!bGoesOn) {
      if (!bReported) bAnyFailed = true;
      sLogText = sErrorText;
    } else {
      found.bWrittenBefore = run.outputs.count(plan.sOutputKey) > 0;
      if (!RecordPlannedOutput(run, plan)) return false;
      firstWriters.emplace(plan.sOutputKey, i);
      if (!plan.sNoBarError.empty()) {
        if (!bReported) bAnyFailed = true;
        sLogText = plan.sNoBarError;
      } else if (!ComposeExportedLine(run, plan.sName, plan.sSymbol, sLogText)) {
        // The run counts such a file as failed and logs nothing for it.
        bAnyFailed = true;
        bLogged = false;
      }
    }

    sFiles += LineNumberText(i) + OneLine(sDataFile) + kLineEnd;
    found.sFlagProblem = sFlagProblem;
    AppendPlanLines(run, settings, sDataFile, plan, bGoesOn, found, sFiles);
    if (bLogged) sFiles += "      log: " + OneLine(sLogText) + kLineEnd;
  }
  std::string sWhere;
  const platform::CreateObstacle destination =
      platform::FindCreateObstacle(sFoundDestination, std::string(), &sWhere);
  sWhere = SpellAsSettings(sWhere, sFoundDestination, settings.sDestPath);
  out += "Destination: " + Quoted(settings.sDestPath) + " " +
         DestinationText(lFirstDestination, destination, settings.sDestPath, sFoundDestination,
                         sWhere) +
         kLineEnd;
  out += kLineEnd;
  out += "Data files:" + std::string(kLineEnd) + sFiles;
  return true;
}

std::string ExitText(int status) {
  if (status == kExitAllExported) return "0 (every listed file would be exported)";
  if (status == kExitSomeFailed) return "1 (at least one listed file would fail)";
  return std::to_string(status) + " (the run would fail)";
}

}  // namespace

int RunSessionCheck(const std::vector<std::string>& vWords) noexcept {
  try {
    std::string sCommandLine;
    for (std::size_t i = 0; i < vWords.size(); ++i) {
      if (i > 0) sCommandLine.push_back(' ');
      sCommandLine += vWords[i];
    }
    // Such a first word makes the program an operator's command, never a run of that session.
    if (!vWords.empty() && vWords[0].rfind("--", 0) == 0) {
      return Refuse("--check: no run takes a session name that starts with \"--\": " + vWords[0]);
    }

    std::string sProgramFolder;
    std::string sFolderMessage;
    if (!GetProgramFolder(sProgramFolder, sFolderMessage)) {
      platform::WriteStandardStream(true, sFolderMessage);
      return kExitRunFailed;
    }

    // A run of its own: the language, the outputs written so far and the readers' blocks start as a
    // run's do. Its program folder is known, but nothing here ever writes the log.
    RunContext run;
    run.sProgramFolder = sProgramFolder;
    // The check creates nothing: a data folder's flag is taken only where it exists.
    run.reader.bMayCreateFlags = false;
    ClsUtily& util = ClsUtily::Instance();

    ExportSettings settings;
    std::string sSessionName;
    std::string sRunError;
    int32_t lRunMessage = 0;
    std::vector<std::string> vFixedLines;
    const bool bListed = StartSession(run, sCommandLine, settings, sSessionName, sRunError,
                                      lRunMessage, &vFixedLines);

    const std::string sSettingsFolder = util.Mettibarra(sProgramFolder, kSettingsFolderName);
    const std::string sSessionFile = sSessionName + kSettingsExtension;
    std::string out;
    out += "Check of a run: what it would do and log; nothing is written." + std::string(kLineEnd);
    out += "Program folder: " + sProgramFolder + kLineEnd;
    out += "Language: " + std::to_string(run.lLanguageCode) +
           (run.lLanguageCode == Moddef::kEnglishLanguageCode ? " (English)" : " (Italian)") +
           kLineEnd;
    if (lRunMessage == kMsgInvalidSession) {
      out +=
          "Session: none (word 1 of the command line is missing or blank)" + std::string(kLineEnd);
    } else {
      out += "Settings file: " + OneLine(util.Mettibarra(sSettingsFolder, sSessionFile)) + kLineEnd;
    }

    int32_t lBadNumberLine = 0;
    if (!vFixedLines.empty()) {
      out += kLineEnd;
      out += "Settings:" + std::string(kLineEnd);
      AppendFixedLines(vFixedLines, out, lBadNumberLine);
    }

    int status = kExitRunFailed;
    if (bListed) {
      out += kDataFilesLine + std::to_string(ClsUtily::GetUbound0(settings.sDataFiles)) +
             " listed" + kLineEnd;
      out += "Header line: " + OneLine(BuildHeaderLine(settings)) + kLineEnd;
      bool bAnyFailed = false;
      const bool bChecked = CheckListedFiles(run, settings, out, bAnyFailed);
      if (!bChecked) return Refuse("--check: the check could not be carried out");
      status = bAnyFailed ? kExitSomeFailed : kExitAllExported;
    } else {
      if (lRunMessage == kMsgNoFileToExport) {
        out += kDataFilesLine + std::string("none listed") + kLineEnd;
      } else if (lRunMessage != kMsgInvalidSession && lRunMessage != 0) {
        out +=
            "The settings file fails: " +
            OneLine(SettingsFailure(sSessionFile, sSettingsFolder, vFixedLines, lBadNumberLine)) +
            kLineEnd;
      }
      // The run's one line for it; a step that failed unexpectedly logs none.
      if (lRunMessage != 0) out += "log: " + OneLine(sRunError) + kLineEnd;
    }

    out += kLineEnd;
    out += "Exit status: " + ExitText(status) + kLineEnd;
    if (!platform::WriteStandardStream(false, out)) return kExitRunFailed;
    return status;
  } catch (...) {
    return Refuse("--check: the check could not be carried out");
  }
}

void AppendCheckedSettingsLines(const std::vector<std::string>& vLines, std::string& out) noexcept {
  try {
    int32_t lBadNumberLine = 0;
    AppendFixedLines(vLines, out, lBadNumberLine);
  } catch (...) {
  }
}

bool AppendCheckedFiles(RunContext& run, const ExportSettings& settings, std::string& out,
                        bool& bAnyFailed) noexcept {
  // A check creates nothing: a data folder's flag is taken only where it exists.
  run.reader.bMayCreateFlags = false;
  try {
    return CheckListedFiles(run, settings, out, bAnyFailed);
  } catch (...) {
    return false;
  }
}

std::string GetCheckedExitText(int status) noexcept {
  try {
    return ExitText(status);
  } catch (...) {
    return std::string();
  }
}

}  // namespace Modmain
