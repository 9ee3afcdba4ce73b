// The directory of a price data folder: Master (at most 255 used entries), then XMaster
// (unlimited), read into a list of SecurityEntry records while the folder's busy flag is held.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "store/Modma.h"
#include "util/ClsUtily.h"

namespace Modma {

namespace {

constexpr std::size_t kMasterRecordLength = 53;
constexpr std::size_t kXMasterRecordLength = 150;
constexpr int32_t kMaxMasterEntries = 255;
constexpr std::size_t kReadChunk = 64 * 1024;

// The two fixed-width kinds of field, decoded from a record after its length was checked.
uint8_t ByteAt(const unsigned char* rec, std::size_t offset) noexcept {
  return rec[offset];
}

int16_t Int16At(const unsigned char* rec, std::size_t offset) noexcept {
  const auto u = static_cast<uint16_t>(rec[offset] | (rec[offset + 1] << 8));
  return static_cast<int16_t>(u);
}

int32_t Int32At(const unsigned char* rec, std::size_t offset) noexcept {
  const uint32_t u = static_cast<uint32_t>(rec[offset]) |
                     (static_cast<uint32_t>(rec[offset + 1]) << 8) |
                     (static_cast<uint32_t>(rec[offset + 2]) << 16) |
                     (static_cast<uint32_t>(rec[offset + 3]) << 24);
  return static_cast<int32_t>(u);
}

std::string CharAt(const unsigned char* rec, std::size_t offset) {
  return std::string(1, static_cast<char>(rec[offset]));
}

// A fixed-width text cut at its first NUL, then without trailing spaces (leading ones stay).
std::string TextAt(const unsigned char* rec, std::size_t offset, std::size_t width) {
  std::string text = ClsUtily::Instance().GetStringUntilNull(
      std::string(reinterpret_cast<const char*>(rec) + offset, width));
  const std::size_t end = text.find_last_not_of(' ');
  text.erase(end == std::string::npos ? 0 : end + 1);
  return text;
}

// A stored date held as an MBF single: converted on a copy of its 4 bytes.
bool MbfDateAt(const unsigned char* rec, std::size_t offset, int32_t& lDateKey) noexcept {
  unsigned char bytes[4] = {rec[offset], rec[offset + 1], rec[offset + 2], rec[offset + 3]};
  MbfToIeeeSingle(bytes);
  int32_t lStored = 0;
  if (!SingleToLong(SingleFromBytes(bytes), lStored)) return false;
  return NormalizeStoredDate(lStored, lDateKey);
}

// The whole of an open file, read in large chunks up to its end.
bool ReadWholeFile(int32_t lHandle, std::vector<unsigned char>& data) {
  ClsUtily& util = ClsUtily::Instance();
  data.clear();
  int64_t lLength = 0;
  if (util.GetOpenFileLength(lHandle, lLength) && lLength > 0) {
    data.reserve(static_cast<std::size_t>(lLength));
  }
  for (;;) {
    const std::size_t used = data.size();
    data.resize(used + kReadChunk);
    std::size_t got = 0;
    if (!util.ReadBytes(lHandle, data.data() + used, kReadChunk, got)) {
      data.clear();
      return false;
    }
    data.resize(used + got);
    if (got == 0) return true;
  }
}

// Opens a directory file for reading, reads it whole and closes it.
bool LoadDirectoryFile(const std::string& sPath, std::vector<unsigned char>& data) {
  ClsUtily& util = ClsUtily::Instance();
  int32_t lHandle = 0;
  if (!util.OpenFile(sPath, lHandle, Moddef::kStoreWaitSeconds, /*bReadOnly=*/true)) return false;
  FileNumberGuard file(lHandle);
  if (!ReadWholeFile(file.Get(), data)) return false;
  file.Close();
  return true;
}

bool FillFromMaster(const unsigned char* rec, const std::string& sFolder, SecurityEntry& entry) {
  entry.folder = sFolder;
  entry.fileNumber = ByteAt(rec, 0);
  entry.kindCode = Int16At(rec, 1);
  entry.recordLength = ByteAt(rec, 3);
  entry.fieldCount = ByteAt(rec, 4);
  entry.securityName = TextAt(rec, 7, 16);
  entry.infoChar = CharAt(rec, 24);
  // The later date comes first in the record.
  if (!MbfDateAt(rec, 25, entry.lastDate)) return false;
  if (!MbfDateAt(rec, 29, entry.firstDate)) return false;
  entry.period = CharAt(rec, 33);
  entry.periodValue = Int16At(rec, 34);
  entry.symbol = TextAt(rec, 36, 14);
  entry.markChar = CharAt(rec, 51);
  entry.startDate = 0;
  entry.flagByte = 0;
  entry.spare = 0;
  return true;
}

bool FillFromXMaster(const unsigned char* rec, const std::string& sFolder, SecurityEntry& entry) {
  entry.folder = sFolder;
  entry.symbol = TextAt(rec, 1, 14);
  entry.securityName = TextAt(rec, 16, 45);
  entry.period = CharAt(rec, 62);
  entry.periodValue = ByteAt(rec, 63);
  entry.fileNumber = Int16At(rec, 65);
  entry.flagByte = ByteAt(rec, 69);
  const auto iPeriodCode = static_cast<int16_t>(GetPeriodCode(entry.period));
  entry.fieldCount = GetFieldCountFromMask(static_cast<int16_t>(ByteAt(rec, 70)), iPeriodCode);
  entry.recordLength = 4 * entry.fieldCount;
  if (!NormalizeStoredDate(Int32At(rec, 108), entry.firstDate)) return false;
  entry.startDate = entry.firstDate;
  if (!NormalizeStoredDate(Int32At(rec, 116), entry.lastDate)) return false;
  entry.markChar.clear();
  entry.infoChar.clear();
  entry.kindCode = 0;
  entry.spare = 0;
  return true;
}

// Appends the used records of a Master image; the header and a record cut short at the end are
// not entries.
bool AppendMasterEntries(const std::vector<unsigned char>& data, const std::string& sFolder,
                         std::vector<SecurityEntry>& list) {
  int32_t lFromMaster = 0;
  for (std::size_t pos = kMasterRecordLength; pos + kMasterRecordLength <= data.size();
       pos += kMasterRecordLength) {
    const unsigned char* rec = data.data() + pos;
    if (ByteAt(rec, 0) == 0) continue;
    if (list.empty()) list.emplace_back();  // element 0, never used
    list.emplace_back();
    if (!FillFromMaster(rec, sFolder, list.back())) return false;
    if (++lFromMaster == kMaxMasterEntries) break;
  }
  return true;
}

bool AppendXMasterEntries(const std::vector<unsigned char>& data, const std::string& sFolder,
                          std::vector<SecurityEntry>& list) {
  for (std::size_t pos = kXMasterRecordLength; pos + kXMasterRecordLength <= data.size();
       pos += kXMasterRecordLength) {
    const unsigned char* rec = data.data() + pos;
    if (Int16At(rec, 65) < 1) continue;
    if (list.empty()) list.emplace_back();
    list.emplace_back();
    if (!FillFromXMaster(rec, sFolder, list.back())) return false;
  }
  return true;
}

}  // namespace

int32_t GetFieldCountFromMask(int16_t iFieldMask, int16_t iPeriodCode) noexcept {
  if (iPeriodCode == Moddef::kPeriodIntraday) {
    switch (iFieldMask) {
      case 135:
        return 4;
      case 159:
        return 6;
      case 191:
        return 7;
      case 255:
        return 8;
      default:
        return 0;
    }
  }
  switch (iFieldMask) {
    case 31:
      return 5;
    case 63:
      return 6;
    case 127:
      return 7;
    default:
      return 0;
  }
}

bool ReadSecurityDirectory(const std::string& sFolder, std::vector<SecurityEntry>& aEntries,
                           bool& bFolderMissing, bool bHoldBusyFlag) noexcept {
  bFolderMissing = false;
  aEntries.clear();
  try {
    ClsUtily& util = ClsUtily::Instance();
    if (!util.IsPathAvailable(sFolder) || !util.ExistFile(sFolder, "Master")) {
      bFolderMissing = true;
      return false;
    }

    FileNumberGuard busyFlag;
    if (bHoldBusyFlag) {
      int32_t lFlag = 0;
      if (!util.OpenFile(util.Mettibarra(sFolder, Moddef::kBusyFlagFileName), lFlag,
                         Moddef::kStoreWaitSeconds)) {
        return false;
      }
      busyFlag.Reset(lFlag);
    }

    std::vector<SecurityEntry> list;
    std::vector<unsigned char> data;
    if (!LoadDirectoryFile(util.Mettibarra(sFolder, "Master"), data)) return false;
    if (!AppendMasterEntries(data, sFolder, list)) return false;

    if (util.ExistFile(sFolder, "XMaster")) {
      if (!LoadDirectoryFile(util.Mettibarra(sFolder, "XMaster"), data)) return false;
      if (!AppendXMasterEntries(data, sFolder, list)) return false;
    }

    busyFlag.Close();
    aEntries.swap(list);
    return true;
  } catch (...) {
    aEntries.clear();
    return false;
  }
}

}  // namespace Modma
