// Small text helpers every subsystem shares. Letter case is folded for ASCII letters only: the
// texts are single-byte text in the system code page, and bytes above 127 mean different letters
// in different code pages. "Blank" means the space character alone; tabs are not blanks.
#ifndef PRICEEXPORT_COMMON_TEXT_H_
#define PRICEEXPORT_COMMON_TEXT_H_

#include <string>

namespace Moddef {

// The upper-case letter of an ASCII lower-case letter; any other byte unchanged.
inline char UpperAsciiChar(char c) noexcept {
  return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

// The text with its ASCII letters upper-cased. Works on the caller's copy, so nothing is allocated
// here.
inline std::string UpperAscii(std::string sText) noexcept {
  for (char& c : sText)
    c = UpperAsciiChar(c);
  return sText;
}

// The text without the spaces at its start and at its end (tabs stay). Works on the caller's copy.
inline std::string TrimSpaces(std::string sText) noexcept {
  const std::size_t last = sText.find_last_not_of(' ');
  if (last == std::string::npos) {
    sText.clear();
    return sText;
  }
  sText.erase(last + 1);
  sText.erase(0, sText.find_first_not_of(' '));
  return sText;
}

// True when the text is empty or holds spaces only.
inline bool IsBlank(const std::string& sText) noexcept {
  return sText.find_first_not_of(' ') == std::string::npos;
}

}  // namespace Moddef

#endif  // PRICEEXPORT_COMMON_TEXT_H_
