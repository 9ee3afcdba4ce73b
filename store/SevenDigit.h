// The inline conversions of stored singles that the record loops use: the MBF pattern of a field to
// the IEEE one, and the seven-digit step that turns a single into a double or a 32-bit integer.
// They give the same results as MbfToIeeeSingle, SingleToDouble and SingleToLong of Modma.h (which
// are built on them), worked on the 32-bit pattern of a field so that a reader's loop keeps every
// value in registers; they stay inline for that reason. The step takes a fast road for the singles
// of price data (normal singles from 10^-11 up to 10^19) and hands every other single to the exact
// general step of SevenDigit.cpp. Internal to the store.
//
// The step works on the exact binary value of the single in integer arithmetic, so it is exact and
// independent of the locale: a single is m * 2^e with a 24-bit m, its 7-digit decimal D * 10^q is
// found by one scaled integer division, rounded half to even, and the double is the correctly
// rounded value of D * 10^q.
#ifndef PRICEEXPORT_STORE_SEVENDIGIT_H_
#define PRICEEXPORT_STORE_SEVENDIGIT_H_

#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace Modma {

// MbfToIeeeSingle on the pattern: exponent byte E at bits 31..24 and the sign at bit 23 become
// the sign at bit 31 and E - 2 at bits 30..23; the 23 mantissa bits stay. E of 0, 1 or 2 gives
// positive zero.
inline uint32_t MbfBitsToIeeeBits(uint32_t mbf) noexcept {
  const uint32_t exponent = mbf >> 24;
  if (exponent <= 2) return 0;
  return ((mbf & 0x00800000u) << 8) | ((exponent - 2) << 23) | (mbf & 0x007FFFFFu);
}

// The general seven-digit step (SevenDigit.cpp), exact for every single pattern; the inline forms
// below give the same results and use it outside their fast range.
bool GeneralSingleToDouble(uint32_t bits, double& dResult) noexcept;
bool GeneralSingleToLong(uint32_t bits, int32_t& lResult) noexcept;

