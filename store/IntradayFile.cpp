// Reader of an intraday bar file I<n>.IDF: 56-byte records of finished values (date key, time key,
// six doubles), the layout of PriceBar itself, so nothing is converted.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "common/Messages.h"
#include "common/Moddef.h"
#include "common/Years.h"
#include "store/FolderHold.h"
#include "store/LittleEndian.h"
#include "store/Modma.h"
#include "store/StoreIO.h"
#include "util/ClsUtily.h"

namespace Modma {

namespace {

using Moddef::kBarRecordLength;
// Records asked of each read of the bar file; fewer where fewer bars are still to come.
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
// record has the bytes of a bar, so each block of records is read straight into the room made at
// the end of `bars` and the bars are then taken from there in place, the records that are not bars
// passed over: no copy through a buffer of its own. A record cut short at the end of the file
// yields nothing. False on a read error; on true lBarCount holds the number of bars stored and
// `bars` holds them and its element 0, nothing more.
bool ReadBars(int32_t lHandle, BarArray& bars, std::size_t lCount, int64_t lLeft,
              std::size_t& lBarCount) {
  std::size_t i = 1;
  lBarCount = 0;
  const bool bBytesAreBars = IsHostLittleEndian();
  for (;;) {
    // Room for a block of records, never past lCount.
    GrowBars(bars, i + kRecordsPerBlock, lCount + 1);
    const std::size_t want = (bars.size() - i) * kBarRecordLength;
    auto* records = reinterpret_cast<unsigned char*>(bars.data() + i);
    std::size_t got = 0;
    if (!ReadWithinLength(lHandle, records, want, lLeft, got)) return false;
    const std::size_t count = got / kBarRecordLength;
    std::size_t kept = i;
    for (std::size_t r = 0; r < count; ++r) {
      const unsigned char* record = records + r * kBarRecordLength;
      if (Int32At(record) <= 0) continue;  // not a bar
      // A bar read into its own place is already itself on a little-endian host.
      if (!bBytesAreBars || kept != i + r) {
        PriceBar bar;
        DecodeBar(record, bar);
        bars[kept] = bar;
      }
      ++kept;
    }
    i = kept;
    if (i > lCount || got < want) break;
  }
  bars.resize(i);  // past the bars: records passed over, or cut short
  lBarCount = i - 1;
  return true;
}

// The date keys of the bars as the format counts their years (ValueRules::kStored): a key whose
// year has fewer than four digits completed from 1900 (280103 is 19280103), as the price files'
// stored dates are; the others are years already. Only keys above 0 are bars.
void CompleteStoredYears(BarArray& bars) noexcept {
  for (std::size_t i = 1; i < bars.size(); ++i) {
    const int32_t key = bars[i].date;
    if (key >= 10000000) continue;
    const int32_t year = key / 10000;
    bars[i].date = Moddef::CompleteYearFrom1900(year) * 10000 + (key - year * 10000);
  }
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
    context.bNoBars = true;
    sErrorText = ComposeReaderMessage(context, kMsgDataEmpty, sBarPath, entry);
    return false;
  }
  const auto count = static_cast<std::size_t>(lCount);
  // The bars grow with the records read, not with the count the length promises: a file may be
  // far longer than what it holds. Element 0 stays all zero.
  bars.assign(1, PriceBar{});

  if (!OpenStoreFile(sOpenPath, barFile)) {
    context.lFailure = kMsgDataNotAvailable;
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
  if (!ReadBars(barFile.Get(), bars, count, lLeft, lBarCount)) return false;
  barFile.Close();
  if (context.valueRules == ValueRules::kStored) CompleteStoredYears(bars);

  if (lBarCount > 0) return true;
  context.bNoBars = true;
  sErrorText = ComposeReaderMessage(context, kMsgDataEmpty, sBarPath, entry);
  return false;
}

}  // namespace

bool ReadIntradayFile(ReadContext& context, const SecurityEntry& entry, BarArray& bars,
                      std::string& sErrorText) noexcept {
  bars.clear();
  context.lFailure = 0;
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
