// The fast cell writers and the compiled data lines against plain reference code written here from
// the formatting rules: numbers of every class with random separators, date and time keys with
// random patterns, and data lines of random layouts. The references are slow and simple on
// purpose; they share nothing with the product code. The writers that fill raw memory are also
// checked to stay inside the room they announce.
#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "common/Moddef.h"
#include "run/DataLineWriter.h"
#include "run/LinePlan.h"
#include "run/Modmain.h"
#include "run/RunContext.h"
#include "run/RunLease.h"
#include "tests/fixture/Layouts.h"
#include "tests/fixture/StoreWriter.h"
#include "tests/support/TestSupport.h"
#include "util/ClsUtily.h"
#include "util/CopyText.h"
#include "util/DateTimeCell.h"
#include "util/NumberCell.h"
#include "util/NumberMemo.h"

namespace {

using Moddef::BarArray;
using Moddef::ExportSettings;
using Moddef::PriceBar;

ClsUtily& Util() {
  return ClsUtily::Instance();
}

// ---- Reference formatting -----------------------------------------------------------------------

// A decimal text times 2^bits (bits at most 16), by schoolbook multiplication from the right.
std::string TimesPowerOfTwo(const std::string& digits, int bits) {
  std::string result(digits.size(), '0');
  uint64_t carry = 0;
  for (std::size_t i = digits.size(); i-- > 0;) {
    const uint64_t v = static_cast<uint64_t>(digits[i] - '0') * (uint64_t{1} << bits) + carry;
    result[i] = static_cast<char>('0' + v % 10);
    carry = v / 10;
  }
  std::string head;
  while (carry > 0) {
    head.insert(head.begin(), static_cast<char>('0' + carry % 10));
    carry /= 10;
  }
  return head + result;
}

// The exact decimal digits of a whole, non-negative, finite double: its integer mantissa written
// in decimal, then doubled once for each power of two of its exponent.
std::string ReferenceWholeDigits(double w) {
  if (w == 0) return "0";
  int exponent = 0;
  const double fraction = std::frexp(w, &exponent);  // w = fraction * 2^exponent
  auto mantissa = static_cast<uint64_t>(std::ldexp(fraction, 53));
  int shift = exponent - 53;
  if (shift < 0) {
    mantissa >>= -shift;  // w is whole: the bits shifted out are zero
    shift = 0;
  }
  std::string digits = std::to_string(mantissa);
  while (shift > 0) {
    const int bits = shift < 16 ? shift : 16;
    digits = TimesPowerOfTwo(digits, bits);
    shift -= bits;
  }
  return digits;
}

std::string Grouped(const std::string& digits, const std::string& mig) {
  std::string out;
  for (std::size_t i = 0; i < digits.size(); ++i) {
    if (i > 0 && (digits.size() - i) % 3 == 0) out += mig;
    out += digits[i];
  }
  return out;
}

// The number as a cell shows it: whole digits grouped by mig; when it is not whole, dec and four
// decimals, f x 10000 computed in double and rounded half to even (the default rounding mode of
// nearbyint), 10000 carried into the whole part.
std::string ReferenceNumber(double x, const std::string& dec, const std::string& mig) {
  if (std::isnan(x)) return "NaN";
  if (std::isinf(x)) return x < 0 ? "-Inf" : "Inf";
  const bool negative = x < 0;
  const double m = std::fabs(x);
  double w = std::floor(m);
  std::string decimals;
  if (x != std::floor(x)) {
    double q = std::nearbyint((m - w) * 10000.0);
    if (q == 10000) {
      w += 1;
      q = 0;
    }
    char buf[8];
    std::snprintf(buf, sizeof buf, "%04d", static_cast<int>(q));
    decimals = dec + buf;
  }
  return (negative ? "-" : "") + Grouped(ReferenceWholeDigits(w), mig) + decimals;
}

int64_t ReferenceFloorDiv(int64_t a, int64_t b) {
  // Exact for 32-bit keys: a quotient within 10^-9 of a whole number is never rounded onto it.
  return static_cast<int64_t>(std::floor(static_cast<double>(a) / static_cast<double>(b)));
}

// v with at least minDigits digits; a minus sign is not a digit.
std::string AtLeastDigits(int64_t v, std::size_t minDigits) {
  std::string digits = std::to_string(v < 0 ? -v : v);
  while (digits.size() < minDigits)
    digits.insert(digits.begin(), '0');
  return (v < 0 ? "-" : "") + digits;
}

std::string UpperAsciiReference(std::string text) {
  for (char& c : text) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
  }
  return text;
}

// Overwrites `width` characters at `at` with text cut to the width: its first or its last ones.
void Overwrite(std::string& result, std::size_t at, std::size_t width, const std::string& text,
               bool keepFirst) {
  const std::string cut = keepFirst ? text.substr(0, width) : text.substr(text.size() - width);
  result.replace(at, width, cut);
}