namespace sevendigit {

__extension__ typedef unsigned __int128 U128;

// Bits of the least positive single that is at least 10^k, for k from -44 to 29. Positive singles
// order as their bits do, so one integer comparison tells whether a single reaches 10^k.
inline constexpr int kCeilPow10Low = -44;
inline constexpr uint32_t kCeilPow10Bits[] = {
    0x00000008u, 0x00000048u, 0x000002CAu, 0x00001BE1u, 0x000116C3u, 0x000AE398u, 0x006CE3EFu,
    0x02081CEBu, 0x03AA2425u, 0x0554AD2Eu, 0x0704EC3Du, 0x08A6274Cu, 0x0A4FB11Fu, 0x0C01CEB4u,
    0x0DA24260u, 0x0F4AD2F8u, 0x10FD87B6u, 0x129E74D2u, 0x14461207u, 0x15F79688u, 0x179ABE15u,
    0x19416D9Bu, 0x1AF1C901u, 0x1C971DA1u, 0x1E3CE509u, 0x1FEC1E4Bu, 0x219392EFu, 0x233877ABu,
    0x24E69595u, 0x26901D7Du, 0x283424DDu, 0x29E12E14u, 0x2B8CBCCDu, 0x2D2FEC00u, 0x2EDBE6FFu,
    0x30897060u, 0x322BCC78u, 0x33D6BF95u, 0x358637BEu, 0x3727C5ADu, 0x38D1B718u, 0x3A83126Fu,
    0x3C23D70Bu, 0x3DCCCCCDu, 0x3F800000u, 0x41200000u, 0x42C80000u, 0x447A0000u, 0x461C4000u,
    0x47C35000u, 0x49742400u, 0x4B189680u, 0x4CBEBC20u, 0x4E6E6B28u, 0x501502F9u, 0x51BA43B8u,
    0x5368D4A6u, 0x551184E8u, 0x56B5E621u, 0x58635FAAu, 0x5A0E1BCAu, 0x5BB1A2BDu, 0x5D5E0B6Cu,
    0x5F0AC724u, 0x60AD78ECu, 0x6258D727u, 0x64078679u, 0x65A96817u, 0x6753C21Cu, 0x69045952u,
    0x6AA56FA6u, 0x6C4ECB90u, 0x6E013F3Au, 0x6FA18F08u,
};

// The one table of powers of the seven-digit step, for the fast road and the general step alike:
// 5^s for s from 0 to 27 and 10^q for q from 0 to 19 (the largest that 64 bits hold), and
// floor((2^64 - 1) / 10^q), a reciprocal that gives a quotient at most one too small for any 64-bit
// numerator. The general step makes the wider powers it needs from two entries of pow5.
struct PowerTable {
  uint64_t pow5[28];
  uint64_t pow10[20];
  uint64_t recip10[20];
  constexpr PowerTable() : pow5(), pow10(), recip10() {
    uint64_t p = 1;
    for (int i = 0; i < 28; ++i) {
      pow5[i] = p;
      p *= 5;
    }
    p = 1;
    for (int i = 0; i < 20; ++i) {
      pow10[i] = p;
      recip10[i] = ~uint64_t{0} / p;
      p *= 10;
    }
  }
};
inline constexpr PowerTable kPowers;

// Exact powers of ten as doubles (10^22 is the largest one a double holds exactly).
inline constexpr double kPow10Double[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                          1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                          1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
inline constexpr int kMaxExactPow10 = 22;

// The fast range: biased exponents 91 to 189, singles from 2^-36 (above 10^-11) to below 2^63
// (below 10^19). A single m * 2^e of it (2^23 <= m < 2^24) lies between 10^t and 10^(t+1) with t
// from -11 to 18; its 7-digit decimal is D * 10^q with q = t - 6 from -17 to 12, and every product
// below stays within 64 bits.
inline constexpr uint32_t kFastLowBiased = 91;
inline constexpr uint32_t kFastHighBiased = 189;

// How a single of the fast range becomes its 7-digit quotient D (10^6 <= D <= 10^7: the rounding
// may carry it to 10^7, which stands for the same value as 10^6 * 10^(q+1)) and then its double.
// For q <= 0, single / 10^q is m * 5^-q * 2^(e - q), and e - q <= 0 there (a single below 10^7 has
// e < 3.33 q + 0.25): D is m * multiplier shifted right by `down` (at least 1: a step that would
// shift nothing doubles its multiplier), with the rounding half to even folded in as
// (num + roundBias + (odd bit)) >> down; the double is D / scale, scale = 10^-q. For q >= 1
// (singles of 10^7 and more, whole numbers), D is (m << e) / 10^q and the double is D * scale,
// scale = 10^q. Both operations are correctly rounded on exact operands.
struct FastStep {
  uint64_t multiplier = 0;
  uint64_t roundBias = 0;  // 2^(down - 1) - 1
  double scale = 1.0;
  int16_t down = 1;
  int16_t exponent = 0;  // q
  bool bShift = true;    // q <= 0
};

constexpr FastStep MakeFastStep(int e, int q) {
  FastStep step;
  step.exponent = static_cast<int16_t>(q);
  step.bShift = q <= 0;
  if (q > 0) {
    step.scale = kPow10Double[q];
    return step;
  }
  const int shift = e - q;  // never above 0: checked below, when the table is made
  step.scale = kPow10Double[-q];
  step.multiplier = kPowers.pow5[-q];
  step.down = static_cast<int16_t>(-shift);
  if (step.down == 0) {
    step.multiplier *= 2;
    step.down = 1;
  }
  step.roundBias = (uint64_t{1} << (step.down - 1)) - 1;
  return step;
}

// Per biased exponent b of the fast range: the bits of the least single that reaches the next
// power of ten above 2^b, and the steps for a single below it (q = floor(log10(2^b)) - 6) and for
// one at or above it (q one more), at 2k and 2k + 1.
struct FastExponentTable {
  uint32_t nextPow10Bits[kFastHighBiased - kFastLowBiased + 1];
  FastStep step[2 * (kFastHighBiased - kFastLowBiased + 1)];
  constexpr FastExponentTable() : nextPow10Bits(), step() {
    for (uint32_t biased = kFastLowBiased; biased <= kFastHighBiased; ++biased) {
      const int e = static_cast<int>(biased) - 150;
      const int64_t scaled = (static_cast<int64_t>(biased) - 127) * 78913;  // log10(2) * 2^18
      const auto t0 =
          static_cast<int>(scaled >= 0 ? scaled / 262144 : -((-scaled + 262143) / 262144));
      const uint32_t k = biased - kFastLowBiased;
      nextPow10Bits[k] = kCeilPow10Bits[static_cast<std::size_t>(t0 + 1 - kCeilPow10Low)];
      step[2 * k] = MakeFastStep(e, t0 - 6);
      step[2 * k + 1] = MakeFastStep(e, t0 - 5);
    }
  }
};
inline constexpr FastExponentTable kFastExponents;

constexpr bool NoStepShiftsLeft() {
  for (uint32_t biased = kFastLowBiased; biased <= kFastHighBiased; ++biased) {
    for (uint32_t k = 0; k < 2; ++k) {
      const FastStep& step = kFastExponents.step[2 * (biased - kFastLowBiased) + k];
      if (step.exponent <= 0 && static_cast<int>(biased) - 150 > step.exponent) return false;
    }
  }
  return true;
}
static_assert(NoStepShiftsLeft(), "a single of the fast range below 10^7 has e - q <= 0");

// 1 when a quotient goes up by one, half to even, given twice the part dropped and the unit of the
// last digit kept; 0 otherwise. Worked without a branch: the part dropped is as good as random.
inline uint64_t RoundsUp(uint64_t quotient, uint64_t twiceRest, uint64_t unit) noexcept {
  return (static_cast<uint64_t>(twiceRest > unit) |
          (static_cast<uint64_t>(twiceRest == unit) & quotient)) &
         1u;
}

// num / 10^q and num % 10^q, for q from 1 to 19: the reciprocal's quotient, corrected once.
inline uint64_t DivPow10(uint64_t num, int q, uint64_t& rest) noexcept {
  const uint64_t p = kPowers.pow10[q];
  auto quotient = static_cast<uint64_t>((static_cast<U128>(num) * kPowers.recip10[q]) >> 64);
  rest = num - quotient * p;
  if (rest >= p) {
    ++quotient;
    rest -= p;
  }
  return quotient;
}

// The index of a biased exponent in the fast range's table; above kFastRangeSize - 1 outside it.
inline uint32_t FastIndex(uint32_t biased) noexcept {
  return biased - kFastLowBiased;
}
inline constexpr uint32_t kFastRangeSize = kFastHighBiased - kFastLowBiased + 1;

inline bool InFastRange(uint32_t magnitude) noexcept {
  return FastIndex(magnitude >> 23) < kFastRangeSize;
}

// The 7-digit quotient D of a magnitude (bits without the sign) of the fast range, whose biased
// exponent has the index k, rounded half to even, and the step that tells its decimal exponent
// and scale.
inline uint64_t FastQuotient(uint32_t magnitude, uint32_t k, const FastStep*& step) noexcept {
  const uint64_t m = (magnitude & 0x7FFFFFu) | 0x800000u;
  step = &kFastExponents.step[2 * k + (magnitude >= kFastExponents.nextPow10Bits[k] ? 1 : 0)];
  if (step->bShift) {
    const uint64_t num = m * step->multiplier;
    return (num + step->roundBias + ((num >> step->down) & 1u)) >> step->down;
  }
  uint64_t rest = 0;
  const uint64_t quotient = DivPow10(m << (k + kFastLowBiased - 150), step->exponent, rest);
  return quotient + RoundsUp(quotient, rest * 2, kPowers.pow10[step->exponent]);
}

// The double of the seven-digit step of a magnitude of the fast range.
inline double FastDouble(uint32_t magnitude, uint32_t k) noexcept {
  const FastStep* step = nullptr;
  const auto d = static_cast<double>(FastQuotient(magnitude, k, step));
  return step->bShift ? d / step->scale : d * step->scale;
}

inline double WithSign(double value, bool bNegative) noexcept {
  return bNegative ? -value : value;
}

// True when the single of IEEE biased exponent `biased` and mantissa bits `fraction` is a whole
// number from 1 to 10^7 - 1 (volumes, open interest, stored dates and times), with `whole` that
// number: it has at most seven digits, all exact, and the step leaves it as it is. Such a single
// has a biased exponent in 127..150 and no mantissa bits below the units.
inline bool IsShortWhole(uint32_t biased, uint32_t fraction, uint32_t& whole) noexcept {
  const uint32_t fractionBits = 150 - biased;  // 0..23 in that range, far above 23 elsewhere
  if (fractionBits > 23) return false;
  const uint32_t mantissa = fraction | 0x00800000u;
  whole = mantissa >> fractionBits;
  return (whole << fractionBits) == mantissa && whole < 10000000u;
}

}  // namespace sevendigit

// SingleToDouble on the single's bits.
inline bool StoredSingleToDouble(uint32_t bits, double& dResult) noexcept {
  const uint32_t magnitude = bits & 0x7FFFFFFFu;
  if (!sevendigit::InFastRange(magnitude)) {
    double dGeneral = 0.0;  // its own variable, so that dResult can stay in a register
    const bool bOk = GeneralSingleToDouble(bits, dGeneral);
    dResult = dGeneral;
    return bOk;
  }
  const uint32_t k = sevendigit::FastIndex(magnitude >> 23);
  dResult = sevendigit::WithSign(sevendigit::FastDouble(magnitude, k), (bits >> 31) != 0);
  return true;
}

// MbfToIeeeSingle and then SingleToDouble, on the bits of a stored MBF single. kWholeFirst: a whole
// number below 10^7 is looked for first (volumes, open interest); prices, seldom whole, go straight
// to the step, which gives the same for them.
template <bool kWholeFirst = true>
inline bool StoredMbfToDouble(uint32_t mbf, double& dResult) noexcept {
  const uint32_t exponent = mbf >> 24;
  if (exponent <= 2) {  // positive zero (real files store a zero volume as 00 00 00 02)
    dResult = 0.0;
    return true;
  }
  const bool bNegative = (mbf & 0x00800000u) != 0;
  uint32_t whole = 0;
  if (kWholeFirst && sevendigit::IsShortWhole(exponent - 2, mbf & 0x007FFFFFu, whole)) {
    dResult = sevendigit::WithSign(static_cast<double>(whole), bNegative);
    return true;
  }
  // The IEEE magnitude: exponent E - 2 at bits 30..23, the mantissa as it is.
  const uint32_t k = sevendigit::FastIndex(exponent - 2);
  if (k >= sevendigit::kFastRangeSize) return StoredSingleToDouble(MbfBitsToIeeeBits(mbf), dResult);
  const uint32_t magnitude = ((exponent - 2) << 23) | (mbf & 0x007FFFFFu);
  dResult = sevendigit::WithSign(sevendigit::FastDouble(magnitude, k), bNegative);
  return true;
}

// The exact value of a stored MBF single, without the seven-digit step (volume and open interest
// under ValueRules::kStored): every single is a double exactly. Exponent bytes 0, 1 and 2 give
// positive zero, as MbfBitsToIeeeBits has them; an MBF single is always finite.
inline double StoredMbfExactValue(uint32_t mbf) noexcept {
  const uint32_t ieee = MbfBitsToIeeeBits(mbf);
  float value = 0.0f;
  static_assert(sizeof value == sizeof ieee, "a single has 32 bits");
  std::memcpy(&value, &ieee, sizeof value);
  return static_cast<double>(value);
}

// SingleToLong on the single's bits.
[[gnu::always_inline]] inline bool StoredSingleToLong(uint32_t bits, int32_t& lResult) noexcept {
  const uint32_t magnitude = bits & 0x7FFFFFFFu;
  uint32_t shortWhole = 0;
  if (sevendigit::IsShortWhole(magnitude >> 23, bits & 0x007FFFFFu, shortWhole)) {
    const auto value = static_cast<int32_t>(shortWhole);
    lResult = (bits >> 31) != 0 ? -value : value;
    return true;
  }
  if (!sevendigit::InFastRange(magnitude)) {
    int32_t lGeneral = 0;  // its own variable, so that lResult can stay in a register
    const bool bOk = GeneralSingleToLong(bits, lGeneral);
    lResult = lGeneral;
    return bOk;
  }
  const sevendigit::FastStep* step = nullptr;
  const uint64_t digits =
      sevendigit::FastQuotient(magnitude, sevendigit::FastIndex(magnitude >> 23), step);
  const int exponent = step->exponent;
  int64_t whole = 0;
  if (exponent >= 0) {
    if (exponent > 3) {  // at least 10^10
      lResult = 0;
      return false;
    }
    whole = static_cast<int64_t>(digits * sevendigit::kPowers.pow10[exponent]);
  } else if (exponent >= -7) {
    uint64_t rest = 0;
    uint64_t quotient = sevendigit::DivPow10(digits, -exponent, rest);
    quotient += sevendigit::RoundsUp(quotient, rest * 2, sevendigit::kPowers.pow10[-exponent]);
    whole = static_cast<int64_t>(quotient);
  }  // below 0.1 the whole number is 0
  if ((bits >> 31) != 0) whole = -whole;
  if (whole < INT32_MIN || whole > INT32_MAX) {
    lResult = 0;
    return false;
  }
  lResult = static_cast<int32_t>(whole);
  return true;
}

}  // namespace Modma

#endif  // PRICEEXPORT_STORE_SEVENDIGIT_H_
