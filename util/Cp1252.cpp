// Code page 1252 to UTF-8.
#include "util/Cp1252.h"

#include <cstdint>
#include <string>

namespace ClsUtilyText {

namespace {

// The characters of bytes 0x80-0x9F; 0xA0-0xFF are the Latin-1 characters of the same number.
constexpr uint16_t kHighControls[32] = {
    0x20AC, 0xFFFD, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0xFFFD, 0x017D, 0xFFFD, 0xFFFD, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0xFFFD, 0x017E, 0x0178};

// Handles codes up to 0xFFFF, in one to three bytes; the largest passed here is 0xFFFD. 0x20AC
// gives E2 82 AC.
void AppendUtf8(uint32_t code, std::string& out) {
  if (code < 0x80) {
    out.push_back(static_cast<char>(code));
  } else if (code < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (code >> 6)));
    out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xE0 | (code >> 12)));
    out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
  }
}

}  // namespace

bool Cp1252ToUtf8(const std::string& sText, std::string& sUtf8,
                  Cp1252Undefined undefined) noexcept {
  try {
    // sText must be a different string from sUtf8, or this would empty the input before it is
    // read.
    sUtf8.clear();
    sUtf8.reserve(sText.size());
    for (const char c : sText) {
      // Where char is signed, bytes from 0x80 up would be negative, pass the ASCII test and never
      // reach the table.
      const auto byte = static_cast<unsigned char>(c);
      if (byte < 0x80) {
        sUtf8.push_back(c);
      } else if (byte < 0xA0) {
        const uint16_t code = kHighControls[byte - 0x80];
        // 0xFFFD in the table marks an undefined byte: 0x81 becomes C2 81 with kSameNumber,
        // otherwise EF BF BD.
        AppendUtf8(code == 0xFFFD && undefined == Cp1252Undefined::kSameNumber ? byte : code,
                   sUtf8);
      } else {
        AppendUtf8(byte, sUtf8);
      }
    }
    return true;
  } catch (...) {
    // Drops the part already converted, so a failure never leaves a truncated text.
    sUtf8.clear();
    return false;
  }
}

}  // namespace ClsUtilyText
