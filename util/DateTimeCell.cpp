// The rare paths of the date and time cells (negative or very large date and time parts, patterns
// that lack a token) and the one-time search of a pattern for its tokens.
#include "util/DateTimeCell.h"

#include <cstddef>
#include <cstdint>
#include <string>

#include "common/Text.h"
#include "util/CopyText.h"
#include "util/Digits.h"

namespace ClsUtilyCells {

namespace {

// A 64-bit integer: 19 digits and a sign, padded to at most 4 digits here.
constexpr std::size_t kIntBufferSize = 24;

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

}  // namespace ClsUtilyCells
