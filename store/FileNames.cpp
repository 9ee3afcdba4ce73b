// Period codes of period letters, data file kinds by extension, and the names and paths of the
// data files of a security entry.
#include <string>

#include "common/Text.h"
#include "store/Modma.h"
#include "util/ClsUtily.h"

namespace Modma {

using Moddef::UpperAscii;

int32_t GetPeriodCode(const std::string& sPeriod) noexcept {
  try {
    const std::string upper = UpperAscii(sPeriod);
    if (upper == "D") return Moddef::kPeriodDaily;
    if (upper == "W") return Moddef::kPeriodWeekly;
    if (upper == "M") return Moddef::kPeriodMonthly;
    if (upper == "Q") return 0;  // recognised, but no period of its own
    if (upper == "Y") return Moddef::kPeriodYearly;
    if (upper == "I") return Moddef::kPeriodIntraday;
    return 0;
  } catch (...) {
    return 0;
  }
}

int32_t GetDataFileKind(const std::string& sDataFile) noexcept {
  try {
    // The last four characters exactly as written: blanks after the extension hide it.
    const std::size_t take = sDataFile.size() < 4 ? sDataFile.size() : 4;
    const std::string tail = UpperAscii(sDataFile.substr(sDataFile.size() - take));
    if (tail == ".DAT" || tail == ".MWD") return Moddef::kKindPriceFile;
    if (tail == ".IDF") return Moddef::kKindIntradayFile;
    return Moddef::kKindNone;
  } catch (...) {
    return Moddef::kKindNone;
  }
}

std::string GetDataFileStem(const std::string& sFileName) noexcept {
  try {
    return sFileName.substr(0, sFileName.rfind('.'));
  } catch (...) {
    return std::string();
  }
}

std::string GetPriceFileName(const SecurityEntry& entry) noexcept {
  try {
    return "F" + std::to_string(entry.fileNumber) + (entry.fileNumber > 255 ? ".MWD" : ".DAT");
  } catch (...) {
    return std::string();
  }
}

std::string GetIntradayFileName(const SecurityEntry& entry) noexcept {
  try {
    return "I" + std::to_string(entry.fileNumber) + ".IDF";
  } catch (...) {
    return std::string();
  }
}

std::string GetPriceFilePath(const SecurityEntry& entry) noexcept {
  try {
    const std::string name = GetPriceFileName(entry);
    if (name.empty()) return std::string();
    return ClsUtily::Instance().Mettibarra(entry.folder, name);
  } catch (...) {
    return std::string();
  }
}

std::string GetIntradayFilePath(const SecurityEntry& entry) noexcept {
  try {
    const std::string name = GetIntradayFileName(entry);
    if (name.empty()) return std::string();
    return ClsUtily::Instance().Mettibarra(entry.folder, name);
  } catch (...) {
    return std::string();
  }
}

}  // namespace Modma