int64_t ReferenceYear(int32_t key) {
  const int64_t y = ReferenceFloorDiv(key, 10000);
  if (y <= 30) return y + 2000;
  if (y <= 199) return y + 1900;
  if (y <= 999) return y + 1000;
  return y;
}

// Each token is searched in the upper-case form of the result as it stands after the replacements
// made so far; a missing required token gives the key's plain digits.
std::string ReferenceDate(int32_t key, const std::string& pattern) {
  const std::string fallback = std::to_string(key);
  std::string result = pattern;
  std::size_t at = UpperAsciiReference(result).find("DD");
  if (at == std::string::npos) return fallback;
  Overwrite(result, at, 2, AtLeastDigits(key - 100 * ReferenceFloorDiv(key, 100), 2), true);
  at = UpperAsciiReference(result).find("MM");
  if (at == std::string::npos) return fallback;
  const int64_t month = ReferenceFloorDiv(key - 10000 * ReferenceFloorDiv(key, 10000), 100);
  Overwrite(result, at, 2, AtLeastDigits(month, 2), true);
  const std::string year = AtLeastDigits(ReferenceYear(key), 4);
  if ((at = UpperAsciiReference(result).find("YYYY")) != std::string::npos) {
    Overwrite(result, at, 4, year, true);
  } else if ((at = UpperAsciiReference(result).find("YYY")) != std::string::npos) {
    Overwrite(result, at, 3, year, false);
  } else if ((at = UpperAsciiReference(result).find("YY")) != std::string::npos) {
    Overwrite(result, at, 2, year, false);
  } else {
    return fallback;
  }
  return result;
}

std::string ReferenceTime(int32_t key, const std::string& pattern) {
  const std::string fallback = std::to_string(key);
  std::string result = pattern;
  std::size_t at = UpperAsciiReference(result).find("HH");
  if (at == std::string::npos) return fallback;
  Overwrite(result, at, 2, AtLeastDigits(ReferenceFloorDiv(key, 100000), 2), true);
  at = UpperAsciiReference(result).find("MM");
  if (at == std::string::npos) return fallback;
  const int64_t minute = ReferenceFloorDiv(key - 100000 * ReferenceFloorDiv(key, 100000), 1000);
  Overwrite(result, at, 2, AtLeastDigits(minute, 2), true);
  at = UpperAsciiReference(result).find("SS");
  if (at != std::string::npos) Overwrite(result, at, 2, "00", true);
  return result;
}

// The references against the worked examples of the rules, so that a fault shared by a reference
// and the product cannot pass unseen.
TEST(FormatReference, AgreesWithTheWorkedExamples) {
  EXPECT_EQ(ReferenceNumber(1234567.891, ",", "."), "1.234.567,8910");
  EXPECT_EQ(ReferenceNumber(999.99996, ",", "."), "1.000,0000");
  EXPECT_EQ(ReferenceNumber(0.03125, ",", "."), "0,0312");
  EXPECT_EQ(ReferenceNumber(-0.00001, ",", "."), "-0,0000");
  EXPECT_EQ(ReferenceNumber(-0.0, ",", "."), "0");
  EXPECT_EQ(ReferenceNumber(1234567.891, "", "."), "1.234.5678910");
  EXPECT_EQ(ReferenceNumber(std::ldexp(1.0, 64), ".", ""), "18446744073709551616");
  EXPECT_EQ(ReferenceWholeDigits(std::ldexp(1.0, 100)), "1267650600228229401496703205376");
  EXPECT_EQ(ReferenceDate(20240115, "DD-MMM-YYYY"), "15-01M-2024");
  EXPECT_EQ(ReferenceDate(20240115, "YYYYY.MM.DD"), "2024Y.01.15");
  EXPECT_EQ(ReferenceDate(20240115, "DD DD/MM/YYYY"), "15 DD/01/2024");
  EXPECT_EQ(ReferenceDate(20240115, "YYYMMDD"), "0240115");
  EXPECT_EQ(ReferenceDate(990115, "DD/MM/YYYY"), "15/01/1999");
  EXPECT_EQ(ReferenceDate(20240115, "DD/MM"), "20240115");
  EXPECT_EQ(ReferenceTime(930115, "hhmmss"), "093000");
  EXPECT_EQ(ReferenceTime(930115, "MM:SS"), "930115");
}

// ---- Random inputs ------------------------------------------------------------------------------

class Inputs {
 public:
  explicit Inputs(uint64_t seed) : random_(seed) {}

