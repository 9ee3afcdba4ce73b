// Bounded reads, stored texts, reader messages, record counts and the opens of the store readers.
#include "store/StoreIO.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "common/Messages.h"
#include "common/Moddef.h"
#include "util/ClsUtily.h"

namespace Modma {

namespace {

// Bytes asked of each read of a whole directory file.
constexpr std::size_t kReadChunk = 64 * 1024;
// A file up to this length is read to its end without asking where its data ends: a few blocks
// read cost less than the calls that find a hole, and take little memory.
constexpr int64_t kHoleLookupFromLength = int64_t{1} << 20;
// The least room made at once for bars (3.5 MiB): the whole of most files, so that their array is
// made in one allocation of the size the file's records need, which the allocator finds again for
// the next file of the run instead of growing its heap anew.
constexpr std::size_t kBarsAtOnce = std::size_t{1} << 16;

}  // namespace

bool ReadWithinLength(int32_t lHandle, unsigned char* buffer, std::size_t want, int64_t& lLeft,
                      std::size_t& got) noexcept {
  got = 0;
  if (lLeft <= 0) return true;
  if (static_cast<uint64_t>(lLeft) < want) want = static_cast<std::size_t>(lLeft);
  if (!ClsUtily::Instance().ReadBytes(lHandle, buffer, want, got)) return false;
  lLeft -= static_cast<int64_t>(got);
  return true;
}

bool GetEndOfRecords(int32_t lHandle, int64_t lLength, int64_t lRecordLength,
                     int64_t& lEnd) noexcept {
  lEnd = 0;
  if (lLength <= kHoleLookupFromLength || lRecordLength <= 0) {
    lEnd = lLength;
    return true;
  }
  int64_t lDataEnd = 0;
  if (!ClsUtily::Instance().GetOpenFileDataEnd(lHandle, lDataEnd)) return false;
  if (lDataEnd >= lLength) {
    lEnd = lLength;
    return true;
  }
  // Up to a whole record: the bytes of the last one that lie in the hole are read as zero bytes.
  const int64_t lRecords = lDataEnd / lRecordLength + (lDataEnd % lRecordLength != 0 ? 1 : 0);
  const int64_t lRounded = lRecords * lRecordLength;  // below lLength + lRecordLength
  lEnd = lRounded < lLength ? lRounded : lLength;
  return true;
}

bool GetBytesToRead(int32_t lHandle, int64_t lLength, int64_t lRecordLength, bool bWithinLength,
                    int64_t& lLeft) noexcept {
  lLeft = 0;
  int64_t lEnd = 0;
  if (!GetEndOfRecords(lHandle, lLength, lRecordLength, lEnd)) return false;
  lLeft = bWithinLength || lEnd < lLength ? lEnd : INT64_MAX;
  return true;
}

void GrowBars(BarArray& bars, std::size_t room, std::size_t most) {
  if (room > most) room = most;
  if (bars.size() >= room) return;
  if (bars.capacity() < room) {
    bars.reserve(std::min(std::max({room, 2 * bars.capacity(), kBarsAtOnce}), most));
  }
  bars.resize(room);
}

bool ReadWholeFile(int32_t lHandle, std::vector<unsigned char>& data, int64_t lZeroTail) noexcept {
  try {
    data.clear();
    int64_t lLength = 0;
    if (!ClsUtily::Instance().GetOpenFileLength(lHandle, lLength)) return false;
    int64_t lLeft = 0;
    if (!GetEndOfRecords(lHandle, lLength, 1, lLeft)) return false;
    const int64_t lHole = lLength - lLeft;
    const int64_t lTail = std::max<int64_t>(0, std::min(lHole, lZeroTail));
    if (lLeft + lTail > 0) data.reserve(static_cast<std::size_t>(lLeft + lTail));
    while (lLeft > 0) {
      const std::size_t want =
          static_cast<uint64_t>(lLeft) < kReadChunk ? static_cast<std::size_t>(lLeft) : kReadChunk;
      const std::size_t used = data.size();
      data.resize(used + want);
      std::size_t got = 0;
      if (!ReadWithinLength(lHandle, data.data() + used, want, lLeft, got)) {
        data.clear();
        return false;
      }
      data.resize(used + got);
      if (got < want) return true;  // the file ended before its length: it shrank meanwhile
    }
    // The zero bytes of the hole, as a read of them would have given.
    data.resize(data.size() + static_cast<std::size_t>(lTail));
    return true;
  } catch (...) {
    data.clear();
    return false;
  }
}

std::string CutStoredText(std::string sStored) noexcept {
  const std::size_t nul = sStored.find('\0');
  if (nul != std::string::npos) sStored.erase(nul);
  const std::size_t last = sStored.find_last_not_of(' ');
  sStored.erase(last == std::string::npos ? 0 : last + 1);
  return sStored;
}

std::string ComposeReaderMessage(ReadContext& context, int32_t lNumber, const std::string& sPath,
                                 const Moddef::SecurityEntry& entry) {
  context.lFailure = lNumber;
  return Moddef::ComposeReaderFailure(lNumber, context.lLanguageCode, sPath, entry.securityName,
                                      entry.symbol);
}

int64_t RecordCountFromLength(int64_t lLength, int64_t lRecordLength) noexcept {
  if (lLength <= 0) return 0;
  const int64_t whole = lLength / lRecordLength;
  const int64_t rest2 = 2 * (lLength % lRecordLength);
  if (rest2 > lRecordLength) return whole + 1;
  if (rest2 == lRecordLength) return whole + (whole % 2);
  return whole;
}

bool OpenStoreFile(const std::string& sPath, FileNumberGuard& file,
                   platform::OpenedFile* pOpened) noexcept {
  int32_t lHandle = 0;
  if (!ClsUtily::Instance().OpenFile(sPath, lHandle, Moddef::kStoreWaitSeconds,
                                     /*bReadOnly=*/true, pOpened)) {
    return false;
  }
  file.Reset(lHandle);
  return true;
}

}  // namespace Modma
