// File attributes that only Windows has (hidden, system, read-only), for the tests of the existence
// tests and of the deletion that clears them. On a platform without such attributes every setter
// does nothing and returns false, so a test learns from the result that the case does not apply.
#ifndef PRICEEXPORT_TESTS_SUPPORT_ATTRIBUTES_H_
#define PRICEEXPORT_TESTS_SUPPORT_ATTRIBUTES_H_

#include <string>

namespace support {

// Each adds one attribute to the file or folder at `path`, keeping the others it has. True only
// when the attribute was set and reads back as set (a file system that cannot keep it gives false).
bool SetHidden(const std::string& path);
bool SetSystem(const std::string& path);
bool SetReadOnly(const std::string& path);

}  // namespace support

#endif  // PRICEEXPORT_TESTS_SUPPORT_ATTRIBUTES_H_