  uint64_t Bits() { return random_(); }
  int64_t Int(int64_t low, int64_t high) {
    return std::uniform_int_distribution<int64_t>(low, high)(random_);
  }
  bool Chance(int inHundred) { return Int(0, 99) < inHundred; }
  template <typename T>
  const T& Any(const std::vector<T>& list) {
    return list[static_cast<std::size_t>(Int(0, static_cast<int64_t>(list.size()) - 1))];
  }

  double FromBits(uint64_t bits) {
    double d = 0;
    std::memcpy(&d, &bits, sizeof d);
    return d;
  }

  // A number of one of the classes the formatting treats differently.
  double Number() {
    const double whole = static_cast<double>(Int(0, Chance(50) ? 9999 : 999999999999));
    double x = 0;
    switch (Int(0, 13)) {
      case 0:  // a whole number
        x = static_cast<double>(Int(0, Chance(50) ? 100000 : (int64_t{1} << 53)));
        break;
      case 1:  // a two-decimal price, as the readers hand them on
        x = static_cast<double>(Int(1, 99999999)) / 100.0;
        break;
      case 2:  // halfway between two fourth decimals, exactly: odd multiples of 1/32
        x = whole + static_cast<double>(2 * Int(0, 15) + 1) / 32.0;
        break;
      case 3:  // halfway in decimal, not in binary: x.xxxx5
        x = whole + (static_cast<double>(Int(0, 9999)) + 0.5) / 10000.0;
        break;
      case 4:  // just below a carry into the whole part
        x = whole + 0.99995 + static_cast<double>(Int(-3, 3)) * 1e-6;
        break;
      case 5:  // a fourth decimal and noise
        x = whole + static_cast<double>(Int(0, 9999)) / 10000.0 +
            static_cast<double>(Int(-10, 10)) * 1e-12;
        break;
      case 6:  // tiny
        x = std::ldexp(static_cast<double>(Int(1, 1000)), static_cast<int>(Int(-1074, -10)));
        break;
      case 7:  // subnormal bits
        x = FromBits(Bits() & ((uint64_t{1} << 52) - 1));
        break;
      case 8:  // around 2^52 and 2^53, where fractions end and the fast path ends
        x = std::ldexp(1.0, static_cast<int>(Int(51, 54))) +
            static_cast<double>(Int(-8, 8)) * (Chance(50) ? 0.5 : 1.0);
        break;
      case 9:  // around 2^64
        x = std::nextafter(std::ldexp(1.0, 64), Chance(50) ? 0.0 : DBL_MAX);
        break;
      case 10:  // huge, up to the largest double
        x = std::ldexp(1.0 + static_cast<double>(Int(0, 1 << 30)) / (1 << 30),
                       static_cast<int>(Int(53, 1023)));
        break;
      case 11:  // any bit pattern: every exponent, NaN payloads, infinities
        x = FromBits(Bits());
        break;
      case 12: {
        const std::vector<double> special = {0.0,
                                             -0.0,
                                             std::numeric_limits<double>::infinity(),
                                             -std::numeric_limits<double>::infinity(),
                                             std::numeric_limits<double>::quiet_NaN(),
                                             -std::numeric_limits<double>::quiet_NaN(),
                                             DBL_MAX,
                                             DBL_MIN,
                                             std::numeric_limits<double>::denorm_min(),
                                             0.00005,
                                             0.00015,
                                             0.00025,
                                             0.49995,
                                             999.99996,
                                             999.99995,
                                             9007199254740991.0,
                                             9007199254740992.0,
                                             4503599627370495.5,
                                             18446744073709551616.0,
                                             99999999.99995,
                                             100000000.0,
                                             99999999.0};
        x = Any(special);
        break;
      }
      default:  // digit counts around the eight-digit step
        x = static_cast<double>(Int(0, 1) == 0 ? Int(9999990, 10000010)
                                               : Int(99999990, 100000010)) +
            (Chance(50) ? 0.25 : 0.0);
        break;
    }
    return Chance(30) ? -x : x;
  }

  std::string Separator() {
    static const std::vector<std::string> kOne = {".", ",", "'", " ", "\t", "\xA0", "0", "-"};
    static const std::vector<std::string> kMore = {
        "::", ", ", " <thousands> ", "\xE2\x80\xAF", std::string(40, '='), "..."};
    switch (Int(0, 2)) {
      case 0:
        return "";
      case 1:
        return Any(kOne);
      default:
        return Any(kMore);
    }
  }

