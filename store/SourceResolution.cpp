// Resolution of one listed data file: the store it belongs to (by its extension), the entry of its
// folder's directory that names it, and the bars that entry's reader reads.
#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "common/Moddef.h"
#include "common/Text.h"
#include "store/Modma.h"
#include "util/ClsUtily.h"

namespace Modma {

namespace {

// A path as the lookup compares it: without leading and trailing spaces, ASCII letters upper-cased.
std::string PathKey(const std::string& sPath) {
  return Moddef::UpperAscii(Moddef::TrimSpaces(sPath));
}

}  // namespace

bool LoadBarsForFile(const std::string& sDataFile, BarArray& bars, int32_t& lPeriodCode,
                     std::string& sSymbol, std::string& sName, std::string& sErrorText) noexcept {
  try {
    sErrorText.clear();
    lPeriodCode = 0;

    const int32_t lKind = GetDataFileKind(sDataFile);
    if (lKind != Moddef::kKindPriceFile && lKind != Moddef::kKindIntradayFile) return false;
    const bool bIntraday = lKind == Moddef::kKindIntradayFile;

    // The directory reader's result is not examined: a failed read leaves the list empty.
    const std::string sFolder = ClsUtily::Instance().GetPathFromFileNameWithPath(sDataFile);
    std::vector<SecurityEntry> entries;
    bool bFolderMissing = false;
    if (bIntraday) {
      ReadIntradayDirectory(sFolder, entries, bFolderMissing, /*bHoldBusyFlag=*/true);
    } else {
      ReadSecurityDirectory(sFolder, entries, bFolderMissing, /*bHoldBusyFlag=*/true);
    }
    if (ClsUtily::GetUbound0(entries) < 1) return false;

    // The first entry whose data file is the listed file wins.
    const std::string sWanted = PathKey(sDataFile);
    const SecurityEntry* match = nullptr;
    for (std::size_t k = 1; k < entries.size(); ++k) {
      const std::string sPath =
          bIntraday ? GetIntradayFilePath(entries[k]) : GetPriceFilePath(entries[k]);
      if (PathKey(sPath) == sWanted) {
        match = &entries[k];
        break;
      }
    }
    if (match == nullptr) return false;

    const bool bRead = bIntraday ? ReadIntradayFile(*match, bars, sErrorText)
                                 : ReadPriceFile(*match, bars, sErrorText);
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
