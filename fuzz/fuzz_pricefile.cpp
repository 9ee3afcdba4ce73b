// Fuzz target: the price file reader (F<n>.DAT / F<n>.MWD). The input's first bytes give the
// entry's field count and period letter, the rest is the file. The bars are compared with a small
// reader of this file's own (same conversions, its own walk over the records), and the message of
// each failure is checked; afterwards the busy flag and the price file must be free again and the
// file unchanged.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "common/Moddef.h"
#include "fuzz/FuzzInputs.h"
#include "fuzz/FuzzSupport.h"
#include "run/Modmain.h"
#include "store/Modma.h"

namespace {

// Decode uses these values as indexes into its targets array, so a change of order here must be
// made there too.
enum Field { kDate, kTime, kOpen, kHigh, kLow, kClose, kVolume, kOpenInterest };

// The fields of one record in file order, four bytes each, so the record length is 4 *
// fields.size(). The two flags name the prices that the record lacks and that Decode fills from
// the close.
struct Layout {
  std::vector<Field> fields;
  bool openFromClose = false;
  bool highLowFromClose = false;
};

// The same field count means different records: 7 fields under code 30 have a time and no open
// interest, under other codes an open interest and no time. When it returns false, layout is left
// as it was.
bool LayoutOf(int32_t periodCode, int32_t fieldCount, Layout& layout) {
  if (periodCode == 30) {
    switch (fieldCount) {
      case 4:
        layout = {{kDate, kTime, kClose, kVolume}, true, true};
        return true;
      case 6:
        layout = {{kDate, kTime, kHigh, kLow, kClose, kVolume}, true, false};
        return true;
      case 7:
        layout = {{kDate, kTime, kOpen, kHigh, kLow, kClose, kVolume}, false, false};
        return true;
      case 8:
        layout = {{kDate, kTime, kOpen, kHigh, kLow, kClose, kVolume, kOpenInterest}, false, false};
        return true;
      default:
        return false;
    }
  }
  switch (fieldCount) {
    case 5:
      layout = {{kDate, kHigh, kLow, kClose, kVolume}, true, false};
      return true;
    case 6:
      layout = {{kDate, kOpen, kHigh, kLow, kClose, kVolume}, false, false};
      return true;
    case 7:
      layout = {{kDate, kOpen, kHigh, kLow, kClose, kVolume, kOpenInterest}, false, false};
      return true;
    default:
      return false;
  }
}

// Field 1 as an IEEE single before conversion: either zero, or not a number.
bool IsEmptyRecord(const unsigned char* rec) {
  // The mask drops the sign bit, so 0x80000000, minus zero, counts as empty too.
  const auto bits = static_cast<uint32_t>(fuzzsupport::I32At(rec));
  if ((bits & 0x7FFFFFFFu) == 0) return true;
  // All exponent bits set with a nonzero fraction is a NaN. An infinity has a zero fraction and is
  // not empty.
  return (bits & 0x7F800000u) == 0x7F800000u && (bits & 0x007FFFFFu) != 0;
}

// Stops at the first value that does not convert. The bar may be partly filled then, so the caller
// must not use it after false.
bool Decode(const unsigned char* rec, const Layout& layout, Moddef::PriceBar& bar) {
  for (std::size_t k = 0; k < layout.fields.size(); ++k) {
    unsigned char bytes[4];
    // The conversion works in place, so it gets a copy and the input bytes stay as they are.
    std::memcpy(bytes, rec + 4 * k, 4);
    Modma::MbfToIeeeSingle(bytes);
    const float single = Modma::SingleFromBytes(bytes);
    const Field field = layout.fields[k];
    if (field == kDate || field == kTime) {
      int32_t stored = 0;
      if (!Modma::SingleToLong(single, stored)) return false;
      if (!(field == kDate ? Modma::NormalizeStoredDate(stored, bar.date)
                           : Modma::NormalizeStoredTime(stored, bar.time))) {
        return false;
      }
      continue;
    }
    double value = 0;
    if (!Modma::SingleToDouble(single, value)) return false;
    // The two null slots stand for kDate and kTime, which never get here because the branch above
    // continues.
    double* targets[] = {nullptr,  nullptr,    &bar.open,   &bar.high,
                         &bar.low, &bar.close, &bar.volume, &bar.openInterest};
    *targets[field] = value;
  }
  // Must come after the loop: the close is stored behind the missing prices' places, and an
  // earlier copy would take its initial zero.
  if (layout.openFromClose) bar.open = bar.close;
  if (layout.highLowFromClose) bar.high = bar.low = bar.close;
  return true;
}

enum class Outcome { kBars, kUntouched, kEmpty };

// What the reader must do with this file: the bars, a failure without a message, or message 1010.
Outcome Expected(const fuzzinputs::PriceFileInput& in, std::vector<Moddef::PriceBar>& bars) {
  Layout layout;
  // Tested before the length, so an unknown layout gives kUntouched even for an empty file.
  if (!LayoutOf(Modma::GetPeriodCode(std::string(1, in.period)), in.fieldCount, layout)) {
    return Outcome::kUntouched;
  }
  const auto length = static_cast<int64_t>(in.file.size());
  const auto recordLength = static_cast<int64_t>(4 * layout.fields.size());
  // length / L - 1, rounded half to even as a whole: not the same as rounding length / L first.
  const int64_t count = fuzzsupport::RoundHalfEvenQuotient(length - recordLength, recordLength);
  // With 28-byte records a 70-byte file gives 42 / 28 = 1.5, rounded to 2, while rounding 70 / 28
  // = 2.5 first would give 2 - 1 = 1. A file with just its first record gives 0 and is empty.
  if (count < 1) return Outcome::kEmpty;
  bars.assign(1, Moddef::PriceBar{});
  const auto* bytes = reinterpret_cast<const unsigned char*>(in.file.data());
  // Starts behind the first record, which holds no bar. bars already has its zero element 0, hence
  // <= count. In the 70-byte example the record at 28 is read, but the one at 56 would end at 84,
  // so one bar at most comes out although count is 2.
  for (int64_t pos = recordLength;
       pos + recordLength <= length && static_cast<int64_t>(bars.size()) <= count;
       pos += recordLength) {
    const unsigned char* rec = bytes + pos;
    if (IsEmptyRecord(rec)) continue;
    Moddef::PriceBar bar{};
    // One bad record fails the whole file, whatever bars came before it.
    if (!Decode(rec, layout, bar)) return Outcome::kUntouched;
    bars.push_back(bar);
  }
  // Element 0 is always there, so a size of 1 means that every record walked was empty.
  return bars.size() > 1 ? Outcome::kBars : Outcome::kEmpty;
}

// The prices are compared by value: 0.0 equals -0.0, and a NaN would differ even from itself.
bool SameBar(const Moddef::PriceBar& a, const Moddef::PriceBar& b) {
  return std::memcmp(&a.date, &b.date, sizeof a.date) == 0 &&
         std::memcmp(&a.time, &b.time, sizeof a.time) == 0 && a.open == b.open &&
         a.high == b.high && a.low == b.low && a.close == b.close && a.volume == b.volume &&
         a.openInterest == b.openInterest;
}

bool IsAllZero(const Moddef::PriceBar& bar) {
  return bar.date == 0 && bar.time == 0 && bar.open == 0 && bar.high == 0 && bar.low == 0 &&
         bar.close == 0 && bar.volume == 0 && bar.openInterest == 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, std::size_t size) {
  static const std::string folder = fuzzsupport::ScratchSub("pricefile");
  static const std::string flagPath = fuzzsupport::Join(folder, Moddef::kBusyFlagFileName);
  // Not an empty text, so that a reader which merely clears the message is noticed.
  static const char* const kUntouched = "(as passed)";

  const fuzzinputs::PriceFileInput in = fuzzinputs::DecodePriceFile(data, size);
  Moddef::SecurityEntry entry;
  entry.folder = folder;
  // The number and the file name chosen below must agree: 1 goes with F1.DAT, 256 with F256.MWD.
  entry.fileNumber = in.mwd ? 256 : 1;
  entry.fieldCount = in.fieldCount;
  entry.period = std::string(1, in.period);
  entry.securityName = "NAME";
  entry.symbol = "SYM";
  const std::string name = in.mwd ? "F256.MWD" : "F1.DAT";
  const std::string pricePath = fuzzsupport::Join(folder, name);
  // The folder is shared by all inputs, so a file of the other name may remain from an earlier
  // one.
  fuzzsupport::RemoveFileIfPresent(fuzzsupport::Join(folder, in.mwd ? "F1.DAT" : "F256.MWD"));
  fuzzsupport::WriteWholeFile(pricePath, in.file);

  Moddef::BarArray bars(2, Moddef::PriceBar{});
  std::string errorText = kUntouched;
  Modma::ReadContext readers;
  const bool ok = Modma::ReadPriceFile(readers, entry, bars, errorText);

  std::vector<Moddef::PriceBar> expected;
  // Worked out from the decoded input in memory, not from the file on disk.
  switch (Expected(in, expected)) {
    case Outcome::kBars:
      FUZZ_CHECK(ok, "read failed: " + errorText);
      FUZZ_CHECK(
          bars.size() == expected.size(),
          "bars " + std::to_string(bars.size()) + ", expected " + std::to_string(expected.size()));
      FUZZ_CHECK(bars.size() >= 2 && IsAllZero(bars[0]), "element 0 must exist and be all zero");
      for (std::size_t i = 1; i < bars.size(); ++i) {
        FUZZ_CHECK(SameBar(bars[i], expected[i]), "bar " + std::to_string(i) + " differs");
      }
      FUZZ_CHECK(errorText == kUntouched, "a successful read changed the message");
      break;
    case Outcome::kUntouched:
      FUZZ_CHECK(!ok, "read succeeded without a layout or with a value that cannot convert");
      FUZZ_CHECK(errorText == kUntouched, "this failure carries no message: " + errorText);
      break;
    case Outcome::kEmpty:
      FUZZ_CHECK(!ok, "read succeeded without a bar");
      // The text must be in the language of the same context that the reader was given.
      FUZZ_CHECK(errorText == Modmain::GetMessageText(1010, readers.lLanguageCode) + " [" +
                                  pricePath + "] - NAME / SYM - Error 1010",
                 "message: " + errorText);
      break;
  }

  // These checks follow every outcome, so failed reads must release the files as well.
  FUZZ_CHECK(fuzzsupport::CanTakeAtOnce(flagPath, true), "busy flag still held after the read");
  FUZZ_CHECK(fuzzsupport::CanTakeAtOnce(pricePath, false), "price file still held");
  FUZZ_CHECK(fuzzsupport::ReadWholeFile(pricePath) == in.file, "price file was changed");
  return 0;
}
