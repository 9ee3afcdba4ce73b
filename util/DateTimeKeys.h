// The parts of a date key yyyymmdd and of a time key HHMMTTT, split with floor arithmetic so that
// a negative key has parts too (day, month, minutes and ticks are never negative), and the year
// completed to four digits. Internal to the utility class: its date and time operations and cells.
#ifndef PRICEEXPORT_UTIL_DATETIMEKEYS_H_
#define PRICEEXPORT_UTIL_DATETIMEKEYS_H_

#include <cstdint>

#include "common/Years.h"

namespace ClsUtilyCells {

// The remainder of key / divisor in [0, divisor): with floor division, key = q x divisor + rest.
inline int64_t FloorRest(int64_t key, int64_t divisor) noexcept {
  const int64_t rest = key % divisor;
  return rest < 0 ? rest + divisor : rest;
}
inline int64_t FloorQuotient(int64_t key, int64_t divisor) noexcept {
  return (key - FloorRest(key, divisor)) / divisor;
}

inline int32_t DayOfKey(int32_t key) noexcept {
  return static_cast<int32_t>(FloorRest(key, 100));
}
inline int32_t MonthOfKey(int32_t key) noexcept {
  return static_cast<int32_t>(FloorRest(key, 10000) / 100);
}
// A year y = floor(key / 10000) completed to four digits by the rule of common/Years.h.
inline int32_t CompleteYear(int64_t y) noexcept {
  return static_cast<int32_t>(Moddef::CompleteYear(y));
}
inline int32_t YearOfKey(int32_t key) noexcept {
  return CompleteYear(FloorQuotient(key, 10000));
}
inline int32_t HourOfKey(int32_t key) noexcept {
  return static_cast<int32_t>(FloorQuotient(key, 100000));
}
inline int32_t MinuteOfKey(int32_t key) noexcept {
  return static_cast<int32_t>(FloorRest(key, 100000) / 1000);
}
inline int32_t TickOfKey(int32_t key) noexcept {
  return static_cast<int32_t>(FloorRest(key, 1000));
}

}  // namespace ClsUtilyCells

#endif  // PRICEEXPORT_UTIL_DATETIMEKEYS_H_
