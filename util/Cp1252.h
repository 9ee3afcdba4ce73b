// Store text as UTF-8: the names and symbols of a data folder are single-byte text of Windows code
// page 1252, which tools on a UTF-8 system show as broken characters unless they are converted.
#ifndef PRICEEXPORT_UTIL_CP1252_H_
#define PRICEEXPORT_UTIL_CP1252_H_

#include <string>

namespace ClsUtilyText {

// The UTF-8 text of sText read as code page 1252: ASCII as it is, every other byte as its
// character (the five bytes the code page leaves undefined as U+FFFD). True with sUtf8 set; false
// (sUtf8 empty) when memory ran out.
bool Cp1252ToUtf8(const std::string& sText, std::string& sUtf8) noexcept;

}  // namespace ClsUtilyText

#endif  // PRICEEXPORT_UTIL_CP1252_H_
