// What the directory readers and the data-file readers of the store share: bounded reads of an
// open file, the cut of stored names, the composed reader message, the record count a file length
// promises, the opens with the store's wait (a data folder's busy flag, its directory and data
// files), and the directory reading that resolves one listed price file. Field decoding and the
// inline conversions of the record loops have files of their own: LittleEndian.h, SevenDigit.h,
// StoredKeys.h. Internal to the store; the module's interface is Modma.h.
#ifndef PRICEEXPORT_STORE_STOREIO_H_
#define PRICEEXPORT_STORE_STOREIO_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "common/Moddef.h"
#include "store/Modma.h"
#include "util/ClsUtily.h"

namespace Modma {

// ---- Bounded reads ------------------------------------------------------------------------------

// Reads up to `want` bytes of the open file lHandle, but never more than lLeft, the bytes of the
// file's length (taken when it was opened) not read yet; lLeft goes down by the bytes read. True
// with `got` the number read: less than `want` only at the end of the file or of that length.
// False on a read error, with `got` 0.
bool ReadWithinLength(int32_t lHandle, unsigned char* buffer, std::size_t want, int64_t& lLeft,
                      std::size_t& got) noexcept;

// Where a reader of the open file lHandle, lLength bytes long, can stop, for records of
// lRecordLength bytes laid from its first byte: past its last record that holds any of its data,
// when a hole runs from there to the end of the file (a sparse file, whose hole reads as zero bytes
// and so as unused records), never beyond lLength; lLength itself when the data runs to the end or
// the file is short enough to be read whole at little cost. A record that starts in the data is
// read whole, hole and all. True with lEnd that place; false (lEnd 0) when the end of the data
// cannot be asked.
bool GetEndOfRecords(int32_t lHandle, int64_t lLength, int64_t lRecordLength,
                     int64_t& lEnd) noexcept;

// Makes `bars` hold at least `room` elements, the new ones all zero, but never more than `most`:
// a reader grows its bars with the records it decodes, not with the count a file's length
// promises. The capacity grows by at least a block of bars (about what a usual file holds in all,
// so that it is made once, as before) and past that by doubling, so that the copies stay few.
// Throws std::bad_alloc as the vector does.
void GrowBars(BarArray& bars, std::size_t room, std::size_t most);

// The whole of the open file lHandle, up to the length it has now and never beyond it: a file that
// grows meanwhile cannot fill the memory. A hole that runs to the end of the file (GetEndOfRecords,
// byte by byte) is not read: it is given as zero bytes only as far as lZeroTail bytes past the end
// of the data, what a record that starts in the data can still take in. False (data empty) when the
// length cannot be taken or a read fails.
bool ReadWholeFile(int32_t lHandle, std::vector<unsigned char>& data, int64_t lZeroTail) noexcept;

// ---- Stored texts and reader messages -----------------------------------------------------------

// A stored name or symbol: cut at its first NUL, then without trailing spaces (leading ones stay).
std::string CutStoredText(std::string sStored) noexcept;

// The composed message of the data-file readers (kMsgDataNotAvailable, kMsgDataEmpty) for the
// entry read: Moddef::ComposeReaderFailure with its security name and symbol.
std::string ComposeReaderMessage(int32_t lLanguageCode, int32_t lNumber, const std::string& sPath,
                                 const Moddef::SecurityEntry& entry);

// The records a file of lLength bytes holds: lLength / lRecordLength rounded to the nearest
// integer, an exact half to the even one. Worked in integers, which is exact for any length; 0 for
// a length of 0 or less. lRecordLength must be above 0.
int64_t RecordCountFromLength(int64_t lLength, int64_t lRecordLength) noexcept;

// ---- Opens with the store's wait ----------------------------------------------------------------

// Opens sFolder's busy flag file (created empty when missing, never through a link, for reading
// only when it may not be written), waiting up to 30 seconds for another holder to let go, and
// hands it to `busyFlag`, which closes it on every path. True without a flag (busyFlag left as it
// was) when it is missing on media nobody can write. False when it could not be taken (at once when
// waiting cannot help); `busyFlag` is then left as it was.
bool TakeBusyFlag(const std::string& sFolder, FileNumberGuard& busyFlag) noexcept;

// Opens a directory or data file for reading only (never created), waiting up to 30 seconds for
// another holder to let go, and hands it to `file`. False when it could not be opened; `file` is
// then left as it was.
bool OpenStoreFile(const std::string& sPath, FileNumberGuard& file) noexcept;

// ---- The directory of a price data folder, for the resolution of one listed file ---------------

// Reads the directory of sFolder exactly as ReadSecurityDirectory does with the busy flag held (the
// same files tested, opened and waited for, the same records read, every used record's dates
// converted, so a date that does not convert fails the reading alike), but makes an entry only of
// the first used record whose file number is lFileNumber, into `entry`; no other entry is made. A
// number below 1 names no used record. True when the directory was read, with bFound telling
// whether such a record was there (`entry` is set only then); false on any failure. The records are
// read into the context's directory block.
bool FindSecurityEntry(ReadContext& context, const std::string& sFolder, int32_t lFileNumber,
                       Moddef::SecurityEntry& entry, bool& bFound) noexcept;

}  // namespace Modma

#endif  // PRICEEXPORT_STORE_STOREIO_H_
