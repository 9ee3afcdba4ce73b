// The text of the last date or time cell, copied again while the key repeats: the dates of intraday
// bars and the times of daily bars seldom change from one line to the next. Used by the building of
// data lines.
#ifndef PRICEEXPORT_UTIL_LASTKEYTEXT_H_
#define PRICEEXPORT_UTIL_LASTKEYTEXT_H_

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "util/CopyText.h"

namespace ClsUtilyCells {

// The text of the last key a date or time cell was written for. Intraday bars share their date by
// the hundreds, and the time of daily bars is always the same: most such cells repeat the one
// before. Only for a complete pattern of at most kCopyPadding bytes, whose text has the pattern's
// length.
struct LastKeyText {
  int32_t key = 0;
  bool held = false;
  char text[kCopyPadding] = {};
};

inline bool CanRememberKeyText(bool complete, std::size_t length) noexcept {
  return complete && length <= kCopyPadding;
}

// A cell written by `write` (the key's cell, `length` bytes), or copied when its key is the last
// one's. Writes at least kCopyPadding bytes, which the padded room of the cell holds.
template <typename Writer>
inline char* WriteKeyCellRemembered(char* p, int32_t key, std::size_t length, LastKeyText& last,
                                    const Writer& write) noexcept {
  if (last.held && last.key == key) {
    std::memcpy(p, last.text, kCopyPadding);
    return p + length;
  }
  char* const end = write(p);
  std::memcpy(last.text, p, kCopyPadding);
  last.key = key;
  last.held = true;
  return end;
}

}  // namespace ClsUtilyCells

#endif  // PRICEEXPORT_UTIL_LASTKEYTEXT_H_
