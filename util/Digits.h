// The decimal digits of unsigned integers, written straight into memory the caller has made room
// for: digit pairs, digit counts, a writer from the end backward and the branch-free writers of up
// to eight digits at once. Internal to the utility class: its cell writers include it (inline, for
// the export's hot loop), nothing outside util does.
#ifndef PRICEEXPORT_UTIL_DIGITS_H_
#define PRICEEXPORT_UTIL_DIGITS_H_

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace ClsUtilyCells {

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

}  // namespace ClsUtilyCells

#endif  // PRICEEXPORT_UTIL_DIGITS_H_
