// The number cells of the export command, which writes the values as the store holds them: a price
// as the shortest decimal that reads back as its value (for a price file's price, the double
// nearest its seven-significant-digit value, that is those digits with the trailing zeros dropped:
// 0.00968, 516.4, 12.34), or with exactly N decimals of that decimal, rounded half to even; a
// volume or open interest that is whole as its exact digits (152109408), a fractional one as the
// shortest decimal that reads back as the same single (4556700.5). Whole digits grouped by the
// thousands separator, no exponent ever. Used by the building of data lines.
#ifndef PRICEEXPORT_UTIL_STOREDNUMBERCELL_H_
#define PRICEEXPORT_UTIL_STOREDNUMBERCELL_H_

#include <cstddef>
#include <cstdint>

#include "util/NumberCell.h"
#include "util/NumberMemo.h"

namespace ClsUtilyCells {

// Prices written with every digit of their decimal (--precision auto).
inline constexpr int32_t kAutoDecimals = -1;
// The most decimals a cell may be asked for.
inline constexpr int32_t kMostDecimals = 30;

// Room a stored-value cell takes at most, for any double: sign, 309 whole digits with their
// separators, the decimal separator and the longest fraction a shortest decimal or lDecimals
// decimals can have.
constexpr std::size_t StoredNumberRoom(std::size_t decLen, std::size_t migLen,
                                       int32_t lDecimals) noexcept {
  const std::size_t fraction =
      lDecimals > 340 ? static_cast<std::size_t>(lDecimals) : static_cast<std::size_t>(340);
  return 1 + kMaxWholeDigits + ((kMaxWholeDigits - 1) / 3) * migLen + decLen + fraction;
}

// A price cell: with lDecimals kAutoDecimals, the shortest decimal that reads back as x; else that
// decimal rounded half to even to exactly lDecimals decimals (0 to kMostDecimals). "NaN", "Inf",
// "-Inf" for a value that is not finite; a value that is zero as written has no minus sign. Writes
// at most StoredNumberRoom bytes.
char* WriteStoredPrice(char* p, double x, int32_t lDecimals, const NumberSeparators& s) noexcept;

// WriteStoredPrice through a memo bound (BindNumberMemo) to the separators and to kStoredTexts +
// lDecimals: a value whose text is held is copied (and `hits` counts it), any other is written and
// kept when short enough. Writes at least NumberMemo::kTextBytes bytes, within the cell's room.
char* WriteStoredPriceRemembered(char* p, double x, int32_t lDecimals, const NumberSeparators& s,
                                 NumberMemo& memo, uint64_t& hits) noexcept;

// A volume or open interest cell: a whole x as its exact digits; a fractional one as the shortest
// decimal that reads back as the same single (or, when x is no single, as the same double). Writes
// at most StoredNumberRoom(.., kAutoDecimals) bytes.
char* WriteStoredQuantity(char* p, double x, const NumberSeparators& s) noexcept;

// The number a volume or open interest cell writes for x, as a double: a whole x, or one that is
// no finite single, as it is; any other the double nearest the shortest decimal that reads back as
// the same single (0.1 for the single 0.100000001490116..., 4556700.5 for 4556700.5), the digits
// WriteStoredQuantity writes.
double StoredQuantityValue(double x) noexcept;

}  // namespace ClsUtilyCells

#endif  // PRICEEXPORT_UTIL_STOREDNUMBERCELL_H_
