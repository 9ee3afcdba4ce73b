// EMaster, the directory of long names some price data folders hold beside Master and XMaster:
// 192-byte records after a 192-byte header whose byte 0 is the count of records; in a record, byte
// 2 is the file number (1-255, 0 for an unused record), the symbol lies at offset 11 (14 bytes),
// the short name at 32 (16 bytes), the long name at 139 (45 bytes), each padded with NUL or blanks.
// Only the long names are taken: Master and XMaster stay the directory. A damaged EMaster takes
// nothing from a reading of the folder: it is ignored, with a warning. A long name goes only to the
// entry of the same security, the same file number and the same symbol: an EMaster left from other
// securities (copied in with another folder's files) names none of them, with a warning.
// Internal to the store.
#ifndef PRICEEXPORT_STORE_EMASTER_H_
#define PRICEEXPORT_STORE_EMASTER_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace Modma {

// The name EMaster is found by (in any letter case, as the other directory files are).
inline constexpr const char* kEMasterName = "EMaster";
inline constexpr std::size_t kEMasterRecordLength = 192;

// The long names of one EMaster, by file number.
struct LongNames {
  static constexpr std::size_t kFileNumbers = 256;  // a byte's numbers; 0 is no file
  // By file number: the long name of the first used record of that number, cut at its first NUL
  // and without trailing spaces; empty for none. Empty as a whole when no EMaster was read.
  std::vector<std::string> byNumber;
  // By file number: the symbol of the record the long name is taken from, cut the same way.
  std::vector<std::string> symbols;
  void Clear() noexcept {
    byNumber.clear();
    symbols.clear();
  }
  // The long name of lFileNumber; empty when there is none.
  const std::string& Of(int32_t lFileNumber) const noexcept;
  // The long name of the entry of lFileNumber and sSymbol (as the directory reader gives it): empty
  // when there is none, and when EMaster's record of that number is of another symbol, which sets
  // bOther (untouched otherwise).
  const std::string& For(int32_t lFileNumber, const std::string& sSymbol,
                         bool& bOther) const noexcept;
};

// The words of the warning for an EMaster of sFolder that names other securities than the
// directory, without a line end: "EMaster of <folder> does not match ...". Throws std::bad_alloc.
std::string OtherSecuritiesWarning(const std::string& sFolder);

// Reads the open EMaster lHandle, up to the length it has now and never past it, into `names`
// (emptied first), through `buffer` (sized once and kept). True with the names read (a file whose
// header counts no record gives none); false when the file is damaged or cannot be read, with
// `names` empty and sProblem saying why in words for a person: shorter than its header, fewer
// records than its header counts, a read error.
bool ReadEMaster(int32_t lHandle, std::vector<unsigned char>& buffer, LongNames& names,
                 std::string& sProblem) noexcept;

// The same on the bytes of a whole file (what a reading of it gives): for the tests and the fuzz
// target, which compare the two.
bool ParseEMaster(const unsigned char* bytes, std::size_t size, LongNames& names,
                  std::string& sProblem) noexcept;

}  // namespace Modma

#endif  // PRICEEXPORT_STORE_EMASTER_H_
