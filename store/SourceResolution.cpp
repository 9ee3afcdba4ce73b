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
#include "store/FolderHold.h"
#include "store/Modma.h"
#include "store/StoreIO.h"
#include "util/ClsUtily.h"

namespace Modma {

namespace {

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

}  // namespace

bool LoadBarsForFile(ReadContext& context, const std::string& sDataFile, BarArray& bars,
                     int32_t& lPeriodCode, std::string& sSymbol, std::string& sName,
                     std::string& sErrorText) noexcept {
  try {
    sErrorText.clear();
    lPeriodCode = 0;
    context.sReadPath.clear();

    const int32_t lKind = GetDataFileKind(sDataFile);
    if (lKind != Moddef::kKindPriceFile && lKind != Moddef::kKindIntradayFile) return false;
    const bool bIntraday = lKind == Moddef::kKindIntradayFile;

    // A failed reading of the directory finds no entry. Entries of one folder differ in their
    // paths by their file numbers alone, so the first entry that carries the listed file's number
    // is the first whose path can equal it: only that one is looked at, and its path is compared
    // as a whole.
    const std::string sFolder = ClsUtily::Instance().GetPathFromFileNameWithPath(sDataFile);
    const std::string sWanted = PathKey(sDataFile);
    SecurityEntry entry;
    const SecurityEntry* match = nullptr;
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
    if (match == nullptr) {
      HoldOf(context).AfterReading();
      return false;
    }

    const bool bRead = bIntraday ? ReadIntradayFile(context, *match, bars, sErrorText)
                                 : ReadPriceFile(context, *match, bars, sErrorText);
    HoldOf(context).AfterReading(bRead ? bars.size() : 0);
    if (!bRead) return false;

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
