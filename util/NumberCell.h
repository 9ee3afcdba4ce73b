// The number cell: "-" when negative, the whole digits grouped by the thousands separator and, when
// not whole, the decimal separator and four decimals rounded half to even. WriteNumber writes
// straight into memory its caller has made room for (the rooms below) and returns the end of what
// it wrote. The export's hot loop calls it once per cell, so its common path stays inline; the
// rare values (from 2^53 up, not finite) go to NumberCell.cpp. Used by the formatting of ClsUtily
// and by the building of data lines; ClsUtily.h is the interface everyone else uses.
#ifndef PRICEEXPORT_UTIL_NUMBERCELL_H_
#define PRICEEXPORT_UTIL_NUMBERCELL_H_

#include <cmath>
#include <cstddef>
#include <cstdint>

#include "util/CopyText.h"
#include "util/Digits.h"

namespace ClsUtilyCells {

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

}  // namespace ClsUtilyCells

#endif  // PRICEEXPORT_UTIL_NUMBERCELL_H_