  int32_t DateKey() {
    switch (Int(0, 5)) {
      case 0:
        return static_cast<int32_t>(Int(19000101, 20991231));
      case 1:
        return static_cast<int32_t>(Int(0, 1999999));  // six- and seven-digit keys
      case 2:
        return static_cast<int32_t>(Int(-2000000, 0));
      case 3: {
        const std::vector<int32_t> edges = {std::numeric_limits<int32_t>::min(),
                                            std::numeric_limits<int32_t>::max(),
                                            0,
                                            -1,
                                            99,
                                            100,
                                            9999,
                                            10000,
                                            309999,
                                            310000,
                                            1999999,
                                            2000000,
                                            9999999,
                                            10000000,
                                            99991231,
                                            100000000,
                                            -99990000,
                                            -19950000};
        return Any(edges);
      }
      default:
        return static_cast<int32_t>(static_cast<uint32_t>(Bits()));
    }
  }

  int32_t TimeKey() {
    switch (Int(0, 4)) {
      case 0:
        return static_cast<int32_t>(Int(0, 2359999));
      case 1:
        return static_cast<int32_t>(Int(-10000000, 0));
      case 2:
        return static_cast<int32_t>(Int(9900000, 10100000));  // hours around 99/100
      case 3: {
        const std::vector<int32_t> edges = {std::numeric_limits<int32_t>::min(),
                                            std::numeric_limits<int32_t>::max(),
                                            0,
                                            -1,
                                            -100000,
                                            -100001,
                                            99999,
                                            100000,
                                            930115};
        return Any(edges);
      }
      default:
        return static_cast<int32_t>(static_cast<uint32_t>(Bits()));
    }
  }

  // A pattern built from pieces of tokens in both cases, separators, other letters, digits and
  // bytes above 127.
  std::string Pattern() {
    static const std::vector<std::string> kPieces = {
        "D",  "DD",  "d",    "dd", "Dd",   "M",    "MM",   "m",  "mm",       "mM",      "Y",
        "YY", "YYY", "YYYY", "y",  "yyy",  "yY",   "H",    "HH", "h",        "hh",      "S",
        "SS", "s",   "ss",   "sS", "/",    "-",    ":",    ".",  " ",        "A",       "b",
        "T",  "x",   "0",    "9",  "\xE0", "\xFF", "\xC4", "\t", "DDMMYYYY", "HH:MM:SS"};
    static const std::vector<std::string> kWhole = {
        "YYYYMMDD",      "DD/MM/YYYY",
        "dd.mm.yyyy",    "YY-MM-DD",
        "MM/DD/YY",      "YYYMMDD",
        "DD-MMM-YYYY",   "YYYYY.MM.DD",
        "DD DD/MM/YYYY", "DD/MM",
        "YYYY-MM",       "",
        "HH:MM",         "HH:MM:SS",
        "hhmmss",        "HH.MM",
        "MM:SS",         "HH",
        "HHMMSS",        "The day is DD, the month MM and the year YYYY, written."};
    if (Chance(20)) return Any(kWhole);
    std::string pattern;
    const int64_t pieces = Int(0, 9);
    for (int64_t k = 0; k < pieces; ++k)
      pattern += Any(kPieces);
    if (Chance(5)) pattern += std::string(static_cast<std::size_t>(Int(1, 40)), 'x');
    return pattern;
  }

 private:
  std::mt19937_64 random_;
};

std::string Describe(double d) {
  uint64_t bits = 0;
  std::memcpy(&bits, &d, sizeof bits);
  char buf[96];
  std::snprintf(buf, sizeof buf, "%a (bits %016llx)", d, static_cast<unsigned long long>(bits));
  return buf;
}

// Writes with `write` into a buffer of `room` bytes followed by guard bytes; false when a byte
// past the room changed. `text` gets what was written up to the returned end.
template <typename Writer>
bool WriteGuarded(std::size_t room, const Writer& write, std::string& text) {
  constexpr std::size_t kGuard = 64;
  constexpr char kMark = '\x5A';
  std::vector<char> buffer(room + kGuard, kMark);
  const char* end = write(buffer.data());
  const auto length = static_cast<std::size_t>(end - buffer.data());
  if (length > room) return false;
  text.assign(buffer.data(), length);
  for (std::size_t k = room; k < buffer.size(); ++k) {
    if (buffer[k] != kMark) return false;
  }
  return true;
}

// ---- Numbers ------------------------------------------------------------------------------------

