// The price file reader: F<n>.DAT / F<n>.MWD of one security, read under the data folder's busy
// flag into the bars array. Every field is an MBF single; records are 4 * fieldCount bytes and the
// first record is a header that carries nothing the reader uses.
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "store/Modma.h"
#include "store/StoreIO.h"
#include "util/ClsUtily.h"

namespace Modma {

namespace {

enum class Field : unsigned char {
  kDate,
  kTime,
  kOpen,
  kHigh,
  kLow,
  kClose,
  kVolume,
  kOpenInterest
};

constexpr int kMaxFields = 8;
// Bytes asked of each read of the price file, cut down to whole records.
constexpr std::size_t kBlockBytes = 64 * 1024;

// Which bar field each stored field fills, and which bar fields are copies of the close.
struct Layout {
  int fieldCount = 0;
  Field fields[kMaxFields] = {};
  bool openFromClose = false;
  bool highLowFromClose = false;
};

bool ChooseLayout(int32_t lPeriodCode, int32_t lFieldCount, Layout& layout) noexcept {
  using F = Field;
  layout = Layout();
  const bool bIntraday = lPeriodCode == Moddef::kPeriodIntraday;
  const auto set = [&layout](std::initializer_list<Field> list) {
    layout.fieldCount = 0;
    for (Field f : list)
      layout.fields[layout.fieldCount++] = f;
  };
  if (bIntraday) {
    switch (lFieldCount) {
      case 4:
        set({F::kDate, F::kTime, F::kClose, F::kVolume});
        layout.openFromClose = true;
        layout.highLowFromClose = true;
        return true;
      case 6:
        set({F::kDate, F::kTime, F::kHigh, F::kLow, F::kClose, F::kVolume});
        layout.openFromClose = true;
        return true;
      case 7:
        set({F::kDate, F::kTime, F::kOpen, F::kHigh, F::kLow, F::kClose, F::kVolume});
        return true;
      case 8:
        set({F::kDate, F::kTime, F::kOpen, F::kHigh, F::kLow, F::kClose, F::kVolume,
             F::kOpenInterest});
        return true;
      default:
        return false;
    }
  }
  switch (lFieldCount) {
    case 5:
      set({F::kDate, F::kHigh, F::kLow, F::kClose, F::kVolume});
      layout.openFromClose = true;
      return true;
    case 6:
      set({F::kDate, F::kOpen, F::kHigh, F::kLow, F::kClose, F::kVolume});
      return true;
    case 7:
      set({F::kDate, F::kOpen, F::kHigh, F::kLow, F::kClose, F::kVolume, F::kOpenInterest});
      return true;
    default:
      return false;
  }
}

// Field 1 taken as an IEEE single before any conversion: zero of either sign, or not a number,
// marks a record without a bar.
bool IsEmptyRecord(const unsigned char* rec) noexcept {
  const auto bits = static_cast<uint32_t>(Int32At(rec));
  if ((bits & 0x7FFFFFFFu) == 0) return true;
  return (bits & 0x7F800000u) == 0x7F800000u && (bits & 0x007FFFFFu) != 0;
}

// Fills one bar from one record. False when a value does not convert.
bool DecodeRecord(const unsigned char* rec, const Layout& layout, PriceBar& bar) noexcept {
  for (int k = 0; k < layout.fieldCount; ++k) {
    const unsigned char* src = rec + 4 * k;
    unsigned char bytes[4] = {src[0], src[1], src[2], src[3]};
    MbfToIeeeSingle(bytes);
    const float single = SingleFromBytes(bytes);
    const Field field = layout.fields[k];
    if (field == Field::kDate || field == Field::kTime) {
      int32_t lStored = 0;
      if (!SingleToLong(single, lStored)) return false;
      const bool ok = field == Field::kDate ? NormalizeStoredDate(lStored, bar.date)
                                            : NormalizeStoredTime(lStored, bar.time);
      if (!ok) return false;
      continue;
    }
    double value = 0.0;
    if (!SingleToDouble(single, value)) return false;
    switch (field) {
      case Field::kOpen:
        bar.open = value;
        break;
      case Field::kHigh:
        bar.high = value;
        break;
      case Field::kLow:
        bar.low = value;
        break;
      case Field::kClose:
        bar.close = value;
        break;
      case Field::kVolume:
        bar.volume = value;
        break;
      case Field::kOpenInterest:
        bar.openInterest = value;
        break;
      default:
        break;
    }
  }
  if (layout.openFromClose) bar.open = bar.close;
  if (layout.highLowFromClose) {
    bar.high = bar.close;
    bar.low = bar.close;
  }
  return true;
}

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

    Layout layout;
    if (!ChooseLayout(lPeriodCode, entry.fieldCount, layout)) return false;
    const std::size_t recordLength = 4 * static_cast<std::size_t>(layout.fieldCount);

    // One block of whole records, reused for the whole file.
    std::vector<unsigned char> buffer((kBlockBytes / recordLength) * recordLength);

    std::size_t got = 0;
    if (!util.ReadBytes(priceFile.Get(), buffer.data(), recordLength, got)) return false;  // header

    // Data records promised by the length: length / L - 1, that is the records after the header,
    // rounded half to even.
    const int64_t lRecordLength = static_cast<int64_t>(recordLength);
    const int64_t count = RecordCountFromLength(lLength - lRecordLength, lRecordLength);
    if (count < 1) {
      priceFile.Close();
      busyFlag.Close();
      sErrorText = ComposeReaderMessage(1010, sPricePath, entry);
      return false;
    }

    bars.assign(static_cast<std::size_t>(count) + 1, PriceBar{});
    std::size_t i = 1;
    const auto last = static_cast<std::size_t>(count);
    bool bAtEnd = got < recordLength;
    while (!bAtEnd && i <= last) {
      if (!util.ReadBytes(priceFile.Get(), buffer.data(), buffer.size(), got)) return false;
      // A block short of its size ends the file; a record cut short there yields nothing.
      bAtEnd = got < buffer.size();
      const std::size_t records = got / recordLength;
      for (std::size_t r = 0; r < records && i <= last; ++r) {
        const unsigned char* rec = buffer.data() + r * recordLength;
        if (IsEmptyRecord(rec)) continue;
        if (!DecodeRecord(rec, layout, bars[i])) return false;
        ++i;
      }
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
