// cp1252 to UTF-8 for Python's strings: the utility class's conversion, with the undefined bytes
// kept apart.
#include "python/src/Cp1252.h"

#include <string>

#include "util/Cp1252.h"

namespace Modpy {

std::string Cp1252ToUtf8(const std::string& sText) noexcept {
  std::string sUtf8;
  ClsUtilyText::Cp1252ToUtf8(sText, sUtf8, ClsUtilyText::Cp1252Undefined::kSameNumber);
  return sUtf8;
}

}  // namespace Modpy
