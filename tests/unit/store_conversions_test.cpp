// Stored value conversions: MBF bytes, the seven-digit step (checked against a plain decimal
// reference over many singles of every kind, and its inline road against its general one), stored
// dates and stored times.
#include <gtest/gtest.h>

#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "store/LittleEndian.h"
#include "store/Modma.h"
#include "store/SevenDigit.h"
#include "store/StoredKeys.h"
#include "tests/fixture/StoreWriter.h"

namespace {

using Bytes4 = std::array<unsigned char, 4>;

uint32_t BitsOf(float f) {
  uint32_t u = 0;
  std::memcpy(&u, &f, sizeof u);
  return u;
}

float FloatOf(uint32_t u) {
  float f = 0;
  std::memcpy(&f, &u, sizeof f);
  return f;
}

uint32_t Next(std::mt19937& rng) {
  return static_cast<uint32_t>(rng());
}

Bytes4 Converted(Bytes4 bytes) {
  Modma::MbfToIeeeSingle(bytes.data());
  return bytes;
}

// ---- MBF to IEEE -------------------------------------------------------------------------------

struct MbfCase {
  float value;
  Bytes4 mbf;
  Bytes4 ieee;
};

const MbfCase kMbfTable[] = {
    {0.0f, {0x00, 0x00, 0x00, 0x00}, {0x00, 0x00, 0x00, 0x00}},
    {1.0f, {0x00, 0x00, 0x00, 0x81}, {0x00, 0x00, 0x80, 0x3F}},
    {-1.0f, {0x00, 0x00, 0x80, 0x81}, {0x00, 0x00, 0x80, 0xBF}},
    {0.5f, {0x00, 0x00, 0x00, 0x80}, {0x00, 0x00, 0x00, 0x3F}},
    {100.0f, {0x00, 0x00, 0x48, 0x87}, {0x00, 0x00, 0xC8, 0x42}},
    {93000.0f, {0x00, 0xA4, 0x35, 0x91}, {0x00, 0xA4, 0xB5, 0x47}},
    {1050315.0f, {0x58, 0x36, 0x00, 0x95}, {0x58, 0x36, 0x80, 0x49}},
};

TEST(MbfToIeeeSingle, ConvertsTheByteTable) {
  for (const MbfCase& c : kMbfTable) {
    SCOPED_TRACE(c.value);
    EXPECT_EQ(Converted(c.mbf), c.ieee);
    EXPECT_EQ(Modma::SingleFromBytes(c.ieee.data()), c.value);
  }
}

TEST(MbfToIeeeSingle, FixtureWriterProducesTheTableBytes) {
  for (const MbfCase& c : kMbfTable) {
    SCOPED_TRACE(c.value);
    EXPECT_EQ(fixture::MbfFromFloat(c.value), c.mbf);
  }
}

TEST(MbfToIeeeSingle, ExponentsZeroOneAndTwoGivePositiveZero) {
  const Bytes4 zero = {0, 0, 0, 0};
  for (int exponent = 0; exponent <= 2; ++exponent) {
    for (const Bytes4& low :
         {Bytes4{0xFF, 0xFF, 0xFF, 0}, Bytes4{0x12, 0x34, 0x80, 0}, Bytes4{0x00, 0x00, 0x00, 0}}) {
      Bytes4 mbf = low;
      mbf[3] = static_cast<unsigned char>(exponent);
      EXPECT_EQ(Converted(mbf), zero) << "exponent " << exponent;
    }
  }
  // Real files store zero volume as 00 00 00 02: it must read as 0.
  double d = -1;
  const Bytes4 stored = Converted({0x00, 0x00, 0x00, 0x02});
  ASSERT_TRUE(Modma::SingleToDouble(Modma::SingleFromBytes(stored.data()), d));
  EXPECT_EQ(d, 0.0);
}

TEST(MbfToIeeeSingle, InvertsTheFixtureWriterForEveryExponent) {
  std::mt19937 rng(7);
  for (uint32_t biased = 1; biased <= 253; ++biased) {  // 254 has no MBF form
    for (int k = 0; k < 64; ++k) {
      const uint32_t bits = (Next(rng) & 0x807FFFFFu) | (biased << 23);
      const float f = FloatOf(bits);
      const Bytes4 ieee = Converted(fixture::MbfFromFloat(f));
      ASSERT_EQ(BitsOf(Modma::SingleFromBytes(ieee.data())), bits) << std::hex << bits;
    }
  }
}

TEST(MbfToIeeeSingle, HighestExponentKeepsSignAndMantissa) {
  // E = 255 gives IEEE biased exponent 253.
  const Bytes4 ieee = Converted({0x01, 0x02, 0x83, 0xFF});
  EXPECT_EQ(ieee, (Bytes4{0x01, 0x02, 0x83, 0xFE}));
}

// ---- Seven-digit step --------------------------------------------------------------------------

struct DoubleCase {
  float single;
  double expected;
};

TEST(SingleToDouble, RemovesBinaryNoiseToSevenDigits) {
  const DoubleCase cases[] = {
      {12.34f, 12.34},
      {0.1f, 0.1},
      {-0.1f, -0.1},
      {1.0f / 3.0f, 0.3333333},
      {12345678.0f, 12345680.0},
      {20050315.0f, 20050320.0},  // the single holds 20050316
      {1234567.5f, 1234568.0},    // an exact tie goes to the even digit
      {1234566.5f, 1234566.0},
      {123456.25f, 123456.2},
      {123456.75f, 123456.8},
      {12345675.0f, 12345680.0},
      {12345665.0f, 12345660.0},
      {9999999.0f, 9999999.0},
      {99999995.0f, 99999990.0},  // the single holds 99999992
      {0.0f, 0.0},
      {-0.0f, 0.0},
      {3.4e-38f, 3.4e-38},
      {std::numeric_limits<float>::denorm_min(), 1.401298e-45},
      {-std::numeric_limits<float>::denorm_min(), -1.401298e-45},
      {std::numeric_limits<float>::min(), 1.175494e-38},
      {1e22f, 1e22},
      {7.9e28f, 7.9e28},
      {std::nextafter(79228162514264337593543950336.0f, 0.0f), 7.922816e28},
  };
  for (const DoubleCase& c : cases) {
    SCOPED_TRACE(c.single);
    double d = -12345;
    ASSERT_TRUE(Modma::SingleToDouble(c.single, d));
    EXPECT_EQ(d, c.expected);
    EXPECT_FALSE(std::signbit(d) && d == 0.0);
  }
}

struct LongCase {
  float single;
  bool ok;
  int32_t expected;
};

TEST(SingleToLong, RoundsTheSevenDigitDecimalHalfToEven) {
  const float inf = std::numeric_limits<float>::infinity();
  const LongCase cases[] = {
      {1050315.0f, true, 1050315},
      {93000.0f, true, 93000},
      {12345678.0f, true, 12345680},
      {20050315.0f, true, 20050320},
      {1234567.5f, true, 1234568},
      {1234566.5f, true, 1234566},
      {0.5f, true, 0},
      {1.5f, true, 2},
      {2.5f, true, 2},
      {-2.5f, true, -2},
      {-3.5f, true, -4},
      {0.4999999f, true, 0},
      {2.4999998f, true, 2},  // 7 digits: 2.5 exactly, then half to even
      {3.4999998f, true, 4},
      {0.0f, true, 0},
      {-0.0f, true, 0},
      {1e-30f, true, 0},
      {-1.0f, true, -1},
      {2147483000.0f, true, 2147483000},  // the single holds 2147483008
      {-2147483000.0f, true, -2147483000},
      {2147483520.0f, false, 0},  // 2147484000 after the step
      {-2147483648.0f, false, 0},
      {1e10f, false, 0},
      {7.9e28f, false, 0},
      {79228162514264337593543950336.0f, false, 0},  // 2^96: beyond the decimal range
      {std::numeric_limits<float>::max(), false, 0},
      {inf, false, 0},
      {-inf, false, 0},
      {std::numeric_limits<float>::quiet_NaN(), false, 0},
  };
  for (const LongCase& c : cases) {
    SCOPED_TRACE(c.single);
    int32_t l = 77;
    EXPECT_EQ(Modma::SingleToLong(c.single, l), c.ok);
    EXPECT_EQ(l, c.expected);
  }
}

TEST(SingleToDouble, FailsBeyondTheDecimalRangeAndForNonFinite) {
  const float inf = std::numeric_limits<float>::infinity();
  for (float f :
       {79228162514264337593543950336.0f, -79228162514264337593543950336.0f,
        std::numeric_limits<float>::max(), inf, -inf, std::numeric_limits<float>::quiet_NaN()}) {
    SCOPED_TRACE(f);
    double d = 5;
    EXPECT_FALSE(Modma::SingleToDouble(f, d));
    EXPECT_EQ(d, 0.0);
  }
}

// Reference of the seven-digit step: the exact value of the single printed with 7 significant
// digits (the library rounds the exact binary value, ties to even), then parsed back, and the
// integer rounding done on the decimal text.
struct Reference {
  bool inRange = false;
  double dValue = 0;
  bool longOk = false;
  int32_t lValue = 0;
};

Reference ReferenceStep(float f) {
  Reference ref;
  if (!std::isfinite(f) || std::fabs(static_cast<double>(f)) >= 79228162514264337593543950336.0) {
    return ref;
  }
  ref.inRange = true;
  char text[64];
  const auto printed = std::to_chars(text, text + sizeof text, static_cast<double>(f),
                                     std::chars_format::scientific, 6);
  const std::string s(text, printed.ptr);
  double d = 0;
  std::from_chars(s.data(), s.data() + s.size(), d);
  ref.dValue = d == 0.0 ? 0.0 : d;

  // "[-]d.dddddde[+-]xx" to a plain decimal, then to the nearest integer, halves to even.
  const bool negative = s[0] == '-';
  const std::string body = negative ? s.substr(1) : s;
  const std::size_t ePos = body.find('e');
  const std::string digits = body.substr(0, 1) + body.substr(2, ePos - 2);  // 7 digits
  const int exp10 = std::stoi(body.substr(ePos + 1));  // value = 0.digits * 10^(exp10 + 1)
  const int intDigits = exp10 + 1;
  std::string whole;
  std::string frac;
  if (intDigits <= 0) {
    frac = std::string(static_cast<std::size_t>(-intDigits), '0') + digits;
  } else if (intDigits >= 7) {
    whole = digits + std::string(static_cast<std::size_t>(intDigits - 7), '0');
  } else {
    whole = digits.substr(0, static_cast<std::size_t>(intDigits));
    frac = digits.substr(static_cast<std::size_t>(intDigits));
  }
  if (whole.size() > 12) return ref;  // far beyond 32 bits
  long long w = whole.empty() ? 0 : std::stoll(whole);
  if (!frac.empty()) {
    const bool restZero = frac.find_first_not_of('0', 1) == std::string::npos;
    if (frac[0] > '5' || (frac[0] == '5' && (!restZero || (w % 2) == 1))) ++w;
  }
  if (negative) w = -w;
  if (w >= INT32_MIN && w <= INT32_MAX) {
    ref.longOk = true;
    ref.lValue = static_cast<int32_t>(w);
  }
  return ref;
}

void ExpectMatchesReference(float f) {
  const Reference ref = ReferenceStep(f);
  double d = 0;
  int32_t l = 0;
  const bool dOk = Modma::SingleToDouble(f, d);
  const bool lOk = Modma::SingleToLong(f, l);
  ASSERT_EQ(dOk, ref.inRange) << std::hexfloat << f;
  if (dOk) {
    ASSERT_EQ(d, ref.dValue) << std::hexfloat << f;
  }
  ASSERT_EQ(lOk, ref.longOk) << std::hexfloat << f;
  if (lOk) {
    ASSERT_EQ(l, ref.lValue) << std::hexfloat << f;
  }
}

TEST(SevenDigitStep, ReferenceRoundsTiesToEven) {
  // The reference itself must break exact ties to the even digit.
  EXPECT_EQ(ReferenceStep(1234567.5f).dValue, 1234568.0);
  EXPECT_EQ(ReferenceStep(1234566.5f).dValue, 1234566.0);
  EXPECT_EQ(ReferenceStep(123456.25f).dValue, 123456.2);
  EXPECT_EQ(ReferenceStep(2.5f).lValue, 2);
}

TEST(SevenDigitStep, MatchesReferenceOnRandomBitPatterns) {
  std::mt19937 rng(20050315);
  for (int k = 0; k < 300000; ++k)
    ExpectMatchesReference(FloatOf(Next(rng)));
}

TEST(SevenDigitStep, MatchesReferenceNearPowersOfTen) {
  for (int p = -45; p <= 29; ++p) {
    const float center = static_cast<float>(std::pow(10.0L, p));
    float down = center;
    float up = center;
    for (int k = 0; k < 200; ++k) {
      ExpectMatchesReference(down);
      ExpectMatchesReference(-up);
      down = std::nextafter(down, 0.0f);
      up = std::nextafter(up, std::numeric_limits<float>::infinity());
    }
    // And around the midpoints between seven-digit neighbours just below the power.
    const float nearTop = static_cast<float>(9.9999995L * std::pow(10.0L, p - 1));
    float a = nearTop;
    float b = nearTop;
    for (int k = 0; k < 50; ++k) {
      ExpectMatchesReference(a);
      ExpectMatchesReference(b);
      a = std::nextafter(a, 0.0f);
      b = std::nextafter(b, std::numeric_limits<float>::infinity());
    }
  }
}

TEST(SevenDigitStep, MatchesReferenceOnExactHalvesAndSmallIntegers) {
  // n + 0.5 with seven-digit n, n + 0.25 / 0.75 with six-digit n, eighths with five-digit n and
  // integers of eight digits: every one is exact in a single and many are exact ties.
  std::mt19937 rng(93000);
  for (int k = 0; k < 20000; ++k) {
    const uint32_t n7 = 1000000 + Next(rng) % 9000000;
    ExpectMatchesReference(static_cast<float>(n7) + 0.5f);
    const uint32_t n6 = 100000 + Next(rng) % 900000;
    ExpectMatchesReference(static_cast<float>(n6) + 0.25f);
    ExpectMatchesReference(static_cast<float>(n6) + 0.75f);
    const uint32_t n5 = 10000 + Next(rng) % 90000;
    ExpectMatchesReference(static_cast<float>(n5) +
                           static_cast<float>(1 + 2 * (Next(rng) % 4)) / 8);
    const uint32_t n8 = 10000000 + Next(rng) % 6777216;
    ExpectMatchesReference(static_cast<float>(n8));
    ExpectMatchesReference(-static_cast<float>(n8));
  }
  for (uint32_t n = 0; n <= 100000; ++n)
    ExpectMatchesReference(static_cast<float>(n));
}

TEST(SevenDigitStep, MatchesReferenceForEveryExponent) {
  std::mt19937 rng(1050315);
  for (uint32_t biased = 0; biased <= 255; ++biased) {
    for (int k = 0; k < 400; ++k) {
      ExpectMatchesReference(FloatOf((Next(rng) & 0x807FFFFFu) | (biased << 23)));
    }
  }
}

// Two million more singles against the reference: a million of any bit pattern, and a million of
// the magnitudes of price data and just beyond (exponents from 2^-47 to 2^73), where the step
// takes its fast road, with its edges at either end.
TEST(SevenDigitStep, MatchesReferenceOnTwoMillionRandomSingles) {
  std::mt19937 rng(19991231);
  for (int k = 0; k < 1000000; ++k)
    ExpectMatchesReference(FloatOf(Next(rng)));
  for (int k = 0; k < 1000000; ++k) {
    const uint32_t biased = 80 + Next(rng) % 121;
    ExpectMatchesReference(FloatOf((Next(rng) & 0x807FFFFFu) | (biased << 23)));
  }
}

// The inline road that the reader loops take gives, for every exponent it serves, exactly what
// the general step gives: many mantissas each, the lowest and highest ones among them, both signs.
TEST(SevenDigitStep, InlineRoadMatchesTheGeneralStep) {
  std::mt19937 rng(20240101);
  for (uint32_t biased = 85; biased <= 195; ++biased) {
    std::vector<uint32_t> mantissas;
    for (uint32_t m = 0; m < 1000; ++m) {
      mantissas.push_back(m);
      mantissas.push_back(0x7FFFFFu - m);
    }
    for (int k = 0; k < 10000; ++k)
      mantissas.push_back(Next(rng) & 0x7FFFFFu);
    for (const uint32_t mantissa : mantissas) {
      for (const uint32_t sign : {0u, 0x80000000u}) {
        const uint32_t bits = sign | (biased << 23) | mantissa;
        double dInline = 1;
        double dGeneral = 2;
        ASSERT_EQ(Modma::StoredSingleToDouble(bits, dInline),
                  Modma::GeneralSingleToDouble(bits, dGeneral))
            << std::hex << bits;
        ASSERT_EQ(dInline, dGeneral) << std::hex << bits;
        int32_t lInline = 1;
        int32_t lGeneral = 2;
        ASSERT_EQ(Modma::StoredSingleToLong(bits, lInline),
                  Modma::GeneralSingleToLong(bits, lGeneral))
            << std::hex << bits;
        ASSERT_EQ(lInline, lGeneral) << std::hex << bits;
      }
    }
  }
}

// A stored MBF field decoded in one step gives what the byte rewrite and the seven-digit step give,
// for any 4 bytes (zero, the exponents 1 and 2, negative values, every magnitude).
TEST(SevenDigitStep, StoredMbfFieldsDecodeAsTheChainOfSteps) {
  std::mt19937 rng(1140102);
  for (int k = 0; k < 1000000; ++k) {
    uint32_t mbf = Next(rng);
    if (k % 8 == 0) mbf &= 0x02FFFFFFu;  // exponent bytes 0, 1 and 2
    Bytes4 bytes = {static_cast<unsigned char>(mbf), static_cast<unsigned char>(mbf >> 8),
                    static_cast<unsigned char>(mbf >> 16), static_cast<unsigned char>(mbf >> 24)};
    ASSERT_EQ(Modma::Bits32At(bytes.data()), mbf);
    Modma::MbfToIeeeSingle(bytes.data());
    ASSERT_EQ(Modma::MbfBitsToIeeeBits(mbf), Modma::Bits32At(bytes.data())) << std::hex << mbf;
    const float single = Modma::SingleFromBytes(bytes.data());
    double dChain = 1;
    double dOne = 2;
    double dStep = 3;
    ASSERT_EQ(Modma::StoredMbfToDouble(mbf, dOne), Modma::SingleToDouble(single, dChain))
        << std::hex << mbf;
    ASSERT_EQ(dOne, dChain) << std::hex << mbf;
    ASSERT_EQ(Modma::StoredMbfToDouble<false>(mbf, dStep), Modma::SingleToDouble(single, dChain))
        << std::hex << mbf;
    ASSERT_EQ(dStep, dChain) << std::hex << mbf;
  }
}

// Whole numbers take a road of their own, to doubles and to 32-bit integers: every one below 2^17,
// and around every bound of that road (2^23, 10^7, 2^24 and each power of two between), of both
// signs.
TEST(SevenDigitStep, StoredWholeNumbersDecodeAsTheChainOfSteps) {
  std::vector<uint32_t> wholes;
  for (uint32_t v = 1; v < (1u << 17); ++v)
    wholes.push_back(v);
  for (uint32_t bound : {1u << 23, 10000000u, 1u << 24, 1u << 25}) {
    for (uint32_t d = 0; d < 300; ++d) {
      wholes.push_back(bound - d);
      wholes.push_back(bound + d);
    }
  }
  for (int b = 17; b < 26; ++b) {
    for (uint32_t d = 0; d < 3; ++d) {
      wholes.push_back((1u << b) - d);
      wholes.push_back((1u << b) + d);
    }
  }
  for (const uint32_t v : wholes) {
    for (const float sign : {1.0f, -1.0f}) {
      // The nearest single (above 2^24 not every whole number is one), and its neighbours, which
      // are not whole below 2^23.
      const float single = sign * static_cast<float>(v);
      for (const float x : {single, std::nextafter(single, 0.0f), std::nextafter(single, 1e30f)}) {
        uint32_t ieee = 0;
        std::memcpy(&ieee, &x, sizeof ieee);
        // The MBF form of the single: exponent + 2 in the high byte, the sign at bit 23.
        const uint32_t mbf =
            (((ieee >> 23) & 0xFFu) + 2) << 24 | (ieee >> 31) << 23 | (ieee & 0x007FFFFFu);
        ASSERT_EQ(Modma::MbfBitsToIeeeBits(mbf), ieee);
        double dChain = 1;
        double dOne = 2;
        ASSERT_EQ(Modma::StoredMbfToDouble(mbf, dOne), Modma::SingleToDouble(x, dChain)) << x;
        ASSERT_EQ(dOne, dChain) << x;
        double dStep = 3;  // the same number through the step itself
        ASSERT_TRUE(Modma::StoredMbfToDouble<false>(mbf, dStep)) << x;
        ASSERT_EQ(dStep, dChain) << x;
        ExpectMatchesReference(x);  // the road to 32-bit integers, against the text reference
      }
    }
  }
}

// ---- Stored dates and times --------------------------------------------------------------------

struct IntCase {
  int32_t stored;
  bool ok;
  int32_t expected;
};

TEST(NormalizeStoredDate, FollowsTheYearRulesWithFloorArithmetic) {
  const IntCase cases[] = {
      {1050315, true, 20050315},  {991231, true, 19991231},     {50315, true, 20050315},
      {300101, true, 20300101},   {310101, true, 19310101},     {1991231, true, 20991231},
      {1999999, true, 20999999},  // month and day are not checked
      {2000101, true, 12000101},  {9991231, true, 19991231},    {10000101, true, 10000101},
      {20050315, true, 20050315}, {0, true, 20000000},          {-1, true, 19999999},
      {-10000, true, 19990000},   {INT32_MAX, true, INT32_MAX}, {-2147480000, true, -2127480000},
      {-2147480001, false, 0},  // 10000 * floor(p / 10000) leaves 32 bits
      {INT32_MIN, false, 0},
  };
  for (const IntCase& c : cases) {
    SCOPED_TRACE(c.stored);
    int32_t key = 55;
    EXPECT_EQ(Modma::NormalizeStoredDate(c.stored, key), c.ok);
    EXPECT_EQ(key, c.expected);
  }
}

TEST(NormalizeStoredTime, SplitsHoursMinutesAndTicks) {
  const IntCase cases[] = {
      {93000, true, 930000},
      {93015, true, 930015},
      {160000, true, 1600000},
      {235959, true, 2359059},
      {1093015, true, 930115},  // a seventh digit: the hundreds of the
                                // tick
      {21093015, true, 932115},
      {1200, true, 12000},
      {0, true, 0},
      {-1, true, -1001},
      {INT32_MAX, true, 5050747},
      {-2147480001, false, 0},
      {INT32_MIN, false, 0},
  };
  for (const IntCase& c : cases) {
    SCOPED_TRACE(c.stored);
    int32_t key = 55;
    EXPECT_EQ(Modma::NormalizeStoredTime(c.stored, key), c.ok);
    EXPECT_EQ(key, c.expected);
  }
}

// The stored date and time rules written out plainly, in 64 bits with every intermediate checked
// against the 32-bit range, for comparison over many values.
int64_t Floor(int64_t value, int64_t divisor) {
  return value / divisor - ((value % divisor != 0 && value < 0) ? 1 : 0);
}
bool In32(int64_t v) {
  return v >= INT32_MIN && v <= INT32_MAX;
}
bool ReferenceDate(int32_t stored, int32_t& key) {
  key = 0;
  const int64_t p = stored;
  if (!In32(100 * Floor(p, 100)) || !In32(10000 * Floor(p, 10000))) return false;
  const int64_t day = p - 100 * Floor(p, 100);
  const int64_t month = Floor(p - 10000 * Floor(p, 10000), 100);
  int64_t year = Floor(p, 10000);
  if (year < 200) {
    year += year <= 30 ? 2000 : 1900;
  } else if (year < 1000) {
    year += 1000;
  }
  const int64_t result = year * 10000 + month * 100 + day;
  if (!In32(year * 10000) || !In32(result)) return false;
  key = static_cast<int32_t>(result);
  return true;
}
bool ReferenceTime(int32_t stored, int32_t& key) {
  key = 0;
  const int64_t p = stored;
  const int64_t hours = Floor(p, 10000) % 100;
  if (!In32(10000 * Floor(p, 10000)) || !In32(100 * Floor(p, 1000000)) ||
      !In32(100 * Floor(p, 100))) {
    return false;
  }
  const int64_t minutes = Floor(p - 10000 * Floor(p, 10000), 100);
  const int64_t ticks = 100 * Floor(p, 1000000) + (p - 100 * Floor(p, 100));
  const int64_t result = hours * 100000 + minutes * 1000 + ticks;
  if (!In32(ticks) || !In32(result)) return false;
  key = static_cast<int32_t>(result);
  return true;
}

TEST(StoredFields, DatesAndTimesFollowThePlainRulesEverywhere) {
  std::mt19937 rng(930000);
  std::vector<int32_t> stored;
  for (int32_t p = -30000; p <= 3000000; p += 13)
    stored.push_back(p);
  for (int k = 0; k < 300000; ++k)
    stored.push_back(static_cast<int32_t>(Next(rng)));
  for (const int32_t p : {INT32_MIN, INT32_MIN + 1, INT32_MAX, INT32_MAX - 1, 0, -1, 1}) {
    stored.push_back(p);
  }
  for (const int32_t p : stored) {
    int32_t expected = 0;
    int32_t key = 55;
    ASSERT_EQ(Modma::NormalizeStoredDate(p, key), ReferenceDate(p, expected)) << p;
    ASSERT_EQ(key, expected) << p;
    int32_t inlineKey = 66;
    ASSERT_EQ(Modma::StoredDateToKey(p, inlineKey), ReferenceDate(p, expected)) << p;
    ASSERT_EQ(inlineKey, expected) << p;
    key = 55;
    ASSERT_EQ(Modma::NormalizeStoredTime(p, key), ReferenceTime(p, expected)) << p;
    ASSERT_EQ(key, expected) << p;
    inlineKey = 66;
    ASSERT_EQ(Modma::StoredTimeToKey(p, inlineKey), ReferenceTime(p, expected)) << p;
    ASSERT_EQ(inlineKey, expected) << p;
  }
}

TEST(StoredFields, DateAndTimeThroughTheWholeChain) {
  // MBF bytes of a price record's date and time, through every step in the fixed order.
  const struct {
    float stored;
    bool isTime;
    int32_t key;
  } cases[] = {{1050315.0f, false, 20050315},
               {991231.0f, false, 19991231},
               {93000.0f, true, 930000},
               {1093015.0f, true, 930115}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.stored);
    Bytes4 bytes = Converted(fixture::MbfFromFloat(c.stored));
    int32_t l = 0;
    ASSERT_TRUE(Modma::SingleToLong(Modma::SingleFromBytes(bytes.data()), l));
    int32_t key = 0;
    ASSERT_TRUE(c.isTime ? Modma::NormalizeStoredTime(l, key) : Modma::NormalizeStoredDate(l, key));
    EXPECT_EQ(key, c.key);
  }
}

}  // namespace
