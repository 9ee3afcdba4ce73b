// The completion of the year of a stored date or of a date key to four digits. One rule for the
// store, which turns stored dates into date keys, and for the utility class, which splits a date
// key and writes its year: both must complete a year alike.
#ifndef PRICEEXPORT_COMMON_YEARS_H_
#define PRICEEXPORT_COMMON_YEARS_H_

#include <cstdint>
#include <type_traits>

namespace Moddef {

// Years up to 30 (negative ones too) count from 2000, 31 to 199 from 1900 (two-digit years and the
// years of the 2000s stored as 100 + yy), 200 to 999 from 1000; 1000 and above are years already.
// In the caller's integer type, 32 or 64 bits: every year of a 32-bit stored date or key has room
// for the 2000 added.
template <typename Year>
constexpr Year CompleteYear(Year year) noexcept {
  static_assert(std::is_same_v<Year, int32_t> || std::is_same_v<Year, int64_t>,
                "a year is worked in 32 or 64 bits");
  if (year < 200) {
    year += year <= 30 ? 2000 : 1900;
  } else if (year < 1000) {
    year += 1000;
  }
  return year;
}

// The rule the format itself stores its years by, for readers that give the stored values as they
// are: years up to 199 (negative ones too) count from 1900, so that a six-digit 280103 is
// 1928-01-03 and the seven-digit 1220826 is 2022-08-26; 200 to 999 from 1000, and 1000 and above
// are years already, as CompleteYear has them.
template <typename Year>
constexpr Year CompleteYearFrom1900(Year year) noexcept {
  static_assert(std::is_same_v<Year, int32_t> || std::is_same_v<Year, int64_t>,
                "a year is worked in 32 or 64 bits");
  if (year < 200) {
    year += 1900;
  } else if (year < 1000) {
    year += 1000;
  }
  return year;
}

}  // namespace Moddef

#endif  // PRICEEXPORT_COMMON_YEARS_H_
