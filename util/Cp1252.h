// Store text as UTF-8: the names and symbols of a data folder are single-byte text of Windows code
// page 1252, which tools on a UTF-8 system show as broken characters unless they are converted.
#ifndef PRICEEXPORT_UTIL_CP1252_H_
#define PRICEEXPORT_UTIL_CP1252_H_

#include <string>

namespace ClsUtilyText {

// What the five bytes the code page leaves undefined (0x81, 0x8D, 0x8F, 0x90, 0x9D) become:
// U+FFFD, which every tool shows as a character that is not there; or the control character of the
// same number, as Windows reads them, so that two texts that differ in such a byte stay apart (a
// symbol a caller selects by).
enum class Cp1252Undefined { kReplacement, kSameNumber };

// The UTF-8 text of sText read as code page 1252: ASCII as it is, every other byte as its
// character, the undefined ones as `undefined` says. True with sUtf8 set; false (sUtf8 empty) when
// memory ran out.
bool Cp1252ToUtf8(const std::string& sText, std::string& sUtf8,
                  Cp1252Undefined undefined = Cp1252Undefined::kReplacement) noexcept;

}  // namespace ClsUtilyText

#endif  // PRICEEXPORT_UTIL_CP1252_H_
