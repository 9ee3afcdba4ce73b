// Fuzz target: the intraday bar file reader (I<n>.IDF). The input is the whole file. The bars must
// be the file's records with a date key above 0, copied bit for bit (NaN payloads included), at
// most as many as the length promises; a file without such a record, or too short for one, gives
// message 1010. Afterwards the busy flag and the bar file must be free again and the file
// unchanged.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "common/Moddef.h"
#include "fuzz/FuzzSupport.h"
#include "run/Modmain.h"
#include "store/Modma.h"

namespace {

constexpr std::size_t kRecord = 56;

// The bar laid out as its file record, field by field (the hosts we build for are little-endian).
void BarBytes(const Moddef::PriceBar& bar, unsigned char* out) {
  std::memcpy(out, &bar.date, 4);
  std::memcpy(out + 4, &bar.time, 4);
  const double values[] = {bar.open, bar.high, bar.low, bar.close, bar.volume, bar.openInterest};
  for (int k = 0; k < 6; ++k)
    std::memcpy(out + 8 + 8 * k, &values[k], 8);
}

bool IsAllZeroBits(const Moddef::PriceBar& bar) {
  unsigned char bytes[kRecord];
  BarBytes(bar, bytes);
  for (unsigned char b : bytes) {
    if (b != 0) return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, std::size_t size) {
  static const std::string folder = fuzzsupport::ScratchSub("idf");
  static const std::string path = fuzzsupport::Join(folder, "I7.IDF");
  static const std::string flagPath = fuzzsupport::Join(folder, Moddef::kBusyFlagFileName);

  fuzzsupport::WriteWholeFile(path, data, size);
  Moddef::SecurityEntry entry;
  entry.folder = folder;
  entry.fileNumber = 7;
  entry.securityName = "NAME";
  entry.symbol = "SYM";

  Moddef::BarArray bars(3, Moddef::PriceBar{});
  std::string errorText = "(as passed)";
  Modma::ReadContext readers;
  const bool ok = Modma::ReadIntradayFile(readers, entry, bars, errorText);

  // The records that are bars, up to the count the length promises (rounded half to even).
  const int64_t count =
      fuzzsupport::RoundHalfEvenQuotient(static_cast<int64_t>(size), static_cast<int64_t>(kRecord));
  std::vector<const unsigned char*> records;
  for (std::size_t pos = 0;
       count >= 1 && pos + kRecord <= size && static_cast<int64_t>(records.size()) < count;
       pos += kRecord) {
    if (fuzzsupport::I32At(data + pos) > 0) records.push_back(data + pos);
  }

  if (records.empty()) {
    FUZZ_CHECK(!ok, "read succeeded without a bar");
    FUZZ_CHECK(errorText == Modmain::GetMessageText(1010, readers.lLanguageCode) + " [" + path +
                                "] - NAME / SYM - Error 1010",
               "message: " + errorText);
  } else {
    FUZZ_CHECK(ok, "read failed: " + errorText);
    FUZZ_CHECK(
        bars.size() == records.size() + 1,
        "bars " + std::to_string(bars.size()) + ", expected " + std::to_string(records.size() + 1));
    FUZZ_CHECK(IsAllZeroBits(bars[0]), "element 0 must be all zero");
    for (std::size_t i = 0; i < records.size(); ++i) {
      unsigned char got[kRecord];
      BarBytes(bars[i + 1], got);
      FUZZ_CHECK(std::memcmp(got, records[i], kRecord) == 0,
                 "bar " + std::to_string(i + 1) + " differs from its record");
    }
  }

  FUZZ_CHECK(fuzzsupport::CanTakeAtOnce(flagPath, true), "busy flag still held after the read");
  FUZZ_CHECK(fuzzsupport::CanTakeAtOnce(path, false), "bar file still held");
  FUZZ_CHECK(
      fuzzsupport::ReadWholeFile(path) == std::string(reinterpret_cast<const char*>(data), size),
      "bar file was changed");
  return 0;
}
