// Reader of Midf3000, the directory of an intraday store: one variable-length record per security,
// from the first byte of the file to its end, with no header.
//
// The whole file, up to the length it has when it is opened, is read into memory in large blocks
// under the folder's hold, and parsed after it is closed. Of a hole that runs to the end of the
// file (a sparse file) only the zero bytes a record can still take in are given to the parser.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "common/Moddef.h"
#include "store/FolderHold.h"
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

namespace {

// The whole of Midf3000 of the held folder, read under the hold's checks, into `bytes`.
bool ReadHeldMidf(FolderHold& hold, std::vector<unsigned char>& bytes) {
  const std::vector<std::string> paths{hold.PathOf(kIntradayDirectoryName)};
  bool bQuiet = true;
  const bool bRead = hold.CheckedRead(paths, bQuiet, [&]() {
    FileNumberGuard directory;
    if (!OpenStoreFile(paths[0], directory)) {
      hold.sLastProblem =
          "Midf3000 stayed held by another program for 30 seconds, or cannot be opened";
      return false;
    }
    // A hole at the end of the file reads as zero bytes, records of nothing; of those only what a
    // record that starts in the data can still take in is parsed, so that record reads as it
    // would.
    if (!ReadWholeFile(directory.Get(), bytes, kLongestRecord)) {
      hold.sLastProblem = "Midf3000 cannot be read (a read error)";
      return false;
    }
    return true;
  });
  if (!bQuiet) {
    hold.sLastProblem =
        "Midf3000 kept changing for 30 seconds (read without a busy flag, each read checked)";
  }
  return bRead;
}

// Whether the context holds sFolder for a reading of its Midf3000, as EnterPriceFolder.
bool EnterIntradayFolder(ReadContext& context, const std::string& sFolder, bool& bFolderMissing) {
  FolderHold& hold = HoldOf(context);
  if (hold.IsHolding(sFolder)) {
    if (hold.intraday.bRead || hold.Exists(kIntradayDirectoryName)) return true;
    bFolderMissing = true;
    return false;
  }
  ClsUtily& util = ClsUtily::Instance();
  if (!util.IsPathAvailable(sFolder) ||
      !util.ExistFile(sFolder, hold.HintFor(sFolder, kIntradayDirectoryName))) {
    bFolderMissing = true;
  }
  return false;
}

}  // namespace

bool ReadIntradayDirectory(ReadContext& context, const std::string& sFolder,
                           std::vector<SecurityEntry>& aEntries, bool& bFolderMissing) noexcept {
  aEntries.clear();
  bFolderMissing = false;
  try {
    FolderHold& hold = HoldOf(context);
    const ReadingLease own(hold, sFolder, {kIntradayDirectoryName}, context.bMayCreateFlags);
    if (!EnterIntradayFolder(context, sFolder, bFolderMissing)) return false;
    std::vector<unsigned char> bytes;
    const bool bRead = ReadHeldMidf(hold, bytes);
    if (!bRead) return false;
    std::vector<SecurityEntry> entries;
    ParseDirectory(sFolder, bytes, entries);
    aEntries.swap(entries);
    return true;
  } catch (...) {
    aEntries.clear();
    return false;
  }
}

bool FindIntradayEntry(ReadContext& context, const std::string& sFolder, int32_t lFileNumber,
                       const SecurityEntry*& entry) noexcept {
  entry = nullptr;
  try {
    bool bFolderMissing = false;
    FolderHold& hold = HoldOf(context);
    const ReadingLease own(hold, sFolder, {kIntradayDirectoryName}, context.bMayCreateFlags);
    if (!EnterIntradayFolder(context, sFolder, bFolderMissing)) return false;
    HeldIntradayDirectory& held = hold.intraday;
    if (!held.bRead) {
      held.Clear();
      std::vector<unsigned char> bytes;
      if (!ReadHeldMidf(hold, bytes)) return false;
      ParseDirectory(sFolder, bytes, held.entries);
      for (std::size_t k = 1; k < held.entries.size(); ++k)
        held.first.emplace(held.entries[k].fileNumber, k);
      held.bRead = true;
      hold.SetDirectoryStamps({hold.PathOf(kIntradayDirectoryName)});
    }
    const auto found = held.first.find(lFileNumber);
    if (found != held.first.end()) entry = &held.entries[found->second];
    return true;
  } catch (...) {
    entry = nullptr;
    return false;
  }
}

bool ReadIntradayDirectory(const std::string& sFolder, std::vector<SecurityEntry>& aEntries,
                           bool& bFolderMissing, bool bHoldBusyFlag) noexcept {
  aEntries.clear();
  bFolderMissing = true;
  try {
    ReadContext context;  // a listing of its own: its hold goes with it
    if (bHoldBusyFlag) return ReadIntradayDirectory(context, sFolder, aEntries, bFolderMissing);
    ClsUtily& util = ClsUtily::Instance();
    if (!util.IsPathAvailable(sFolder) || !util.ExistFile(sFolder, kIntradayDirectoryName)) {
      return false;
    }
    bFolderMissing = false;
    FileNumberGuard directory;
    if (!OpenStoreFile(util.Mettibarra(sFolder, kIntradayDirectoryName), directory)) return false;
    std::vector<unsigned char> bytes;
    if (!ReadWholeFile(directory.Get(), bytes, kLongestRecord)) return false;
    directory.Close();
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
