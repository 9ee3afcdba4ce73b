// The one year rule and its three users: the stored date conversions of the store (the checked one
// and the inline one of the record loops) and the year of a date key in the utility class, which
// its date cells write.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "common/Years.h"
#include "store/Modma.h"
#include "store/StoredKeys.h"
#include "util/ClsUtily.h"

namespace {

// The year part of the stored dates and keys below: the day and month 01/15, 115.
constexpr int32_t kMonthDay = 115;
// The years of 32-bit stored dates and keys with that day and month.
constexpr int32_t kLowestYear = -214748;
constexpr int32_t kHighestYear = 214748;

TEST(CompleteYear, BoundariesOfTheRuleInEveryUser) {
  const struct {
    int32_t year;
    int32_t completed;
  } cases[] = {
      {kLowestYear, kLowestYear + 2000},
      {-1001, 999},
      {-1, 1999},
      {0, 2000},
      {5, 2005},
      {30, 2030},
      {31, 1931},
      {99, 1999},
      {100, 2000},
      {105, 2005},
      {199, 2099},
      {200, 1200},
      {999, 1999},
      {1000, 1000},
      {1999, 1999},
      {2024, 2024},
      {9999, 9999},
      {10000, 10000},
      {kHighestYear, kHighestYear},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("year " + std::to_string(c.year));
    EXPECT_EQ(Moddef::CompleteYear(c.year), c.completed);
    EXPECT_EQ(Moddef::CompleteYear(static_cast<int64_t>(c.year)), c.completed);

    const int32_t stored = c.year * 10000 + kMonthDay;
    const int32_t key = c.completed * 10000 + kMonthDay;
    int32_t converted = 0;
    EXPECT_TRUE(Modma::NormalizeStoredDate(stored, converted));
    EXPECT_EQ(converted, key);
    converted = 0;
    EXPECT_TRUE(Modma::StoredDateToKey(stored, converted));
    EXPECT_EQ(converted, key);

    // A date key with a short year is completed by the same rule when it is split and written.
    EXPECT_EQ(ClsUtily::GetYear(stored), c.completed);
    if (c.completed >= 0 && c.completed <= 9999) {
      std::string year = std::to_string(c.completed);
      year.insert(0, 4 - year.size(), '0');
      EXPECT_EQ(ClsUtily::Instance().GetDateWithFormatForFile(stored, "YYYY/MM/DD"),
                year + "/01/15");
    }
  }
}

TEST(CompleteYear, EveryUserAgreesForEveryYearOfA32BitDate) {
  for (int32_t year = kLowestYear; year <= kHighestYear; ++year) {
    const int32_t stored = year * 10000 + kMonthDay;
    const int32_t key = Moddef::CompleteYear(year) * 10000 + kMonthDay;
    int32_t converted = 0;
    ASSERT_TRUE(Modma::NormalizeStoredDate(stored, converted)) << year;
    ASSERT_EQ(converted, key) << year;
    ASSERT_TRUE(Modma::StoredDateToKey(stored, converted)) << year;
    ASSERT_EQ(converted, key) << year;
    ASSERT_EQ(ClsUtily::GetYear(stored), Moddef::CompleteYear(year)) << year;
  }
}

}  // namespace
