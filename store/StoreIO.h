// What the directory readers and the data-file readers of the store share: bounded reads of an
// open file, the cut of stored names, the composed reader message, the record count a file length
// promises, the opens of directory and data files with the store's wait, and the directory
// lookups that resolve one listed file (under the folder's hold, FolderHold.h). Field decoding and
// the inline conversions of the record loops have files of their own: LittleEndian.h, SevenDigit.h,
// StoredKeys.h. Internal to the store; the module's interface is Modma.h.
#ifndef PRICEEXPORT_STORE_STOREIO_H_
#define PRICEEXPORT_STORE_STOREIO_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "common/Moddef.h"
#include "platform/platform.h"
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

// The bytes of the open file lHandle, lLength bytes long, that a reader of lRecordLength-byte
// records reads: up to the end of its data, never into a hole that runs to its end
// (GetEndOfRecords). With bWithinLength never past lLength either (a file that grows meanwhile is
// read as it was); without it a file whose data runs to its end is read to its end, wherever that
// lies by then. True with lLeft that count (INT64_MAX for "to its end"); false when the end of the
// data cannot be asked.
bool GetBytesToRead(int32_t lHandle, int64_t lLength, int64_t lRecordLength, bool bWithinLength,
                    int64_t& lLeft) noexcept;

// What a reader made of one block of records.
enum class BlockTaken { kGoOn, kDone, kFailed };

// The block loop every reader of the store runs: the open file lHandle read in blocks of
// lRecordsPerBlock whole records into `buffer` (the context's, sized once and kept from file to
// file), at most lLeft bytes in all, each block's whole records handed to take(records, count),
// until `take` says kDone or kFailed or the file ends (a block short of its size; a record cut
// short there is no record). True unless a read fails or `take` says kFailed.
template <typename Take>
bool ReadRecordBlocks(int32_t lHandle, std::size_t lRecordLength, std::size_t lRecordsPerBlock,
                      int64_t lLeft, std::vector<unsigned char>& buffer, const Take& take) {
  const std::size_t size = lRecordsPerBlock * lRecordLength;
  if (buffer.size() != size) buffer.resize(size);
  for (;;) {
    std::size_t got = 0;
    if (!ReadWithinLength(lHandle, buffer.data(), size, lLeft, got)) return false;
    const BlockTaken taken =
        take(static_cast<const unsigned char*>(buffer.data()), got / lRecordLength);
    if (taken == BlockTaken::kFailed) return false;
    if (taken == BlockTaken::kDone || got < size) return true;
  }
}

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
// entry read: Moddef::ComposeReaderFailure with its security name and symbol, in the context's
// language. context.lFailure receives lNumber first, so that the number stands also when the text
// cannot be made.
std::string ComposeReaderMessage(ReadContext& context, int32_t lNumber, const std::string& sPath,
                                 const Moddef::SecurityEntry& entry);

// The records a file of lLength bytes holds: lLength / lRecordLength rounded to the nearest
// integer, an exact half to the even one. Worked in integers, which is exact for any length; 0 for
// a length of 0 or less. lRecordLength must be above 0.
int64_t RecordCountFromLength(int64_t lLength, int64_t lRecordLength) noexcept;

// ---- Opens with the store's wait ----------------------------------------------------------------

// Opens a directory or data file for reading only (never created), waiting up to 30 seconds for
// another holder to let go, and hands it to `file`; pOpened, when given, receives what the open
// told of the file (its length, its identity). False when it could not be opened; `file` is then
// left as it was.
bool OpenStoreFile(const std::string& sPath, FileNumberGuard& file,
                   platform::OpenedFile* pOpened = nullptr) noexcept;

// ---- The directory of a price data folder, for the resolution of one listed file ---------------

// The entry of the first used record of sFolder's directory whose file number is lFileNumber, as
// ReadSecurityDirectory would list it, into `entry`. The directory is read once in the context's
// hold of the folder (the same files tested, opened and waited for, the same records read, every
// used record's dates converted, so a date that does not convert fails the reading alike) and
// serves every lookup in that hold. A number below 1 names no used record. True when the directory
// was read, with bFound telling whether such a record was there (`entry` is set only then); false
// on any failure. The hold stays taken.
bool FindSecurityEntry(ReadContext& context, const std::string& sFolder, int32_t lFileNumber,
                       Moddef::SecurityEntry& entry, bool& bFound) noexcept;

// The same for an intraday store's Midf3000: `entry` points to the first entry of the hold's
// reading whose file number is lFileNumber, or is null when there is none; it stays valid until
// the next reading through the context. True when the directory was read.
bool FindIntradayEntry(ReadContext& context, const std::string& sFolder, int32_t lFileNumber,
                       const Moddef::SecurityEntry*& entry) noexcept;

}  // namespace Modma

#endif  // PRICEEXPORT_STORE_STOREIO_H_
