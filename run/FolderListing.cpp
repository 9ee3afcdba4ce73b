// The listing of a data folder's securities: --list FOLDER [--session], and the data files the
// export command finds in a FOLDER it is given. A person who writes session files by hand needs to
// know which F<n>.DAT, F<n>.MWD or I<n>.IDF holds which security; the listing reads the folder's
// directories with the export's own readers, under the folder's busy flag where it has one, and
// changes nothing a host relies on: no run log, no program-folder busy flag, no Cfgtmp, no
// single-instance claim (an export may be running meanwhile).
#include "run/FolderListing.h"

#include <cstdint>
#include <functional>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "common/MemoryWatch.h"
#include "common/Moddef.h"
#include "common/Text.h"
#include "platform/platform.h"
#include "run/FileChoiceOptions.h"
#include "run/Modmain.h"
#include "run/RunSummary.h"
#include "store/FileChoice.h"
#include "store/FolderEntries.h"
#include "store/Modma.h"
#include "util/ClsUtily.h"
#include "util/Cp1252.h"

namespace Modmain {

namespace {

using Moddef::SecurityEntry;

// Console text ends its lines with a bare line feed on every platform: the Windows console shows
// it as a line end, and tools that split lines at LF (cut, awk, PowerShell) would otherwise keep a
// carriage return on the last column. The --session form is settings-file text and ends with CRLF
// like the 27 lines it is appended to.
constexpr const char* kConsoleLineEnd = "\n";
constexpr const char* kSettingsLineEnd = "\r\n";

constexpr const char* kOptionSession = "--session";
constexpr const char* kOptionEncoding = "--encoding";

constexpr auto kIdfRecordBytes = static_cast<int64_t>(Moddef::kBarRecordLength);
constexpr int64_t kPriceFieldBytes = 4;

constexpr const char* kListHeader =
    "path\tfile\tsymbol\tname\tperiod\tcode\tfields\tfirst\tlast\tbars";

using Modma::ListedEntry;

bool StartsWithOptionMark(const char* sWord) noexcept {
  return sWord != nullptr && sWord[0] == '-' && sWord[1] == '-';
}

int Print(const std::string& sText) noexcept {
  return platform::WriteStandardStream(false, sText) ? kExitAllExported : kExitRunFailed;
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
  const std::string sName = Modma::ListedFileName(listed);
  int64_t lLength = -1;
  sPath = Modma::ListedFilePath(listed);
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

// The store's text (code page 1252) as the listing writes it: UTF-8 with bUtf8, else its bytes.
// Throws std::bad_alloc.
std::string StoreText(const std::string& sText, bool bUtf8) {
  if (!bUtf8) return sText;
  std::string sOut;
  if (!ClsUtilyText::Cp1252ToUtf8(sText, sOut)) throw std::bad_alloc();
  return sOut;
}

std::string ListingText(Modma::FolderLease& lease, const std::vector<ListedEntry>& aListed,
                        bool bUtf8) {
  std::string text = std::string(kListHeader) + kConsoleLineEnd;
  for (const ListedEntry& listed : aListed) {
    const SecurityEntry& e = listed.entry;
    int32_t lFirst = 0;
    int32_t lLast = 0;
    Modma::GetListedDates(e, lFirst, lLast);
    // The listing owns the lease of the folder: kept from entry to entry, taken anew when due.
    lease.BeginForFolder(e.folder);
    std::string sPath;
    const std::string sBars = BarCountText(lease.context(), listed, sPath);
    text += sPath;
    text += '\t' + std::to_string(e.fileNumber);
    text += '\t' + StoreText(e.symbol, bUtf8);
    text += '\t' + StoreText(e.longName.empty() ? e.securityName : e.longName, bUtf8);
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
    text += Modma::ListedFilePath(listed) + kSettingsLineEnd;
  return text;
}

// Keeps the entries the choice takes, under the lease of the folder (taken anew when due).
void KeepChosen(Modma::FolderLease& lease, const Modma::FileChoice& choice,
                Modma::ChoiceTally& tally, std::vector<ListedEntry>& aListed) {
  std::size_t kept = 0;
  for (std::size_t i = 0; i < aListed.size(); ++i) {
    lease.BeginForFolder(aListed[i].entry.folder);
    if (!Modma::TakesEntry(lease.context(), choice, aListed[i].entry, aListed[i].bIntraday, tally))
      continue;
    if (kept != i) aListed[kept] = aListed[i];
    ++kept;
  }
  aListed.resize(kept);
}

}  // namespace

int RunList(const std::vector<std::string>& vWords) {
  std::string sFolder;
  bool bHaveFolder = false;
  bool bSession = false;
  Modma::FileChoice choice;
  bool bUtf8 = platform::NativeTextIsUtf8();
  for (std::size_t i = 1; i < vWords.size(); ++i) {
    const std::string& sWord = vWords[i];
    const std::size_t equals = sWord.find('=');
    const std::string sOption = sWord.substr(0, equals);
    if (sWord == kOptionSession) {
      bSession = true;
    } else if (IsFileChoiceOption(sOption)) {
      std::string sProblem;
      if (equals == std::string::npos && i + 1 >= vWords.size()) {
        return Refuse("--list: " + sOption + " needs a value");
      }
      const std::string sValue =
          equals == std::string::npos ? vWords[++i] : sWord.substr(equals + 1);
      if (!SetFileChoiceOption(sOption, sValue, choice, sProblem))
        return Refuse("--list: " + sProblem);
    } else if (sWord == kOptionEncoding ||
               sWord.rfind(std::string(kOptionEncoding) + "=", 0) == 0) {
      std::string sValue;
      if (sWord == kOptionEncoding) {
        if (i + 1 >= vWords.size()) return Refuse("--encoding needs a value");
        sValue = vWords[++i];
      } else {
        sValue = sWord.substr(std::string(kOptionEncoding).size() + 1);
      }
      if (sValue != "utf8" && sValue != "utf-8" && sValue != "cp1252") {
        return Refuse("--encoding: \"" + sValue + "\" is neither utf8 nor cp1252");
      }
      bUtf8 = sValue != "cp1252";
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
  std::string sChoiceProblem;
  if (!CheckFileChoice(choice, sChoiceProblem)) return Refuse("--list: " + sChoiceProblem);

  std::vector<ListedEntry> aListed;
  Modma::ListingProblem problem;
  // The listing creates nothing: a data folder's flag is taken only where it exists. Its dates and
  // names are the export command's: years of six-digit dates from 1900, EMaster's long names.
  Modma::ReadContext reader;
  Modma::SetReadingRules(reader, Modma::ValueRules::kStored, !bSession);
  const uint64_t before = Moddef::FailedAllocations();
  Modma::FolderLease lease(reader);
  if (!Modma::ListFolderEntries(lease, sFolder, aListed, problem)) {
    lease.End();
    // A failed allocation makes a folder that is there look missing, or its flag held.
    return Refuse(Moddef::FailedAllocations() != before || problem.sText.empty()
                      ? std::string_view(Moddef::kOutOfMemory)
                      : std::string_view(problem.sText));
  }
  Modma::ChoiceTally tally;
  if (Modma::IsChoosing(choice)) KeepChosen(lease, choice, tally, aListed);
  const std::string sText = bSession ? SessionText(aListed) : ListingText(lease, aListed, bUtf8);
  lease.End();
  for (const std::string& sWarning : reader.vWarnings)
    SayOnStandardError(sWarning);
  // Nothing chosen by name is a wrong word; nothing changed lists nothing, as it would export.
  int status = kExitAllExported;
  if (EndsOnFileChoice(choice, tally, aListed.size(), "--list: ", status) &&
      status != kExitAllExported) {
    return status;
  }
  return Print(sText);
}

bool ListFolderDataFiles(const std::string& sFolder, std::vector<std::string>& vPaths,
                         std::string& sProblem,
                         const std::function<void(const Modma::WaitNotice&)>* onWait,
                         const Modma::FileChoice* choice, Modma::ChoiceTally* tally,
                         Modma::ReadContext* runReader) noexcept {
  try {
    vPaths.clear();
    sProblem.clear();
    std::vector<ListedEntry> aListed;
    // Read as --list reads it: a data folder's flag is taken only where it exists.
    Modma::ReadContext reader;
    reader.bMayCreateFlags = false;
    if (onWait != nullptr) reader.onWait = *onWait;
    Modma::ReadContext& owner = runReader != nullptr ? *runReader : reader;
    // Made before the loan: on every path out it ends what the listing holds of its own, once the
    // loan has given the owner's lease back.
    Modma::FolderLease lease(reader);
    const Modma::LentFolderLease lent(owner, reader);
    Modma::ListingProblem problem;
    const bool bRead = Modma::ListFolderEntries(lease, sFolder, aListed, problem);
    if (bRead && choice != nullptr && tally != nullptr) KeepChosen(lease, *choice, *tally, aListed);
    // A flag is let go with the listing. A lease without one keeps nobody out: it stays the
    // owner's, so that the folder's names it read serve the readings of the listed files.
    if (runReader == nullptr || lease.HoldsFlag()) lease.End();
    if (!bRead) {
      // Out of memory, the words may be none: the caller tells that memory ran out.
      sProblem = problem.sText;
      return false;
    }
    for (const ListedEntry& listed : aListed)
      vPaths.push_back(Modma::ListedFilePath(listed));
    return true;
  } catch (...) {
    vPaths.clear();
    // The words may not be made either: then none (the caller tells that memory ran out).
    try {
      sProblem = "cannot list " + sFolder;
    } catch (...) {
      sProblem.clear();
    }
    return false;
  }
}

bool ChoosesDataFile(const std::string& sDataFile, const Modma::FileChoice& choice,
                     Modma::ChoiceTally& tally, bool& bTaken, std::string& sProblem,
                     const std::function<void(const Modma::WaitNotice&)>* onWait) noexcept {
  bTaken = false;
  try {
    sProblem.clear();
    ClsUtily& util = ClsUtily::Instance();
    const std::string sFolder = util.GetPathFromFileNameWithPath(sDataFile);
    const std::string sName = Moddef::UpperAscii(util.GetFileNameFromPath(sDataFile));
    std::vector<ListedEntry> aListed;
    Modma::ReadContext reader;
    reader.bMayCreateFlags = false;
    if (onWait != nullptr) reader.onWait = *onWait;
    Modma::FolderLease lease(reader);
    Modma::ListingProblem problem;
    const bool bRead = Modma::ListFolderEntries(lease, sFolder, aListed, problem);
    if (bRead) {
      for (ListedEntry& listed : aListed) {
        if (Moddef::UpperAscii(Modma::ListedFileName(listed)) != sName) continue;
        // The entry is read by the file's folder as given, which the readers take it from.
        bTaken = Modma::TakesEntry(reader, choice, listed.entry, listed.bIntraday, tally);
        break;
      }
    }
    lease.End();
    if (!bRead) sProblem = problem.sText;
    return bRead;
  } catch (...) {
    bTaken = false;
    try {
      sProblem = "cannot list the folder of " + sDataFile;
    } catch (...) {
      sProblem.clear();
    }
    return false;
  }
}

}  // namespace Modmain
