// The stored-value number cells: the shortest decimal of a value taken apart into its digits and
// the place of its decimal point, rounded where decimals are asked for, and written plainly.
#include "util/StoredNumberCell.h"

#include <charconv>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <system_error>

#include "util/CopyText.h"
#include "util/Digits.h"
#include "util/NumberCell.h"

namespace ClsUtilyCells {

namespace {

// A decimal as digits d1..dn (no leading zero, none for zero) and the count of digits before its
// decimal point, which may be 0 or less (0.00968: "968", -2) or above n (1.5e20: "15", 21).
struct Decimal {
  char digits[40];
  int count = 0;
  int point = 0;
  bool negative = false;
};

// The shortest decimal of x (finite), from its scientific form "d.ddde±x".
template <typename Number>
bool ShortestDecimal(Number x, Decimal& d) noexcept {
  char text[64];
  const std::to_chars_result made =
      std::to_chars(text, text + sizeof text, x, std::chars_format::scientific);
  if (made.ec != std::errc()) return false;
  const char* at = text;
  d = Decimal();
  if (*at == '-') {
    d.negative = true;
    ++at;
  }
  for (; at < made.ptr && *at != 'e'; ++at) {
    if (*at >= '0' && *at <= '9' && d.count < static_cast<int>(sizeof d.digits)) {
      d.digits[d.count++] = *at;
    }
  }
  int exponent = 0;
  bool negativeExponent = false;
  if (at < made.ptr) ++at;  // 'e'
  if (at < made.ptr && (*at == '-' || *at == '+')) negativeExponent = *at++ == '-';
  for (; at < made.ptr; ++at)
    exponent = exponent * 10 + (*at - '0');
  d.point = 1 + (negativeExponent ? -exponent : exponent);
  // Zero is "0e+00": no digits.
  if (d.count == 1 && d.digits[0] == '0') d.count = 0;
  while (d.count > 0 && d.digits[d.count - 1] == '0')
    --d.count;
  return true;
}

// Exact powers of ten as doubles.
constexpr double kPow10[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                             1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
constexpr int kMostExactPower = 22;

// The decimal of seven significant digits D x 10^q that reads back as the positive finite m, the
// shortest decimal of m then (every other decimal of seven digits or fewer lies at least 10^-7 of
// m away, far beyond the half unit of its last place): a price file's price, which the seven-digit
// step made the double nearest such a decimal. False when there is none, or when m lies outside
// the range where the powers of ten are exact: the general way then takes m.
bool SevenDigitDecimal(double m, Decimal& d) noexcept {
  uint64_t bits = 0;
  std::memcpy(&bits, &m, sizeof bits);
  const auto biased = static_cast<int>(bits >> 52);  // m is positive: no sign bit
  if (biased == 0) return false;                     // subnormal: the general way
  const int binary = biased - 1022;                  // 2^(binary - 1) <= m < 2^binary
  // floor(log10(m)), or one less: (binary - 1) * log10(2), floored, with log10(2) as 78913 / 2^18.
  const int scaledLog = (binary - 1) * 78913;
  int q = (scaledLog >= 0 ? scaledLog / 262144 : -((-scaledLog + 262143) / 262144)) - 6;
  uint64_t digits = 0;
  for (int attempt = 0; attempt < 3; ++attempt) {
    if (q < -kMostExactPower || q > kMostExactPower) return false;
    const double scaled = q <= 0 ? m * kPow10[-q] : m / kPow10[q];
    digits = static_cast<uint64_t>(scaled + 0.5);
    if (digits >= 10000000u) {
      ++q;
      continue;
    }
    if (digits < 1000000u) {
      --q;
      continue;
    }
    break;
  }
  if (digits < 1000000u || digits >= 10000000u) return false;
  const auto value = static_cast<double>(digits);
  if ((q <= 0 ? value / kPow10[-q] : value * kPow10[q]) != m) return false;
  d.count = 7;
  d.negative = false;
  // The bytes after the digits are read by the fixed moves of WriteDecimal: zeros.
  std::memset(d.digits + 8, 0, 8);
  // The eight digits of a number below 10^7 start with a zero: the seven after it.
  StoreEightChars(d.digits, EightDigitChars(static_cast<uint32_t>(digits)) >> 8);
  d.point = 7 + q;
  while (d.count > 0 && d.digits[d.count - 1] == '0')
    --d.count;
  return true;
}

// The decimal rounded half to even to lDecimals decimals.
void RoundTo(Decimal& d, int32_t lDecimals) noexcept {
  const int keep = d.point + lDecimals;  // digits that stay
  if (keep >= d.count) return;
  if (keep < 0) {
    d.count = 0;
    return;
  }
  const char first = d.digits[keep];
  bool up = first > '5';
  if (first == '5') {
    bool rest = false;
    for (int k = keep + 1; k < d.count; ++k)
      rest = rest || d.digits[k] != '0';
    const bool odd = keep > 0 && ((d.digits[keep - 1] - '0') & 1) != 0;
    up = rest || odd;
  }
  d.count = keep;
  if (up) {
    int k = keep - 1;
    while (k >= 0 && d.digits[k] == '9') {
      d.digits[k] = '0';
      --k;
    }
    if (k >= 0) {
      ++d.digits[k];
    } else {
      // 0.96 to one decimal, or 9.99 to one: a digit more in front.
      for (int j = d.count; j > 0; --j)
        d.digits[j] = d.digits[j - 1];
      d.digits[0] = '1';
      ++d.count;
      ++d.point;
    }
  }
  while (d.count > 0 && d.digits[d.count - 1] == '0')
    --d.count;
}

// Digit k of the decimal's digits, 0 outside them.
char DigitAt(const Decimal& d, int k) noexcept {
  return k >= 0 && k < d.count ? d.digits[k] : '0';
}

// Writes the decimal: sign, the whole digits grouped (at least "0"), and, with lDecimals at 0 or
// above, exactly that many decimals (none and no separator for 0), else every digit after the
// point.
char* WriteDecimal(char* p, const Decimal& d, int32_t lDecimals, const NumberSeparators& s) {
  if (d.negative && d.count > 0) *p++ = '-';
  const int whole = d.point > 0 ? d.point : 0;
  if (whole == 0) {
    *p++ = '0';
  } else if (s.migLen == 0) {
    // The digits as they are, and the zeros of a number past them. Up to eight digits go as one
    // fixed move (the digits have room past them, and so has the cell).
    const int held = whole < d.count ? whole : d.count;
    if (held <= 8) {
      std::memcpy(p, d.digits, 8);
    } else {
      std::memcpy(p, d.digits, static_cast<std::size_t>(held));
    }
    p += held;
    for (int k = held; k < whole; ++k)
      *p++ = '0';
  } else {
    for (int k = 0; k < whole; ++k) {
      if (k > 0 && s.migLen > 0 && (whole - k) % 3 == 0) p = CopyText(p, s.mig, s.migLen);
      *p++ = DigitAt(d, k);
    }
  }
  const int fraction = lDecimals >= 0 ? lDecimals : (d.count > whole ? d.count - d.point : 0);
  if (fraction <= 0) return p;
  p = CopyText(p, s.dec, s.decLen);
  // Zeros before the digits (0.00968), the digits after the point, zeros after them (N decimals).
  int k = 0;
  for (; k < fraction && d.point + k < 0; ++k)
    *p++ = '0';
  const int from = d.point + k;
  const int run =
      from < d.count ? (d.count - from < fraction - k ? d.count - from : fraction - k) : 0;
  if (run > 0) {
    if (run <= 8) {
      std::memcpy(p, d.digits + from, 8);
    } else {
      std::memcpy(p, d.digits + from, static_cast<std::size_t>(run));
    }
    p += run;
    k += run;
  }
  for (; k < fraction; ++k)
    *p++ = '0';
  return p;
}

char* WriteNotFinite(char* p, double x) noexcept {
  const char* text = std::isnan(x) ? "NaN" : (x < 0 ? "-Inf" : "Inf");
  std::size_t n = 0;
  while (text[n] != '\0')
    ++n;
  return CopyText(p, text, n);
}

}  // namespace

char* WriteStoredPrice(char* p, double x, int32_t lDecimals, const NumberSeparators& s) noexcept {
  if (!std::isfinite(x)) return WriteNotFinite(p, x);
  Decimal d;
  if (x != 0 && SevenDigitDecimal(std::fabs(x), d)) {
    d.negative = x < 0;
  } else if (!ShortestDecimal(x, d)) {
    return WriteNumber(p, x, s);
  }
  if (lDecimals > kMostDecimals) lDecimals = kMostDecimals;
  if (lDecimals >= 0) RoundTo(d, lDecimals);
  return WriteDecimal(p, d, lDecimals, s);
}

char* WriteStoredPriceRemembered(char* p, double x, int32_t lDecimals, const NumberSeparators& s,
                                 NumberMemo& memo, uint64_t& hits) noexcept {
  uint64_t bits = 0;
  std::memcpy(&bits, &x, sizeof bits);
  NumberMemo::Slot& slot =
      memo.slots[(bits * 0x9E3779B97F4A7C15ull) >> (64 - NumberMemo::kSlotBits)];
  const uint64_t key = bits ^ NumberMemo::kNoKey;
  if (slot.key == key) {
    std::memcpy(p, slot.text, NumberMemo::kTextBytes);
    ++hits;
    return p + slot.length;
  }
  char* const end = WriteStoredPrice(p, x, lDecimals, s);
  const auto length = static_cast<std::size_t>(end - p);
  // A NaN's bits could be the empty key: not kept (its text is short to write anyway).
  if (length <= NumberMemo::kTextBytes && x == x) {
    std::memcpy(slot.text, p, NumberMemo::kTextBytes);
    slot.length = length;
    slot.key = key;
  }
  return end;
}

char* WriteStoredQuantity(char* p, double x, const NumberSeparators& s) noexcept {
  if (!std::isfinite(x)) return WriteNotFinite(p, x);
  // A whole number: its exact digits (the shortest decimal of a large single would round them).
  if (x >= 0 && x < 100000000.0 && s.migLen == 0) {
    const auto v = static_cast<uint32_t>(x);
    if (static_cast<double>(v) == x) return WriteShortUnsigned(p, v);
  }
  if (x == std::floor(x)) return WriteNumber(p, x, s);  // whole: every digit exact, no fraction
  Decimal d;
  const auto single = static_cast<float>(x);
  const bool bSingle = static_cast<double>(single) == x;
  if (!(bSingle ? ShortestDecimal(single, d) : ShortestDecimal(x, d))) return WriteNumber(p, x, s);
  return WriteDecimal(p, d, kAutoDecimals, s);
}

double StoredQuantityValue(double x) noexcept {
  if (!std::isfinite(x) || x == std::floor(x)) return x;
  const auto single = static_cast<float>(x);
  Decimal d;
  if (static_cast<double>(single) != x || !ShortestDecimal(single, d)) return x;
  // The digits as a whole number times a power of ten, read back by the library's exact reading.
  char text[64];
  char* at = CopyText(text, d.digits, static_cast<std::size_t>(d.count));
  *at++ = 'e';
  const std::to_chars_result made = std::to_chars(at, text + sizeof text, d.point - d.count);
  if (made.ec != std::errc()) return x;
  double value = x;
  if (std::from_chars(text, made.ptr, value).ec != std::errc()) return x;
  return d.negative ? -value : value;
}

}  // namespace ClsUtilyCells
