// The export command's dates and times: ISO 8601 read strictly into the keys a window compares,
// the calendar's month lengths and leap years included.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>

#include "run/ExportOptions.h"

namespace {

// Runs Modmain::ParseIsoDateTime over a table of good and bad texts and compares its verdict and
// both keys. The date key is the digits YYYYMMDD; the time key is hour * 100000 + minute * 1000 +
// second, so 23:59:59 gives 2359059. For a refused text both keys are expected to be 0.
struct DateCase {
  std::string text;
  bool bEnd;
  bool ok;
  int32_t date;
  int32_t time;
};

TEST(ExportOptions, ReadsIsoDatesAndTimesStrictly) {
  // A date without a time, read as the end of a window, gets the largest key, so no time of that
  // day lies after it; read as the start it gets 0.
  const int32_t kWholeDay = std::numeric_limits<int32_t>::max();
  const DateCase cases[] = {
      {"2024-01-15", false, true, 20240115, 0},
      {"2024-01-15", true, true, 20240115, kWholeDay},
      {"2024-01-15T09:30", false, true, 20240115, 930000},
      {"2024-01-15T09:30:15", true, true, 20240115, 930015},
      {"2024-01-15T00:00:00", false, true, 20240115, 0},
      {"2024-12-31T23:59:59", true, true, 20241231, 2359059},
      {"2024-02-29", false, true, 20240229, 0},
      {"2000-02-29", false, true, 20000229, 0},
      {"2023-02-29", false, false, 0, 0},
      {"1900-02-29", false, false, 0, 0},
      {"2024-04-31", false, false, 0, 0},
      {"2024-13-01", false, false, 0, 0},
      {"2024-00-10", false, false, 0, 0},
      {"2024-01-00", false, false, 0, 0},
      {"0000-01-01", false, false, 0, 0},
      {"2024-01-15T24:00", false, false, 0, 0},
      {"2024-01-15T10:60", false, false, 0, 0},
      {"2024-01-15T10:00:60", false, false, 0, 0},
      {"2024-01-15T10", false, false, 0, 0},
      {"2024-01-15T10:00:0", false, false, 0, 0},
      {"2024-01-15t10:00", false, false, 0, 0},
      {"2024-01-15 10:00", false, false, 0, 0},
      {"2024-01-15T10:00Z", false, false, 0, 0},
      {"20240115", false, false, 0, 0},
      {"2024-1-15", false, false, 0, 0},
      {" 2024-01-15", false, false, 0, 0},
      {"2024-01-15 ", false, false, 0, 0},
      {"+2024-01-15", false, false, 0, 0},
      {"", false, false, 0, 0},
  };
  for (const DateCase& c : cases) {
    // Neither key is expected to be -1 in the table, so a call that leaves one unwritten fails the
    // comparison, for refused texts too.
    int32_t lDate = -1;
    int32_t lTime = -1;
    EXPECT_EQ(Modmain::ParseIsoDateTime(c.text, c.bEnd, lDate, lTime), c.ok) << c.text;
    EXPECT_EQ(lDate, c.date) << c.text;
    EXPECT_EQ(lTime, c.time) << c.text;
  }
}

}  // namespace
