// Numbers, dates and times as the export writes them into cells, and the parts of date and time
// keys.
#include <gtest/gtest.h>

#include <atomic>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <limits>
#include <new>
#include <string>

#include "util/ClsUtily.h"

// Every allocation of this test program is counted, so that the per-cell forms can be shown to
// allocate nothing once their output buffer is large enough.
namespace {
// Constant-initialized, so allocations made before main are counted too. It only grows; a test
// compares two readings instead of resetting it.
std::atomic<long> gAllocations{0};
}  // namespace

// Replaces the global operator new for the whole program, gtest included. The default array and
// nothrow forms end up here as well; over-aligned allocations do not.
void* operator new(std::size_t size) {
  ++gAllocations;
  // malloc(0) may return null, which would look like a failure here, so a request for no bytes
  // asks for one.
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}
// Memory from the operator new above came from malloc, so both delete forms must hand it to free.
void operator delete(void* p) noexcept {
  std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
  std::free(p);
}

namespace {

ClsUtily& Util() {
  return ClsUtily::Instance();
}

constexpr int32_t kMinKey = std::numeric_limits<int32_t>::min();
constexpr int32_t kMaxKey = std::numeric_limits<int32_t>::max();

std::string Describe(double d) {
  // Hex-float text names a double exactly, so a failing case says which value it was.
  char buf[64];
  std::snprintf(buf, sizeof buf, "%a", d);
  return buf;
}

// ---- GetNumberWithFormat
// --------------------------------------------------------------------------

struct NumberCase {
  double value;
  std::string expected;
};

// EXPECT_EQ records a failure and goes on, so one bad case does not hide the others in the table.
void CheckNumbers(const NumberCase* cases, std::size_t count, const std::string& dec,
                  const std::string& mig) {
  for (std::size_t i = 0; i < count; ++i) {
    EXPECT_EQ(Util().GetNumberWithFormat(cases[i].value, dec, mig), cases[i].expected)
        << "value " << Describe(cases[i].value) << " dec '" << dec << "' mig '" << mig << "'";
  }
}

// Decimals depend on the value given, not on the rounded one: 1234567 is whole and gets none,
// while 1000000.00001 gets ",0000". A carry has to reach the grouping: 999.99996 * 10000 is
// 9999999.6, which rounds to 10000000 and splits into 1000 and 0000. The last case has a product
// of about 4.5e19, above 2^64, where doubles lie 8192 apart, so its ",5000" cannot be read from
// that product.
TEST(GetNumberWithFormat, GroupsWholeDigitsAndWritesFourDecimals) {
  const NumberCase cases[] = {
      {1234567.891, "1.234.567,8910"},
      {1234567, "1.234.567"},
      {0, "0"},
      {0.5, "0,5000"},
      {12.3, "12,3000"},
      {1000000.00001, "1.000.000,0000"},
      {999.99996, "1.000,0000"},
      {-1234, "-1.234"},
      {-1234.5, "-1.234,5000"},
      {1500, "1.500"},
      {1, "1"},
      {12, "12"},
      {999, "999"},
      {1000, "1.000"},
      {100000, "100.000"},
      {-999.99996, "-1.000,0000"},
      {-0.5, "-0,5000"},
      {4503599627370495.5, "4.503.599.627.370.495,5000"},
  };
  CheckNumbers(cases, std::size(cases), ",", ".");
}

// Multiplying first differs from rounding the exact binary value. The double for 0.00125 lies
// slightly above it, so exact rounding would give 0.0013; the product rounds to 12.5 and then to
// the even 12. Switching to a printf-style "%.4f" would change such cells.
TEST(GetNumberWithFormat, RoundsTheProductInDoubleHalfToEven) {
  // q is f * 10000 as a double; where that product is an exact half it goes to the even integer.
  const NumberCase cases[] = {
      {0.03125, "0,0312"},  // 312.5 exactly
      {0.00125, "0,0012"},  // the product rounds to 12.5
      {0.12345, "0,1234"},  // 1234.5
      {0.12355, "0,1236"},  // 1235.5
      {0.00005, "0,0000"},  // 0.5
      {0.99995, "1,0000"},  // 9999.5 goes to 10000 and carries
      {1.00005, "1,0001"},  // slightly above a half
      {2.00005, "2,0000"},  // slightly below a half
      {0.00015, "0,0001"},  // 1.4999999999999998
      {12.34565, "12,3456"}, {5e-324, "0,0000"},
  };
  CheckNumbers(cases, std::size(cases), ",", ".");
}

// Negative zero is whole and loses its sign, but a negative value that merely rounds to zero keeps
// it. -0.99995 scales to -9999.5, goes to the even -10000 and carries into "-1,0000".
TEST(GetNumberWithFormat, SignsOfZeroAndTinyNegatives) {
  const NumberCase cases[] = {
      {-0.0, "0"},          {-0.00001, "-0,0000"}, {0.00001, "0,0000"},
      {-5e-324, "-0,0000"}, {-0.99995, "-1,0000"},
  };
  CheckNumbers(cases, std::size(cases), ",", ".");
}

TEST(GetNumberWithFormat, ValuesThatAreNotFiniteAreNamed) {
  const NumberCase cases[] = {
      {std::numeric_limits<double>::quiet_NaN(), "NaN"},
      {-std::numeric_limits<double>::quiet_NaN(), "NaN"},
      {std::numeric_limits<double>::infinity(), "Inf"},
      {-std::numeric_limits<double>::infinity(), "-Inf"},
  };
  CheckNumbers(cases, std::size(cases), ",", ".");
  // Repeated with empty separators: the names have no decimals and no groups, so the texts must
  // not change.
  CheckNumbers(cases, std::size(cases), "", "");
}

// From 2^52 up every double is whole, so none of these gets decimals. The digits are those of the
// exact binary value, not a short form filled with zeros. The values around 2^64 cover whole parts
// that no longer fit an unsigned 64-bit integer.
TEST(GetNumberWithFormat, LargeWholePartsKeepEveryExactDigit) {
  const NumberCase cases[] = {
      {9007199254740993.0, "9.007.199.254.740.992"},  // 2^53 + 1 is not a double
      {9223372036854775808.0, "9.223.372.036.854.775.808"},
      {18446744073709549568.0, "18.446.744.073.709.549.568"},  // the last double below 2^64
      {18446744073709551616.0, "18.446.744.073.709.551.616"},  // 2^64
      {1e20, "100.000.000.000.000.000.000"},
      {-1e20, "-100.000.000.000.000.000.000"},
      {std::ldexp(1.0, 70), "1.180.591.620.717.411.303.424"},
      {1e300,
       "1.000.000.000.000.000.052.504.760.255.204.420.248.704.468.581.108.159.154.915.854.115.511."
       "802.457.988.908.195.786.371.375.080.447.864.043.704.443.832.883.878.176.942.523.235.360."
       "430."
       "575.644.792.184.786.706.982.848.387.200.926.575.803.737.830.233.794.788.090.059.368.953."
       "234."
       "970.799.945.081.119.038.967.640.880.074.652.742.780.142.494.579.258.788.820.056.842.838."
       "115."
       "669.472.196.386.865.459.400.540.160"},
  };
  CheckNumbers(cases, std::size(cases), ",", ".");

  const std::string maxDigits =
      "17976931348623157081452742373170435679807056752584499659891747680315726078002853876058955863"
      "27668781715404589535143824642343213268894641827684675467035375169860499105765512820762454900"
      "90389328944075868508455133942304583236903222948165808559332123348274797826204144723168738177"
      "180919299881250404026184124858368";
  ASSERT_EQ(maxDigits.size(), 309u);
  // The empty thousands separator leaves the bare digits: 309 for DBL_MAX, the longest whole part
  // a finite double has, and 310 characters with the minus sign.
  EXPECT_EQ(Util().GetNumberWithFormat(DBL_MAX, ",", ""), maxDigits);
  EXPECT_EQ(Util().GetNumberWithFormat(-DBL_MAX, ",", ""), "-" + maxDigits);
}

TEST(GetNumberWithFormat, SeparatorsAreUsedAsGivenWhateverTheirLength) {
  const struct {
    double value;
    std::string dec;
    std::string mig;
    // A hex escape takes every hex digit that follows it, so "\xA0" before 234 has to end its
    // literal; in one piece, 234 would become part of the escape.
    std::string expected;
  } cases[] = {
      {1234567.891, ",", "", "1234567,8910"},
      {1234567.891, ".", ",", "1,234,567.8910"},
      {1234567.891, "", ".", "1.234.5678910"},
      {1234567.891, "", "", "12345678910"},
      {1234567, "", "", "1234567"},
      {1234567.25, " dec ", "<>", "1<>234<>567 dec 2500"},
      {-1234567.25, "''", "'", "-1'234'567''2500"},
      {999.5, ",", "<>", "999,5000"},
      {1000.5, ",", "<>", "1<>000,5000"},
      // The system separator plays no part: a session separator equal to it, or holding it, is
      // kept.
      {1234567, ".", ". ", "1. 234. 567"},
      {1234.5, "\xA0", "\xA0",
       "1\xA0"
       "234\xA0"
       "5000"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Util().GetNumberWithFormat(c.value, c.dec, c.mig), c.expected)
        << "value " << Describe(c.value) << " dec '" << c.dec << "' mig '" << c.mig << "'";
  }
}

TEST(AppendNumberWithFormat, AppendsToWhatIsThereAndMatchesTheGetForm) {
  std::string line = "x;";
  Util().AppendNumberWithFormat(line, 1234.5, ",", ".");
  line += ';';
  Util().AppendNumberWithFormat(line, -0.0, ",", ".");
  line += ';';
  Util().AppendNumberWithFormat(line, 1e20, ",", ".");
  EXPECT_EQ(line, "x;1.234,5000;0;100.000.000.000.000.000.000");

  // A separator may be the very text being appended to: it is read as it stood before the call.
  std::string shared = ".";
  // All three text arguments are the same object. Reading the separators while appending would see
  // them grow, or use storage given up by a reallocation; the expected text has a one-character
  // separator throughout.
  Util().AppendNumberWithFormat(shared, 1234567.5, shared, shared);
  EXPECT_EQ(shared, ".1.234.567.5000");
}

// ---- Date and time key parts
// ----------------------------------------------------------------------

TEST(DateKeyParts, SplitWithFloorArithmeticAndCompleteTheYear) {
  // The key splits into floor(key / 10000), floor(key / 100) mod 100 and key mod 100, and then the
  // year is completed. The cases agree with these steps: below 31 adds 2000, 31 to 199 adds 1900,
  // 200 to 999 adds 1000, and from 1000 it stands. So 1240115 has 124 and gives 2024, and
  // -20010000 has -2001 and gives -1. Month and day are not validated.
  const struct {
    int32_t key;
    int32_t year;
    int32_t month;
    int32_t day;
  } cases[] = {
      {20240115, 2024, 1, 15},
      {990115, 1999, 1, 15},
      {1240115, 2024, 1, 15},
      {150115, 2015, 1, 15},
      {300101, 2030, 1, 1},
      {310101, 1931, 1, 1},
      {1990101, 2099, 1, 1},
      {2000101, 1200, 1, 1},
      {9980101, 1998, 1, 1},
      {9990101, 1999, 1, 1},
      {10000101, 1000, 1, 1},
      {123450101, 12345, 1, 1},
      {0, 2000, 0, 0},
      {20241399, 2024, 13, 99},
      // Negative keys: floor, not truncation, so the parts stay in 0..99.
      {-1, 1999, 99, 99},
      {-20010000, -1, 0, 0},
      {-10000, 1999, 0, 0},
      {kMinKey, -212749, 63, 52},
      {kMaxKey, 214748, 36, 47},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("date key " + std::to_string(c.key));
    EXPECT_EQ(ClsUtily::GetYear(c.key), c.year);
    EXPECT_EQ(ClsUtily::GetMonth(c.key), c.month);
    EXPECT_EQ(ClsUtily::GetDay(c.key), c.day);
  }
}

// The split is floor(key / 100000), floor(key / 1000) mod 100 and key mod 1000. The hour is not
// reduced, so it alone carries the sign: -1 is -100000 + 99 * 1000 + 999 and gives -1, 99 and 999.
TEST(TimeKeyParts, SplitWithFloorArithmetic) {
  const struct {
    int32_t key;
    int32_t hour;
    int32_t minute;
    int32_t tick;
  } cases[] = {
      {930115, 9, 30, 115},      {0, 0, 0, 0},
      {2359999, 23, 59, 999},    {1234567, 12, 34, 567},
      {9999999, 99, 99, 999},    {-1, -1, 99, 999},
      {-100000, -1, 0, 0},       {kMinKey, -21475, 16, 352},
      {kMaxKey, 21474, 83, 647},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("time key " + std::to_string(c.key));
    EXPECT_EQ(ClsUtily::GetHourHHMMTTT(c.key), c.hour);
    EXPECT_EQ(ClsUtily::GetMinuteHHMMTTT(c.key), c.minute);
    EXPECT_EQ(ClsUtily::GetTickHHMMTTT(c.key), c.tick);
  }
}

// ---- GetDateWithFormatForFile
// ---------------------------------------------------------------------

struct PatternCase {
  int32_t key;
  std::string pattern;
  std::string expected;
};

// The year takes YYYY, else YYY, else YY. A token is cut out of a longer run and the remaining
// letters stay, as in "DD-MMM-YYYY", which gives "15-01M-2024". YYY takes the last three digits,
// so 2024 gives "024".
TEST(GetDateWithFormatForFile, ReplacesTheFirstOfEachTokenInPlace) {
  const PatternCase cases[] = {
      {20240115, "YYYYMMDD", "20240115"},
      {20240115, "DD/MM/YYYY", "15/01/2024"},
      {20240115, "dd.mm.yyyy", "15.01.2024"},
      {20240115, "Dd-mM-yYyY", "15-01-2024"},
      {20240115, "YY-MM-DD", "24-01-15"},
      {20240115, "MM/DD/YY", "01/15/24"},
      {20240115, "YYYMMDD", "0240115"},
      {20240115, "DD-MMM-YYYY", "15-01M-2024"},
      {20240115, "YYYYY.MM.DD", "2024Y.01.15"},
      {20240115, "DD DD/MM/YYYY", "15 DD/01/2024"},
      {20240115, "DDD/MM/YY", "15D/01/24"},
      // "YYYY" is looked for first, wherever it stands.
      {20240115, "YYDDMMYYYY", "YY15012024"},
      {20240115, "Date: DD/MM/YYYY!", "Date: 15/01/2024!"},
      // Other characters are copied in their own case and bytes above 127 as they are.
      {20240115, "day DD\xE4MM\xE4yy",
       "day 15\xE4"
       "01\xE4"
       "24"},
      {990115, "DD/MM/YYYY", "15/01/1999"},
      {1240115, "DD/MM/YYYY", "15/01/2024"},
      {2000101, "DD/MM/YYYY", "01/01/1200"},
      {0, "DD/MM/YYYY", "00/00/2000"},
  };
  for (const PatternCase& c : cases) {
    EXPECT_EQ(Util().GetDateWithFormatForFile(c.key, c.pattern), c.expected)
        << "key " << c.key << " pattern '" << c.pattern << "'";
  }
}

// Each replacement is as wide as its token, so a written date is as long as its pattern. The year
// is padded to at least four digits and then cut: kMinKey has year -212749 and gives "-212" for
// YYYY but "49" for YY.
TEST(GetDateWithFormatForFile, WidthsAreCountedInDigitsAndCutToTheToken) {
  const PatternCase cases[] = {
      // A five-digit year: its first four for YYYY, its last ones for YYY and YY.
      {123450101, "DD/MM/YYYY", "01/01/1234"},
      {123450101, "DD/MM/YYY", "01/01/345"},
      {123450101, "DD/MM/YY", "01/01/45"},
      // The minus sign is not a digit: year -1 is "-0001".
      {-20010000, "DD/MM/YYYY", "00/00/-000"},
      {-20010000, "DD/MM/YYY", "00/00/001"},
      {-20010000, "DD/MM/YY", "00/00/01"},
      {-1, "DD/MM/YYYY", "99/99/1999"},
      {kMinKey, "DD/MM/YYYY", "52/63/-212"},
      {kMinKey, "DD/MM/YY", "52/63/49"},
      {kMaxKey, "DD/MM/YYYY", "47/36/2147"},
      {kMaxKey, "DD/MM/YYY", "47/36/748"},
  };
  for (const PatternCase& c : cases) {
    EXPECT_EQ(Util().GetDateWithFormatForFile(c.key, c.pattern), c.expected)
        << "key " << c.key << " pattern '" << c.pattern << "'";
  }
}

// Day, month and at least a two-letter year must all be present; otherwise the pattern's own text
// is dropped and the key is written as a plain integer, with its minus sign and without padding.
TEST(GetDateWithFormatForFile, APatternWithoutDayMonthAndYearGivesTheKeyDigits) {
  const PatternCase cases[] = {
      {20240115, "DD/MM", "20240115"},
      {20240115, "YYYY-MM", "20240115"},
      {20240115, "DD-YYYY", "20240115"},
      {20240115, "", "20240115"},
      {20240115, "D/M/Y", "20240115"},
      {20240115, "DMDMY", "20240115"},
      {-5, "DD/MM", "-5"},
      {0, "", "0"},
      {kMinKey, "MM", "-2147483648"},
      {kMaxKey, "", "2147483647"},
  };
  for (const PatternCase& c : cases) {
    EXPECT_EQ(Util().GetDateWithFormatForFile(c.key, c.pattern), c.expected)
        << "key " << c.key << " pattern '" << c.pattern << "'";
  }
}

// ---- GetTimeWithFormatForFileHHMMTTT
// -------------------------------------------------------------

TEST(GetTimeWithFormatForFileHHMMTTT, WritesHoursAndMinutesAndSecondsAsZero) {
  // The ticks never reach the text: 930115 has 115 of them and SS still gives "00". An hour too
  // wide for HH keeps its first two characters, unlike YY, which keeps the last two: kMaxKey has
  // hour 21474 and gives "21".
  const PatternCase cases[] = {
      {930115, "HH:MM", "09:30"},
      {930115, "HH:MM:SS", "09:30:00"},
      {930115, "hhmmss", "093000"},
      {930115, "HH.MM", "09.30"},
      {930115, "hH.Mm.sS", "09.30.00"},
      {930115, "SS:MM:HH", "00:30:09"},
      {930115, "HH:MM:SS SS", "09:30:00 SS"},
      {930115, "HHH:MMM", "09H:30M"},
      {0, "HH:MM", "00:00"},
      {1234567, "HH:MM:SS", "12:34:00"},
      // Widths: the minus sign is not a digit (-1 is "-01") and the first characters are kept.
      {-1, "HH:MM", "-0:99"},
      {kMaxKey, "HH:MM:SS", "21:83:00"},
      {kMinKey, "HH:MM", "-2:16"},
  };
  for (const PatternCase& c : cases) {
    EXPECT_EQ(Util().GetTimeWithFormatForFileHHMMTTT(c.key, c.pattern), c.expected)
        << "key " << c.key << " pattern '" << c.pattern << "'";
  }
}

TEST(GetTimeWithFormatForFileHHMMTTT, APatternWithoutHoursAndMinutesGivesTheKeyDigits) {
  const PatternCase cases[] = {
      {930115, "MM:SS", "930115"},
      {930115, "HH", "930115"},
      {930115, "HH:SS", "930115"},
      {930115, "", "930115"},
      {930115, "H:M", "930115"},
      {-5, "SS", "-5"},
      {0, "", "0"},
  };
  for (const PatternCase& c : cases) {
    EXPECT_EQ(Util().GetTimeWithFormatForFileHHMMTTT(c.key, c.pattern), c.expected)
        << "key " << c.key << " pattern '" << c.pattern << "'";
  }
}

TEST(AppendDateAndTime, AppendToWhatIsThere) {
  std::string line = "20240115 -> ";
  Util().AppendDateWithFormatForFile(line, 20240115, "DD/MM/YYYY");
  line += ' ';
  Util().AppendTimeWithFormatForFileHHMMTTT(line, 930115, "HH:MM:SS");
  line += ' ';
  Util().AppendDateWithFormatForFile(line, 20240115, "DD/MM");
  line += ' ';
  Util().AppendTimeWithFormatForFileHHMMTTT(line, 930115, "MM");
  EXPECT_EQ(line, "20240115 -> 15/01/2024 09:30:00 20240115 930115");

  // The pattern may be the very text being appended to.
  std::string date = "DD/MM/YYYY";
  // Filling tokens in the output itself would change the DD already there; the original pattern
  // has to survive in front of its own result.
  Util().AppendDateWithFormatForFile(date, 20240115, date);
  EXPECT_EQ(date, "DD/MM/YYYY15/01/2024");
  std::string time = "HH:MM";
  Util().AppendTimeWithFormatForFileHHMMTTT(time, 930115, time);
  EXPECT_EQ(time, "HH:MM09:30");
}

TEST(AppendForms, AllocateNothingWhenTheOutputHasRoom) {
  // Separators and patterns too long for a short-string buffer: a copy of any of them would show.
  const std::string dec = " <decimal separator> ";
  const std::string mig = " <thousands separator> ";
  const std::string datePattern = "The day is DD, the month MM and the year YYYY, as written.";
  const std::string timePattern = "At HH hours and MM minutes and SS seconds, as written.";
  const std::string noTokens = "a pattern long enough to be kept outside the string object";
  std::string out;
  // One round writes about 5,500 characters, nearly all from 1e300 and DBL_MAX with a 23-character
  // separator between groups. Cases added here must stay within the reserve, or the string's own
  // growth would be counted.
  out.reserve(16384);
  const long before = gAllocations.load();
  for (int round = 0; round < 3; ++round) {
    out.clear();
    Util().AppendNumberWithFormat(out, 1234567.891, dec, mig);
    Util().AppendNumberWithFormat(out, -0.00001, dec, mig);
    Util().AppendNumberWithFormat(out, 1e300, dec, mig);
    Util().AppendNumberWithFormat(out, DBL_MAX, dec, mig);
    Util().AppendNumberWithFormat(out, std::numeric_limits<double>::quiet_NaN(), dec, mig);
    Util().AppendDateWithFormatForFile(out, 20240115, datePattern);
    Util().AppendDateWithFormatForFile(out, kMinKey, datePattern);
    Util().AppendDateWithFormatForFile(out, 20240115, noTokens);
    Util().AppendTimeWithFormatForFileHHMMTTT(out, 930115, timePattern);
    Util().AppendTimeWithFormatForFileHHMMTTT(out, 930115, noTokens);
  }
  // Read before any EXPECT macro runs, because gtest may allocate for its own use and the counter
  // covers the whole program.
  const long after = gAllocations.load();
  EXPECT_EQ(after - before, 0);
  // The last round's texts are still in out. Checking two of them shows that the calls really
  // wrote, since a call that did nothing would allocate nothing either.
  EXPECT_NE(out.find("1 <thousands separator> 234 <thousands separator> 567 <decimal separator> "
                     "8910"),
            std::string::npos);
  EXPECT_NE(out.find("The day is 15, the month 01 and the year 2024, as written."),
            std::string::npos);
}

}  // namespace