TEST(FormatDifferential, NumbersOfEveryClassMatchTheReference) {
  namespace cells = ClsUtilyCells;
  Inputs in(20240115);
  for (int i = 0; i < 60000; ++i) {
    const double x = in.Number();
    const std::string dec = in.Separator();
    const std::string mig = in.Separator();
    const std::string want = ReferenceNumber(x, dec, mig);
    const std::string context = Describe(x) + " dec '" + dec + "' mig '" + mig + "'";

    ASSERT_EQ(Util().GetNumberWithFormat(x, dec, mig), want) << context;
    std::string appended = "prefix;";
    Util().AppendNumberWithFormat(appended, x, dec, mig);
    ASSERT_EQ(appended, "prefix;" + want) << context;

    // The raw writers: the fast one (which hands the rare values on) and the slow one, which is
    // right for every value, each inside its room.
    const cells::NumberSeparators seps{dec.data(), dec.size(), mig.data(), mig.size()};
    const std::size_t room = cells::IsFastNumber(x) ? cells::FastNumberRoom(dec.size(), mig.size())
                                                    : cells::AnyNumberRoom(dec.size(), mig.size());
    std::string written;
    ASSERT_TRUE(WriteGuarded(
        room, [&](char* p) { return cells::WriteNumber(p, x, seps); }, written))
        << context;
    ASSERT_EQ(written, want) << context;
    ASSERT_TRUE(WriteGuarded(
        cells::AnyNumberRoom(dec.size(), mig.size()),
        [&](char* p) { return cells::WriteNumberSlow(p, x, seps); }, written))
        << context;
    ASSERT_EQ(written, want) << context;
  }
}

// The memo of number texts gives what the writer gives: a text held is one of the same value
// written with the same separators, whatever came between. Values recur from a small pool, the
// separators change now and then (the memo then forgets), and the pool holds both values the memo
// keeps and values it does not (long texts, huge numbers, NaN, negative zero).
TEST(FormatDifferential, RememberedNumbersMatchTheReference) {
  namespace cells = ClsUtilyCells;
  Inputs in(20261222);
  std::vector<double> pool;
  for (int k = 0; k < 300; ++k)
    pool.push_back(in.Number());
  pool.push_back(0.0);
  pool.push_back(-0.0);
  pool.push_back(std::nan(""));
  pool.push_back(123456789012.5);  // a text of more than 16 bytes
  const auto memo = std::make_unique<cells::NumberMemo>();
  uint64_t hits = 0;
  std::string dec = ".";
  std::string mig;
  for (int i = 0; i < 60000; ++i) {
    if (in.Chance(1)) {
      dec = in.Separator();
      mig = in.Separator();
    }
    const cells::NumberSeparators seps{dec.data(), dec.size(), mig.data(), mig.size()};
    ASSERT_TRUE(cells::BindNumberMemo(*memo, seps));
    const double x =
        pool[static_cast<std::size_t>(in.Int(0, static_cast<int64_t>(pool.size()) - 1))];
    const std::size_t room = cells::IsFastNumber(x) ? cells::FastNumberRoom(dec.size(), mig.size())
                                                    : cells::AnyNumberRoom(dec.size(), mig.size());
    std::string written;
    ASSERT_TRUE(WriteGuarded(
        room, [&](char* p) { return cells::WriteNumberRemembered(p, x, seps, *memo, hits); },
        written))
        << Describe(x);
    ASSERT_EQ(written, ReferenceNumber(x, dec, mig))
        << Describe(x) << " dec '" << dec << "' mig '" << mig << "'";
  }
}

// The whole digits are counted and written without branches; every digit count and bit length is
// crossed here, with and without a thousands separator.
TEST(FormatDifferential, WholeNumbersAroundEveryPowerOfTenAndTwo) {
  std::vector<uint64_t> values;
  for (uint64_t power = 1; power <= (uint64_t{1} << 53); power *= 10) {
    for (uint64_t d = 0; d < 4; ++d) {
      values.push_back(power + d);
      values.push_back(power - d);
    }
  }
  for (int bits = 0; bits <= 53; ++bits) {
    const uint64_t power = uint64_t{1} << bits;
    for (uint64_t d = 0; d < 3; ++d) {
      values.push_back(power + d);
      values.push_back(power - d);
    }
  }
  Inputs in(3);
  for (int i = 0; i < 20000; ++i)
    values.push_back(static_cast<uint64_t>(in.Int(0, 99999999)));
  for (const uint64_t v : values) {
    if (v > (uint64_t{1} << 53)) continue;
    const auto x = static_cast<double>(v);
    ASSERT_EQ(Util().GetNumberWithFormat(x, ",", ""), std::to_string(v));
    ASSERT_EQ(Util().GetNumberWithFormat(x + 0.5, ",", "'"), ReferenceNumber(x + 0.5, ",", "'"))
        << v;
  }
}

// A separator may be the very text being appended to.
TEST(FormatDifferential, ASeparatorThatIsTheOutputItself) {
  Inputs in(7);
  for (int i = 0; i < 2000; ++i) {
    const double x = in.Number();
    std::string out = in.Separator();
    const std::string dec = out;
    const std::string mig = in.Separator();
    Util().AppendNumberWithFormat(out, x, out, mig);
    ASSERT_EQ(out, dec + ReferenceNumber(x, dec, mig)) << Describe(x);
    out = mig;
    Util().AppendNumberWithFormat(out, x, dec, out);
    ASSERT_EQ(out, mig + ReferenceNumber(x, dec, mig)) << Describe(x);
  }
}

