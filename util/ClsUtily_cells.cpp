// The rare paths of the cell writers (numbers from 2^53 up, values that are not finite, negative or
// very large date and time parts) and the one-time search of a pattern for its tokens.
#include "util/ClsUtily_cells.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "common/Text.h"

namespace ClsUtilyCells {

namespace {

// 2^64: below it the whole part fits an unsigned 64-bit integer.
constexpr double kTwoPow64 = 18446744073709551616.0;
// Room for the whole digits of any finite double.
constexpr std::size_t kWholeBufferSize = 320;
// A 64-bit integer: 19 digits and a sign, padded to at most 4 digits here.
constexpr std::size_t kIntBufferSize = 24;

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

// The digits of v, at least minDigits of them (a minus sign is not a digit), into buf; returns the
// length. buf has kIntBufferSize bytes.
std::size_t WritePadded(int64_t v, std::size_t minDigits, char* buf) noexcept {
  char digits[kIntBufferSize];
  char* const end = digits + kIntBufferSize;
  const uint64_t magnitude =
      v < 0 ? static_cast<uint64_t>(-(v + 1)) + 1u : static_cast<uint64_t>(v);
  const char* first = WriteUnsignedBackward(magnitude, end);
  auto count = static_cast<std::size_t>(end - first);
  std::size_t len = 0;
  if (v < 0) buf[len++] = '-';
  for (std::size_t k = count; k < minDigits; ++k)
    buf[len++] = '0';
  for (std::size_t k = 0; k < count; ++k)
    buf[len++] = first[k];
  return len;
}

// First position of an upper-case token in the pattern, ASCII letters compared without regard to
// case; npos when there is none.
//
// The pattern is searched as given, not as it stands after the earlier replacements: a replacement
// writes only digits and "-" over the letters of a token that no later token contains, so it can
// neither make nor break a later token, and every position found is the same.
std::size_t FindToken(const char* pattern, std::size_t patLen, const char* token) noexcept {
  std::size_t tokLen = 0;
  while (token[tokLen] != '\0')
    ++tokLen;
  if (patLen < tokLen) return std::string::npos;
  for (std::size_t i = 0; i + tokLen <= patLen; ++i) {
    std::size_t k = 0;
    while (k < tokLen && Moddef::UpperAsciiChar(pattern[i + k]) == token[k])
      ++k;
    if (k == tokLen) return i;
  }
  return std::string::npos;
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

char* WriteKeyDigits(char* p, int32_t key) noexcept {
  char buf[kIntBufferSize];
  const std::size_t len = WritePadded(key, 1, buf);
  return CopyText(p, buf, len);
}

void WriteCutNumber(char* p, int64_t v, std::size_t minDigits, std::size_t width,
                    bool keepFirst) noexcept {
  char buf[kIntBufferSize];
  const std::size_t len = WritePadded(v, minDigits, buf);
  const std::size_t from = (keepFirst || len <= width) ? 0 : len - width;
  for (std::size_t k = 0; k < width; ++k) {
    p[k] = (from + k < len) ? buf[from + k] : '0';
  }
}

void CompileDatePattern(const char* pattern, std::size_t length, DatePattern& compiled) noexcept {
  compiled = DatePattern();
  compiled.length = length;
  const std::size_t npos = std::string::npos;
  const std::size_t day = FindToken(pattern, length, "DD");
  if (day == npos) return;
  const std::size_t month = FindToken(pattern, length, "MM");
  if (month == npos) return;
  std::size_t year = FindToken(pattern, length, "YYYY");
  std::size_t width = 4;
  if (year == npos) {
    year = FindToken(pattern, length, "YYY");
    width = 3;
  }
  if (year == npos) {
    year = FindToken(pattern, length, "YY");
    width = 2;
  }
  if (year == npos) return;
  compiled.day = day;
  compiled.month = month;
  compiled.year = year;
  compiled.yearWidth = width;
  compiled.complete = true;
}

void CompileTimePattern(const char* pattern, std::size_t length, TimePattern& compiled) noexcept {
  compiled = TimePattern();
  compiled.length = length;
  const std::size_t npos = std::string::npos;
  const std::size_t hour = FindToken(pattern, length, "HH");
  if (hour == npos) return;
  const std::size_t minute = FindToken(pattern, length, "MM");
  if (minute == npos) return;
  const std::size_t second = FindToken(pattern, length, "SS");
  compiled.hour = hour;
  compiled.minute = minute;
  compiled.hasSecond = second != npos;
  compiled.second = compiled.hasSecond ? second : 0;
  compiled.complete = true;
}

bool BindNumberMemo(NumberMemo& memo, const NumberSeparators& s) noexcept {
  const bool same = memo.bound && memo.dec.size() == s.decLen && memo.mig.size() == s.migLen &&
                    memo.dec.compare(0, s.decLen, s.dec, s.decLen) == 0 &&
                    memo.mig.compare(0, s.migLen, s.mig, s.migLen) == 0;
  if (same) return true;
  memo.bound = false;
  std::memset(memo.slots, 0, sizeof memo.slots);
  try {
    memo.dec.assign(s.dec, s.decLen);
    memo.mig.assign(s.mig, s.migLen);
  } catch (...) {
    return false;
  }
  memo.bound = true;
  return true;
}

}  // namespace ClsUtilyCells
