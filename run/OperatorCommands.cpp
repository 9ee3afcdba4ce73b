// Operators' commands: --list FOLDER [--session], --check SESSION [LANGUAGE], --version, --help.
// A person who writes session files by hand needs to know which F<n>.DAT, F<n>.MWD or I<n>.IDF
// holds which security; the listing reads the folder's directories with the export's own readers,
// under the folder's busy flag, and changes nothing a host relies on: no run log, no program-folder
// busy flag, no Cfgtmp, no single-instance claim (an export may be running meanwhile). The check
// (SessionCheck.cpp) keeps to the same, and only reads the session's file in Cfgtmp.
#include "run/OperatorCommands.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "common/Moddef.h"
#include "platform/platform.h"
#include "run/ExportCommand.h"
#include "run/Modmain.h"
#include "run/SessionCheck.h"
#include "store/Modma.h"
#include "util/ClsUtily.h"

namespace Modmain {

namespace {

using Moddef::SecurityEntry;

constexpr const char* kProgramName = "priceexport";
constexpr const char* kVersion = PRICEEXPORT_VERSION;

// Console text ends its lines with a bare line feed on every platform: the Windows console shows
// it as a line end, and tools that split lines at LF (cut, awk, PowerShell) would otherwise keep a
// carriage return on the last column. The --session form is settings-file text and ends with CRLF
// like the 27 lines it is appended to.
constexpr const char* kConsoleLineEnd = "\n";
constexpr const char* kSettingsLineEnd = "\r\n";

constexpr const char* kOptionList = "--list";
constexpr const char* kOptionSession = "--session";
constexpr const char* kOptionVersion = "--version";
constexpr const char* kOptionHelp = "--help";
constexpr const char* kOptionShortHelp = "-h";
constexpr const char* kCommandExport = "export";
constexpr const char* kOptionCheck = "--check";

constexpr const char* kMasterFileName = "Master";
constexpr const char* kMidfFileName = "Midf3000";
constexpr auto kIdfRecordBytes = static_cast<int64_t>(Moddef::kBarRecordLength);
constexpr int64_t kPriceFieldBytes = 4;

constexpr const char* kListHeader =
    "path\tfile\tsymbol\tname\tperiod\tcode\tfields\tfirst\tlast\tbars";

struct ListedEntry {
  SecurityEntry entry;
  bool bIntraday = false;
};

bool StartsWithOptionMark(const char* sWord) noexcept {
  return sWord != nullptr && sWord[0] == '-' && sWord[1] == '-';
}

int Print(const std::string& sText) noexcept {
  return platform::WriteStandardStream(false, sText) ? kExitAllExported : kExitRunFailed;
}

// Several trailing separators are folded into one, so that each listed path, split again by the
// export into folder and name, names the same folder the entry was read from.
std::string FolderForReaders(const std::string& sFolder) {
  const char sep = platform::PathSeparator();
  std::string out = sFolder;
  while (out.size() > 1 && out[out.size() - 1] == sep && out[out.size() - 2] == sep)
    out.pop_back();
  return out;
}

// Appends the entries of one of the folder's directories (Master/XMaster, or Midf3000), read under
// the folder's busy flag as an export reads them, but with an existing flag only: a folder without
// one is read with each reading checked.
bool AppendDirectoryEntries(Modma::ReadContext& reader, const std::string& sFolder, bool bIntraday,
                            std::vector<ListedEntry>& listed, std::string& sProblem) {
  std::vector<SecurityEntry> entries;
  bool bFolderMissing = false;
  const bool bRead = bIntraday
                         ? Modma::ReadIntradayDirectory(reader, sFolder, entries, bFolderMissing)
                         : Modma::ReadSecurityDirectory(reader, sFolder, entries, bFolderMissing);
  if (!bRead) {
    std::string sCause = Modma::LastReadingProblem(reader);
    if (sCause.empty()) sCause = "unreadable";
    sProblem = std::string("cannot read ") + (bIntraday ? "Midf3000" : "Master/XMaster") + " of " +
               sFolder + ": " + sCause;
    return false;
  }
  for (std::size_t i = 1; i < entries.size(); ++i)
    listed.push_back({entries[i], bIntraday});
  return true;
}

// Reads every directory file the folder holds (Master/XMaster, then Midf3000). Nothing is handed
// back unless every present directory was read.
bool ReadFolderEntries(Modma::ReadContext& reader, const std::string& sFolder,
                       std::vector<ListedEntry>& aListed, std::string& sProblem) {
  ClsUtily& util = ClsUtily::Instance();
  aListed.clear();
  if (!util.IsPathAvailable(sFolder)) {
    sProblem = "folder not found: " + sFolder;
    return false;
  }
  const bool bPrice = util.ExistFile(sFolder, kMasterFileName);
  const bool bIntraday = util.ExistFile(sFolder, kMidfFileName);
  if (!bPrice && !bIntraday) {
    sProblem = "no Master and no Midf3000 in " + sFolder;
    return false;
  }

  std::vector<ListedEntry> listed;
  if (bPrice && !AppendDirectoryEntries(reader, sFolder, false, listed, sProblem)) return false;
  if (bIntraday && !AppendDirectoryEntries(reader, sFolder, true, listed, sProblem)) return false;
  aListed.swap(listed);
  return true;
}

std::string DataFilePath(const ListedEntry& listed) {
  return listed.bIntraday ? Modma::GetIntradayFilePath(listed.entry)
                          : Modma::GetPriceFilePath(listed.entry);
}

// Bars the data file holds by its length, whole records only (after the header record of a price
// file): the bars an export reads from it. The readers round the length to the nearest record, half
// to even, but only to size what they read into; a record cut short at the end gives them no bar,
// so the rounded count would show one bar more than the export writes. "missing" without the file,
// "?" when the record length is unknown (a field count of 0) or the length cannot be read.
// sPath receives the data file's path as the folder spells its name (F14.dat, where the directory
// names F14.DAT), so that the listing's lines can be handed to other tools; the directory's
// spelling when the file is missing.
std::string BarCountText(Modma::ReadContext& reader, const ListedEntry& listed,
                         std::string& sPath) {
  const std::string sName = listed.bIntraday ? Modma::GetIntradayFileName(listed.entry)
                                             : Modma::GetPriceFileName(listed.entry);
  int64_t lLength = -1;
  sPath = DataFilePath(listed);
  std::string sSpelled;
  if (sName.empty() ||
      !Modma::GetDataFileLength(reader, listed.entry.folder, sName, lLength, &sSpelled)) {
    return "missing";
  }
  sPath = sSpelled;
  const int64_t lRecordBytes =
      listed.bIntraday ? kIdfRecordBytes : kPriceFieldBytes * listed.entry.fieldCount;
  if (lRecordBytes <= 0) return "?";
  if (lLength < 0) return "?";
  int64_t lBars = lLength / lRecordBytes;
  // A price file begins with a header record of the same length.
  if (!listed.bIntraday) lBars = lBars > 0 ? lBars - 1 : 0;
  return std::to_string(lBars);
}

// The listing's first and last: the earlier and the later of the entry's two dates. The readers
// keep the dates in the fields the export relies on, and a real Master holds the earlier one where
// the reader takes the last date from, so the fields as they are would put "first" after "last".
// Ordering them here holds for every directory kind, whichever of its fields holds which.
void ListedDates(const SecurityEntry& e, int32_t& lFirst, int32_t& lLast) noexcept {
  lFirst = std::min(e.firstDate, e.lastDate);
  lLast = std::max(e.firstDate, e.lastDate);
}

std::string ListingText(Modma::ReadContext& reader, const std::vector<ListedEntry>& aListed) {
  std::string text = std::string(kListHeader) + kConsoleLineEnd;
  for (const ListedEntry& listed : aListed) {
    const SecurityEntry& e = listed.entry;
    int32_t lFirst = 0;
    int32_t lLast = 0;
    ListedDates(e, lFirst, lLast);
    std::string sPath;
    const std::string sBars = BarCountText(reader, listed, sPath);
    text += sPath;
    text += '\t' + std::to_string(e.fileNumber);
    text += '\t' + e.symbol;
    text += '\t' + (e.longName.empty() ? e.securityName : e.longName);
    text += '\t' + e.period;
    text += '\t' + std::to_string(Modma::GetPeriodCode(e.period));
    text += '\t' + std::to_string(e.fieldCount);
    text += '\t' + std::to_string(lFirst);
    text += '\t' + std::to_string(lLast);
    text += '\t' + sBars;
    text += kConsoleLineEnd;
  }
  return text;
}

std::string SessionText(const std::vector<ListedEntry>& aListed) {
  std::string text;
  for (const ListedEntry& listed : aListed)
    text += DataFilePath(listed) + kSettingsLineEnd;
  return text;
}

std::string HelpText() {
  const std::string sep(1, platform::PathSeparator());
  const std::string n = kConsoleLineEnd;
  std::string t;
  t += std::string(kProgramName) + " " + kVersion +
       ": exports price data folders to delimited text files" + n;
  t += n;
  t += "Usage:" + n;
  t += "  priceexport SESSION [LANGUAGE]        export the data files listed in Cfgtmp" + sep +
       "SESSION.cfg" + n;
  t += "                                        of the program folder; LANGUAGE 2 (default)" + n;
  t += "                                        English log messages, any other number Italian" + n;
  t += "  priceexport --check SESSION [LANGUAGE]" + n;
  t += "                                        tell what a run of SESSION would do and log," + n;
  t += "                                        writing nothing; its exit status is the run's" + n;
  t += "  priceexport export [OPTIONS] PATH...  export data folders or files without a host or" + n;
  t += "                                        a session file (priceexport export --help)" + n;
  t += "  priceexport --list FOLDER             list the securities of a data folder" + n;
  t += "  priceexport --list FOLDER --session   their data files as settings file lines (CRLF)" + n;
  t += "  priceexport --version                 print the version" + n;
  t += "  priceexport --help, -h                print this text" + n;
  t += "A first word that starts with \"--\", -h or export is a command; any other is a" + n;
  t += "session name." + n;
  t += n;
  t += "--list reads Master/XMaster and Midf3000 of FOLDER (waiting up to 30 seconds for its" + n;
  t += "busy flag) and prints one tab-separated line per entry after a header line:" + n;
  t += "  path    data file: FOLDER joined with its name as the folder spells it (F14.dat)" + n;
  t += "  file    file number n of F<n>.DAT / F<n>.MWD / I<n>.IDF" + n;
  t += "  symbol, name (EMaster's long name where there is one), period (letter as stored)," + n;
  t += "          code (30 I, 70 D, 80 W, 90 M, 100 Y, else 0)" + n;
  t += "  fields  4-byte fields per price record (8 for I<n>.IDF entries)" + n;
  t += "  first, last  the earlier and the later of the two dates the directory stores" + n;
  t += "          (years of six-digit dates from 1900, as the format stores them)" + n;
  t += "  bars    records the data file holds by its length; \"missing\" without the file," + n;
  t += "          \"?\" when the field count is 0" + n;
  t += "Give FOLDER as the settings file should name it (a full path)." + n;
  t += n;
  t += "--check reads Cfgtmp" + sep + "SESSION.cfg and every listed data file as a run does (data" +
       n;
  t += "folder busy flags included) and prints each fixed settings line as the run reads it (a" + n;
  t += "number whose text is not the number written plainly is marked \"read as\"), then per" + n;
  t += "data file what the run finds and the log line it would write (\"log: \"), then the" + n;
  t += "exit status. No log line, no output file, no folder is written. A file is predicted" + n;
  t += "to be written when nothing but writing it can tell (a full disk, a held output file)." + n;
  t += n;
  t += "Session settings file, one value per line (lines end with CRLF, LF or CR):" + n;
  t += "   1     export name: prefix of every output file name" + n;
  t += "   2     destination folder (created when missing)" + n;
  t += "   3, 4  from date yyyymmdd, from time HHMMTTT (hours*100000 + minutes*1000 + ticks)" + n;
  t += "   5, 6  to date, to time (the window includes both ends)" + n;
  t += "   7-16  column positions of <ticker> <date> <time> <per> <open> <high> <low> <close>" + n;
  t += "         <vol> <o/i>; 1-based, 0 or less leaves the column out" + n;
  t += "  17-21  period texts: intraday, daily, weekly, monthly, yearly" + n;
  t += "  22, 23 date pattern (e.g. YYYYMMDD), time pattern (e.g. HHMMSS)" + n;
  t += "  24     field separator" + n;
  t += "  25     text qualifier around the ticker and period cells (may be empty)" + n;
  t += "  26, 27 decimal separator, thousands separator (may be empty)" + n;
  t += "  28...  data files, one full path per line" + n;
  t += n;
  t += "Exit status:" + n;
  t += "  0  every listed file was exported (an option: done; --check: the run's status)" + n;
  t += "  1  at least one listed file failed (see logexp.log)" + n;
  t += "  2  the run failed: messages 1000, 1001, 1008, or the program folder's busy flag" + n;
  t += "     not obtained; an option: unknown, a word missing, or a folder that cannot be listed" +
       n;
  t += "  3  another instance of this program is running; nothing was written" + n;
  return t;
}

int RunList(const std::vector<std::string>& vWords) {
  std::string sFolder;
  bool bHaveFolder = false;
  bool bSession = false;
  for (std::size_t i = 1; i < vWords.size(); ++i) {
    const std::string& sWord = vWords[i];
    if (sWord == kOptionSession) {
      bSession = true;
    } else if (StartsWithOptionMark(sWord.c_str())) {
      return Refuse("unknown option for --list: " + sWord);
    } else if (bHaveFolder) {
      return Refuse("--list takes one FOLDER; unexpected word: " + sWord);
    } else {
      sFolder = sWord;
      bHaveFolder = true;
    }
  }
  if (!bHaveFolder || sFolder.empty()) return Refuse("--list needs a FOLDER (see --help)");

  std::vector<ListedEntry> aListed;
  std::string sProblem;
  // The listing creates nothing: a data folder's flag is taken only where it exists. Its dates and
  // names are the export command's: years of six-digit dates from 1900, EMaster's long names.
  Modma::ReadContext reader;
  reader.bMayCreateFlags = false;
  reader.valueRules = Modma::ValueRules::kStored;
  reader.bLongNames = !bSession;
  if (!ReadFolderEntries(reader, FolderForReaders(sFolder), aListed, sProblem)) {
    Modma::EndFolderHold(reader);
    return Refuse(sProblem);
  }
  const std::string sText = bSession ? SessionText(aListed) : ListingText(reader, aListed);
  Modma::EndFolderHold(reader);
  for (const std::string& sWarning : reader.vWarnings)
    platform::WriteStandardStream(true,
                                  std::string(kProgramName) + ": " + sWarning + kConsoleLineEnd);
  return Print(sText);
}

int RunWordless(const std::vector<std::string>& vWords, const std::string& sText) {
  if (vWords.size() > 1) return Refuse(vWords[0] + " takes no words; unexpected: " + vWords[1]);
  return Print(sText);
}

}  // namespace

bool IsOperatorCommand(int argc, char** argv) noexcept {
  if (argc < 2 || argv == nullptr || argv[1] == nullptr) return false;
  const std::string sFirst = argv[1];
  return StartsWithOptionMark(argv[1]) || sFirst == kOptionShortHelp || sFirst == kCommandExport;
}

int RunOperatorCommand(int argc, char** argv) noexcept {
  try {
    std::vector<std::string> vWords;
    for (int i = 1; i < argc && argv != nullptr; ++i) {
      vWords.push_back(argv[i] != nullptr ? std::string(argv[i]) : std::string());
    }
    if (vWords.empty()) return Refuse("no option given (see --help)");
    const std::string& sOption = vWords[0];
    if (sOption == kOptionList) return RunList(vWords);
    if (sOption == kOptionCheck) {
      return RunSessionCheck(std::vector<std::string>(vWords.begin() + 1, vWords.end()));
    }
    if (sOption == kOptionVersion) {
      return RunWordless(vWords, std::string(kProgramName) + " " + kVersion + kConsoleLineEnd);
    }
    if (sOption == kOptionHelp || sOption == kOptionShortHelp) {
      return RunWordless(vWords, HelpText());
    }
    if (sOption == kCommandExport) {
      return RunExportCommand(std::vector<std::string>(vWords.begin() + 1, vWords.end()));
    }
    return Refuse("unknown option: " + sOption + " (see --help)");
  } catch (...) {
    return Refuse("the command could not be carried out");
  }
}

bool ListFolderDataFiles(const std::string& sFolder, std::vector<std::string>& vPaths,
                         std::string& sProblem) noexcept {
  try {
    vPaths.clear();
    sProblem.clear();
    std::vector<ListedEntry> aListed;
    // Read as --list reads it: a data folder's flag is taken only where it exists.
    Modma::ReadContext reader;
    reader.bMayCreateFlags = false;
    const bool bRead = ReadFolderEntries(reader, FolderForReaders(sFolder), aListed, sProblem);
    Modma::EndFolderHold(reader);
    if (!bRead) return false;
    for (const ListedEntry& listed : aListed)
      vPaths.push_back(DataFilePath(listed));
    return true;
  } catch (...) {
    vPaths.clear();
    sProblem = "cannot list " + sFolder;
    return false;
  }
}

int Refuse(const std::string& sMessage) noexcept {
  try {
    platform::WriteStandardStream(true,
                                  std::string(kProgramName) + ": " + sMessage + kConsoleLineEnd);
  } catch (...) {
  }
  return kExitRunFailed;
}

}  // namespace Modmain
