// Stored dates and times to date and time keys, inline for the record loops: the same results as
// NormalizeStoredDate and NormalizeStoredTime of Modma.h, which they hand the negative stored
// values to (those need every intermediate checked against 32 bits; the others cannot overflow).
// Internal to the store.
#ifndef PRICEEXPORT_STORE_STOREDKEYS_H_
#define PRICEEXPORT_STORE_STOREDKEYS_H_

#include <cstdint>

#include "common/Years.h"
#include "store/Modma.h"

namespace Modma {

// NormalizeStoredDate, inline for the stored dates of 0 and above (which cannot overflow).
inline bool StoredDateToKey(int32_t lStoredDate, int32_t& lDateKey) noexcept {
  if (lStoredDate < 0) return NormalizeStoredDate(lStoredDate, lDateKey);
  const int32_t year = lStoredDate / 10000;
  const int32_t monthDay = lStoredDate - year * 10000;
  lDateKey = Moddef::CompleteYear(year) * 10000 + monthDay;
  return true;
}

// NormalizeStoredDate under the rules, inline for the stored dates of 0 and above: kRules known
// when the record loop is compiled.
template <ValueRules kRules>
inline bool StoredDateToKeyBy(int32_t lStoredDate, int32_t& lDateKey) noexcept {
  if constexpr (kRules == ValueRules::kSession) {
    return StoredDateToKey(lStoredDate, lDateKey);
  } else {
    if (lStoredDate < 0) return NormalizeStoredDate(lStoredDate, lDateKey, kRules);
    const int32_t year = lStoredDate / 10000;
    const int32_t monthDay = lStoredDate - year * 10000;
    lDateKey = Moddef::CompleteYearFrom1900(year) * 10000 + monthDay;
    return true;
  }
}

// The same with the rules known only when the reading runs.
inline bool StoredDateToKeyBy(ValueRules rules, int32_t lStoredDate, int32_t& lDateKey) noexcept {
  return rules == ValueRules::kSession
             ? StoredDateToKeyBy<ValueRules::kSession>(lStoredDate, lDateKey)
             : StoredDateToKeyBy<ValueRules::kStored>(lStoredDate, lDateKey);
}

// NormalizeStoredTime, inline for the stored times of 0 and above (which cannot overflow).
inline bool StoredTimeToKey(int32_t lStoredTime, int32_t& lTimeKey) noexcept {
  if (lStoredTime < 0) return NormalizeStoredTime(lStoredTime, lTimeKey);
  const int32_t hours = (lStoredTime / 10000) % 100;
  const int32_t minutes = (lStoredTime % 10000) / 100;
  const int32_t ticks = 100 * (lStoredTime / 1000000) + lStoredTime % 100;
  lTimeKey = hours * 100000 + minutes * 1000 + ticks;
  return true;
}

}  // namespace Modma

#endif  // PRICEEXPORT_STORE_STOREDKEYS_H_