// ---- Dates and times ----------------------------------------------------------------------------

TEST(FormatDifferential, DatesAndTimesMatchTheReference) {
  namespace cells = ClsUtilyCells;
  Inputs in(990115);
  for (int i = 0; i < 40000; ++i) {
    const int32_t date = in.DateKey();
    const int32_t time = in.TimeKey();
    const std::string pattern = in.Pattern();
    const std::string context = "date " + std::to_string(date) + " time " + std::to_string(time) +
                                " pattern '" + pattern + "'";
    const std::string wantDate = ReferenceDate(date, pattern);
    const std::string wantTime = ReferenceTime(time, pattern);

    ASSERT_EQ(Util().GetDateWithFormatForFile(date, pattern), wantDate) << context;
    ASSERT_EQ(Util().GetTimeWithFormatForFileHHMMTTT(time, pattern), wantTime) << context;
    std::string appended = "x";
    Util().AppendDateWithFormatForFile(appended, date, pattern);
    Util().AppendTimeWithFormatForFileHHMMTTT(appended, time, pattern);
    ASSERT_EQ(appended, "x" + wantDate + wantTime) << context;

    // Compiled once, written from a padded copy, as a line plan does, inside the room.
    cells::DatePattern datePattern;
    cells::CompileDatePattern(pattern.data(), pattern.size(), datePattern);
    cells::TimePattern timePattern;
    cells::CompileTimePattern(pattern.data(), pattern.size(), timePattern);
    const std::string padded = pattern + std::string(cells::kCopyPadding, '\0');
    std::string written;
    ASSERT_TRUE(WriteGuarded(
        cells::DateRoom(datePattern) + cells::kCopyPadding,
        [&](char* p) { return cells::WriteDate(p, date, padded.data(), datePattern, true); },
        written))
        << context;
    ASSERT_EQ(written, wantDate) << context;
    ASSERT_TRUE(WriteGuarded(
        cells::TimeRoom(timePattern) + cells::kCopyPadding,
        [&](char* p) { return cells::WriteTime(p, time, padded.data(), timePattern, true); },
        written))
        << context;
    ASSERT_EQ(written, wantTime) << context;
  }
}

TEST(FormatDifferential, KeyPartsMatchFloorArithmetic) {
  Inputs in(31);
  for (int i = 0; i < 20000; ++i) {
    const int32_t key = i % 2 == 0 ? in.DateKey() : in.TimeKey();
    ASSERT_EQ(ClsUtily::GetDay(key), key - 100 * ReferenceFloorDiv(key, 100)) << key;
    ASSERT_EQ(ClsUtily::GetMonth(key),
              ReferenceFloorDiv(key - 10000 * ReferenceFloorDiv(key, 10000), 100))
        << key;
    ASSERT_EQ(ClsUtily::GetYear(key), ReferenceYear(key)) << key;
    ASSERT_EQ(ClsUtily::GetHourHHMMTTT(key), ReferenceFloorDiv(key, 100000)) << key;
    ASSERT_EQ(ClsUtily::GetMinuteHHMMTTT(key),
              ReferenceFloorDiv(key - 100000 * ReferenceFloorDiv(key, 100000), 1000))
        << key;
    ASSERT_EQ(ClsUtily::GetTickHHMMTTT(key), key - 1000 * ReferenceFloorDiv(key, 1000)) << key;
  }
}

// ---- Data lines ---------------------------------------------------------------------------------

// Cells 1 to the largest position hold "N/A"; the columns fill theirs in the data order (ticker,
// date, time, open, high, low, close, volume, open interest, period), a later one over an earlier
// one; the cells are joined by the field separator.
std::string ReferenceLine(const std::string& symbol, int32_t period, const ExportSettings& s,
                          const PriceBar& bar) {
  const std::string& q = s.sTextQualifier;
  const std::string& dec = s.sDecimalSep;
  const std::string& mig = s.sThousandsSep;
  const std::vector<std::pair<int32_t, std::string>> filled = {
      {s.lColTicker, q + symbol + q},
      {s.lColDate, ReferenceDate(bar.date, s.sFileDateFormat)},
      {s.lColTime, ReferenceTime(bar.time, s.sFileTimeFormat)},
      {s.lColOpen, ReferenceNumber(bar.open, dec, mig)},
      {s.lColHigh, ReferenceNumber(bar.high, dec, mig)},
      {s.lColLow, ReferenceNumber(bar.low, dec, mig)},
      {s.lColClose, ReferenceNumber(bar.close, dec, mig)},
      {s.lColVol, ReferenceNumber(bar.volume, dec, mig)},
      {s.lColOI, ReferenceNumber(bar.openInterest, dec, mig)},
      {s.lColPer, q + fixture::ReferencePeriodText(period, s) + q}};
  int32_t count = 0;
  for (const auto& cell : filled)
    count = std::max(count, cell.first);
  std::vector<std::string> cells(static_cast<std::size_t>(count), "N/A");
  for (const auto& cell : filled) {
    if (cell.first > 0) cells[static_cast<std::size_t>(cell.first - 1)] = cell.second;
  }
  std::string line;
  for (std::size_t k = 0; k < cells.size(); ++k)
    line += (k > 0 ? s.sFieldSep : "") + cells[k];
  return line;
}

