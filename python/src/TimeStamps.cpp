// Date and time keys to nanoseconds since 1970.
#include "python/src/TimeStamps.h"

#include <cstdint>

namespace Modpy {

namespace {

constexpr int64_t kNanosecondsPerSecond = 1000000000;
constexpr int64_t kSecondsPerDay = 86400;
// datetime64[ns] reaches from 1677-09-21 to 2262-04-11: whole years inside that.
constexpr int32_t kFirstYear = 1678;
constexpr int32_t kLastYear = 2261;

bool IsLeapYear(int64_t year) noexcept {
  return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

// month must be 1 to 12, since it indexes the table unchecked.
int32_t DaysInMonth(int64_t year, int32_t month) noexcept {
  constexpr int32_t kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && IsLeapYear(year) ? 29 : kDays[month - 1];
}

// Days from 1970-01-01 to a date of the proleptic Gregorian calendar (years from 1 on).
int64_t DaysFromCivil(int64_t year, int32_t month, int32_t day) noexcept {
  // January and February count with the year before, so a leap day ends the shifted year and moves
  // no later month's offset.
  const int64_t y = month <= 2 ? year - 1 : year;
  const int64_t era = y / 400;
  const int64_t yearOfEra = y - era * 400;
  const int64_t monthFromMarch = month > 2 ? month - 3 : month + 9;
  // Whole-number division gives the days before each month, counted from March: 0 for March, 31
  // for April, 61 for May.
  const int64_t dayOfYear = (153 * monthFromMarch + 2) / 5 + day - 1;
  const int64_t dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
  // 1970-01-01 gives era 4 and dayOfEra 135080, so 584388 + 135080 - 719468 = 0.
  return era * 146097 + dayOfEra - 719468;
}

}  // namespace

bool StampOfDate(int32_t lDateKey, int64_t& lStamp) noexcept {
  lStamp = kNotATime;
  if (lDateKey < 0) return false;
  const int32_t year = lDateKey / 10000;
  const int32_t month = (lDateKey / 100) % 100;
  const int32_t day = lDateKey % 100;
  // The month is tested before DaysInMonth runs, and the year bounds keep the nanosecond product
  // below within int64_t.
  if (year < kFirstYear || year > kLastYear || month < 1 || month > 12 || day < 1 ||
      day > DaysInMonth(year, month)) {
    return false;
  }
  lStamp = DaysFromCivil(year, month, day) * kSecondsPerDay * kNanosecondsPerSecond;
  return true;
}

bool StampOfKeys(int32_t lDateKey, int32_t lTimeKey, int64_t& lStamp) noexcept {
  lStamp = kNotATime;
  int64_t lMidnight = 0;
  // The date goes to a local, so a bad time after a good date still leaves lStamp at kNotATime.
  if (lTimeKey < 0 || !StampOfDate(lDateKey, lMidnight)) return false;
  const int32_t hours = lTimeKey / 100000;
  const int32_t minutes = (lTimeKey / 1000) % 100;
  // The hundreds digit of TTT is dropped: 930145 gives 9, 30 and 45.
  const int32_t seconds = (lTimeKey % 1000) % 100;
  if (hours > 23 || minutes > 59 || seconds > 59) return false;
  lStamp = lMidnight + (int64_t{hours} * 3600 + minutes * 60 + seconds) * kNanosecondsPerSecond;
  return true;
}

}  // namespace Modpy
