// Reader of Midf3000, the directory of an intraday store: one variable-length record per security,
// from the first byte of the file to its end, with no header.
//
// The whole file, up to the length it has when it is opened, is read into memory in large blocks
// while the files are held, and parsed after they are closed, so the folder's busy flag is held
// only for the time the bytes take to arrive. Of a hole that runs to the end of the file (a sparse
// file) only the zero bytes a record can still take in are given to the parser.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "common/Moddef.h"
#include "store/LittleEndian.h"
#include "store/Modma.h"
#include "store/StoreIO.h"
#include "util/ClsUtily.h"

namespace Modma {

namespace {

constexpr const char* kIntradayDirectoryName = "Midf3000";
// The bar record of an I<n>.IDF file, which every entry of this store describes.
constexpr int32_t kIntradayFieldCount = 8;
constexpr auto kIntradayRecordLength = static_cast<int32_t>(Moddef::kBarRecordLength);
constexpr int16_t kIntradayKindCode = -1;
// The most bytes one record can take: three texts of the longest length a 16-bit count gives, and
// four 32-bit fields.
constexpr int64_t kLongestRecord = 3 * (2 + 32767) + 4 * 4;

// Walks the bytes of the directory file. Every read checks that its bytes are present; a read that
// would run past the end fails and leaves the position where it was.
class RecordCursor {
 public:
  explicit RecordCursor(const std::vector<unsigned char>& bytes) noexcept : bytes_(bytes) {}

  bool AtEnd() const noexcept { return pos_ >= bytes_.size(); }

  bool ReadInt16(int16_t& value) noexcept {
    if (bytes_.size() - pos_ < 2) return false;
    value = Int16At(bytes_.data() + pos_);
    pos_ += 2;
    return true;
  }

  bool ReadInt32(int32_t& value) noexcept {
    if (bytes_.size() - pos_ < 4) return false;
    value = Int32At(bytes_.data() + pos_);
    pos_ += 4;
    return true;
  }

  // A variable text: 16-bit length, then that many bytes. A negative length, or one that runs past
  // the end of the file, fails.
  bool ReadVarText(std::string& text) {
    int16_t iLength = 0;
    const std::size_t start = pos_;
    if (!ReadInt16(iLength)) return false;
    if (iLength < 0 || bytes_.size() - pos_ < static_cast<std::size_t>(iLength)) {
      pos_ = start;
      return false;
    }
    const auto length = static_cast<std::size_t>(iLength);
    text.assign(reinterpret_cast<const char*>(bytes_.data() + pos_), length);
    pos_ += length;
    return true;
  }

 private:
  const std::vector<unsigned char>& bytes_;
  std::size_t pos_ = 0;
};

// One record as stored.
struct MidfRecord {
  std::string name;
  std::string symbol;
  int32_t fileNumber = 0;
  std::string period;
  int32_t periodValue = 0;
  int32_t storedDate1 = 0;
  int32_t storedDate2 = 0;
};

// False when the record is cut short or holds a length that cannot be.
bool ReadRecord(RecordCursor& cursor, MidfRecord& record) {
  return cursor.ReadVarText(record.name) && cursor.ReadVarText(record.symbol) &&
         cursor.ReadInt32(record.fileNumber) && cursor.ReadVarText(record.period) &&
         cursor.ReadInt32(record.periodValue) && cursor.ReadInt32(record.storedDate1) &&
         cursor.ReadInt32(record.storedDate2);
}

void FillEntry(const std::string& sFolder, const MidfRecord& record, SecurityEntry& entry) {
  entry.folder = sFolder;
  entry.fileNumber = record.fileNumber;
  entry.securityName = CutStoredText(record.name);
  entry.symbol = CutStoredText(record.symbol);
  entry.fieldCount = kIntradayFieldCount;
  // The first stored date is the last date of the series; both are taken as stored.
  entry.lastDate = record.storedDate1;
  entry.firstDate = record.storedDate2;
  entry.period = record.period;
  entry.markChar = " ";
  entry.recordLength = kIntradayRecordLength;
  entry.kindCode = kIntradayKindCode;
  entry.periodValue = record.periodValue;
  entry.infoChar = " ";
  entry.startDate = 0;
  entry.flagByte = 0;
  entry.spare = 0;
}

// Entries of the used records in file order, at 1..n. Reading ends at the end of the file or at a
// record that is cut short or malformed; what came before it stands.
void ParseDirectory(const std::string& sFolder, const std::vector<unsigned char>& bytes,
                    std::vector<SecurityEntry>& entries) {
  RecordCursor cursor(bytes);
  MidfRecord record;
  while (!cursor.AtEnd()) {
    if (!ReadRecord(cursor, record)) break;
    if (record.fileNumber <= 0) continue;  // unused record
    if (entries.empty()) entries.emplace_back();
    entries.emplace_back();
    FillEntry(sFolder, record, entries.back());
  }
}

}  // namespace

bool ReadIntradayDirectory(const std::string& sFolder, std::vector<SecurityEntry>& aEntries,
                           bool& bFolderMissing, bool bHoldBusyFlag) noexcept {
  aEntries.clear();
  bFolderMissing = true;
  try {
    ClsUtily& util = ClsUtily::Instance();
    if (!util.IsPathAvailable(sFolder) || !util.ExistFile(sFolder, kIntradayDirectoryName)) {
      return false;
    }
    bFolderMissing = false;

    // Declared first so that the directory file is closed before the busy flag on every path.
    FileNumberGuard busyFlag;
    FileNumberGuard directory;
    if (bHoldBusyFlag && !TakeBusyFlag(sFolder, busyFlag)) return false;
    if (!OpenStoreFile(util.Mettibarra(sFolder, kIntradayDirectoryName), directory)) return false;

    // A hole at the end of the file reads as zero bytes, records of nothing; of those only what a
    // record that starts in the data can still take in is parsed, so that record reads as it would.
    std::vector<unsigned char> bytes;
    if (!ReadWholeFile(directory.Get(), bytes, kLongestRecord)) return false;
    directory.Close();
    busyFlag.Close();

    std::vector<SecurityEntry> entries;
    ParseDirectory(sFolder, bytes, entries);
    aEntries.swap(entries);
    return true;
  } catch (...) {
    aEntries.clear();
    return false;
  }
}

}  // namespace Modma
