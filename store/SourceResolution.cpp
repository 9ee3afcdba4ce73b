// Resolution of one listed data file: the store it belongs to (by its extension), the entry of its
// folder's directory that names it, and the bars that entry's reader reads.
#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "common/Moddef.h"
#include "store/Modma.h"
#include "util/ClsUtily.h"

namespace Modma {

namespace {

char UpperAscii(char ch) noexcept {
  return (ch >= 'a' && ch <= 'z') ? static_cast<char>(ch - 32) : ch;
}

// The bounds [first, last) of the text without its leading and trailing spaces.
void TrimmedBounds(const std::string& sText, std::size_t& first, std::size_t& last) noexcept {
  first = 0;
  last = sText.size();
  while (first < last && sText[first] == ' ')
    ++first;
  while (last > first && sText[last - 1] == ' ')
    --last;
}

// True when the two texts, each without leading and trailing spaces, are equal once their ASCII
// letters are upper-cased. Compares in place, without building the upper-cased copies.
bool SamePathIgnoringCase(const std::string& sLeft, const std::string& sRight) noexcept {
  std::size_t leftFirst = 0;
  std::size_t leftLast = 0;
  std::size_t rightFirst = 0;
  std::size_t rightLast = 0;
  TrimmedBounds(sLeft, leftFirst, leftLast);
  TrimmedBounds(sRight, rightFirst, rightLast);
  if (leftLast - leftFirst != rightLast - rightFirst) return false;
  for (std::size_t k = 0; k < leftLast - leftFirst; ++k) {
    if (UpperAscii(sLeft[leftFirst + k]) != UpperAscii(sRight[rightFirst + k])) return false;
  }
  return true;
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
    const SecurityEntry* match = nullptr;
    for (std::size_t k = 1; k < entries.size(); ++k) {
      const std::string sPath =
          bIntraday ? GetIntradayFilePath(entries[k]) : GetPriceFilePath(entries[k]);
      if (SamePathIgnoringCase(sPath, sDataFile)) {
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
