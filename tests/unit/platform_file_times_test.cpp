// The times a choice of files by their time of change rests on: the moment of a local date and time
// (the one the C library's local time gives back for it, across a year, summer time included), and
// a file's modification time as the file system tells it without an open (it moves with the file's
// time, a folder and a missing file give none; POSIX: a name in another letter case is found).
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <ctime>
#include <filesystem>
#include <string>

#include "platform/platform.h"
#include "tests/support/TestSupport.h"

namespace {

namespace fs = std::filesystem;

constexpr std::int64_t kSecond = 1000000000;

TEST(FileTimes, ALocalDateAndTimeIsTheMomentLocalTimeGivesForIt) {
  // Noon of the 1st and 15th of each month of 2024 and a few instants besides, all local.
  std::time_t base = 1704110400;  // 2024-01-01T12:00:00Z
  for (int k = 0; k < 30; ++k) {
    const std::time_t when = base + static_cast<std::time_t>(k) * 1277777;
    const std::tm* local = std::localtime(&when);
    ASSERT_NE(local, nullptr);
    platform::LocalDateTime parts;
    parts.year = local->tm_year + 1900;
    parts.month = local->tm_mon + 1;
    parts.day = local->tm_mday;
    parts.hour = local->tm_hour;
    parts.minute = local->tm_min;
    parts.second = local->tm_sec;
    std::int64_t moment = -1;
    ASSERT_TRUE(platform::LocalDateTimeToFileTime(parts, &moment));
    EXPECT_EQ(moment, static_cast<std::int64_t>(when) * kSecond) << k;
  }
}

TEST(FileTimes, AFilesModificationTimeIsToldWithoutOpeningIt) {
  support::TempFolder work;
  const std::string path = work.Sub("F12.DAT");
  ASSERT_TRUE(support::WriteText(path, "x"));
  std::int64_t now = 0;
  ASSERT_TRUE(platform::GetFileModifiedTime(path, &now));
  const std::int64_t clock = platform::FileTimeNow();
  EXPECT_LE(now, clock + kSecond);
  EXPECT_GE(now, clock - 60 * kSecond);

  std::error_code ec;
  fs::last_write_time(path, fs::last_write_time(path) - std::chrono::hours(24 * 10), ec);
  ASSERT_FALSE(ec);
  std::int64_t earlier = 0;
  ASSERT_TRUE(platform::GetFileModifiedTime(path, &earlier));
  // Ten days back from the time std::filesystem read, which may hold whole seconds only (MinGW).
  EXPECT_GE(now - earlier, 10 * 86400 * kSecond);
  EXPECT_LT(now - earlier, 10 * 86400 * kSecond + kSecond);

  if (platform::PathSeparator() == '/') {
    std::int64_t spelled = 0;
    EXPECT_TRUE(platform::GetFileModifiedTime(work.Sub("f12.dat"), &spelled));
    EXPECT_EQ(spelled, earlier);
  }
  std::int64_t none = 1;
  EXPECT_FALSE(platform::GetFileModifiedTime(work.Sub("F13.DAT"), &none));
  EXPECT_EQ(none, 0);
  none = 1;
  EXPECT_FALSE(platform::GetFileModifiedTime(work.path(), &none));
  EXPECT_EQ(none, 0);
}

}  // namespace
