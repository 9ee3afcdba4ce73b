// cp1252 to UTF-8.
#include "python/src/Cp1252.h"

#include <cstdint>
#include <string>

namespace Modpy {

namespace {

// The code points of the bytes 0x80-0x9F; the undefined ones map to themselves.
constexpr uint16_t kHighControls[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

void AppendUtf8(uint32_t codePoint, std::string& out) {
  if (codePoint < 0x80) {
    out += static_cast<char>(codePoint);
  } else if (codePoint < 0x800) {
    out += static_cast<char>(0xC0 | (codePoint >> 6));
    out += static_cast<char>(0x80 | (codePoint & 0x3F));
  } else {
    out += static_cast<char>(0xE0 | (codePoint >> 12));
    out += static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (codePoint & 0x3F));
  }
}

}  // namespace

std::string Cp1252ToUtf8(const std::string& sText) noexcept {
  try {
    std::string out;
    out.reserve(sText.size());
    for (const char c : sText) {
      const auto byte = static_cast<unsigned char>(c);
      if (byte >= 0x80 && byte < 0xA0) {
        AppendUtf8(kHighControls[byte - 0x80], out);
      } else {
        AppendUtf8(byte, out);
      }
    }
    return out;
  } catch (...) {
    return std::string();
  }
}

}  // namespace Modpy
