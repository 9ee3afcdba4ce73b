// Reader of an intraday bar file I<n>.IDF: 56-byte records of finished values (date key, time key,
// six doubles), the layout of PriceBar itself, so nothing is converted.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "common/Messages.h"
#include "common/Moddef.h"
#include "store/FolderHold.h"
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
  std::size_t i = 1;
  lBarCount = 0;
  const bool bRead = ReadRecordBlocks(lHandle, kBarRecordLength, kRecordsPerBlock, lLeft, buffer,
                                      [&](const unsigned char* block, std::size_t records) {
                                        // Room for a bar from every record of the block, never past
                                        // lCount.
                                        GrowBars(bars, i + records, lCount + 1);
                                        for (std::size_t r = 0; r < records && i <= lCount; ++r) {
                                          const unsigned char* record =
                                              block + r * kBarRecordLength;
                                          if (Int32At(record) <= 0) continue;  // not a bar
                                          DecodeBar(record, bars[i]);
                                          ++i;
                                        }
                                        return i <= lCount ? BlockTaken::kGoOn : BlockTaken::kDone;
                                      });
  if (!bRead) return false;
  lBarCount = i - 1;
  return true;
}

// Reads the bar file at sOpenPath, the held folder's spelling of the entry's file, into `bars`; the
// flag is held, or the reading checked, by the caller. 1010 composed with sBarPath.
bool ReadHeldIntradayFile(ReadContext& context, const SecurityEntry& entry,
                          const std::string& sBarPath, const std::string& sOpenPath, BarArray& bars,
                          std::string& sErrorText) {
  ClsUtily& util = ClsUtily::Instance();
  bars.clear();
  FileNumberGuard barFile;
  int64_t lLength = 0;
  if (!util.GetFileLength(sOpenPath, lLength)) return false;
  const int64_t lCount = RecordCountFromLength(lLength, static_cast<int64_t>(kBarRecordLength));
  if (lCount < 1) {
    sErrorText = ComposeReaderMessage(context.lLanguageCode, kMsgDataEmpty, sBarPath, entry);
    return false;
  }
  const auto count = static_cast<std::size_t>(lCount);
  // The bars grow with the records read, not with the count the length promises: a file may be
  // far longer than what it holds. Element 0 stays all zero.
  bars.assign(1, PriceBar{});

  if (!OpenStoreFile(sOpenPath, barFile)) {
    sErrorText = Moddef::GetMessageText(kMsgDataNotAvailable, context.lLanguageCode);
    return false;
  }
  // Records past the end of the file's data (a hole that runs to its end, a sparse file) are zero
  // bytes, none of them a bar: reading stops at the last record that holds data. A file whose
  // data runs to its end is read to its end, which may lie past the length taken before it was
  // opened.
  int64_t lLeft = 0;
  if (!GetBytesToRead(barFile.Get(), lLength, static_cast<int64_t>(kBarRecordLength), false,
                      lLeft)) {
    return false;
  }

  std::size_t lBarCount = 0;
  if (!ReadBars(barFile.Get(), context.barBlock, bars, count, lLeft, lBarCount)) return false;
  barFile.Close();

  if (lBarCount > 0) {
    bars.resize(lBarCount + 1);
    return true;
  }
  sErrorText = ComposeReaderMessage(context.lLanguageCode, kMsgDataEmpty, sBarPath, entry);
  return false;
}

}  // namespace

bool ReadIntradayFile(ReadContext& context, const SecurityEntry& entry, BarArray& bars,
                      std::string& sErrorText) noexcept {
  bars.clear();
  try {
    const std::string sName = GetIntradayFileName(entry);
    const std::string sBarPath = ClsUtily::Instance().Mettibarra(entry.folder, sName);
    return ReadInHeldFolder(context, entry.folder, sName, sBarPath, entry, sErrorText,
                            [&](const std::string& sOpenPath) {
                              return ReadHeldIntradayFile(context, entry, sBarPath, sOpenPath, bars,
                                                          sErrorText);
                            });
  } catch (...) {
    return false;
  }
}

}  // namespace Modma
