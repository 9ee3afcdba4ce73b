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
#include "store/Modma.h"
#include "store/StoreIO.h"
#include "util/ClsUtily.h"

namespace Modma {

namespace {

// A path as the lookup compares it: without leading and trailing spaces, ASCII letters upper-cased.
std::string PathKey(const std::string& sPath) {
  return Moddef::UpperAscii(Moddef::TrimSpaces(sPath));
}

// The one file number whose entries can carry the path key sKey of a listed price file. Every
// entry of the folder has the path folder + separator + "F" + n + ".DAT" or ".MWD", so its key
// ends, after its last separator, with that name written from n; the listed key must end with the
// same text. 0, which no entry carries, when the key ends otherwise.
int32_t ListedPriceFileNumber(const std::string& sKey) {
  const std::string sName = ClsUtily::Instance().GetFileNameFromPath(sKey);
  if (sName.size() < 6 || sName[0] != 'F') return 0;
  const std::string sExtension = sName.substr(sName.size() - 4);
  if (sExtension != ".DAT" && sExtension != ".MWD") return 0;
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

    const int32_t lKind = GetDataFileKind(sDataFile);
    if (lKind != Moddef::kKindPriceFile && lKind != Moddef::kKindIntradayFile) return false;
    const bool bIntraday = lKind == Moddef::kKindIntradayFile;

    // The directory reader's result is not examined: a failed read finds no entry.
    const std::string sFolder = ClsUtily::Instance().GetPathFromFileNameWithPath(sDataFile);
    const std::string sWanted = PathKey(sDataFile);
    SecurityEntry entry;
    const SecurityEntry* match = nullptr;
    std::vector<SecurityEntry> entries;
    if (bIntraday) {
      bool bFolderMissing = false;
      ReadIntradayDirectory(sFolder, entries, bFolderMissing, /*bHoldBusyFlag=*/true);
      if (ClsUtily::GetUbound0(entries) < 1) return false;
      // The first entry whose data file is the listed file wins.
      for (std::size_t k = 1; k < entries.size(); ++k) {
        if (PathKey(GetIntradayFilePath(entries[k])) == sWanted) {
          match = &entries[k];
          break;
        }
      }
    } else {
      // Entries of one folder differ in their paths by their file numbers alone, so the first
      // entry that carries the listed file's number is the first whose path can equal it: only
      // that one is made, and its path is compared as a whole.
      bool bFound = false;
      FindSecurityEntry(context, sFolder, ListedPriceFileNumber(sWanted), entry, bFound);
      if (bFound && PathKey(GetPriceFilePath(entry)) == sWanted) match = &entry;
    }
    if (match == nullptr) return false;

    const bool bRead = bIntraday ? ReadIntradayFile(context, *match, bars, sErrorText)
                                 : ReadPriceFile(context, *match, bars, sErrorText);
    if (!bRead) return false;

    std::string sEntrySymbol = match->symbol;
    std::string sEntryName = match->securityName;
    lPeriodCode = GetPeriodCode(match->period);
    sSymbol.swap(sEntrySymbol);
    sName.swap(sEntryName);
    return true;
  } catch (...) {
    return false;
  }
}

}  // namespace Modma
