// Store text (symbols and names, cp1252 bytes) as UTF-8 for Python's strings.
#ifndef PRICEEXPORT_PYTHON_CP1252_H_
#define PRICEEXPORT_PYTHON_CP1252_H_

#include <string>

namespace Modpy {

// The UTF-8 text of the cp1252 bytes of sText. The five bytes cp1252 leaves undefined (0x81, 0x8D,
// 0x8F, 0x90, 0x9D) become the control characters of the same number, as Windows reads them, so
// every byte gives a character and the text can be told apart from any other. On failure (no
// memory) "".
std::string Cp1252ToUtf8(const std::string& sText) noexcept;

}  // namespace Modpy

#endif  // PRICEEXPORT_PYTHON_CP1252_H_
