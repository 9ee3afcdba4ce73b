// Reader of an intraday bar file I<n>.IDF: 56-byte records of finished values (date key, time key,
// six doubles), the layout of PriceBar itself, so nothing is converted.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "common/Messages.h"
#include "common/Moddef.h"
#include "store/LittleEndian.h"
#include "store/Modma.h"
#include "store/StoreIO.h"
#include "util/ClsUtily.h"

namespace Modma {

namespace {

using Moddef::kBarRecordLength;
// Records asked of each read of the bar file; the buffer is reused for every block of one file.
constexpr std::size_t kRecordsPerBlock = 2048;
using Moddef::kMsgDataEmpty;
using Moddef::kMsgDataNotAvailable;

void DecodeBar(const unsigned char* p, PriceBar& bar) noexcept {
  bar.date = Int32At(p);
  bar.time = Int32At(p + 4);
  bar.open = DoubleAt(p + 8);
  bar.high = DoubleAt(p + 16);
  bar.low = DoubleAt(p + 24);
  bar.close = DoubleAt(p + 32);
  bar.volume = DoubleAt(p + 40);
  bar.openInterest = DoubleAt(p + 48);
}

// Reads the bars of the open bar file, at most lLeft bytes of it, into bars[1..lCount], skipping
// records whose date key is 0 or less; `bars` grows with the records read, from its element 0. A
// record cut short at the end of the file yields nothing. False on a read error; on true lBarCount
// holds the number of bars stored.
bool ReadBars(int32_t lHandle, std::vector<unsigned char>& buffer, BarArray& bars,
              std::size_t lCount, int64_t lLeft, std::size_t& lBarCount) {
  if (buffer.size() != kRecordsPerBlock * kBarRecordLength) {
    buffer.resize(kRecordsPerBlock * kBarRecordLength);
  }
  std::size_t i = 1;
  std::size_t filled = 0;  // bytes in the buffer not yet taken as records
  lBarCount = 0;
  while (i <= lCount) {
    std::size_t got = 0;
    if (!ReadWithinLength(lHandle, buffer.data() + filled, buffer.size() - filled, lLeft, got)) {
      return false;
    }
    if (got == 0) break;  // end of file; a partial record left in the buffer is no bar
    filled += got;
    // Room for a bar from every whole record in the buffer, never past lCount.
    GrowBars(bars, i + filled / kBarRecordLength, lCount + 1);
    std::size_t pos = 0;
    while (i <= lCount && filled - pos >= kBarRecordLength) {
      const unsigned char* record = buffer.data() + pos;
      pos += kBarRecordLength;
      if (Int32At(record) <= 0) continue;  // not a bar
      DecodeBar(record, bars[i]);
      ++i;
    }
    // Keep the start of a record that straddles two blocks.
    if (pos > 0 && pos < filled) std::memmove(buffer.data(), buffer.data() + pos, filled - pos);
    filled -= pos;
  }
  lBarCount = i - 1;
  return true;
}

}  // namespace

bool ReadIntradayFile(ReadContext& context, const SecurityEntry& entry, BarArray& bars,
                      std::string& sErrorText) noexcept {
  bars.clear();
  try {
    ClsUtily& util = ClsUtily::Instance();
    const std::string sName = GetIntradayFileName(entry);
    if (!util.ExistFile(entry.folder, sName)) return false;
    const std::string sBarPath = util.Mettibarra(entry.folder, sName);

    // Declared first so that the bar file is closed before the busy flag on every path.
    FileNumberGuard busyFlag;
    FileNumberGuard barFile;
    if (!TakeBusyFlag(entry.folder, busyFlag)) {
      sErrorText =
          ComposeReaderMessage(context.lLanguageCode, kMsgDataNotAvailable, sBarPath, entry);
      return false;
    }

    int64_t lLength = 0;
    if (!util.GetFileLength(sBarPath, lLength)) return false;
    const int64_t lCount = RecordCountFromLength(lLength, static_cast<int64_t>(kBarRecordLength));
    if (lCount < 1) {
      sErrorText = ComposeReaderMessage(context.lLanguageCode, kMsgDataEmpty, sBarPath, entry);
      return false;
    }
    const auto count = static_cast<std::size_t>(lCount);
    // The bars grow with the records read, not with the count the length promises: a file may be
    // far longer than what it holds. Element 0 stays all zero.
    bars.assign(1, PriceBar{});

    if (!OpenStoreFile(sBarPath, barFile)) {
      sErrorText = Moddef::GetMessageText(kMsgDataNotAvailable, context.lLanguageCode);
      return false;
    }
    // Records past the end of the file's data (a hole that runs to its end, a sparse file) are zero
    // bytes, none of them a bar: reading stops at the last record that holds data. A file whose
    // data runs to its end is read to its end, which may lie past the length taken before it was
    // opened.
    int64_t lDataEnd = 0;
    if (!GetEndOfRecords(barFile.Get(), lLength, static_cast<int64_t>(kBarRecordLength),
                         lDataEnd)) {
      return false;
    }
    const int64_t lLeft = lDataEnd < lLength ? lDataEnd : INT64_MAX;

    std::size_t lBarCount = 0;
    if (!ReadBars(barFile.Get(), context.barBlock, bars, count, lLeft, lBarCount)) return false;
    barFile.Close();
    busyFlag.Close();

    if (lBarCount > 0) {
      bars.resize(lBarCount + 1);
      return true;
    }
    sErrorText = ComposeReaderMessage(context.lLanguageCode, kMsgDataEmpty, sBarPath, entry);
    return false;
  } catch (...) {
    return false;
  }
}

}  // namespace Modma
