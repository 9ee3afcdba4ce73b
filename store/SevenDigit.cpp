// The general seven-digit step, exact for every single pattern: subnormal singles, the tiny and the
// huge ones, and those that are not finite. The inline forms of SevenDigit.h hand it every single
// outside their fast range; it uses the same table of powers.
#include "store/SevenDigit.h"

#include <charconv>
#include <cstdint>

#include "common/Arith.h"

namespace Modma {

namespace {

using Moddef::FloorDiv;
using sevendigit::kPowers;

// A 128-bit integer holds every scaled numerator of the step (at most about 2^127.3).
using sevendigit::U128;

constexpr uint64_t kSevenDigitHigh = 10000000;  // one past the largest 7-digit significand

// 5^s for s from 0 to 51 and 10^q for q from 0 to 22, as far as the step needs them: beyond 64
// bits from 5^28 and 10^20 on, so made of two entries of the table.
constexpr int kTableHighPow5 = 27;
constexpr U128 WidePow5(int s) noexcept {
  const int low = s < kTableHighPow5 ? s : kTableHighPow5;
  return static_cast<U128>(kPowers.pow5[low]) * kPowers.pow5[s - low];
}
constexpr U128 WidePow10(int q) noexcept {
  return WidePow5(q) << q;  // 10^q = 5^q * 2^q
}

constexpr bool WidePowersAreExact() {
  U128 p5 = 1;
  U128 p10 = 1;
  for (int i = 0; i < 52; ++i) {
    if (WidePow5(i) != p5) return false;
    if (i <= sevendigit::kMaxExactPow10 && WidePow10(i) != p10) return false;
    p5 *= 5;
    p10 *= 10;
  }
  return true;
}
static_assert(WidePowersAreExact(), "the wide powers are the exact powers of 5 and 10");

int BitLength(uint32_t v) noexcept {
  int n = 0;
  while (v != 0) {
    ++n;
    v >>= 1;
  }
  return n;
}

// How the part dropped by a scaled division compares with one half of the last unit kept.
enum class Rest { kBelowHalf, kHalf, kAboveHalf, kZero };

Rest Classify(U128 r, U128 den) noexcept {
  if (r == 0) return Rest::kZero;
  const U128 twice = r * 2;
  return twice < den ? Rest::kBelowHalf : (twice == den ? Rest::kHalf : Rest::kAboveHalf);
}

// floor(m * 2^e / 10^q) and the rest dropped, exactly. The callers keep the operands within 128
// bits: q lies between -51 and 22 and the quotient below 10^7.
uint64_t ScaleDown(uint32_t m, int e, int q, Rest& rest) noexcept {
  if (q >= 0) {
    U128 num = m;
    U128 den = WidePow10(q);
    if (e >= 0) {
      num <<= e;
    } else {
      den <<= -e;
    }
    if ((num >> 64) == 0) {  // the common case: one 64-bit division
      const auto num64 = static_cast<uint64_t>(num);
      const auto den64 = static_cast<uint64_t>(den);
      rest = Classify(num64 % den64, den64);
      return num64 / den64;
    }
    rest = Classify(num % den, den);
    return static_cast<uint64_t>(num / den);
  }
  // m * 2^e * 10^s = m * 5^s * 2^(e + s)
  const int s = -q;
  const U128 num = static_cast<U128>(m) * WidePow5(s);
  const int shift = e + s;
  if (shift >= 0) {
    rest = Rest::kZero;
    return static_cast<uint64_t>(num << shift);
  }
  const int down = -shift;
  if (down >= 128) {
    rest = num == 0 ? Rest::kZero : Rest::kBelowHalf;
    return 0;
  }
  const U128 one = 1;
  rest = Classify(num & ((one << down) - 1), one << down);
  return static_cast<uint64_t>(num >> down);
}

// Half to even: whether the kept quotient goes up by one.
bool RoundsUp(uint64_t quotient, Rest rest) noexcept {
  return rest == Rest::kAboveHalf || (rest == Rest::kHalf && (quotient & 1) != 0);
}

// The decimal of the seven-digit step: |single| rounded to 7 significant digits is
// digits * 10^exponent (digits 0 for zero, else 10^6 <= digits < 10^7). False for a single that is
// not finite or whose magnitude is 2^96 or more (beyond a 96-bit integer with a decimal scale).
bool SevenDigitDecimal(uint32_t bits, bool& bNegative, uint64_t& digits, int& exponent) noexcept {
  bNegative = (bits >> 31) != 0;
  const uint32_t biased = (bits >> 23) & 0xFFu;
  const uint32_t fraction = bits & 0x7FFFFFu;
  digits = 0;
  exponent = 0;
  if (biased == 0xFFu) return false;       // infinity or NaN
  if (biased >= 127u + 96u) return false;  // |value| >= 2^96
  uint32_t m = 0;
  int e = 0;
  int b = 0;  // 2^b <= value < 2^(b + 1)
  if (biased == 0) {
    if (fraction == 0) return true;  // zero
    m = fraction;
    e = -149;
    b = e + BitLength(m) - 1;
  } else {
    m = fraction | 0x800000u;
    e = static_cast<int>(biased) - 150;
    b = static_cast<int>(biased) - 127;
  }
  // floor(log10(value)) is floor(b * log10(2)) or one more; the table of powers of ten tells which.
  int t = static_cast<int>(FloorDiv(static_cast<int64_t>(b) * 78913, 1 << 18));
  if ((bits & 0x7FFFFFFFu) >= sevendigit::kCeilPow10Bits[t + 1 - sevendigit::kCeilPow10Low]) ++t;
  int q = t - 6;
  Rest rest = Rest::kZero;
  uint64_t quotient = ScaleDown(m, e, q, rest);
  if (RoundsUp(quotient, rest)) ++quotient;
  if (quotient >= kSevenDigitHigh) {  // 9999999.5 and above round to 1000000 * 10
    quotient /= 10;
    ++q;
  }
  digits = quotient;
  exponent = q;
  return true;
}

// The double nearest digits * 10^exponent (digits below 10^7).
double DecimalToDouble(uint64_t digits, int exponent) noexcept {
  if (digits == 0) return 0.0;
  // Both operands exact: one correctly rounded multiplication or division.
  if (exponent >= 0 && exponent <= sevendigit::kMaxExactPow10) {
    return static_cast<double>(digits) * sevendigit::kPow10Double[exponent];
  }
  if (exponent < 0 && -exponent <= sevendigit::kMaxExactPow10) {
    return static_cast<double>(digits) / sevendigit::kPow10Double[-exponent];
  }
  // Tiny magnitudes (below 10^-15): a locale-independent, correctly rounded parse of the decimal.
  char buffer[32];
  int pos = 0;
  char reversed[20];
  int count = 0;
  for (uint64_t v = digits; v != 0; v /= 10)
    reversed[count++] = static_cast<char>('0' + v % 10);
  while (count > 0)
    buffer[pos++] = reversed[--count];
  buffer[pos++] = 'e';
  int exp = exponent;
  if (exp < 0) {
    buffer[pos++] = '-';
    exp = -exp;
  }
  count = 0;
  do {
    reversed[count++] = static_cast<char>('0' + exp % 10);
    exp /= 10;
  } while (exp != 0);
  while (count > 0)
    buffer[pos++] = reversed[--count];
  double value = 0.0;
  const auto result = std::from_chars(buffer, buffer + pos, value);
  if (result.ec != std::errc()) return 0.0;
  return value;
}

}  // namespace

bool GeneralSingleToLong(uint32_t bits, int32_t& lResult) noexcept {
  lResult = 0;
  bool bNegative = false;
  uint64_t digits = 0;
  int exponent = 0;
  if (!SevenDigitDecimal(bits, bNegative, digits, exponent)) return false;
  int64_t magnitude = 0;
  if (digits == 0) {
    magnitude = 0;
  } else if (exponent >= 0) {
    if (exponent > 3) return false;  // at least 10^10
    magnitude = static_cast<int64_t>(digits);
    for (int i = 0; i < exponent; ++i)
      magnitude *= 10;
  } else if (-exponent > 7) {
    magnitude = 0;  // below 0.1
  } else {
    uint64_t divisor = 1;
    for (int i = 0; i < -exponent; ++i)
      divisor *= 10;
    uint64_t whole = digits / divisor;
    const uint64_t r = digits % divisor;
    const uint64_t twice = r * 2;
    if (twice > divisor || (twice == divisor && (whole & 1) != 0)) ++whole;
    magnitude = static_cast<int64_t>(whole);
  }
  const int64_t value = bNegative ? -magnitude : magnitude;
  if (!Moddef::FitsInt32(value)) return false;
  lResult = static_cast<int32_t>(value);
  return true;
}

bool GeneralSingleToDouble(uint32_t bits, double& dResult) noexcept {
  dResult = 0.0;
  bool bNegative = false;
  uint64_t digits = 0;
  int exponent = 0;
  if (!SevenDigitDecimal(bits, bNegative, digits, exponent)) return false;
  if (digits == 0) return true;  // zero of either sign is 0
  const double magnitude = DecimalToDouble(digits, exponent);
  dResult = bNegative ? -magnitude : magnitude;
  return true;
}

}  // namespace Modma
