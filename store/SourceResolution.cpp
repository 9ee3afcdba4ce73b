// Resolution of one listed data file: the store it belongs to (by its extension), the entry of its
// folder's directory that names it, and the bars that entry's reader reads.
#include <climits>
#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "common/Moddef.h"
#include "common/Text.h"
#include "platform/platform.h"
#include "store/FolderHold.h"
#include "store/Modma.h"
#include "store/StoreIO.h"
#include "util/ClsUtily.h"

namespace Modma {

namespace {

// The pause before a reading of a folder without its flag is made again, its directory changed.
constexpr int kRereadPauseMilliseconds = 50;

// A path as the lookup compares it: without leading and trailing spaces, ASCII letters upper-cased.
std::string PathKey(const std::string& sPath) {
  return Moddef::UpperAscii(Moddef::TrimSpaces(sPath));
}

// The one file number whose entries can carry the path key sKey of a listed data file named
// cLetter + n + one of the extensions (".DAT", ".MWD" for price files, ".IDF" for intraday files).
// Every entry of the folder has the path folder + separator + the name written from its n, so its
// key ends, after its last separator, with that name; the listed key must end with the same text.
// 0, which no used entry carries, when the key ends otherwise.
int32_t ListedFileNumber(const std::string& sKey, char cLetter, const char* sExtension1,
                         const char* sExtension2) {
  const std::string sName = ClsUtily::Instance().GetFileNameFromPath(sKey);
  if (sName.size() < 6 || sName[0] != cLetter) return 0;
  const std::string sExtension = sName.substr(sName.size() - 4);
  if (sExtension != sExtension1 && sExtension != sExtension2) return 0;
  const std::string sDigits = sName.substr(1, sName.size() - 5);
  if (sDigits.empty() || sDigits.size() > 10) return 0;
  int64_t lValue = 0;
  for (const char c : sDigits) {
    if (c < '0' || c > '9') return 0;
    lValue = lValue * 10 + (c - '0');
  }
  // Only the digits as the file name writes them: no leading zeros, nothing beyond 32 bits.
  if (lValue > INT32_MAX || std::to_string(lValue) != sDigits) return 0;
  return static_cast<int32_t>(lValue);
}

// sName (F2.DAT) in the letter case of sSample, the name of another data file of the folder as the
// folder spells it (F1.dat): the case of its first letter and of its extension.
std::string SpellLike(const std::string& sName, const std::string& sSample) {
  if (sName.size() < 5 || sSample.size() < 5) return sName;
  const auto caseOf = [](char cFrom, char cTo) {
    const bool bLower = cFrom >= 'a' && cFrom <= 'z';
    if (bLower && cTo >= 'A' && cTo <= 'Z') return static_cast<char>(cTo - 'A' + 'a');
    if (!bLower && cTo >= 'a' && cTo <= 'z') return static_cast<char>(cTo - 'a' + 'A');
    return cTo;
  };
  std::string sOut = sName;
  sOut[0] = caseOf(sSample[0], sOut[0]);
  for (std::size_t k = 1; k <= 3; ++k)
    sOut[sOut.size() - k] = caseOf(sSample[sSample.size() - k], sOut[sOut.size() - k]);
  return sOut;
}

// The spelled name of the first data file the held directory of the folder lists that the folder
// holds; "" when it holds none, or is not held. Throws std::bad_alloc.
std::string FindSpellingSample(FolderHold& hold, const std::string& sFolder, bool bIntraday) {
  if (!hold.IsHolding(sFolder)) return std::string();
  const auto spelled = [&](const std::string& sName) {
    if (sName.empty() || !hold.Exists(sName)) return std::string();
    return ClsUtily::Instance().GetFileNameFromPath(hold.PathOf(sName));
  };
  if (bIntraday) {
    for (const SecurityEntry& entry : hold.intraday.entries) {
      if (entry.fileNumber < 1) continue;
      std::string sFound = spelled(GetIntradayFileName(entry));
      if (!sFound.empty()) return sFound;
    }
    return std::string();
  }
  const std::vector<uint32_t>& first = hold.price.first;
  for (std::size_t n = 1; n < first.size(); ++n) {
    if (first[n] == 0) continue;
    std::string sFound = spelled("F" + std::to_string(n) + (n < 256 ? ".DAT" : ".MWD"));
    if (!sFound.empty()) return sFound;
  }
  return std::string();
}

// Records in the context that the data file of `entry` is missing from its folder.
void NoteMissingFile(ReadContext& context, FolderHold& hold, const SecurityEntry& entry,
                     bool bIntraday) {
  const std::string sName = bIntraday ? GetIntradayFileName(entry) : GetPriceFileName(entry);
  if (sName.empty() || ClsUtily::Instance().ExistFile(entry.folder, sName)) return;
  context.bFileMissing = true;
  context.sMissingName =
      context.bLongNames && !entry.longName.empty() ? entry.longName : entry.securityName;
  context.sMissingSymbol = entry.symbol;
  if (context.sSpellingFolder != entry.folder || context.sSpellingSample.empty()) {
    context.sSpellingSample = FindSpellingSample(hold, entry.folder, bIntraday);
    context.sSpellingFolder = entry.folder;
  }
  context.sMissingFile = SpellLike(sName, context.sSpellingSample);
}

}  // namespace

bool LoadBarsForFile(ReadContext& context, const std::string& sDataFile, BarArray& bars,
                     int32_t& lPeriodCode, std::string& sSymbol, std::string& sName,
                     std::string& sErrorText) noexcept {
  try {
    sErrorText.clear();
    context.lFailure = 0;
    lPeriodCode = 0;
    context.sReadPath.clear();
    context.sReadIdentity.clear();
    context.bNoBars = false;
    context.bFileMissing = false;
    context.sMissingName.clear();
    context.sMissingSymbol.clear();
    context.sMissingFile.clear();
    if (context.deferred != nullptr) context.deferred->bHeld = false;

    const int32_t lKind = GetDataFileKind(sDataFile);
    if (lKind != Moddef::kKindPriceFile && lKind != Moddef::kKindIntradayFile) return false;
    const bool bIntraday = lKind == Moddef::kKindIntradayFile;

    // A failed reading of the directory finds no entry. Entries of one folder differ in their
    // paths by their file numbers alone, so the first entry that carries the listed file's number
    // is the first whose path can equal it: only that one is looked at, and its path is compared
    // as a whole.
    const std::string sFolder = ClsUtily::Instance().GetPathFromFileNameWithPath(sDataFile);
    const std::string sWanted = PathKey(sDataFile);
    FolderHold& hold = HoldOf(context);
    const ReadingLease own(hold, sFolder, {bIntraday ? "Midf3000" : "Master"},
                           context.bMayCreateFlags);
    const double start = platform::MonotonicSeconds();
    SecurityEntry entry;
    const SecurityEntry* match = nullptr;
    bool bRead = false;
    for (;;) {
      match = nullptr;
      bRead = false;
      if (context.deferred != nullptr) context.deferred->bHeld = false;
      if (bIntraday) {
        const SecurityEntry* found = nullptr;
        FindIntradayEntry(context, sFolder, ListedFileNumber(sWanted, 'I', ".IDF", ".IDF"), found);
        if (found != nullptr && PathKey(GetIntradayFilePath(*found)) == sWanted) {
          entry = *found;
          match = &entry;
        }
      } else {
        bool bFound = false;
        FindSecurityEntry(context, sFolder, ListedFileNumber(sWanted, 'F', ".DAT", ".MWD"), entry,
                          bFound);
        if (bFound && PathKey(GetPriceFilePath(entry)) == sWanted) match = &entry;
      }
      if (match != nullptr) {
        sErrorText.clear();
        bRead = bIntraday ? ReadIntradayFile(context, *match, bars, sErrorText)
                          : ReadPriceFile(context, *match, bars, sErrorText);
      }
      // Without the flag a writer may change the directory while the data file is read or waited
      // for (the entry first, then its file): the reading is whole only when the directory is
      // still what gave the entry, else all of it is read again, within the store's wait.
      if (hold.DirectoryUnchanged()) break;
      hold.ForgetReadings();
      if (!(platform::MonotonicSeconds() - start <
            static_cast<double>(Moddef::kStoreWaitSeconds))) {
        sErrorText.clear();
        return false;
      }
      platform::SleepMilliseconds(kRereadPauseMilliseconds);
    }
    if (match == nullptr) return false;
    // Records left undecoded count as the bars they hold at most.
    const bool bDeferred = bRead && context.deferred != nullptr && context.deferred->bHeld;
    hold.NoteBars(!bRead ? 0 : bDeferred ? context.deferred->records : bars.size());
    if (!bRead) {
      if (sErrorText.empty()) NoteMissingFile(context, hold, *match, bIntraday);
      return false;
    }

    context.storedFields =
        bIntraday ? kStoredAll : GetStoredFields(GetPeriodCode(match->period), match->fieldCount);
    std::string sEntrySymbol = match->symbol;
    // The long name where the reading asked for it and EMaster gives one.
    std::string sEntryName =
        context.bLongNames && !match->longName.empty() ? match->longName : match->securityName;
    lPeriodCode = GetPeriodCode(match->period);
    sSymbol.swap(sEntrySymbol);
    sName.swap(sEntryName);
    return true;
  } catch (...) {
    return false;
  }
}

}  // namespace Modma
