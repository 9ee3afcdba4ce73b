// Numbers, dates and times of the exported cells, written by hand so that the text never depends on
// the process locale, and split date and time keys.
//
// The Append forms are called once per cell in the export's hot loop: they work in stack buffers
// and grow `out` at most once per call. Separators and patterns may even be `out` itself: growth
// happens before any of their bytes are read, and only bytes that were there before the call are
// read.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>

#include "common/Arith.h"
#include "common/Text.h"
#include "util/ClsUtily.h"

namespace {

using Moddef::FloorDiv;

// Two decimal digits per entry: halves the divisions when writing integers.
constexpr char kDigits2[] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";

// The largest finite double has 309 whole digits.
constexpr std::size_t kWholeBufferSize = 320;
// A 64-bit integer: 19 digits and a sign, padded to at most 4 digits here.
constexpr std::size_t kIntBufferSize = 24;

// 2^64: below it the whole part fits an unsigned 64-bit integer.
constexpr double kTwoPow64 = 18446744073709551616.0;

void PutPair(char* p, uint32_t pair) noexcept {
  p[0] = kDigits2[2 * pair];
  p[1] = kDigits2[2 * pair + 1];
}

// Writes the digits of v so that they end just before `end`; returns the first digit.
char* WriteUnsignedBackward(uint64_t v, char* end) noexcept {
  char* p = end;
  while (v >= 100) {
    const auto pair = static_cast<uint32_t>(v % 100);
    v /= 100;
    p -= 2;
    PutPair(p, pair);
  }
  if (v >= 10) {
    p -= 2;
    PutPair(p, static_cast<uint32_t>(v));
  } else {
    *--p = static_cast<char>('0' + v);
  }
  return p;
}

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

// x rounded to the nearest integer, an exact half to the even one. Done by hand so that the
// floating point rounding mode of the process cannot change the text. 0 <= x < 10000.
uint32_t RoundHalfEven(double x) noexcept {
  const double below = std::floor(x);
  const double rest = x - below;  // exact: both lie in [0, 10000)
  auto q = static_cast<uint32_t>(below);
  if (rest > 0.5 || (rest == 0.5 && (q % 2) != 0)) ++q;
  return q;
}

// Grows `out` so that `more` bytes can follow its current contents without a further allocation,
// geometrically so that a caller appending many cells to one text stays linear.
void ReserveFor(std::string& out, std::size_t more) {
  const std::size_t need = out.size() + more;
  if (need <= out.capacity()) return;
  const std::size_t doubled = out.capacity() * 2;
  out.reserve(need > doubled ? need : doubled);
}

// A formatted number before it is joined with the separators.
struct NumberParts {
  const char* text = nullptr;  // "NaN", "Inf", "-Inf" for a value that is not finite
  bool negative = false;
  const char* whole = nullptr;
  std::size_t wholeCount = 0;
  bool hasFraction = false;
  char fraction[4] = {'0', '0', '0', '0'};
};

void SplitNumber(double dMyNum, char* wholeEnd, NumberParts& parts) noexcept {
  if (std::isnan(dMyNum)) {
    parts.text = "NaN";
    return;
  }
  if (std::isinf(dMyNum)) {
    parts.text = dMyNum < 0 ? "-Inf" : "Inf";
    return;
  }
  parts.negative = dMyNum < 0;  // negative zero is not below zero: it is written "0"
  double w = std::floor(std::fabs(dMyNum));
  if (dMyNum != std::floor(dMyNum)) {
    const double f = std::fabs(dMyNum) - w;  // exact
    uint32_t q = RoundHalfEven(f * 10000.0);
    if (q == 10000) {
      w += 1.0;  // exact: a double with a fraction is below 2^52
      q = 0;
    }
    parts.hasFraction = true;
    PutPair(parts.fraction, q / 100);
    PutPair(parts.fraction + 2, q % 100);
  }
  const char* first = WriteWholeDigitsBackward(w, wholeEnd);
  parts.whole = first;
  parts.wholeCount = static_cast<std::size_t>(wholeEnd - first);
}

void AppendNumberParts(std::string& out, const NumberParts& parts, const std::string& sSepDec,
                       const std::string& sSepMig) {
  if (parts.text != nullptr) {
    out.append(parts.text);
    return;
  }
  const std::size_t decLen = sSepDec.size();
  const std::size_t migLen = sSepMig.size();
  const std::size_t groups = (parts.wholeCount + 2) / 3;
  ReserveFor(out, (parts.negative ? 1 : 0) + parts.wholeCount + (groups - 1) * migLen +
                      (parts.hasFraction ? decLen + 4 : 0));
  // Read after the growth: a separator that shares out's text still points at its bytes.
  const char* dec = sSepDec.data();
  const char* mig = sSepMig.data();

  if (parts.negative) out.push_back('-');
  std::size_t lead = parts.wholeCount % 3;
  if (lead == 0) lead = 3;
  out.append(parts.whole, lead);
  for (std::size_t at = lead; at < parts.wholeCount; at += 3) {
    out.append(mig, migLen);
    out.append(parts.whole + at, 3);
  }
  if (parts.hasFraction) {
    out.append(dec, decLen);
    out.append(parts.fraction, 4);
  }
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

// One replacement of a date or time token: `width` characters at `pos` of the pattern.
struct TokenPatch {
  std::size_t pos = std::string::npos;
  std::size_t width = 0;
  char text[4] = {};
};

// Fills a patch with v written with at least minDigits digits and cut to the token's width: the
// first characters when keepFirst, else the last.
void FillPatch(TokenPatch& patch, std::size_t pos, std::size_t width, int64_t v,
               std::size_t minDigits, bool keepFirst) noexcept {
  char buf[kIntBufferSize];
  const std::size_t len = WritePadded(v, minDigits, buf);
  const std::size_t from = (keepFirst || len <= width) ? 0 : len - width;
  patch.pos = pos;
  patch.width = width;
  for (std::size_t k = 0; k < width; ++k) {
    patch.text[k] = (from + k < len) ? buf[from + k] : '0';
  }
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

// Appends the pattern with its patches written over it. Patches never overlap.
void AppendPatched(std::string& out, const std::string& pattern, TokenPatch* patches,
                   std::size_t count) {
  // Three patches at most: an insertion sort by position.
  for (std::size_t i = 1; i < count; ++i) {
    for (std::size_t k = i; k > 0 && patches[k].pos < patches[k - 1].pos; --k) {
      const TokenPatch held = patches[k];
      patches[k] = patches[k - 1];
      patches[k - 1] = held;
    }
  }
  const std::size_t patLen = pattern.size();
  ReserveFor(out, patLen);
  const char* text = pattern.data();  // read after the growth, as for the separators
  std::size_t at = 0;
  for (std::size_t i = 0; i < count; ++i) {
    out.append(text + at, patches[i].pos - at);
    out.append(patches[i].text, patches[i].width);
    at = patches[i].pos + patches[i].width;
  }
  out.append(text + at, patLen - at);
}

// The key's plain digits, the text written when a pattern lacks a required token.
void AppendKeyDigits(std::string& out, int32_t key) {
  char buf[kIntBufferSize];
  const std::size_t len = WritePadded(key, 1, buf);
  out.append(buf, len);
}

}  // namespace

void ClsUtily::AppendNumberWithFormat(std::string& out, double dMyNum, const std::string& sSepDec,
                                      const std::string& sSepMig) noexcept {
  const std::size_t origin = out.size();
  char wholeBuffer[kWholeBufferSize];
  NumberParts parts;
  SplitNumber(dMyNum, wholeBuffer + kWholeBufferSize, parts);
  try {
    AppendNumberParts(out, parts, sSepDec, sSepMig);
  } catch (...) {
    // Not reached by any number: only a failed growth of `out` gets here. Then the plain text,
    // ungrouped and with ".", if there is room for it at all.
    try {
      out.resize(origin);
      const std::string plainDec(1, '.');
      AppendNumberParts(out, parts, plainDec, std::string());
    } catch (...) {
      if (out.size() > origin) out.resize(origin);
    }
  }
}

std::string ClsUtily::GetNumberWithFormat(double dMyNum, const std::string& sSepDec,
                                          const std::string& sSepMig) noexcept {
  std::string result;
  AppendNumberWithFormat(result, dMyNum, sSepDec, sSepMig);
  return result;
}

void ClsUtily::AppendDateWithFormatForFile(std::string& out, int32_t lMyDate,
                                           const std::string& sDateFormat) noexcept {
  const std::size_t origin = out.size();
  try {
    const char* pattern = sDateFormat.data();
    const std::size_t patLen = sDateFormat.size();
    TokenPatch patches[3];
    bool complete = false;
    const std::size_t day = FindToken(pattern, patLen, "DD");
    const std::size_t month =
        day == std::string::npos ? std::string::npos : FindToken(pattern, patLen, "MM");
    if (month != std::string::npos) {
      FillPatch(patches[0], day, 2, GetDay(lMyDate), 2, true);
      FillPatch(patches[1], month, 2, GetMonth(lMyDate), 2, true);
      const int32_t year = GetYear(lMyDate);
      std::size_t at = FindToken(pattern, patLen, "YYYY");
      if (at != std::string::npos) {
        FillPatch(patches[2], at, 4, year, 4, true);
        complete = true;
      } else if ((at = FindToken(pattern, patLen, "YYY")) != std::string::npos) {
        FillPatch(patches[2], at, 3, year, 4, false);
        complete = true;
      } else if ((at = FindToken(pattern, patLen, "YY")) != std::string::npos) {
        FillPatch(patches[2], at, 2, year, 4, false);
        complete = true;
      }
    }
    if (complete) {
      AppendPatched(out, sDateFormat, patches, 3);
    } else {
      AppendKeyDigits(out, lMyDate);
    }
  } catch (...) {
    try {
      out.resize(origin);
      AppendKeyDigits(out, lMyDate);
    } catch (...) {
      if (out.size() > origin) out.resize(origin);
    }
  }
}

std::string ClsUtily::GetDateWithFormatForFile(int32_t lMyDate,
                                               const std::string& sDateFormat) noexcept {
  std::string result;
  AppendDateWithFormatForFile(result, lMyDate, sDateFormat);
  return result;
}

void ClsUtily::AppendTimeWithFormatForFileHHMMTTT(std::string& out, int32_t lMyTime,
                                                  const std::string& sTimeFormat) noexcept {
  const std::size_t origin = out.size();
  try {
    const char* pattern = sTimeFormat.data();
    const std::size_t patLen = sTimeFormat.size();
    TokenPatch patches[3];
    const std::size_t hour = FindToken(pattern, patLen, "HH");
    const std::size_t minute =
        hour == std::string::npos ? std::string::npos : FindToken(pattern, patLen, "MM");
    if (minute != std::string::npos) {
      FillPatch(patches[0], hour, 2, GetHourHHMMTTT(lMyTime), 2, true);
      FillPatch(patches[1], minute, 2, GetMinuteHHMMTTT(lMyTime), 2, true);
      std::size_t count = 2;
      // The ticks are never written: seconds are always "00".
      const std::size_t second = FindToken(pattern, patLen, "SS");
      if (second != std::string::npos) FillPatch(patches[count++], second, 2, 0, 2, true);
      AppendPatched(out, sTimeFormat, patches, count);
    } else {
      AppendKeyDigits(out, lMyTime);
    }
  } catch (...) {
    try {
      out.resize(origin);
      AppendKeyDigits(out, lMyTime);
    } catch (...) {
      if (out.size() > origin) out.resize(origin);
    }
  }
}

std::string ClsUtily::GetTimeWithFormatForFileHHMMTTT(int32_t lMyTime,
                                                      const std::string& sTimeFormat) noexcept {
  std::string result;
  AppendTimeWithFormatForFileHHMMTTT(result, lMyTime, sTimeFormat);
  return result;
}

int32_t ClsUtily::GetYear(int32_t lLongDate) noexcept {
  const int64_t y = FloorDiv(lLongDate, 10000);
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

int32_t ClsUtily::GetMonth(int32_t lLongDate) noexcept {
  const int64_t d = lLongDate;
  return static_cast<int32_t>(FloorDiv(d - 10000 * FloorDiv(d, 10000), 100));
}

int32_t ClsUtily::GetDay(int32_t lLongDate) noexcept {
  const int64_t d = lLongDate;
  return static_cast<int32_t>(d - 100 * FloorDiv(d, 100));
}

int32_t ClsUtily::GetHourHHMMTTT(int32_t lLongTime) noexcept {
  return static_cast<int32_t>(FloorDiv(lLongTime, 100000));
}

int32_t ClsUtily::GetMinuteHHMMTTT(int32_t lLongTime) noexcept {
  const int64_t t = lLongTime;
  return static_cast<int32_t>(FloorDiv(t - 100000 * FloorDiv(t, 100000), 1000));
}

int32_t ClsUtily::GetTickHHMMTTT(int32_t lLongTime) noexcept {
  const int64_t t = lLongTime;
  return static_cast<int32_t>(t - 1000 * FloorDiv(t, 1000));
}
