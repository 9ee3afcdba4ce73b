// Integer arithmetic shared by the stored value conversions and the date and time formatting.
#ifndef PRICEEXPORT_COMMON_ARITH_H_
#define PRICEEXPORT_COMMON_ARITH_H_

#include <cstdint>

namespace Moddef {

// floor(value / divisor) for a positive divisor. C++ division truncates toward zero, so a negative
// value with a remainder is one step too high. In 64 bits so that no 32-bit key overflows.
inline int64_t FloorDiv(int64_t value, int64_t divisor) noexcept {
  int64_t q = value / divisor;
  if (value % divisor != 0 && value < 0) --q;
  return q;
}

// True when a value worked in 64 bits is within the 32-bit range of the stored forms and keys.
inline bool FitsInt32(int64_t value) noexcept {
  return value >= INT32_MIN && value <= INT32_MAX;
}

}  // namespace Moddef

#endif  // PRICEEXPORT_COMMON_ARITH_H_
