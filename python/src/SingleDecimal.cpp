// Shortest decimals of singles.
#include "python/src/SingleDecimal.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace Modpy {

double ShortestSingleDecimal(double dValue) noexcept {
  if (!std::isfinite(dValue) || std::floor(dValue) == dValue) return dValue;
  const auto fSingle = static_cast<float>(dValue);
  if (static_cast<double>(fSingle) != dValue) return dValue;  // not a single's value
  // Nine significant digits tell every single apart, so the loop always ends with a decimal.
  char text[32];
  for (int digits = 1; digits <= 9; ++digits) {
    std::snprintf(text, sizeof text, "%.*g", digits, dValue);
    if (std::strtof(text, nullptr) == fSingle) return std::strtod(text, nullptr);
  }
  return dValue;
}

}  // namespace Modpy
