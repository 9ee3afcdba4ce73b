// The readers' date and time keys as the nanoseconds since 1970 that NumPy's datetime64[ns] holds.
#ifndef PRICEEXPORT_PYTHON_TIMESTAMPS_H_
#define PRICEEXPORT_PYTHON_TIMESTAMPS_H_

#include <cstdint>

namespace Modpy {

// NumPy's "not a time": the stamp of a bar whose date or time is no real one.
inline constexpr int64_t kNotATime = INT64_MIN;

// The stamp of date key yyyymmdd and time key HHMMTTT (the seconds in the last two digits of
// TTT). True with lStamp set; false (lStamp kNotATime) when the month, the day, the hour, the
// minute or the second lies outside its range or the stamp outside datetime64[ns] (1678-2261).
bool StampOfKeys(int32_t lDateKey, int32_t lTimeKey, int64_t& lStamp) noexcept;

// The stamp of midnight of date key yyyymmdd; as StampOfKeys.
bool StampOfDate(int32_t lDateKey, int64_t& lStamp) noexcept;

}  // namespace Modpy

#endif  // PRICEEXPORT_PYTHON_TIMESTAMPS_H_