TEST(FormatDifferential, DataLinesOfRandomLayoutsMatchTheReference) {
  Inputs in(1240115);
  const std::vector<std::string> fieldSeps = {",", ";",  "\t",   "",
                                              " ", "||", "\t\t", std::string(20, '|')};
  const std::vector<std::string> qualifiers = {"", "\"", "'", "<<", std::string(18, 'q')};
  const std::vector<int32_t> periods = {0, 30, 70, 80, 90, 100, 55, -70};
  std::vector<double> recurring;
  for (int k = 0; k < 16; ++k)
    recurring.push_back(in.Number());
  // One memo for every round, as the export keeps one for the whole run.
  const auto memo = std::make_unique<ClsUtilyCells::NumberMemo>();
  int usualPlans = 0;
  for (int round = 0; round < 1500; ++round) {
    ExportSettings s;
    int32_t* positions[] = {&s.lColTicker, &s.lColDate, &s.lColTime,  &s.lColPer, &s.lColOpen,
                            &s.lColHigh,   &s.lColLow,  &s.lColClose, &s.lColVol, &s.lColOI};
    const int64_t widest = in.Chance(10) ? 40 : 12;
    for (int32_t* p : positions)
      *p = static_cast<int32_t>(in.Int(-2, widest));
    if (in.Chance(40)) {
      // The bar's eight cells in bar order, with gaps, ticker and period around them: the usual
      // layout, which has a writer of its own when its runs of fixed text are short.
      int32_t next = static_cast<int32_t>(in.Int(1, 3));
      for (int32_t* p : {&s.lColDate, &s.lColTime, &s.lColOpen, &s.lColHigh, &s.lColLow,
                         &s.lColClose, &s.lColVol, &s.lColOI}) {
        *p = next;
        next += static_cast<int32_t>(in.Chance(80) ? 1 : in.Int(2, 3));
      }
    }
    s.sFieldSep = in.Any(fieldSeps);
    s.sTextQualifier = in.Any(qualifiers);
    s.sDecimalSep = in.Separator();
    s.sThousandsSep = in.Separator();
    s.sFileDateFormat = in.Pattern();
    s.sFileTimeFormat = in.Pattern();
    s.sPerIntraday = "I";
    s.sPerDaily = in.Chance(50) ? "D" : "Daily bars";
    s.sPerWeekly = "";
    s.sPerMonthly = "M";
    s.sPerYearly = std::string(30, 'Y');
    const int32_t period = in.Any(periods);
    const std::string symbol =
        in.Chance(20) ? std::string() : "S" + std::to_string(round) + (in.Chance(20) ? "\"x" : "");

    // Half of the numbers come from a few values seen in every round, so that the memo of the
    // price texts holds them, written with other separators, when they come again.
    const auto number = [&]() {
      return in.Chance(50) ? recurring[static_cast<std::size_t>(in.Int(0, 15))] : in.Number();
    };
    BarArray bars(1, PriceBar{});
    for (int i = 0; i < 12; ++i) {
      PriceBar bar{};
      // Dates and times often those of the bar before, as in intraday and daily files.
      bar.date = i > 0 && in.Chance(50) ? bars.back().date : in.DateKey();
      bar.time = i > 0 && in.Chance(50) ? bars.back().time : in.TimeKey();
      bar.open = number();
      bar.high = number();
      bar.low = number();
      bar.close = number();
      bar.volume = number();
      bar.openInterest = number();
      bars.push_back(bar);
    }

    Modmain::LinePlan plan;
    ASSERT_TRUE(Modmain::MakeLinePlan(symbol, period, s, plan));
    ASSERT_TRUE(Modmain::BindLineMemo(plan, *memo));
    usualPlans += plan.usualOrder ? 1 : 0;
    std::string appended = "earlier lines\r\n";
    std::string expectedAppended = appended;
    for (int32_t i = 1; i < static_cast<int32_t>(bars.size()); ++i) {
      const PriceBar& bar = bars[static_cast<std::size_t>(i)];
      const std::string want = ReferenceLine(symbol, period, s, bar);
      const std::string context = "round " + std::to_string(round) + " bar " + std::to_string(i);
      ASSERT_EQ(Modmain::BuildDataLine(symbol, i, period, s, bars), want) << context;
      Modmain::AppendDataLine(plan, bar, appended);
      appended += "\r\n";
      expectedAppended += want + "\r\n";
      std::string written;
      ASSERT_TRUE(WriteGuarded(
          Modmain::GetDataLineRoom(plan, bar),
          [&](char* p) { return Modmain::WriteDataLine(plan, bar, p); }, written))
          << context;
      ASSERT_EQ(written, want) << context;
      // Twice through the memo: the first time may fill it, the second copies from it.
      for (int pass = 0; pass < 2; ++pass) {
        ASSERT_TRUE(WriteGuarded(
            Modmain::GetDataLineRoom(plan, bar),
            [&](char* p) { return Modmain::WriteDataLine(plan, bar, p, memo.get()); }, written))
            << context << " pass " << pass;
        ASSERT_EQ(written, want) << context << " pass " << pass;
      }
    }
    ASSERT_EQ(appended, expectedAppended) << "round " << round;
  }
  // Both writers were taken, many times each.
  EXPECT_GT(usualPlans, 100);
  EXPECT_LT(usualPlans, 1300);
}

