// The date and time cells of the export's data lines. A date or time pattern is searched for its
// tokens once (CompileDatePattern, CompileTimePattern); a cell then copies the pattern and writes
// only the digits over it, straight into memory its caller has made room for (DateRoom, TimeRoom),
// and returns the end of what it wrote. A pattern that lacks a token gives the key's plain digits.
// The common keys are written inline, for the export's hot loop; negative and very large parts go
// to DateTimeCell.cpp. Used by the formatting of ClsUtily and by the building of data lines.
#ifndef PRICEEXPORT_UTIL_DATETIMECELL_H_
#define PRICEEXPORT_UTIL_DATETIMECELL_H_

#include <cstddef>
#include <cstdint>

#include "util/CopyText.h"
#include "util/DateTimeKeys.h"
#include "util/Digits.h"

namespace ClsUtilyCells {

// "-2147483648": the longest plain key.
inline constexpr std::size_t kKeyRoom = 11;

// A key's plain decimal digits, minus sign included: the text of a pattern that lacks a token.
char* WriteKeyDigits(char* p, int32_t key) noexcept;

// v written with at least minDigits digits (a minus sign is not a digit), cut to `width`
// characters: the first ones when keepFirst, else the last ones. The rare values of a token:
// negative hours and years, hours above 99, years above 9999.
void WriteCutNumber(char* p, int64_t v, std::size_t minDigits, std::size_t width,
                    bool keepFirst) noexcept;

// Where a date pattern's tokens lie: found once, then used for every key.
struct DatePattern {
  bool complete = false;  // false: a token is missing and the key's digits are written
  std::size_t length = 0;
  std::size_t day = 0;
  std::size_t month = 0;
  std::size_t year = 0;
  std::size_t yearWidth = 0;  // 4, 3 or 2
};

// Where a time pattern's tokens lie.
struct TimePattern {
  bool complete = false;  // false: "HH" or "MM" is missing and the key's digits are written
  bool hasSecond = false;
  std::size_t length = 0;
  std::size_t hour = 0;
  std::size_t minute = 0;
  std::size_t second = 0;
};

// Finds the first "DD", the first "MM" and the first "YYYY", else "YYY", else "YY" (ASCII letters
// compared without regard to case).
void CompileDatePattern(const char* pattern, std::size_t length, DatePattern& compiled) noexcept;
// Finds the first "HH", "MM" and "SS".
void CompileTimePattern(const char* pattern, std::size_t length, TimePattern& compiled) noexcept;

// Room a date or time cell takes at most.
inline std::size_t DateRoom(const DatePattern& c) noexcept {
  return c.complete ? c.length : kKeyRoom;
}
inline std::size_t TimeRoom(const TimePattern& c) noexcept {
  return c.complete ? c.length : kKeyRoom;
}

// The date cell: the pattern with day and month written in two digits and the year's four digits
// (or their last three or two) over their tokens, or the key's digits. `pattern` is the text the
// pattern was compiled from; `padded` as for CopyRun.
inline char* WriteDate(char* p, int32_t key, const char* pattern, const DatePattern& c,
                       bool padded) noexcept {
  if (!c.complete) return WriteKeyDigits(p, key);
  CopyRun(p, pattern, c.length, padded);
  // Day and month always lie in 0..99. A key that is not negative (every real one) is split in
  // unsigned 32-bit arithmetic, where floor division is plain division.
  uint32_t day = 0;
  uint32_t month = 0;
  int32_t year = 0;
  if (key >= 0) {
    const auto k = static_cast<uint32_t>(key);
    day = k % 100;
    month = k / 100 % 100;
    year = CompleteYear(k / 10000);
  } else {
    day = static_cast<uint32_t>(DayOfKey(key));
    month = static_cast<uint32_t>(MonthOfKey(key));
    year = YearOfKey(key);
  }
  PutPair(p + c.day, day);
  PutPair(p + c.month, month);
  if (year >= 0 && year <= 9999) {
    // The last yearWidth of the four digits: the century only for "YYYY", its last digit for
    // "YYY".
    char* const at = p + c.year;
    const auto century = static_cast<uint32_t>(year / 100);
    if (c.yearWidth == 4) {
      PutPair(at, century);
    } else if (c.yearWidth == 3) {
      at[0] = static_cast<char>('0' + century % 10);
    }
    PutPair(at + c.yearWidth - 2, static_cast<uint32_t>(year % 100));
  } else {
    WriteCutNumber(p + c.year, year, 4, c.yearWidth, c.yearWidth == 4);
  }
  return p + c.length;
}

// The time cell: hours and minutes in two digits over their tokens, "00" over the seconds (the
// ticks are never written), or the key's digits. With bSeconds the seconds token gets the last two
// digits of the key's ticks instead, which carry a stored time's seconds (HHMMSS).
inline char* WriteTime(char* p, int32_t key, const char* pattern, const TimePattern& c, bool padded,
                       bool bSeconds = false) noexcept {
  if (!c.complete) return WriteKeyDigits(p, key);
  CopyRun(p, pattern, c.length, padded);
  // Minutes always lie in 0..99; a key from 0 to 9999999 (every real one) has hours in 0..99.
  if (key >= 0 && key < 10000000) {
    const auto k = static_cast<uint32_t>(key);
    PutPair(p + c.hour, k / 100000);
    PutPair(p + c.minute, k / 1000 % 100);
  } else {
    WriteCutNumber(p + c.hour, HourOfKey(key), 2, 2, true);
    PutPair(p + c.minute, static_cast<uint32_t>(MinuteOfKey(key)));
  }
  if (c.hasSecond)
    PutPair(p + c.second, bSeconds ? static_cast<uint32_t>(TickOfKey(key) % 100) : 0);
  return p + c.length;
}

}  // namespace ClsUtilyCells

#endif  // PRICEEXPORT_UTIL_DATETIMECELL_H_
