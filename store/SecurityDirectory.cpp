// The directory of a price data folder: Master (at most 255 used entries), then XMaster
// (unlimited), read into a list of SecurityEntry records while the folder's busy flag is held.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "store/Modma.h"
#include "store/StoreIO.h"
#include "util/ClsUtily.h"

namespace Modma {

namespace {

constexpr std::size_t kMasterRecordLength = 53;
constexpr std::size_t kXMasterRecordLength = 150;
constexpr int32_t kMaxMasterEntries = 255;
// Master records asked of each read: a Master of 255 used records and its header in one read.
constexpr std::size_t kMasterRecordsPerRead = 256;

uint8_t ByteAt(const unsigned char* rec, std::size_t offset) noexcept {
  return rec[offset];
}

std::string CharAt(const unsigned char* rec, std::size_t offset) {
  return std::string(1, static_cast<char>(rec[offset]));
}

// A fixed-width text cut at its first NUL, then without trailing spaces (leading ones stay).
std::string TextAt(const unsigned char* rec, std::size_t offset, std::size_t width) {
  return CutStoredText(std::string(reinterpret_cast<const char*>(rec) + offset, width));
}

// A stored date held as an MBF single: converted on a copy of its 4 bytes.
bool MbfDateAt(const unsigned char* rec, std::size_t offset, int32_t& lDateKey) noexcept {
  unsigned char bytes[4] = {rec[offset], rec[offset + 1], rec[offset + 2], rec[offset + 3]};
  MbfToIeeeSingle(bytes);
  int32_t lStored = 0;
  if (!SingleToLong(SingleFromBytes(bytes), lStored)) return false;
  return NormalizeStoredDate(lStored, lDateKey);
}

bool FillFromMaster(const unsigned char* rec, const std::string& sFolder, SecurityEntry& entry) {
  entry.folder = sFolder;
  entry.fileNumber = ByteAt(rec, 0);
  entry.kindCode = Int16At(rec + 1);
  entry.recordLength = ByteAt(rec, 3);
  entry.fieldCount = ByteAt(rec, 4);
  entry.securityName = TextAt(rec, 7, 16);
  entry.infoChar = CharAt(rec, 24);
  // The later date comes first in the record.
  if (!MbfDateAt(rec, 25, entry.lastDate)) return false;
  if (!MbfDateAt(rec, 29, entry.firstDate)) return false;
  entry.period = CharAt(rec, 33);
  entry.periodValue = Int16At(rec + 34);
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
  entry.fileNumber = Int16At(rec + 65);
  entry.flagByte = ByteAt(rec, 69);
  const auto iPeriodCode = static_cast<int16_t>(GetPeriodCode(entry.period));
  entry.fieldCount = GetFieldCountFromMask(static_cast<int16_t>(ByteAt(rec, 70)), iPeriodCode);
  entry.recordLength = 4 * entry.fieldCount;
  if (!NormalizeStoredDate(Int32At(rec + 108), entry.firstDate)) return false;
  entry.startDate = entry.firstDate;
  if (!NormalizeStoredDate(Int32At(rec + 116), entry.lastDate)) return false;
  entry.markChar.clear();
  entry.infoChar.clear();
  entry.kindCode = 0;
  entry.spare = 0;
  return true;
}

// Appends the used records of the open Master, read in blocks of whole records as they are needed.
// Reading stops at the 255th used record, so however long the file is, only the records up to it
// are read, and never anything past the length the file had when it was opened (a file that grows
// meanwhile, or a link to an endless device, whose length is 0). The header and a record cut short
// at the end are not entries.
bool AppendMasterEntries(int32_t lHandle, const std::string& sFolder,
                         std::vector<SecurityEntry>& list) {
  int64_t lLeft = 0;
  if (!ClsUtily::Instance().GetOpenFileLength(lHandle, lLeft)) return false;
  std::vector<unsigned char> block(kMasterRecordsPerRead * kMasterRecordLength);
  bool bHeader = true;
  int32_t lFromMaster = 0;
  for (;;) {
    std::size_t got = 0;
    if (!ReadWithinLength(lHandle, block.data(), block.size(), lLeft, got)) return false;
    const std::size_t records = got / kMasterRecordLength;
    for (std::size_t r = 0; r < records; ++r) {
      if (bHeader) {
        bHeader = false;
        continue;
      }
      const unsigned char* rec = block.data() + r * kMasterRecordLength;
      if (ByteAt(rec, 0) == 0) continue;
      if (list.empty()) list.emplace_back();  // element 0, never used
      list.emplace_back();
      if (!FillFromMaster(rec, sFolder, list.back())) return false;
      if (++lFromMaster == kMaxMasterEntries) return true;
    }
    if (got < block.size()) return true;  // the end of the file
  }
}

bool AppendXMasterEntries(const std::vector<unsigned char>& data, const std::string& sFolder,
                          std::vector<SecurityEntry>& list) {
  for (std::size_t pos = kXMasterRecordLength; pos + kXMasterRecordLength <= data.size();
       pos += kXMasterRecordLength) {
    const unsigned char* rec = data.data() + pos;
    if (Int16At(rec + 65) < 1) continue;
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

    // Declared first so that a directory file is closed before the busy flag on every path.
    FileNumberGuard busyFlag;
    FileNumberGuard directory;
    if (bHoldBusyFlag && !TakeBusyFlag(sFolder, busyFlag)) return false;

    std::vector<SecurityEntry> list;
    if (!OpenStoreFile(util.Mettibarra(sFolder, "Master"), directory)) return false;
    if (!AppendMasterEntries(directory.Get(), sFolder, list)) return false;
    directory.Close();

    if (util.ExistFile(sFolder, "XMaster")) {
      std::vector<unsigned char> data;
      if (!OpenStoreFile(util.Mettibarra(sFolder, "XMaster"), directory)) return false;
      if (!ReadWholeFile(directory.Get(), data)) return false;
      directory.Close();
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
