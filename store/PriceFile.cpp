// The price file reader: F<n>.DAT / F<n>.MWD of one security, read under the data folder's busy
// flag into the bars array. Every field is an MBF single; records are 4 * fieldCount bytes and the
// first record is a header that carries nothing the reader uses.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/platform.h"
#include "store/FolderHold.h"
#include "store/LittleEndian.h"
#include "store/Modma.h"
#include "store/SevenDigit.h"
#include "store/StoreIO.h"
#include "store/StoredKeys.h"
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

// Conversions of stored fields, by the bits they were converted from. Prices come back to the same
// levels and intraday times recur every day, so most of those fields are a value converted a few
// records before; their conversion is a pure function of the bits, so what is kept stays right
// from file to file. The memos belong to the run's ReadContext.
template <typename T>
struct ConversionMemo {
  struct Slot {
    uint64_t key;  // the bits and kKept; a slot of zeros holds nothing
    T value;
  };
  static constexpr uint64_t kKept = uint64_t{1} << 32;
  static constexpr int kSlotBits = 12;
  Slot slots[std::size_t{1} << kSlotBits];

  Slot& SlotOf(uint32_t bits) noexcept {
    // The high bits of a multiplication by 2^32 / golden ratio spread nearby values.
    return slots[(bits * 0x9E3779B1u) >> (32 - kSlotBits)];
  }
};

}  // namespace

struct PriceDecodeMemos {
  ConversionMemo<double> prices;
  uint64_t priceHits = 0;  // prices found in the memo, ever
  ConversionMemo<int32_t> times;
  // The date of the last record converted: intraday records share a date by the hundreds.
  uint32_t lastDateBits = 0;
  int32_t lastDate = 0;
  bool haveLastDate = false;
  ValueRules dateRules = ValueRules::kSession;  // the rules lastDate was converted by
};

