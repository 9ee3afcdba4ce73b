// The memo of number texts: the texts of number cells written before, kept by the bits of their
// value and copied when the value comes back. WriteNumberRemembered writes the same text as
// WriteNumber; a memo is bound to the separators its texts were written with. Used by the building
// of data lines.
#ifndef PRICEEXPORT_UTIL_NUMBERMEMO_H_
#define PRICEEXPORT_UTIL_NUMBERMEMO_H_

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "util/NumberCell.h"

namespace ClsUtilyCells {

// The texts of numbers written before, by the bits of their value. A security trades at a few
// hundred or thousand distinct prices over a file (prices move in ticks and come back to the same
// levels), so most price cells are a copy of a text written a few lines before. The text of a value
// depends on nothing but its bits and the separators, which a memo is bound to.
struct NumberMemo {
  // A slot holds one text of up to kTextBytes bytes; 32 bytes, so one lookup reads one cache line.
  static constexpr std::size_t kTextBytes = 16;
  struct Slot {
    uint64_t key;     // the value's bits ^ kNoKey: a slot of zeros holds no text
    uint64_t length;  // bytes of text
    char text[kTextBytes];
  };
  static constexpr int kSlotBits = 12;
  static constexpr std::size_t kSlots = std::size_t{1} << kSlotBits;
  // A NaN: never looked up (only numbers IsFastNumber takes are), so it cannot mark a stored key.
  static constexpr uint64_t kNoKey = 0x7FF8000000000001ull;

  Slot slots[kSlots];
  uint64_t hits = 0;  // texts found here, ever
  // The separators the texts were written with, and how: kSessionTexts (WriteNumber), or the
  // decimals of WriteStoredPrice (kAutoDecimals, or 0 and up) plus kStoredTexts.
  std::string dec;
  std::string mig;
  int32_t kind = 0;
  bool bound = false;
};

inline constexpr int32_t kSessionTexts = 0;
inline constexpr int32_t kStoredTexts = 1000;

static_assert(FastNumberRoom(0, 0) >= NumberMemo::kTextBytes,
              "a remembered text is copied whole into the room of a number cell");

// Binds the memo to the separators, forgetting every text when they are not the ones it holds.
// False when the separators cannot be kept (out of memory): the memo then holds nothing and is not
// to be used.
// lKind is the way its texts are written (kSessionTexts, or kStoredTexts + the decimals of
// WriteStoredPrice): a memo bound to another way forgets its texts as well.
bool BindNumberMemo(NumberMemo& memo, const NumberSeparators& s,
                    int32_t lKind = kSessionTexts) noexcept;

// WriteNumber, through the memo the separators are bound to: a value whose text is held is copied
// (and `hits` counts it); any other is written, and its text kept when short enough. Writes at most
// as WriteNumber, and never fewer than NumberMemo::kTextBytes bytes (the room of any number cell
// holds them). `hits` is the caller's own count, so that it can stay in a register for a line and
// go to NumberMemo::hits once.
[[gnu::always_inline]] inline char* WriteNumberRemembered(char* p, double x,
                                                          const NumberSeparators& s,
                                                          NumberMemo& memo,
                                                          uint64_t& hits) noexcept {
  if (!IsFastNumber(x)) return WriteNumberSlow(p, x, s);
  uint64_t bits = 0;
  std::memcpy(&bits, &x, sizeof bits);
  // The high bits of a multiplication by 2^64 / golden ratio: even the low mantissa bits, where
  // nearby prices differ, spread over every slot.
  NumberMemo::Slot& slot =
      memo.slots[(bits * 0x9E3779B97F4A7C15ull) >> (64 - NumberMemo::kSlotBits)];
  const uint64_t key = bits ^ NumberMemo::kNoKey;
  if (slot.key == key) {
    std::memcpy(p, slot.text, NumberMemo::kTextBytes);
    ++hits;
    return p + slot.length;
  }
  char* const end = WriteNumberParts(p, SplitFastNumber(x), s);
  const auto length = static_cast<std::size_t>(end - p);
  if (length <= NumberMemo::kTextBytes) {
    // The bytes past the text are whatever the room held; a copy of them is overwritten in turn.
    std::memcpy(slot.text, p, NumberMemo::kTextBytes);
    slot.length = length;
    slot.key = key;
  }
  return end;
}

}  // namespace ClsUtilyCells

#endif  // PRICEEXPORT_UTIL_NUMBERMEMO_H_
