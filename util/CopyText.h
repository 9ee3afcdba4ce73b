// Copies of fixed texts (separators, a line plan's fixed runs, date and time patterns) into the
// room of a line, and the padding that lets a short one go as one fixed-size move instead of a
// call. Used by the cell writers and by the building of data lines.
#ifndef PRICEEXPORT_UTIL_COPYTEXT_H_
#define PRICEEXPORT_UTIL_COPYTEXT_H_

#include <cstddef>
#include <cstring>

namespace ClsUtilyCells {

// Copies `length` bytes; a one-byte separator, the usual case, without a call.
inline char* CopyText(char* p, const char* text, std::size_t length) noexcept {
  if (length == 1) {
    *p = *text;
  } else if (length != 0) {
    std::memcpy(p, text, length);
  }
  return p + length;
}

// Texts kept for the hot loop (a line plan's fixed runs and patterns) are followed by this many
// spare bytes, and the room counted for each piece written from them has as many more: a short
// piece is then copied as one fixed-size move instead of a call.
inline constexpr std::size_t kCopyPadding = 16;

// Copies `length` bytes. With `padded`, text has kCopyPadding readable bytes past its end and p
// room for kCopyPadding more than `length`.
inline char* CopyRun(char* p, const char* text, std::size_t length, bool padded) noexcept {
  if (padded && length <= kCopyPadding) {
    std::memcpy(p, text, kCopyPadding);
    return p + length;
  }
  return CopyText(p, text, length);
}

}  // namespace ClsUtilyCells

#endif  // PRICEEXPORT_UTIL_COPYTEXT_H_
