// The cell writers behind the number, date and time formatting of ClsUtily, in the form the
// export's hot loop calls once per cell: each writes straight into memory its caller has made room
// for and returns the end of what it wrote. A date or time pattern is searched for its tokens once
// (CompileDatePattern, CompileTimePattern); a cell then copies the pattern and writes only the
// digits over it. Internal to the utility class and to the building of data lines; ClsUtily.h is
// the interface everyone else uses.
#ifndef PRICEEXPORT_UTIL_CLSUTILY_CELLS_H_
#define PRICEEXPORT_UTIL_CLSUTILY_CELLS_H_

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

namespace ClsUtilyCells {

// ---- Digits -------------------------------------------------------------------------------------

// Two decimal digits per entry: halves the divisions when writing integers.
inline constexpr char kDigits2[] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";

inline void PutPair(char* p, uint32_t pair) noexcept {
  p[0] = kDigits2[2 * pair];
  p[1] = kDigits2[2 * pair + 1];
}

// Number of decimal digits of v (1 for 0).
inline std::size_t CountDigits(uint64_t v) noexcept {
  std::size_t n = 1;
  for (;;) {
    if (v < 10) return n;
    if (v < 100) return n + 1;
    if (v < 1000) return n + 2;
    if (v < 10000) return n + 3;
    v /= 10000;
    n += 4;
  }
}

// Writes the digits of v so that they end just before `end`; returns the first digit. Eight digits
// at a time in 32-bit arithmetic, which is cheaper than 64-bit division.
inline char* WriteUnsignedBackward(uint64_t v, char* end) noexcept {
  char* p = end;
  while (v >= 100000000u) {
    auto low = static_cast<uint32_t>(v % 100000000u);
    v /= 100000000u;
    for (int k = 0; k < 4; ++k) {
      p -= 2;
      PutPair(p, low % 100);
      low /= 100;
    }
  }
  auto u = static_cast<uint32_t>(v);
  while (u >= 100) {
    p -= 2;
    PutPair(p, u % 100);
    u /= 100;
  }
  if (u >= 10) {
    p -= 2;
    PutPair(p, u);
  } else {
    *--p = static_cast<char>('0' + u);
  }
  return p;
}

// Copies `length` bytes; a one-byte separator, the usual case, without a call.
inline char* CopyText(char* p, const char* text, std::size_t length) noexcept {
  if (length == 1) {
    *p = *text;
  } else if (length != 0) {
    std::memcpy(p, text, length);
  }
  return p + length;
}

// Texts kept for the hot loop (a line plan's fixed runs and patterns) are followed by this many
// spare bytes, and the room counted for each piece written from them has as many more: a short
// piece is then copied as one fixed-size move instead of a call.
inline constexpr std::size_t kCopyPadding = 16;

// Copies `length` bytes. With `padded`, text has kCopyPadding readable bytes past its end and p
// room for kCopyPadding more than `length`.
inline char* CopyRun(char* p, const char* text, std::size_t length, bool padded) noexcept {
  if (padded && length <= kCopyPadding) {
    std::memcpy(p, text, kCopyPadding);
    return p + length;
  }
  return CopyText(p, text, length);
}

// ---- Numbers ------------------------------------------------------------------------------------

// The separators of a number cell, as views of texts that outlive the call.
struct NumberSeparators {
  const char* dec = nullptr;
  std::size_t decLen = 0;
  const char* mig = nullptr;
  std::size_t migLen = 0;
};

// Below 2^53 the whole part fits 16 digits and the fast writer takes the number.
inline constexpr double kTwoPow53 = 9007199254740992.0;
inline constexpr double kTwoPow52 = 4503599627370496.0;
inline constexpr std::size_t kFastWholeDigits = 16;
// The largest finite double has 309 whole digits.
inline constexpr std::size_t kMaxWholeDigits = 309;

// True for the numbers WriteNumber writes itself: finite, magnitude below 2^53.
inline bool IsFastNumber(double x) noexcept {
  return std::fabs(x) < kTwoPow53;
}

// Room a number cell takes at most: sign, whole digits with a separator between groups of three,
// decimal separator and four decimals.
constexpr std::size_t NumberRoom(std::size_t wholeDigits, std::size_t decLen,
                                 std::size_t migLen) noexcept {
  return 1 + wholeDigits + ((wholeDigits - 1) / 3) * migLen + decLen + 4;
}
// Room for a number below 2^53, and for any number at all ("-Inf" is shorter than both).
constexpr std::size_t FastNumberRoom(std::size_t decLen, std::size_t migLen) noexcept {
  return NumberRoom(kFastWholeDigits, decLen, migLen);
}
constexpr std::size_t AnyNumberRoom(std::size_t decLen, std::size_t migLen) noexcept {
  return NumberRoom(kMaxWholeDigits, decLen, migLen);
}

// Number of digits of v < 10^8, without branches (the digit counts of prices and volumes change
// from cell to cell and would defeat a branch predictor): the bit length of v, read from the
// exponent of v as a double, gives the count or one less.
inline std::size_t CountDigitsBelow1e8(uint32_t v) noexcept {
  // Digits of the smallest number of each bit length, and the powers of ten they end below.
  static constexpr unsigned char kDigitsOfBitLength[28] = {
      1, 1, 1, 1, 1, 2, 2, 2, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 6, 6, 6, 7, 7, 7, 7, 8, 8, 8};
  static constexpr uint32_t kPowersOfTen[10] = {1,      10,      100,      1000,      10000,
                                                100000, 1000000, 10000000, 100000000, 1000000000};
  const double d = static_cast<double>(static_cast<int32_t>(v));  // exact below 10^8
  uint64_t bits = 0;
  std::memcpy(&bits, &d, sizeof bits);
  const auto exponent = static_cast<uint32_t>(bits >> 52);  // 0 for v = 0, 1023 for v = 1
  const uint32_t bitLength = exponent == 0 ? 0 : exponent - 1022;
  const std::size_t guess = kDigitsOfBitLength[bitLength];
  return guess + (v >= kPowersOfTen[guess] ? 1 : 0);
}

// The eight digits of v < 10^8, leading zeros included, as characters in one integer, the first
// digit in the lowest byte: the halves, quarters and digits are split in parallel lanes of one
// 64-bit integer by multiplications with reciprocals (exact for these ranges).
inline uint64_t EightDigitCharsOfHalves(uint64_t halves) noexcept;
inline uint64_t EightDigitChars(uint32_t v) noexcept {
  // Two 32-bit lanes: the first four digits, the last four.
  return EightDigitCharsOfHalves(static_cast<uint64_t>(v / 10000) |
                                 (static_cast<uint64_t>(v % 10000) << 32));
}

// EightDigitChars of the number whose first four digits are the low 32-bit lane of `halves` and
// whose last four are the high lane, each below 10^4.
inline uint64_t EightDigitCharsOfHalves(uint64_t halves) noexcept {
  // n / 100 = (n * 5243) >> 19 for n < 10000.
  const uint64_t hundreds = ((halves * 5243) >> 19) & 0x0000007F0000007Full;
  // Four 16-bit lanes: the pairs of digits in order.
  const uint64_t pairs = hundreds | ((halves - hundreds * 100) << 16);
  // n / 10 = (n * 103) >> 10 for n < 100.
  const uint64_t tens = ((pairs * 103) >> 10) & 0x000F000F000F000Full;
  const uint64_t digits = tens | ((pairs - tens * 10) << 8);
  return digits + 0x3030303030303030ull;
}

// Stores the eight bytes of chars at p, the lowest first (the compiler merges the byte stores).
inline void StoreEightChars(char* p, uint64_t chars) noexcept {
  for (int k = 0; k < 8; ++k)
    p[k] = static_cast<char>(static_cast<unsigned char>(chars >> (8 * k)));
}

// The digits of v < 10^8 at p, without leading zeros; returns their end. The leading zeros are
// shifted out in a register and all eight bytes stored at once, whatever the count: the bytes after
// the digits are left for what follows to overwrite. Going through memory instead would load from
// a just-written buffer at a moving offset, which stalls the processor.
inline char* WriteShortUnsigned(char* p, uint32_t v) noexcept {
  const std::size_t n = CountDigitsBelow1e8(v);
  StoreEightChars(p, EightDigitChars(v) >> (8 * (8 - n)));
  return p + n;
}

// The digits of w < 2^53 without a separator; writes up to 16 bytes, returns the end of the digits.
inline char* WriteWholePlain(char* p, uint64_t w) noexcept {
  if (w < 100000000u) return WriteShortUnsigned(p, static_cast<uint32_t>(w));
  p = WriteShortUnsigned(p, static_cast<uint32_t>(w / 100000000u));
  StoreEightChars(p, EightDigitChars(static_cast<uint32_t>(w % 100000000u)));
  return p + 8;
}

// The digits of w < 2^53, grouped in threes from the right with a separator of at least one byte
// between groups; returns their end. Out of line: grouping is the rarer setting.
char* WriteWholeGroupedDigits(char* p, uint64_t w, const NumberSeparators& s) noexcept;

// The digits of w < 2^53, grouped when there is a thousands separator. Writes at most
// FastNumberRoom bytes less the sign, decimal separator and decimals.
inline char* WriteWholeGrouped(char* p, uint64_t w, const NumberSeparators& s) noexcept {
  if (s.migLen == 0 || w < 1000) return WriteWholePlain(p, w);
  return WriteWholeGroupedDigits(p, w, s);
}

// Any number, finite or not, of any size: the whole part expanded digit by digit. Writes at most
// AnyNumberRoom bytes.
char* WriteNumberSlow(char* p, double x, const NumberSeparators& s) noexcept;

// A number below 2^53 taken apart for writing: sign, whole part and, when it is not whole, four
// decimals. SplitFastNumber sets every field.
struct NumberParts {
  uint64_t whole;
  uint32_t decimals;
  bool negative;
  bool hasFraction;
};

// m := |x|, w := floor(m), f := m - w; when f is not 0, q := f x 10000 computed in double and
// rounded half to even, and a q of 10000 carried into w. Only for IsFastNumber(x).
[[gnu::always_inline]] inline NumberParts SplitFastNumber(double x) noexcept {
  NumberParts parts{};
  const double m = std::fabs(x);
  parts.negative = x < 0;                  // negative zero is not below zero: it is written "0"
  parts.whole = static_cast<uint64_t>(m);  // floor: m is not negative
  const double f = m - static_cast<double>(parts.whole);  // exact
  parts.hasFraction = f != 0;
  // Half to even without a branch (for two-decimal prices the product lies just above or just
  // below a whole number at random): added to 2^52, where doubles are one apart, the product is
  // rounded to a whole number by the addition itself, ties to even, in the default rounding that
  // the multiplication relies on as well.
  const double scaled = f * 10000.0;
  const auto q = static_cast<uint32_t>((scaled + kTwoPow52) - kTwoPow52);
  // A carry: a number with a fractional part lies below 2^52, so the digits do not overflow.
  const uint32_t carry = static_cast<uint32_t>(q == 10000);
  parts.whole += carry;
  parts.decimals = q - 10000 * carry;
  return parts;
}

// "-" when negative, the grouped whole digits and, when not whole, the decimal separator and the
// four decimals. Writes at most FastNumberRoom bytes.
[[gnu::always_inline]] inline char* WriteNumberParts(char* p, const NumberParts& parts,
                                                     const NumberSeparators& s) noexcept {
  *p = '-';
  p += parts.negative ? 1 : 0;
  if (parts.hasFraction && parts.whole < (s.migLen == 0 ? 10000u : 1000u)) {
    // A price: whole digits and decimals come from one conversion of whole x 10000 + decimals,
    // with at least one whole digit. The decimals are then moved past the decimal separator.
    const auto whole = static_cast<uint32_t>(parts.whole);
    const std::size_t wholeDigits = 1 + static_cast<std::size_t>(whole >= 10) +
                                    static_cast<std::size_t>(whole >= 100) +
                                    static_cast<std::size_t>(whole >= 1000);
    const std::size_t n = wholeDigits + 4;
    const uint64_t chars =
        EightDigitCharsOfHalves(whole | (static_cast<uint64_t>(parts.decimals) << 32)) >>
        (8 * (8 - n));
    StoreEightChars(p, chars);
    p = CopyText(p + (n - 4), s.dec, s.decLen);
    const uint64_t decimals = chars >> (8 * (n - 4));
    for (int k = 0; k < 4; ++k)
      p[k] = static_cast<char>(static_cast<unsigned char>(decimals >> (8 * k)));
    return p + 4;
  }
  p = WriteWholeGrouped(p, parts.whole, s);
  if (!parts.hasFraction) return p;
  p = CopyText(p, s.dec, s.decLen);
  PutPair(p, parts.decimals / 100);
  PutPair(p + 2, parts.decimals % 100);
  return p + 4;
}

// A number cell: "-" when the number is negative (negative zero is not), the grouped digits of the
// whole part and, when there is a fractional part f, the decimal separator and f x 10000 computed
// in double and rounded half to even, with a carry of 10000 into the whole part. Writes at most
// FastNumberRoom bytes for a number IsFastNumber takes, AnyNumberRoom for any other.
[[gnu::always_inline]] inline char* WriteNumber(char* p, double x,
                                                const NumberSeparators& s) noexcept {
  // A whole number below 10^8 without a group to separate (volumes, open interest): its digits
  // alone. Negative zero is taken here too, as "0".
  if (x >= 0 && x < 100000000.0) {
    const auto v = static_cast<uint32_t>(x);
    if (static_cast<double>(v) == x && (s.migLen == 0 || v < 1000)) return WriteShortUnsigned(p, v);
  }
  if (!IsFastNumber(x)) return WriteNumberSlow(p, x, s);  // huge, infinite or NaN
  return WriteNumberParts(p, SplitFastNumber(x), s);
}

// ---- Remembered number texts --------------------------------------------------------------------

// The texts of numbers written before, by the bits of their value. A security trades at a few
// hundred or thousand distinct prices over a file (prices move in ticks and come back to the same
// levels), so most price cells are a copy of a text written a few lines before. The text of a value
// depends on nothing but its bits and the separators, which a memo is bound to.
struct NumberMemo {
  // A slot holds one text of up to kTextBytes bytes; 32 bytes, so one lookup reads one cache line.
  static constexpr std::size_t kTextBytes = 16;
  struct Slot {
    uint64_t key;     // the value's bits ^ kNoKey: a slot of zeros holds no text
    uint64_t length;  // bytes of text
    char text[kTextBytes];
  };
  static constexpr int kSlotBits = 12;
  static constexpr std::size_t kSlots = std::size_t{1} << kSlotBits;
  // A NaN: never looked up (only numbers IsFastNumber takes are), so it cannot mark a stored key.
  static constexpr uint64_t kNoKey = 0x7FF8000000000001ull;

