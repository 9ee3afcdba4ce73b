// Attributes on POSIX: there are no hidden, system or read-only attributes, so nothing is set.
#include "tests/support/Attributes.h"

namespace support {

bool SetHidden(const std::string&) {
  return false;
}

bool SetSystem(const std::string&) {
  return false;
}

bool SetReadOnly(const std::string&) {
  return false;
}

}  // namespace support