// The export writes its lines straight into its write block; the file must hold exactly the header
// and the built lines, also across many blocks and for lines longer than a whole block.
TEST(FormatDifferential, ExportedFileHoldsTheBuiltLines) {
  support::TempFolder root;
  const std::string store = root.Sub("store");
  ASSERT_TRUE(support::MakeFolders(store));
  fixture::MidfRecord record;
  record.name = "LONG";
  record.symbol = "LG";
  record.fileNumber = 3;
  ASSERT_TRUE(
      fixture::WriteBytesToFile(support::Join(store, "Midf3000"), fixture::MidfFile({record})));
  const std::string dataFile = support::Join(store, "I3.IDF");

  Inputs in(20991231);
  for (int round = 0; round < 12; ++round) {
    ExportSettings s;
    s.sExportName = "diff";
    s.sDestPath = root.Sub("out");
    s.lFromDate = std::numeric_limits<int32_t>::min();
    s.lFromTime = std::numeric_limits<int32_t>::min();
    s.lToDate = std::numeric_limits<int32_t>::max();
    s.lToTime = std::numeric_limits<int32_t>::max();
    int32_t* positions[] = {&s.lColTicker, &s.lColDate, &s.lColTime,  &s.lColPer, &s.lColOpen,
                            &s.lColHigh,   &s.lColLow,  &s.lColClose, &s.lColVol, &s.lColOI};
    for (int32_t* p : positions)
      *p = static_cast<int32_t>(in.Int(0, 10));
    // Every third round one column far out: lines of about 300 KB, longer than a write block.
    if (round % 3 == 2) s.lColOI = 75000;
    s.sFieldSep = round % 2 == 0 ? "," : "\t";
    s.sTextQualifier = "\"";
    s.sPerIntraday = "I";
    s.sDecimalSep = in.Separator();
    s.sThousandsSep = in.Separator();
    s.sFileDateFormat = in.Pattern();
    s.sFileTimeFormat = in.Pattern();

    std::vector<PriceBar> records;
    const int64_t count = round % 3 == 2 ? 5 : in.Int(1, 6000);
    for (int64_t i = 0; i < count; ++i) {
      PriceBar bar{};
      bar.date = in.DateKey();
      bar.time = in.TimeKey();
      bar.open = in.Number();
      bar.high = in.Number();
      bar.low = in.Number();
      bar.close = in.Number();
      bar.volume = in.Number();
      bar.openInterest = in.Number();
      records.push_back(bar);
    }
    records[0].date = 20240115;
    ASSERT_TRUE(fixture::WriteBytesToFile(dataFile, fixture::IdfFile(records)));
    BarArray bars(1, PriceBar{});
    for (const PriceBar& bar : records) {
      if (bar.date > 0) bars.push_back(bar);  // the reader skips records dated 0 or below
    }
    std::string expected = Modmain::BuildHeaderLine(s) + "\r\n";
    for (int32_t i = 1; i < static_cast<int32_t>(bars.size()); ++i)
      expected += Modmain::BuildDataLine("LG", i, Moddef::kPeriodIntraday, s, bars) + "\r\n";

    Modmain::RunContext run;
    Modmain::RunLease lease(run);
    std::string sName;
    std::string sSymbol;
    std::string sErrorText;
    ASSERT_TRUE(Modmain::ExportDataFile(run, dataFile, false, s, sName, sSymbol, sErrorText))
        << sErrorText;
    const std::string written = support::ReadText(support::Join(s.sDestPath, "diff_LONG.txt"));
    ASSERT_EQ(written.size(), expected.size()) << "round " << round;
    ASSERT_TRUE(written == expected) << "round " << round;
  }
}

}  // namespace