  Slot slots[kSlots];
  uint64_t hits = 0;  // texts found here, ever
  // The separators the texts were written with.
  std::string dec;
  std::string mig;
  bool bound = false;
};

static_assert(FastNumberRoom(0, 0) >= NumberMemo::kTextBytes,
              "a remembered text is copied whole into the room of a number cell");

// Binds the memo to the separators, forgetting every text when they are not the ones it holds.
// False when the separators cannot be kept (out of memory): the memo then holds nothing and is not
// to be used.
bool BindNumberMemo(NumberMemo& memo, const NumberSeparators& s) noexcept;

// WriteNumber, through the memo the separators are bound to: a value whose text is held is copied
// (and `hits` counts it); any other is written, and its text kept when short enough. Writes at most
// as WriteNumber, and never fewer than NumberMemo::kTextBytes bytes (the room of any number cell
// holds them). `hits` is the caller's own count, so that it can stay in a register for a line and
// go to NumberMemo::hits once.
[[gnu::always_inline]] inline char* WriteNumberRemembered(char* p, double x,
                                                          const NumberSeparators& s,
                                                          NumberMemo& memo,
                                                          uint64_t& hits) noexcept {
  if (!IsFastNumber(x)) return WriteNumberSlow(p, x, s);
  uint64_t bits = 0;
  std::memcpy(&bits, &x, sizeof bits);
  // The high bits of a multiplication by 2^64 / golden ratio: even the low mantissa bits, where
  // nearby prices differ, spread over every slot.
  NumberMemo::Slot& slot =
      memo.slots[(bits * 0x9E3779B97F4A7C15ull) >> (64 - NumberMemo::kSlotBits)];
  const uint64_t key = bits ^ NumberMemo::kNoKey;
  if (slot.key == key) {
    std::memcpy(p, slot.text, NumberMemo::kTextBytes);
    ++hits;
    return p + slot.length;
  }
  char* const end = WriteNumberParts(p, SplitFastNumber(x), s);
  const auto length = static_cast<std::size_t>(end - p);
  if (length <= NumberMemo::kTextBytes) {
    // The bytes past the text are whatever the room held; a copy of them is overwritten in turn.
    std::memcpy(slot.text, p, NumberMemo::kTextBytes);
    slot.length = length;
    slot.key = key;
  }
  return end;
}

// ---- Date and time keys -------------------------------------------------------------------------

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
// A year y = floor(key / 10000) completed to four digits: up to 30 from 2000, up to 199 from 1900,
// up to 999 from 1000.
inline int32_t CompleteYear(int64_t y) noexcept {
  int64_t year = y;
  if (y <= 30) {
    year = y + 2000;
  } else if (y <= 199) {
    year = y + 1900;
  } else if (y <= 999) {
    year = y + 1000;
  }
  return static_cast<int32_t>(year);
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
// ticks are never written), or the key's digits.
inline char* WriteTime(char* p, int32_t key, const char* pattern, const TimePattern& c,
                       bool padded) noexcept {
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
  if (c.hasSecond) PutPair(p + c.second, 0);
  return p + c.length;
}

// The text of the last key a date or time cell was written for. Intraday bars share their date by
// the hundreds, and the time of daily bars is always the same: most such cells repeat the one
// before. Only for a complete pattern of at most kCopyPadding bytes, whose text has the pattern's
// length.
struct LastKeyText {
  int32_t key = 0;
  bool held = false;
  char text[kCopyPadding] = {};
};

inline bool CanRememberKeyText(bool complete, std::size_t length) noexcept {
  return complete && length <= kCopyPadding;
}

// A cell written by `write` (the key's cell, `length` bytes), or copied when its key is the last
// one's. Writes at least kCopyPadding bytes, which the padded room of the cell holds.
template <typename Writer>
inline char* WriteKeyCellRemembered(char* p, int32_t key, std::size_t length, LastKeyText& last,
                                    const Writer& write) noexcept {
  if (last.held && last.key == key) {
    std::memcpy(p, last.text, kCopyPadding);
    return p + length;
  }
  char* const end = write(p);
  std::memcpy(last.text, p, kCopyPadding);
  last.key = key;
  last.held = true;
  return end;
}

}  // namespace ClsUtilyCells

#endif  // PRICEEXPORT_UTIL_CLSUTILY_CELLS_H_
