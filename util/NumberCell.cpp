// The rare paths of the number cell: grouped whole digits, and numbers from 2^53 up or not finite,
// whose whole part is expanded digit by digit.
#include "util/NumberCell.h"

#include <cmath>
#include <cstddef>
#include <cstdint>

#include "util/CopyText.h"
#include "util/Digits.h"

namespace ClsUtilyCells {

namespace {

// 2^64: below it the whole part fits an unsigned 64-bit integer.
constexpr double kTwoPow64 = 18446744073709551616.0;
// Room for the whole digits of any finite double.
constexpr std::size_t kWholeBufferSize = 320;

// Exactly nine digits, leading zeros included, ending just before `end`.
char* WriteNineDigitsBackward(uint32_t v, char* end) noexcept {
  char* p = end;
  for (int k = 0; k < 4; ++k) {
    p -= 2;
    PutPair(p, v % 100);
    v /= 100;
  }
  *--p = static_cast<char>('0' + v);
  return p;
}

// Exact decimal digits of a whole, non-negative, finite double, ending just before `end` (which has
// kWholeBufferSize bytes before it); returns the first digit. Values from 2^64 up are expanded from
// mantissa and exponent in a small fixed big integer, so every digit is the double's own.
char* WriteWholeDigitsBackward(double w, char* end) noexcept {
  if (w < kTwoPow64) return WriteUnsignedBackward(static_cast<uint64_t>(w), end);

  int exponent = 0;
  const double fraction =
      std::frexp(w, &exponent);  // w = fraction * 2^exponent, 0.5 <= fraction < 1
  const auto mantissa = static_cast<uint64_t>(std::ldexp(fraction, 53));
  const int shift = exponent - 53;  // at least 12 here, at most 971

  constexpr std::size_t kLimbs = 34;  // 1024 bits and a spare limb
  uint32_t limbs[kLimbs] = {};
  for (int bit = 0; bit < 53; ++bit) {
    if ((mantissa >> bit) & 1u) {
      const auto at = static_cast<std::size_t>(shift + bit);
      limbs[at / 32] |= static_cast<uint32_t>(1u) << (at % 32);
    }
  }
  std::size_t used = static_cast<std::size_t>(shift + 53 + 31) / 32;

  char* p = end;
  while (used > 0) {
    // One division by 10^9 yields the next nine digits from the right.
    uint64_t remainder = 0;
    for (std::size_t i = used; i-- > 0;) {
      const uint64_t current = (remainder << 32) | limbs[i];
      limbs[i] = static_cast<uint32_t>(current / 1000000000u);
      remainder = current % 1000000000u;
    }
    while (used > 0 && limbs[used - 1] == 0)
      --used;
    const auto chunk = static_cast<uint32_t>(remainder);
    p = (used > 0) ? WriteNineDigitsBackward(chunk, p) : WriteUnsignedBackward(chunk, p);
  }
  return p;
}

}  // namespace

char* WriteWholeGroupedDigits(char* p, uint64_t w, const NumberSeparators& s) noexcept {
  const std::size_t n = CountDigits(w);
  char* const end = p + n + ((n - 1) / 3) * s.migLen;
  char* q = end;
  while (w >= 1000) {
    const auto group = static_cast<uint32_t>(w % 1000);
    w /= 1000;
    q -= 3;
    q[0] = static_cast<char>('0' + group / 100);
    PutPair(q + 1, group % 100);
    q -= s.migLen;
    CopyText(q, s.mig, s.migLen);
  }
  WriteUnsignedBackward(w, q);
  return end;
}

char* WriteNumberSlow(char* p, double x, const NumberSeparators& s) noexcept {
  if (std::isnan(x)) return CopyText(p, "NaN", 3);
  if (std::isinf(x)) return x < 0 ? CopyText(p, "-Inf", 4) : CopyText(p, "Inf", 3);
  if (x < 0) *p++ = '-';  // negative zero is not below zero: it is written "0"
  const double m = std::fabs(x);
  double w = std::floor(m);
  bool hasFraction = false;
  uint32_t q = 0;
  if (m != w) {
    // WriteNumber takes every number with a fractional part itself; the same steps here keep this
    // writer right for any value.
    const double scaled = (m - w) * 10000.0;
    const double below = std::floor(scaled);
    const double rest = scaled - below;
    q = static_cast<uint32_t>(below);
    if (rest > 0.5 || (rest == 0.5 && (q % 2) != 0)) ++q;
    if (q == 10000) {
      w += 1.0;  // exact: a double with a fraction is below 2^52
      q = 0;
    }
    hasFraction = true;
  }
  char wholeBuffer[kWholeBufferSize];
  char* const wholeEnd = wholeBuffer + kWholeBufferSize;
  const char* first = WriteWholeDigitsBackward(w, wholeEnd);
  const auto count = static_cast<std::size_t>(wholeEnd - first);
  std::size_t lead = count % 3;  // the first group; there is always at least one digit
  if (lead == 0 && count >= 3) lead = 3;
  p = CopyText(p, first, lead);
  for (std::size_t at = lead; at < count; at += 3) {
    p = CopyText(p, s.mig, s.migLen);
    p[0] = first[at];
    p[1] = first[at + 1];
    p[2] = first[at + 2];
    p += 3;
  }
  if (hasFraction) {
    p = CopyText(p, s.dec, s.decLen);
    PutPair(p, q / 100);
    PutPair(p + 2, q % 100);
    p += 4;
  }
  return p;
}

}  // namespace ClsUtilyCells
