// The price file reader: F<n>.DAT / F<n>.MWD of one security, read under the data folder's busy
// flag into the bars array. Every field is an MBF single; records are 4 * fieldCount bytes and the
// first record is a header that carries nothing the reader uses.
#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "store/Modma.h"
#include "store/StoreIO.h"
#include "util/ClsUtily.h"

namespace Modma {

namespace {

constexpr int kMaxFields = 8;
constexpr int kMaxValues = 6;
// Bytes asked of each read of the price file, cut down to whole records.
constexpr std::size_t kBlockBytes = 128 * 1024;

// The bar fields a stored value can fill.
enum Target : unsigned char { kO, kH, kL, kC, kV, kI };

// A record layout: the date, for intraday layouts the time, then values, each filling one bar
// field; some bar fields are copies of the close.
struct Layout {
  int fieldCount;
  bool bTime;
  int valueCount;
  Target values[kMaxValues];
  bool openFromClose;
  bool highLowFromClose;
};

// Every layout there is: intraday with 4, 6, 7, 8 fields, end of day with 5, 6, 7.
constexpr Layout kLayouts[] = {
    {4, true, 2, {kC, kV}, true, true},
    {6, true, 4, {kH, kL, kC, kV}, true, false},
    {7, true, 5, {kO, kH, kL, kC, kV}, false, false},
    {8, true, 6, {kO, kH, kL, kC, kV, kI}, false, false},
    {5, false, 4, {kH, kL, kC, kV}, true, false},
    {6, false, 5, {kO, kH, kL, kC, kV}, false, false},
    {7, false, 6, {kO, kH, kL, kC, kV, kI}, false, false},
};
constexpr int kLayoutCount = static_cast<int>(sizeof kLayouts / sizeof kLayouts[0]);

// The layout of a period code and field count, as an index into kLayouts; -1 when there is none.
int ChooseLayout(int32_t lPeriodCode, int32_t lFieldCount) noexcept {
  const bool bIntraday = lPeriodCode == Moddef::kPeriodIntraday;
  for (int k = 0; k < kLayoutCount; ++k) {
    if (kLayouts[k].bTime == bIntraday && kLayouts[k].fieldCount == lFieldCount) return k;
  }
  return -1;
}

template <Target kTarget>
double& FieldOf(PriceBar& bar) noexcept {
  if constexpr (kTarget == kO) {
    return bar.open;
  } else if constexpr (kTarget == kH) {
    return bar.high;
  } else if constexpr (kTarget == kL) {
    return bar.low;
  } else if constexpr (kTarget == kC) {
    return bar.close;
  } else if constexpr (kTarget == kV) {
    return bar.volume;
  } else {
    return bar.openInterest;
  }
}

// The values of a record, one after another, each into its bar field: unrolled when compiled.
template <int kLayout, std::size_t... kValue>
bool DecodeValues(const unsigned char* field, PriceBar& bar,
                  std::index_sequence<kValue...> /*values*/) noexcept {
  return (StoredMbfToDouble(Bits32At(field + 4 * kValue),
                            FieldOf<kLayouts[kLayout].values[kValue]>(bar)) &&
          ...);
}

// Field 1 taken as an IEEE single before any conversion: zero of either sign, or not a number,
// marks a record without a bar.
bool IsEmptyRecord(const unsigned char* rec) noexcept {
  const uint32_t bits = Bits32At(rec);
  if ((bits & 0x7FFFFFFFu) == 0) return true;
  return (bits & 0x7F800000u) == 0x7F800000u && (bits & 0x007FFFFFu) != 0;
}

// Fills one bar from one record of layout kLayout: every field rewritten from MBF to IEEE and
// passed through the seven-digit step, all inline, the fields known when the loop is compiled.
// Fields the layout neither stores nor copies keep their zero. False when a value does not convert.
template <int kLayout>
bool DecodeRecord(const unsigned char* rec, PriceBar& bar) noexcept {
  constexpr Layout layout = kLayouts[kLayout];
  int32_t lStored = 0;
  if (!StoredSingleToLong(MbfBitsToIeeeBits(Bits32At(rec)), lStored) ||
      !StoredDateToKey(lStored, bar.date)) {
    return false;
  }
  const unsigned char* field = rec + 4;
  if constexpr (layout.bTime) {
    if (!StoredSingleToLong(MbfBitsToIeeeBits(Bits32At(field)), lStored) ||
        !StoredTimeToKey(lStored, bar.time)) {
      return false;
    }
    field += 4;
  }
  if (!DecodeValues<kLayout>(field, bar, std::make_index_sequence<layout.valueCount>())) {
    return false;
  }
  if constexpr (layout.openFromClose) bar.open = bar.close;
  if constexpr (layout.highLowFromClose) {
    bar.high = bar.close;
    bar.low = bar.close;
  }
  return true;
}

// Decodes records [first, records) of a block into bars[i..last], skipping records without a bar;
// i is the next bar to fill. False when a value does not convert.
template <int kLayout>
bool DecodeBlock(const unsigned char* block, std::size_t first, std::size_t records, BarArray& bars,
                 std::size_t& i, std::size_t last) noexcept {
  constexpr std::size_t recordLength = 4 * static_cast<std::size_t>(kLayouts[kLayout].fieldCount);
  for (std::size_t r = first; r < records && i <= last; ++r) {
    const unsigned char* rec = block + r * recordLength;
    if (IsEmptyRecord(rec)) continue;
    if (!DecodeRecord<kLayout>(rec, bars[i])) return false;
    ++i;
  }
  return true;
}

bool DecodeBlockOfLayout(int layout, const unsigned char* block, std::size_t first,
                         std::size_t records, BarArray& bars, std::size_t& i,
                         std::size_t last) noexcept {
  switch (layout) {
    case 0:
      return DecodeBlock<0>(block, first, records, bars, i, last);
    case 1:
      return DecodeBlock<1>(block, first, records, bars, i, last);
    case 2:
      return DecodeBlock<2>(block, first, records, bars, i, last);
    case 3:
      return DecodeBlock<3>(block, first, records, bars, i, last);
    case 4:
      return DecodeBlock<4>(block, first, records, bars, i, last);
    case 5:
      return DecodeBlock<5>(block, first, records, bars, i, last);
    case 6:
      return DecodeBlock<6>(block, first, records, bars, i, last);
    default:
      return false;
  }
}
static_assert(kLayoutCount == 7, "DecodeBlockOfLayout names every layout");

}  // namespace

bool ReadPriceFile(const SecurityEntry& entry, BarArray& bars, std::string& sErrorText) noexcept {
  try {
    ClsUtily& util = ClsUtily::Instance();
    const std::string sName = GetPriceFileName(entry);
    if (sName.empty() || !util.ExistFile(entry.folder, sName)) return false;

    const int32_t lPeriodCode = GetPeriodCode(entry.period);
    const std::string sPricePath = util.Mettibarra(entry.folder, sName);

    // Declared first so that, on every early exit, the price file is closed before the flag.
    FileNumberGuard busyFlag;
    FileNumberGuard priceFile;

    if (!TakeBusyFlag(entry.folder, busyFlag)) {
      sErrorText = ComposeReaderMessage(1009, sPricePath, entry);
      return false;
    }

    int64_t lLength = 0;
    const bool bHaveLength = util.GetFileLength(sPricePath, lLength);

    if (!OpenStoreFile(sPricePath, priceFile)) {
      sErrorText = ComposeReaderMessage(1009, sPricePath, entry);
      return false;
    }
    // A length the path did not give is taken from the open file.
    if (!bHaveLength && !util.GetOpenFileLength(priceFile.Get(), lLength)) return false;

    const int layout = ChooseLayout(lPeriodCode, entry.fieldCount);
    if (layout < 0) return false;
    const std::size_t recordLength = 4 * static_cast<std::size_t>(kLayouts[layout].fieldCount);

    // Data records promised by the length: length / L - 1, that is the records after the header,
    // rounded half to even.
    const int64_t lRecordLength = static_cast<int64_t>(recordLength);
    const int64_t count = RecordCountFromLength(lLength - lRecordLength, lRecordLength);
    if (count < 1) {
      unsigned char header[4 * kMaxFields];
      std::size_t got = 0;
      if (!util.ReadBytes(priceFile.Get(), header, recordLength, got)) return false;
      priceFile.Close();
      busyFlag.Close();
      sErrorText = ComposeReaderMessage(1010, sPricePath, entry);
      return false;
    }

    bars.assign(static_cast<std::size_t>(count) + 1, PriceBar{});
    // Blocks of whole records into a buffer kept from file to file; the header record comes with
    // the first block and is passed over there.
    static std::vector<unsigned char> reused(kBlockBytes);
    const std::size_t blockSize = (kBlockBytes / recordLength) * recordLength;
    unsigned char* const block = reused.data();
    std::size_t i = 1;
    const auto last = static_cast<std::size_t>(count);
    std::size_t first = 1;  // records of the block to pass over: the header, in the first block
    bool bAtEnd = false;
    while (!bAtEnd && i <= last) {
      std::size_t got = 0;
      if (!util.ReadBytes(priceFile.Get(), block, blockSize, got)) return false;
      // A block short of its size ends the file; a record cut short there yields nothing.
      bAtEnd = got < blockSize;
      if (!DecodeBlockOfLayout(layout, block, first, got / recordLength, bars, i, last)) {
        return false;
      }
      first = 0;
    }

    priceFile.Close();
    busyFlag.Close();

    const std::size_t n = i - 1;
    if (n > 0) {
      bars.resize(n + 1);
      return true;
    }
    sErrorText = ComposeReaderMessage(1010, sPricePath, entry);
    return false;
  } catch (...) {
    return false;
  }
}

}  // namespace Modma
