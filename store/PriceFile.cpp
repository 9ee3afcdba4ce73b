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

// The date of the last record converted: intraday records share a date by the hundreds, daily
// records never, and comparing the stored bits costs less than converting them again.
struct LastDate {
  uint32_t bits = 0;
  int32_t key = 0;
  bool held = false;
};

// A stored date (MBF) to its key, through the last date converted.
[[gnu::always_inline]] inline bool DecodeDate(uint32_t mbf, int32_t& lDateKey,
                                              LastDate& last) noexcept {
  if (last.held && mbf == last.bits) {
    lDateKey = last.key;
    return true;
  }
  int32_t lStored = 0;
  if (!StoredSingleToLong(MbfBitsToIeeeBits(mbf), lStored) || !StoredDateToKey(lStored, lDateKey)) {
    return false;
  }
  last.bits = mbf;
  last.key = lDateKey;
  last.held = true;
  return true;
}

// A stored time (MBF) to its key.
[[gnu::always_inline]] inline bool DecodeTime(uint32_t mbf, int32_t& lTimeKey) noexcept {
  int32_t lStored = 0;
  return StoredSingleToLong(MbfBitsToIeeeBits(mbf), lStored) && StoredTimeToKey(lStored, lTimeKey);
}

constexpr bool IsPrice(Target target) {
  return target != kV && target != kI;
}

// One value into its bar field. A volume or open interest is looked at first as a whole number
// below 10^7; prices, seldom whole, go straight to the seven-digit step.
template <Target kTarget>
bool DecodeValue(uint32_t mbf, PriceBar& bar) noexcept {
  return StoredMbfToDouble<!IsPrice(kTarget)>(mbf, FieldOf<kTarget>(bar));
}

// The values of a record, one after another, each into its bar field: unrolled when compiled.
template <int kLayout, std::size_t... kValue>
bool DecodeValues(const unsigned char* field, PriceBar& bar,
                  std::index_sequence<kValue...> /*values*/) noexcept {
  return (DecodeValue<kLayouts[kLayout].values[kValue]>(Bits32At(field + 4 * kValue), bar) && ...);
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
bool DecodeRecord(const unsigned char* rec, PriceBar& bar, LastDate& lastDate) noexcept {
  constexpr Layout layout = kLayouts[kLayout];
  if (!DecodeDate(Bits32At(rec), bar.date, lastDate)) return false;
  const unsigned char* field = rec + 4;
  if constexpr (layout.bTime) {
    if (!DecodeTime(Bits32At(field), bar.time)) return false;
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
bool DecodeRecords(const unsigned char* block, std::size_t first, std::size_t records,
                   BarArray& bars, std::size_t& i, std::size_t last, LastDate& lastDate) noexcept {
  constexpr std::size_t recordLength = 4 * static_cast<std::size_t>(kLayouts[kLayout].fieldCount);
  for (std::size_t r = first; r < records && i <= last; ++r) {
    const unsigned char* rec = block + r * recordLength;
    if (IsEmptyRecord(rec)) continue;
    if (!DecodeRecord<kLayout>(rec, bars[i], lastDate)) return false;
    ++i;
  }
  return true;
}

bool DecodeBlockOfLayout(int layout, const unsigned char* block, std::size_t first,
                         std::size_t records, BarArray& bars, std::size_t& i, std::size_t last,
                         LastDate& lastDate) noexcept {
  switch (layout) {
    case 0:
      return DecodeRecords<0>(block, first, records, bars, i, last, lastDate);
    case 1:
      return DecodeRecords<1>(block, first, records, bars, i, last, lastDate);
    case 2:
      return DecodeRecords<2>(block, first, records, bars, i, last, lastDate);
    case 3:
      return DecodeRecords<3>(block, first, records, bars, i, last, lastDate);
    case 4:
      return DecodeRecords<4>(block, first, records, bars, i, last, lastDate);
    case 5:
      return DecodeRecords<5>(block, first, records, bars, i, last, lastDate);
    case 6:
      return DecodeRecords<6>(block, first, records, bars, i, last, lastDate);
    default:
      return false;
  }
}
static_assert(kLayoutCount == 7, "DecodeBlockOfLayout names every layout");

}  // namespace

bool ReadPriceFile(ReadContext& context, const SecurityEntry& entry, BarArray& bars,
                   std::string& sErrorText) noexcept {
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
      sErrorText = ComposeReaderMessage(context.lLanguageCode, 1009, sPricePath, entry);
      return false;
    }

    int64_t lLength = 0;
    const bool bHaveLength = util.GetFileLength(sPricePath, lLength);

    if (!OpenStoreFile(sPricePath, priceFile)) {
      sErrorText = ComposeReaderMessage(context.lLanguageCode, 1009, sPricePath, entry);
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
      sErrorText = ComposeReaderMessage(context.lLanguageCode, 1010, sPricePath, entry);
      return false;
    }

    // Records past the end of the file's data (a hole that runs to its end, a sparse file) are zero
    // bytes, none of them a bar: reading stops at the last record that holds data. A file whose
    // data runs to its end is read to its end, which may lie past the length taken before it was
    // opened.
    int64_t lDataEnd = 0;
    if (!GetEndOfRecords(priceFile.Get(), lLength, lRecordLength, lDataEnd)) return false;
    int64_t lLeft = lDataEnd < lLength ? lDataEnd : INT64_MAX;

    // The bars grow with the records read, not with the count the length promises: a file may be
    // far longer than what it holds. Element 0 stays all zero.
    bars.assign(1, PriceBar{});
    // Blocks of whole records into the run's block, kept from file to file; the header record
    // comes with the first block and is passed over there.
    if (context.priceBlock.size() != kBlockBytes) context.priceBlock.resize(kBlockBytes);
    const std::size_t blockSize = (kBlockBytes / recordLength) * recordLength;
    unsigned char* const block = context.priceBlock.data();
    std::size_t i = 1;
    const auto last = static_cast<std::size_t>(count);
    std::size_t first = 1;  // records of the block to pass over: the header, in the first block
    bool bAtEnd = false;
    LastDate lastDate;
    while (!bAtEnd && i <= last) {
      std::size_t got = 0;
      if (!ReadWithinLength(priceFile.Get(), block, blockSize, lLeft, got)) return false;
      // A block short of its size ends the file; a record cut short there yields nothing.
      bAtEnd = got < blockSize;
      const std::size_t records = got / recordLength;
      // Room for a bar from every record of the block, never past the count the length promises.
      GrowBars(bars, i + (records > first ? records - first : 0), last + 1);
      if (!DecodeBlockOfLayout(layout, block, first, records, bars, i, last, lastDate)) {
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
    sErrorText = ComposeReaderMessage(context.lLanguageCode, 1010, sPricePath, entry);
    return false;
  } catch (...) {
    return false;
  }
}

}  // namespace Modma
