// Stored value conversions, the named operations of Modma.h: MBF singles to IEEE singles, the
// seven-digit step on a float, and stored dates and times to date and time keys. The readers use
// the inline forms of SevenDigit.h and StoredKeys.h on the patterns of the fields instead, with the
// same results: SingleToLong and SingleToDouble are built on those forms, the stored dates and
// times of 0 and above go to them, and MbfToIeeeSingle gives the bytes of MbfBitsToIeeeBits.
#include <cstdint>
#include <cstring>

#include "common/Arith.h"
#include "common/Years.h"
#include "store/LittleEndian.h"
#include "store/Modma.h"
#include "store/SevenDigit.h"
#include "store/StoredKeys.h"

namespace Modma {

namespace {

using Moddef::FitsInt32;
using Moddef::FloorDiv;

}  // namespace

void MbfToIeeeSingle(unsigned char* bytes) noexcept {
  if (bytes == nullptr) return;
  // Byte by byte, as the rule reads: callers hand over bytes they have just written one at a time,
  // which a single 32-bit load would have to wait for. The reader loops use MbfBitsToIeeeBits.
  const unsigned exponent = bytes[3];
  // Exponents 1 and 2 lie below the smallest normal IEEE single; they are taken as zero too.
  if (exponent <= 2) {
    bytes[0] = 0;
    bytes[1] = 0;
    bytes[2] = 0;
    bytes[3] = 0;
    return;
  }
  const unsigned sign = bytes[2] & 0x80u;
  const unsigned ieeeExponent = exponent - 2;
  const unsigned high = bytes[2] & 0x7Fu;
  bytes[3] = static_cast<unsigned char>(sign | (ieeeExponent >> 1));
  bytes[2] = static_cast<unsigned char>(((ieeeExponent & 1u) << 7) | high);
}

float SingleFromBytes(const unsigned char* bytes) noexcept {
  if (bytes == nullptr) return 0.0f;
  const uint32_t bits = Bits32At(bytes);
  float value = 0.0f;
  std::memcpy(&value, &bits, sizeof value);
  return value;
}

bool SingleToLong(float fSingle, int32_t& lResult) noexcept {
  uint32_t bits = 0;
  std::memcpy(&bits, &fSingle, sizeof bits);
  return StoredSingleToLong(bits, lResult);
}

bool SingleToDouble(float fSingle, double& dResult) noexcept {
  uint32_t bits = 0;
  std::memcpy(&bits, &fSingle, sizeof bits);
  return StoredSingleToDouble(bits, dResult);
}

bool NormalizeStoredDate(int32_t lStoredDate, int32_t& lDateKey, ValueRules rules) noexcept {
  if (lStoredDate >= 0) return StoredDateToKeyBy(rules, lStoredDate, lDateKey);
  lDateKey = 0;
  // Every intermediate must stay within 32 bits, as the stored form is defined on 32-bit integers;
  // only extreme negative stored dates reach past that.
  const int64_t p = lStoredDate;
  const int64_t hundreds = 100 * FloorDiv(p, 100);
  if (!FitsInt32(hundreds)) return false;
  const int64_t day = p - hundreds;
  const int64_t tenThousands = 10000 * FloorDiv(p, 10000);
  if (!FitsInt32(tenThousands)) return false;
  const int64_t month = FloorDiv(p - tenThousands, 100);
  const int64_t year = rules == ValueRules::kSession
                           ? Moddef::CompleteYear(FloorDiv(p, 10000))
                           : Moddef::CompleteYearFrom1900(FloorDiv(p, 10000));
  const int64_t yearPart = year * 10000;
  if (!FitsInt32(yearPart)) return false;
  const int64_t result = yearPart + month * 100 + day;
  if (!FitsInt32(result)) return false;
  lDateKey = static_cast<int32_t>(result);
  return true;
}

bool NormalizeStoredTime(int32_t lStoredTime, int32_t& lTimeKey) noexcept {
  if (lStoredTime >= 0) return StoredTimeToKey(lStoredTime, lTimeKey);
  lTimeKey = 0;
  const int64_t p = lStoredTime;
  const int64_t hourBlock = FloorDiv(p, 10000);
  const int64_t hours = hourBlock % 100;  // remainder takes the sign of the dividend
  const int64_t tenThousands = 10000 * hourBlock;
  if (!FitsInt32(tenThousands)) return false;
  const int64_t minutes = FloorDiv(p - tenThousands, 100);
  const int64_t tickHundreds = 100 * FloorDiv(p, 1000000);
  const int64_t hundreds = 100 * FloorDiv(p, 100);
  if (!FitsInt32(tickHundreds) || !FitsInt32(hundreds)) return false;
  const int64_t ticks = tickHundreds + (p - hundreds);
  if (!FitsInt32(ticks)) return false;
  const int64_t hourPart = hours * 100000;
  const int64_t minutePart = minutes * 1000;
  if (!FitsInt32(hourPart) || !FitsInt32(minutePart)) return false;
  const int64_t result = hourPart + minutePart + ticks;
  if (!FitsInt32(result)) return false;
  lTimeKey = static_cast<int32_t>(result);
  return true;
}

}  // namespace Modma