namespace {

using DecodeMemos = PriceDecodeMemos;

// The value `convert` gives for the stored bits, through the memo: taken from it when held (and
// counted in `hits`), else converted and kept. False, with nothing kept, when the value does not
// convert.
template <typename T, typename Convert>
[[gnu::always_inline]] inline bool Remembered(ConversionMemo<T>& memo, uint32_t bits, T& value,
                                              uint64_t& hits, const Convert& convert) noexcept {
  auto& slot = memo.SlotOf(bits);
  const uint64_t key = bits | ConversionMemo<T>::kKept;
  if (slot.key == key) {
    value = slot.value;
    ++hits;
    return true;
  }
  if (!convert(value)) return false;
  slot.value = value;
  slot.key = key;
  return true;
}

// StoredMbfToDouble through the memo.
[[gnu::always_inline]] inline bool RememberedMbfToDouble(uint32_t mbf, double& dResult,
                                                         ConversionMemo<double>& memo,
                                                         uint64_t& hits) noexcept {
  return Remembered(
      memo, mbf, dResult, hits, [mbf](double& d) __attribute__((always_inline)) {
        return StoredMbfToDouble<false>(mbf, d);
      });
}

// A stored date (MBF) to its key under the rules, through the last date converted.
template <ValueRules kRules>
[[gnu::always_inline]] inline bool RememberedDate(uint32_t mbf, int32_t& lDateKey,
                                                  DecodeMemos& memos) noexcept {
  if (memos.haveLastDate && mbf == memos.lastDateBits) {
    lDateKey = memos.lastDate;
    return true;
  }
  int32_t lStored = 0;
  if (!StoredSingleToLong(MbfBitsToIeeeBits(mbf), lStored) ||
      !StoredDateToKeyBy<kRules>(lStored, lDateKey)) {
    return false;
  }
  memos.lastDateBits = mbf;
  memos.lastDate = lDateKey;
  memos.haveLastDate = true;
  return true;
}

// A stored time (MBF) to its key, through the memo.
[[gnu::always_inline]] inline bool RememberedTime(uint32_t mbf, int32_t& lTimeKey,
                                                  ConversionMemo<int32_t>& memo) noexcept {
  uint64_t hits = 0;  // times are not counted
  return Remembered(memo, mbf, lTimeKey, hits, [mbf](int32_t& key) {
    int32_t lStored = 0;
    return StoredSingleToLong(MbfBitsToIeeeBits(mbf), lStored) && StoredTimeToKey(lStored, key);
  });
}

constexpr bool IsPrice(Target target) {
  return target != kV && target != kI;
}

// One value into its bar field. With kPriceMemo, prices go through the memo; volumes and open
// interest seldom repeat and would only push the prices out of it. Under kStored those two are the
// stored single's exact value.
template <Target kTarget, bool kPriceMemo, ValueRules kRules>
[[gnu::always_inline]] inline bool DecodeValue(uint32_t mbf, PriceBar& bar, DecodeMemos& memos,
                                               uint64_t& hits) noexcept {
  if constexpr (kRules == ValueRules::kStored && !IsPrice(kTarget)) {
    FieldOf<kTarget>(bar) = StoredMbfExactValue(mbf);
    return true;
  } else if constexpr (kPriceMemo && IsPrice(kTarget)) {
    return RememberedMbfToDouble(mbf, FieldOf<kTarget>(bar), memos.prices, hits);
  } else {
    return StoredMbfToDouble<!IsPrice(kTarget)>(mbf, FieldOf<kTarget>(bar));
  }
}

// The values of a record, one after another, each into its bar field: unrolled when compiled.
template <int kLayout, bool kPriceMemo, ValueRules kRules, std::size_t... kValue>
bool DecodeValues(const unsigned char* field, PriceBar& bar, DecodeMemos& memos, uint64_t& hits,
                  std::index_sequence<kValue...> /*values*/) noexcept {
  return (DecodeValue<kLayouts[kLayout].values[kValue], kPriceMemo, kRules>(
              Bits32At(field + 4 * kValue), bar, memos, hits) &&
          ...);
}

// Prices stored in each record of a layout.
constexpr uint64_t PricesPerRecord(const Layout& layout) {
  uint64_t count = 0;
  for (int k = 0; k < layout.valueCount; ++k)
    count += IsPrice(layout.values[k]) ? 1 : 0;
  return count;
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
template <int kLayout, bool kPriceMemo, ValueRules kRules>
bool DecodeRecord(const unsigned char* rec, PriceBar& bar, DecodeMemos& memos,
                  uint64_t& hits) noexcept {
  constexpr Layout layout = kLayouts[kLayout];
  if (!RememberedDate<kRules>(Bits32At(rec), bar.date, memos)) return false;
  const unsigned char* field = rec + 4;
  if constexpr (layout.bTime) {
    if (!RememberedTime(Bits32At(field), bar.time, memos.times)) return false;
    field += 4;
  }
  if (!DecodeValues<kLayout, kPriceMemo, kRules>(field, bar, memos, hits,
                                                 std::make_index_sequence<layout.valueCount>())) {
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
template <int kLayout, bool kPriceMemo, ValueRules kRules>
bool DecodeRecords(const unsigned char* block, std::size_t first, std::size_t records,
                   BarArray& bars, std::size_t& i, std::size_t last, DecodeMemos& memos) noexcept {
  constexpr std::size_t recordLength = 4 * static_cast<std::size_t>(kLayouts[kLayout].fieldCount);
  // Counted here, where it can stay in a register, and added to the memos' count once.
  uint64_t hits = 0;
  bool ok = true;
  for (std::size_t r = first; r < records && i <= last; ++r) {
    const unsigned char* rec = block + r * recordLength;
    if (IsEmptyRecord(rec)) continue;
    if (!DecodeRecord<kLayout, kPriceMemo, kRules>(rec, bars[i], memos, hits)) {
      ok = false;
      break;
    }
    ++i;
  }
  memos.priceHits += hits;
  return ok;
}

// Records of a file whose prices go through the memo before it is known whether that pays.
constexpr std::size_t kProbeRecords = 256;

// Whether the prices of one file go through the memo: the first kProbeRecords records do, and the
// rest only when at least a third of those records' prices were found there (a value found saves
// about four times what a lookup costs, and the probe, made while the memo still holds another
// security's prices, finds fewer than the rest of the file will). A security whose prices seldom
// repeat is then read without the lookups, which would mostly miss.
struct MemoChoice {
  std::size_t probeLeft = kProbeRecords;
  uint64_t barsProbed = 0;
  uint64_t hitsAtStart = 0;
  bool usePriceMemo = true;
};

// Decodes records [first, records) of a block, as DecodeRecords, making the choice on the way.
template <int kLayout, ValueRules kRules>
bool DecodeBlock(const unsigned char* block, std::size_t first, std::size_t records, BarArray& bars,
                 std::size_t& i, std::size_t last, DecodeMemos& memos,
                 MemoChoice& choice) noexcept {
  if (first >= records) return true;
  if (choice.probeLeft > 0) {
    const std::size_t probed =
        records - first < choice.probeLeft ? records - first : choice.probeLeft;
    const std::size_t before = i;
    if (!DecodeRecords<kLayout, true, kRules>(block, first, first + probed, bars, i, last, memos)) {
      return false;
    }
    choice.probeLeft -= probed;
    choice.barsProbed += i - before;
    if (choice.probeLeft == 0) {
      const uint64_t lookups = choice.barsProbed * PricesPerRecord(kLayouts[kLayout]);
      choice.usePriceMemo = 3 * (memos.priceHits - choice.hitsAtStart) >= lookups;
    }
    first += probed;
  }
  if (choice.usePriceMemo) {
    return DecodeRecords<kLayout, true, kRules>(block, first, records, bars, i, last, memos);
  }
  return DecodeRecords<kLayout, false, kRules>(block, first, records, bars, i, last, memos);
}

template <ValueRules kRules>
bool DecodeBlockByRules(int layout, const unsigned char* block, std::size_t first,
                        std::size_t records, BarArray& bars, std::size_t& i, std::size_t last,
                        DecodeMemos& memos, MemoChoice& choice) noexcept {
  switch (layout) {
    case 0:
      return DecodeBlock<0, kRules>(block, first, records, bars, i, last, memos, choice);
    case 1:
      return DecodeBlock<1, kRules>(block, first, records, bars, i, last, memos, choice);
    case 2:
      return DecodeBlock<2, kRules>(block, first, records, bars, i, last, memos, choice);
    case 3:
      return DecodeBlock<3, kRules>(block, first, records, bars, i, last, memos, choice);
    case 4:
      return DecodeBlock<4, kRules>(block, first, records, bars, i, last, memos, choice);
    case 5:
      return DecodeBlock<5, kRules>(block, first, records, bars, i, last, memos, choice);
    case 6:
      return DecodeBlock<6, kRules>(block, first, records, bars, i, last, memos, choice);
    default:
      return false;
  }
}
static_assert(kLayoutCount == 7, "DecodeBlockByRules names every layout");

bool DecodeBlockOfLayout(ValueRules rules, int layout, const unsigned char* block,
                         std::size_t first, std::size_t records, BarArray& bars, std::size_t& i,
                         std::size_t last, DecodeMemos& memos, MemoChoice& choice) noexcept {
  if (rules == ValueRules::kSession) {
    return DecodeBlockByRules<ValueRules::kSession>(layout, block, first, records, bars, i, last,
                                                    memos, choice);
  }
  return DecodeBlockByRules<ValueRules::kStored>(layout, block, first, records, bars, i, last,
                                                 memos, choice);
}

// The MBF exponent byte of the field at `field`, whose value is then below 2 to the power of
// (exponent - 128).
inline unsigned ExponentOf(const unsigned char* field) noexcept {
  return field[3];
}

// Exponents up to these convert whatever the mantissa: a date or time below 2^25 (a date key
// and time key of it never overflow), a price, volume or open interest below 2^90 (the seven-digit
// step reaches to about 2^96).
constexpr unsigned kSureKeyExponent = 128 + 25;
constexpr unsigned kSureValueExponent = 128 + 90;

// True when decoding records [1, records) of layout `layout` surely succeeds and gives a bar:
// some record holds one, and every value of every record that holds one converts, as its
// exponent alone tells. False when unsure (the decoding may still succeed).
bool DecodesSurely(int layout, const unsigned char* bytes, std::size_t records) noexcept {
  const Layout& shape = kLayouts[layout];
  const std::size_t recordLength = 4 * static_cast<std::size_t>(shape.fieldCount);
  const int keys = shape.bTime ? 2 : 1;
  bool bAnyBar = false;
  for (std::size_t r = 1; r < records; ++r) {
    const unsigned char* rec = bytes + r * recordLength;
    if (IsEmptyRecord(rec)) continue;
    bAnyBar = true;
    unsigned keyBits = 0;
    for (int k = 0; k < keys; ++k)
      keyBits |= static_cast<unsigned>(ExponentOf(rec + 4 * k) > kSureKeyExponent);
    for (int k = 0; k < shape.valueCount; ++k)
      keyBits |= static_cast<unsigned>(ExponentOf(rec + 4 * (keys + k)) > kSureValueExponent);
    if (keyBits != 0) return false;
  }
  return bAnyBar;
}

// Decodes records [1, records) of `bytes` into `bars` as the block reader does, at most `count`
// bars; n receives the bars decoded. False when a value does not convert. Throws std::bad_alloc
// as GrowBars does.
bool DecodeAllRecords(DecodeMemos& memos, ValueRules rules, int layout, const unsigned char* bytes,
                      std::size_t records, std::size_t count, BarArray& bars, std::size_t& n) {
  bars.assign(1, PriceBar{});
  // The last date converted serves only dates of the same rules.
  if (memos.dateRules != rules) {
    memos.haveLastDate = false;
    memos.dateRules = rules;
  }
  std::size_t i = 1;
  MemoChoice choice;
  choice.hitsAtStart = memos.priceHits;
  GrowBars(bars, i + (records > 1 ? records - 1 : 0), count + 1);
  const bool ok =
      DecodeBlockOfLayout(rules, layout, bytes, 1, records, bars, i, count, memos, choice);
  n = i - 1;
  return ok;
}

// Reads the open price file's records into stored.bytes, at most lLeft bytes, as the block reader
// would read them. False when a read fails. Throws std::bad_alloc.
bool ReadStoredRecords(int32_t lHandle, std::size_t recordLength, int64_t lLeft,
                       StoredRecords& stored) {
  std::vector<unsigned char>& bytes = stored.bytes;
  bytes.clear();
  const std::size_t block = (kBlockBytes / recordLength) * recordLength;
  while (lLeft > 0) {
    const std::size_t used = bytes.size();
    // No more than is left is made room for: the room is zeroed before the read fills it, and a
    // file of a few records is not to cost a block's worth of that.
    const std::size_t want =
        static_cast<uint64_t>(lLeft) < block ? static_cast<std::size_t>(lLeft) : block;
    if (bytes.capacity() < used + want) {
      const std::size_t whole = static_cast<uint64_t>(lLeft) < (uint64_t{1} << 40)
                                    ? used + static_cast<std::size_t>(lLeft)
                                    : used + block;
      bytes.reserve(whole > used + want ? whole : used + want);
    }
    bytes.resize(used + want);
    std::size_t got = 0;
    if (!ReadWithinLength(lHandle, bytes.data() + used, want, lLeft, got)) return false;
    bytes.resize(used + got);
    if (got < want) break;
  }
  stored.records = bytes.size() / recordLength;
  bytes.resize(stored.records * recordLength);
  return true;
}

// The records of a file read beside, `bytes` from its start, as ReadStoredRecords would have read
// them: at most lLeft bytes, whole records. `bytes` gets the memory stored.bytes had.
void TakeStoredRecords(std::vector<unsigned char>& bytes, std::size_t recordLength, int64_t lLeft,
                       StoredRecords& stored) noexcept {
  stored.bytes.swap(bytes);
  std::size_t size = stored.bytes.size();
  if (lLeft < 0) lLeft = 0;
  if (static_cast<uint64_t>(lLeft) < size) size = static_cast<std::size_t>(lLeft);
  stored.records = size / recordLength;
  stored.bytes.resize(stored.records * recordLength);  // no larger: nothing is made
}

}  // namespace

namespace {

// The end of a reading that decoded n bars into `bars`: true with `bars` cut to them; false with
// message 1010 composed for sPricePath when there is none.
bool EndDecodedBars(ReadContext& context, const SecurityEntry& entry, const std::string& sPricePath,
                    std::size_t n, BarArray& bars, std::string& sErrorText) {
  if (n > 0) {
    bars.resize(n + 1);
    return true;
  }
  context.bNoBars = true;
  sErrorText = ComposeReaderMessage(context, Moddef::kMsgDataEmpty, sPricePath, entry);
  return false;
}

// Reads the price file at sOpenPath, the held folder's spelling of the entry's file, into `bars`;
// the flag is held, or the reading checked, by the caller. 1009 and 1010 composed with sPricePath.
bool ReadHeldPriceFile(ReadContext& context, const SecurityEntry& entry,
                       const std::string& sPricePath, const std::string& sOpenPath, BarArray& bars,
                       std::string& sErrorText) {
  ClsUtily& util = ClsUtily::Instance();
  const int32_t lPeriodCode = GetPeriodCode(entry.period);
  FileNumberGuard priceFile;

  // The length is the open file's, as the open found it once held: under the folder's flag nobody
  // changes the file between the open and the reading (and a folder read without its flag checks
  // the file before and after), so it is the length a look at the path before the open would give,
  // without a call of its own.
  // The identity of the file read, which tells two listings of one data file apart from two
  // files, comes with the open as well.
  // A file read beside (context.bBesideTaken, only with context.deferred) was opened and read
  // whole, under the same hold, by another thread: its open told the same, and its bytes are what
  // the reads below would read.
  BesideRead* beside =
      context.bBesideTaken && context.deferred != nullptr ? &context.besideRead : nullptr;
  platform::OpenedFile opened;
  if (beside != nullptr) {
    opened.length = beside->opened.length;
    opened.identity.swap(beside->opened.identity);
  } else if (!OpenStoreFile(sOpenPath, priceFile, &opened)) {
    sErrorText = ComposeReaderMessage(context, Moddef::kMsgDataNotAvailable, sPricePath, entry);
    return false;
  }
  const int64_t lLength = opened.length;
  context.sReadIdentity.swap(opened.identity);

  const int layout = ChooseLayout(lPeriodCode, entry.fieldCount);
  if (layout < 0) return false;
  const std::size_t recordLength = 4 * static_cast<std::size_t>(kLayouts[layout].fieldCount);

  // Data records promised by the length: length / L - 1, that is the records after the header,
  // rounded half to even.
  const int64_t lRecordLength = static_cast<int64_t>(recordLength);
  const int64_t count = RecordCountFromLength(lLength - lRecordLength, lRecordLength);
  if (count < 1) {
    if (beside == nullptr) {
      unsigned char header[4 * kMaxFields];
      std::size_t got = 0;
      if (!util.ReadBytes(priceFile.Get(), header, recordLength, got)) return false;
      priceFile.Close();
    }
    context.bNoBars = true;
    sErrorText = ComposeReaderMessage(context, Moddef::kMsgDataEmpty, sPricePath, entry);
    return false;
  }

  // Records past the end of the file's data (a hole that runs to its end, a sparse file) are zero
  // bytes, none of them a bar: reading stops at the last record that holds data. Otherwise the
  // file is read to the length it had once held, which the last read reaches exactly: no further
  // read is needed to find the end.
  int64_t lLeft = 0;
  if (beside != nullptr) {
    // Too short for a hole to be looked for: the records end where the file does.
    lLeft = lLength;
  } else if (!GetBytesToRead(priceFile.Get(), lLength, lRecordLength, true, lLeft)) {
    return false;
  }

  if (!context.priceMemos) context.priceMemos = std::make_shared<PriceDecodeMemos>();
  // Read whole and left for another thread to decode, when it surely decodes; else decoded here.
  if (context.deferred != nullptr) {
    StoredRecords& stored = *context.deferred;
    if (beside != nullptr) {
      TakeStoredRecords(beside->bytes, recordLength, lLeft, stored);
    } else {
      if (!ReadStoredRecords(priceFile.Get(), recordLength, lLeft, stored)) return false;
      priceFile.Close();
    }
    stored.count = static_cast<std::size_t>(count);
    stored.lLayout = layout;
    stored.rules = context.valueRules;
    if (DecodesSurely(layout, stored.bytes.data(), stored.records)) {
      stored.bHeld = true;
      bars.clear();
      return true;
    }
    std::size_t n = 0;
    if (!DecodeAllRecords(*context.priceMemos, context.valueRules, layout, stored.bytes.data(),
                          stored.records, stored.count, bars, n)) {
      return false;
    }
    return EndDecodedBars(context, entry, sPricePath, n, bars, sErrorText);
  }

  // The bars grow with the records read, not with the count the length promises: a file may be
  // far longer than what it holds. Element 0 stays all zero.
  bars.assign(1, PriceBar{});
  DecodeMemos& memos = *context.priceMemos;
  // The last date converted serves only dates of the same rules.
  if (memos.dateRules != context.valueRules) {
    memos.haveLastDate = false;
    memos.dateRules = context.valueRules;
  }
  const ValueRules rules = context.valueRules;
  std::size_t i = 1;
  const auto last = static_cast<std::size_t>(count);
  std::size_t first = 1;  // records of the block to pass over: the header, in the first block
  MemoChoice choice;
  choice.hitsAtStart = memos.priceHits;
  // Blocks of whole records into the run's block, kept from file to file; the header record comes
  // with the first block and is passed over there.
  const bool bRead =
      ReadRecordBlocks(priceFile.Get(), recordLength, kBlockBytes / recordLength, lLeft,
                       context.priceBlock, [&](const unsigned char* block, std::size_t records) {
                         // Room for a bar from every record of the block, never past the count the
                         // length promises.
                         GrowBars(bars, i + (records > first ? records - first : 0), last + 1);
                         if (!DecodeBlockOfLayout(rules, layout, block, first, records, bars, i,
                                                  last, memos, choice)) {
                           return BlockTaken::kFailed;
                         }
                         first = 0;
                         return i <= last ? BlockTaken::kGoOn : BlockTaken::kDone;
                       });
  if (!bRead) return false;
  priceFile.Close();

  return EndDecodedBars(context, entry, sPricePath, i - 1, bars, sErrorText);
}

}  // namespace

unsigned GetStoredFields(int32_t lPeriodCode, int32_t lFieldCount) noexcept {
  const int layout = ChooseLayout(lPeriodCode, lFieldCount);
  if (layout < 0) return kStoredAll;
  static constexpr unsigned kBits[] = {kStoredOpen,  kStoredHigh,   kStoredLow,
                                       kStoredClose, kStoredVolume, kStoredOpenInterest};
  unsigned bits = 0;
  for (int k = 0; k < kLayouts[layout].valueCount; ++k)
    bits |= kBits[kLayouts[layout].values[k]];
  return bits;
}

bool DecodeStoredRecords(std::shared_ptr<PriceDecodeMemos>& memos, const StoredRecords& stored,
                         BarArray& bars) noexcept {
  try {
    if (stored.lLayout < 0 || stored.lLayout >= kLayoutCount) return false;
    if (!memos) memos = std::make_shared<PriceDecodeMemos>();
    std::size_t n = 0;
    if (!DecodeAllRecords(*memos, stored.rules, stored.lLayout, stored.bytes.data(), stored.records,
                          stored.count, bars, n)) {
      return false;
    }
    bars.resize(n + 1);
    return true;
  } catch (...) {
    return false;
  }
}

bool ReadPriceFile(ReadContext& context, const SecurityEntry& entry, BarArray& bars,
                   std::string& sErrorText) noexcept {
  context.lFailure = 0;
  try {
    const std::string sName = GetPriceFileName(entry);
    if (sName.empty()) return false;
    const std::string sPricePath = ClsUtily::Instance().Mettibarra(entry.folder, sName);
    return ReadInHeldFolder(
        context, entry.folder, sName, sPricePath, entry, sErrorText,
        [&](const std::string& sOpenPath) {
          return ReadHeldPriceFile(context, entry, sPricePath, sOpenPath, bars, sErrorText);
        },
        /*bBeside=*/true);
  } catch (...) {
    return false;
  }
}

}  // namespace Modma
