// The directory of a price data folder: Master (at most 255 used entries), then XMaster
// (unlimited), read into a list of SecurityEntry records while the folder's busy flag is held.
#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "store/EMaster.h"
#include "store/FolderHold.h"
#include "store/LittleEndian.h"
#include "store/Modma.h"
#include "store/SevenDigit.h"
#include "store/StoreIO.h"
#include "store/StoredKeys.h"
#include "util/ClsUtily.h"

namespace Modma {

namespace {

constexpr std::size_t kMasterRecordLength = 53;
constexpr std::size_t kXMasterRecordLength = 150;
constexpr int32_t kMaxMasterEntries = 255;
// Master records asked of each read: a Master of 255 used records and its header in one read.
constexpr std::size_t kMasterRecordsPerRead = 256;
// XMaster records asked of each read (about 128 KiB): a block that stays in the processor's cache,
// which makes the copy out of the system's file cache faster than one large read of the whole file.
constexpr std::size_t kXMasterRecordsPerRead = 873;
// The most XMaster entries room is made for at once, before their records are seen.
constexpr int64_t kMaxReservedEntries = 1 << 16;

uint8_t ByteAt(const unsigned char* rec, std::size_t offset) noexcept {
  return rec[offset];
}

std::string CharAt(const unsigned char* rec, std::size_t offset) {
  return std::string(1, static_cast<char>(rec[offset]));
}

// A fixed-width text cut at its first NUL, then without trailing spaces (leading ones stay).
std::string TextAt(const unsigned char* rec, std::size_t offset, std::size_t width) {
  return CutStoredText(std::string(reinterpret_cast<const char*>(rec) + offset, width));
}

// A stored date held as an MBF single: its 4 bytes rewritten to IEEE, the seven-digit step, the
// date key under the rules (the record itself stays as read).
bool MbfDateAt(const unsigned char* rec, std::size_t offset, ValueRules rules,
               int32_t& lDateKey) noexcept {
  int32_t lStored = 0;
  if (!StoredSingleToLong(MbfBitsToIeeeBits(Bits32At(rec + offset)), lStored)) return false;
  return StoredDateToKeyBy(rules, lStored, lDateKey);
}

bool FillFromMaster(const unsigned char* rec, const std::string& sFolder, ValueRules rules,
                    SecurityEntry& entry) {
  entry.folder = sFolder;
  entry.fileNumber = ByteAt(rec, 0);
  entry.kindCode = Int16At(rec + 1);
  entry.recordLength = ByteAt(rec, 3);
  entry.fieldCount = ByteAt(rec, 4);
  entry.securityName = TextAt(rec, 7, 16);
  entry.infoChar = CharAt(rec, 24);
  // The later date comes first in the record.
  if (!MbfDateAt(rec, 25, rules, entry.lastDate)) return false;
  if (!MbfDateAt(rec, 29, rules, entry.firstDate)) return false;
  entry.period = CharAt(rec, 33);
  entry.periodValue = Int16At(rec + 34);
  entry.symbol = TextAt(rec, 36, 14);
  entry.markChar = CharAt(rec, 51);
  entry.startDate = 0;
  entry.flagByte = 0;
  entry.spare = 0;
  return true;
}

bool FillFromXMaster(const unsigned char* rec, const std::string& sFolder, ValueRules rules,
                     SecurityEntry& entry) {
  entry.folder = sFolder;
  entry.symbol = TextAt(rec, 1, 14);
  entry.securityName = TextAt(rec, 16, 45);
  entry.period = CharAt(rec, 62);
  entry.periodValue = ByteAt(rec, 63);
  entry.fileNumber = Int16At(rec + 65);
  entry.flagByte = ByteAt(rec, 69);
  const auto iPeriodCode = static_cast<int16_t>(GetPeriodCode(entry.period));
  entry.fieldCount = GetFieldCountFromMask(static_cast<int16_t>(ByteAt(rec, 70)), iPeriodCode);
  entry.recordLength = 4 * entry.fieldCount;
  if (!StoredDateToKeyBy(rules, Int32At(rec + 108), entry.firstDate)) return false;
  entry.startDate = entry.firstDate;
  if (!StoredDateToKeyBy(rules, Int32At(rec + 116), entry.lastDate)) return false;
  entry.markChar.clear();
  entry.infoChar.clear();
  entry.kindCode = 0;
  entry.spare = 0;
  return true;
}

// What one reading of the directory makes of its used records. Either every entry, appended to
// `list` (ReadSecurityDirectory), or only the first entry whose file number is lWantedNumber, into
// `found` (the resolution of one listed file, which needs no other). Either way every used record's
// dates are converted, so a record whose date does not convert fails the reading alike.
struct DirectoryScan {
  std::vector<SecurityEntry>* list = nullptr;
  int32_t lWantedNumber = 0;
  SecurityEntry* found = nullptr;
  bool bFound = false;
  // Or a copy of the first used record of each file number, for the readings of a hold.
  HeldPriceDirectory* held = nullptr;
  // The rules the dates are converted by.
  ValueRules rules = ValueRules::kSession;
  // Where EMaster's long names go, when the reading asks for them: read after XMaster.
  LongNames* longNames = nullptr;
};

// Whether a stored date held as an MBF single converts, as MbfDateAt would find. Every magnitude
// below 2^30 does: its seven-digit value stays inside 32 bits, and a negative one stays far above
// the dates whose key leaves 32 bits. Only the others are converted to know.
bool MbfDateConverts(const unsigned char* rec, std::size_t offset, ValueRules rules) noexcept {
  // MBF exponent byte E: the IEEE biased exponent is E - 2, and below 157 the magnitude is below
  // 2^30 (bytes 0 to 2 are zero).
  if (rec[offset + 3] < 159) return true;
  int32_t lDate = 0;
  return MbfDateAt(rec, offset, rules, lDate);
}

// Whether a stored date held as a 32-bit integer converts: every one from 0 up does.
bool StoredDateConverts(int32_t lStored, ValueRules rules) noexcept {
  if (lStored >= 0) return true;
  int32_t lDate = 0;
  return StoredDateToKeyBy(rules, lStored, lDate);
}

bool MasterDatesConvert(const unsigned char* rec, ValueRules rules) noexcept {
  return MbfDateConverts(rec, 25, rules) && MbfDateConverts(rec, 29, rules);
}

bool XMasterDatesConvert(const unsigned char* rec, ValueRules rules) noexcept {
  return StoredDateConverts(Int32At(rec + 108), rules) &&
         StoredDateConverts(Int32At(rec + 116), rules);
}

// One used record of either file: an entry appended, the wanted entry made, or its dates checked.
template <bool bMaster>
bool TakeRecord(const unsigned char* rec, int32_t lFileNumber, const std::string& sFolder,
                DirectoryScan& scan) {
  const auto fill = [&](SecurityEntry& entry) {
    return bMaster ? FillFromMaster(rec, sFolder, scan.rules, entry)
                   : FillFromXMaster(rec, sFolder, scan.rules, entry);
  };
  if (scan.held != nullptr) {
    if (!(bMaster ? MasterDatesConvert(rec, scan.rules) : XMasterDatesConvert(rec, scan.rules))) {
      return false;
    }
    HeldPriceDirectory& held = *scan.held;
    if (held.first.size() != HeldPriceDirectory::kFileNumbers) return false;
    if (lFileNumber >= 1 && static_cast<std::size_t>(lFileNumber) < held.first.size() &&
        held.first[static_cast<std::size_t>(lFileNumber)] == 0) {
      held.first[static_cast<std::size_t>(lFileNumber)] =
          static_cast<uint32_t>(held.records.size() + 1);
      held.records.insert(held.records.end(), rec,
                          rec + (bMaster ? kMasterRecordLength : kXMasterRecordLength));
    }
    return true;
  }
  if (scan.list != nullptr) {
    std::vector<SecurityEntry>& list = *scan.list;
    if (list.empty()) list.emplace_back();  // element 0, never used
    list.emplace_back();
    return fill(list.back());
  }
  if (!scan.bFound && lFileNumber == scan.lWantedNumber) {
    if (!fill(*scan.found)) return false;
    scan.bFound = true;
    return true;
  }
  return bMaster ? MasterDatesConvert(rec, scan.rules) : XMasterDatesConvert(rec, scan.rules);
}

// Takes the used records of the open Master. Reading stops at the 255th used record, so however
// long the file is, only the blocks up to it are read, and never anything past the length the file
// had when it was opened (a file that grows meanwhile, or a link to an endless device, whose length
// is 0). The header and a record cut short at the end are not entries.
bool ScanMaster(int32_t lHandle, const std::string& sFolder, std::vector<unsigned char>& buffer,
                DirectoryScan& scan) {
  int64_t lLength = 0;
  int64_t lLeft = 0;
  if (!ClsUtily::Instance().GetOpenFileLength(lHandle, lLength) ||
      !GetBytesToRead(lHandle, lLength, static_cast<int64_t>(kMasterRecordLength), true, lLeft)) {
    return false;
  }
  bool bHeader = true;
  int32_t lFromMaster = 0;
  return ReadRecordBlocks(lHandle, kMasterRecordLength, kMasterRecordsPerRead, lLeft, buffer,
                          [&](const unsigned char* block, std::size_t records) {
                            for (std::size_t r = 0; r < records; ++r) {
                              if (bHeader) {
                                bHeader = false;
                                continue;
                              }
                              const unsigned char* rec = block + r * kMasterRecordLength;
                              const uint8_t number = ByteAt(rec, 0);
                              if (number == 0) continue;
                              if (!TakeRecord<true>(rec, number, sFolder, scan))
                                return BlockTaken::kFailed;
                              if (++lFromMaster == kMaxMasterEntries) return BlockTaken::kDone;
                            }
                            return BlockTaken::kGoOn;
                          });
}

// Takes the used records of the open XMaster, up to the length the file had when it was opened.
// The header and a record cut short at the end are not entries.
bool ScanXMaster(int32_t lHandle, const std::string& sFolder, std::vector<unsigned char>& buffer,
                 DirectoryScan& scan) {
  int64_t lLength = 0;
  int64_t lLeft = 0;
  if (!ClsUtily::Instance().GetOpenFileLength(lHandle, lLength) ||
      !GetBytesToRead(lHandle, lLength, static_cast<int64_t>(kXMasterRecordLength), true, lLeft)) {
    return false;
  }
  if (scan.list != nullptr && lLeft > 0) {
    // Room for an entry per record up to the end of the data, so that the list does not grow
    // record by record; within reason, as the records of a long file may be unused.
    const int64_t records = lLeft / static_cast<int64_t>(kXMasterRecordLength);
    const auto room =
        static_cast<std::size_t>(records < kMaxReservedEntries ? records : kMaxReservedEntries);
    scan.list->reserve((scan.list->empty() ? 1 : scan.list->size()) + room);
  }
  bool bHeader = true;
  return ReadRecordBlocks(lHandle, kXMasterRecordLength, kXMasterRecordsPerRead, lLeft, buffer,
                          [&](const unsigned char* block, std::size_t records) {
                            for (std::size_t r = 0; r < records; ++r) {
                              if (bHeader) {
                                bHeader = false;
                                continue;
                              }
                              const unsigned char* rec = block + r * kXMasterRecordLength;
                              const int16_t number = Int16At(rec + 65);
                              if (number < 1) continue;
                              if (!TakeRecord<false>(rec, number, sFolder, scan)) {
                                return BlockTaken::kFailed;
                              }
                            }
                            return BlockTaken::kGoOn;
                          });
}

constexpr const char* kMasterName = "Master";
constexpr const char* kXMasterName = "XMaster";

// Tells, once per folder and run, that its EMaster is ignored and why.
void WarnOfLongNames(const std::string& sFolder, FolderHold* hold, ReadContext& context,
                     const std::string& sWhy) {
  if (hold != nullptr && !hold->longNameWarnings.insert(sFolder).second) return;
  context.vWarnings.push_back("EMaster of " + sFolder + " ignored (" + sWhy +
                              "): the names of Master and XMaster are used");
}

// Tells, once per folder and run, that its EMaster names other securities than its directory.
void WarnOfOtherSecurities(const std::string& sFolder, FolderHold& hold, ReadContext& context) {
  if (!hold.otherSecurityWarnings.insert(sFolder).second) return;
  context.vWarnings.push_back(OtherSecuritiesWarning(sFolder));
}

// EMaster's long names, when the folder has one: read with the store's wait, like the other
// directory files, under `hold` when given. A damaged one, or one that cannot be opened, gives no
// names and a warning; it never fails the directory.
void ScanLongNames(const std::string& sFolder, FolderHold* hold, ReadContext& context,
                   LongNames& names) {
  names.Clear();
  ClsUtily& util = ClsUtily::Instance();
  std::string sPath;
  if (hold != nullptr) {
    if (!hold->ExistsSeldom(kEMasterName, sPath)) return;
  } else {
    if (!util.ExistFile(sFolder, kEMasterName)) return;
    sPath = util.Mettibarra(sFolder, kEMasterName);
  }
  FileNumberGuard file;
  if (!OpenStoreFile(sPath, file)) {
    WarnOfLongNames(sFolder, hold, context,
                    "it stayed held by another program for 30 seconds, or cannot be opened");
    return;
  }
  std::string sProblem;
  if (!ReadEMaster(file.Get(), context.emasterBlock, names, sProblem)) {
    WarnOfLongNames(sFolder, hold, context, sProblem);
  }
}

// The long names of `names` given to the entries of `list` from index `from` on, by file number
// and symbol. True when EMaster holds another symbol under the number of an entry.
bool GiveLongNames(const LongNames& names, std::vector<SecurityEntry>& list, std::size_t from) {
  bool bOther = false;
  for (std::size_t k = from; k < list.size(); ++k)
    list[k].longName = names.For(list[k].fileNumber, list[k].symbol, bOther);
  return bOther;
}

// Master, then XMaster when present, each opened with the store's wait: under `hold`, with the
// names it read, when given; else looked up afresh, without the flag.
bool ScanDirectoryFiles(const std::string& sFolder, FolderHold* hold, ReadContext& context,
                        DirectoryScan& scan) {
  ClsUtily& util = ClsUtily::Instance();
  const auto exists = [&](const char* sName) {
    return hold != nullptr ? hold->Exists(sName) : util.ExistFile(sFolder, sName);
  };
  const auto path = [&](const char* sName) {
    return hold != nullptr ? hold->PathOf(sName) : util.Mettibarra(sFolder, sName);
  };
  const auto problem = [&](const std::string& sText) {
    if (hold != nullptr) hold->sLastProblem = sText;
    return false;
  };
  FileNumberGuard directory;
  if (!OpenStoreFile(path(kMasterName), directory)) {
    return problem("Master stayed held by another program for 30 seconds, or cannot be opened");
  }
  if (!ScanMaster(directory.Get(), sFolder, context.masterBlock, scan)) {
    return problem("Master cannot be read (a read error, or a date that does not convert)");
  }
  directory.Close();
  if (scan.held != nullptr) scan.held->masterBytes = scan.held->records.size();

  if (exists(kXMasterName)) {
    if (!OpenStoreFile(path(kXMasterName), directory)) {
      return problem("XMaster stayed held by another program for 30 seconds, or cannot be opened");
    }
    if (!ScanXMaster(directory.Get(), sFolder, context.xmasterBlock, scan)) {
      return problem("XMaster cannot be read (a read error, or a date that does not convert)");
    }
    directory.Close();
  }
  if (scan.longNames != nullptr) ScanLongNames(sFolder, hold, context, *scan.longNames);
  return true;
}

// Whether the context holds sFolder for a reading of its price directory, under the lease of the
// context (or a reading's own, begun by the caller of this one). bFolderMissing as
// ReadSecurityDirectory; false without it when the flag was not taken.
bool EnterPriceFolder(ReadContext& context, const std::string& sFolder, bool& bFolderMissing) {
  FolderHold& hold = HoldOf(context);
  if (hold.IsHolding(sFolder)) {
    if (hold.price.bRead || hold.Exists(kMasterName)) return true;
    bFolderMissing = true;
    return false;
  }
  ClsUtily& util = ClsUtily::Instance();
  if (!util.IsPathAvailable(sFolder) ||
      !util.ExistFile(sFolder, hold.HintFor(sFolder, kMasterName))) {
    bFolderMissing = true;
  }
  return false;
}

// Master and XMaster of the held folder, read under the hold's checks (a folder read without its
// flag is read until it reads unchanged and quiet).
bool ScanHeldDirectory(ReadContext& context, FolderHold& hold, DirectoryScan& scan) {
  std::vector<std::string> paths{hold.PathOf(kMasterName), hold.PathOf(kXMasterName)};
  std::string sLongNamesPath;
  if (scan.longNames != nullptr && hold.ExistsSeldom(kEMasterName, sLongNamesPath)) {
    paths.push_back(sLongNamesPath);
  }
  const std::vector<SecurityEntry>::size_type listed = scan.list != nullptr ? scan.list->size() : 0;
  bool bQuiet = true;
  const bool bRead = hold.CheckedRead(paths, bQuiet, [&]() {
    // Each attempt starts from nothing.
    if (scan.list != nullptr) scan.list->resize(listed);
    if (scan.held != nullptr) scan.held->Clear();
    if (scan.longNames != nullptr) scan.longNames->Clear();
    scan.bFound = false;
    return ScanDirectoryFiles(hold.folder(), &hold, context, scan);
  });
  if (!bQuiet) {
    hold.sLastProblem =
        "Master/XMaster kept changing for 30 seconds (read without a busy flag, each read checked)";
  }
  if (bRead && scan.held != nullptr) hold.SetDirectoryStamps(paths);
  return bRead;
}

}  // namespace

bool ReadSecurityDirectory(ReadContext& context, const std::string& sFolder,
                           std::vector<SecurityEntry>& aEntries, bool& bFolderMissing) noexcept {
  bFolderMissing = false;
  aEntries.clear();
  try {
    FolderHold& hold = HoldOf(context);
    const ReadingLease own(hold, sFolder, {kMasterName}, context.bMayCreateFlags);
    if (!EnterPriceFolder(context, sFolder, bFolderMissing)) return false;
    std::vector<SecurityEntry> list;
    list.reserve(1 + kMaxMasterEntries);
    DirectoryScan scan;
    scan.list = &list;
    scan.rules = context.valueRules;
    LongNames names;
    if (context.bLongNames) scan.longNames = &names;
    const bool bRead = ScanHeldDirectory(context, hold, scan);
    if (!bRead) return false;
    if (GiveLongNames(names, list, 1)) WarnOfOtherSecurities(sFolder, hold, context);
    aEntries.swap(list);
    return true;
  } catch (...) {
    aEntries.clear();
    return false;
  }
}

bool FindSecurityEntry(ReadContext& context, const std::string& sFolder, int32_t lFileNumber,
                       SecurityEntry& entry, bool& bFound) noexcept {
  bFound = false;
  try {
    bool bFolderMissing = false;
    FolderHold& hold = HoldOf(context);
    const ReadingLease own(hold, sFolder, {kMasterName}, context.bMayCreateFlags);
    if (!EnterPriceFolder(context, sFolder, bFolderMissing)) return false;
    HeldPriceDirectory& held = hold.price;
    if (!held.bRead) {
      DirectoryScan scan;
      scan.held = &held;
      scan.rules = context.valueRules;
      if (context.bLongNames) scan.longNames = &held.longNames;
      if (!ScanHeldDirectory(context, hold, scan)) {
        held.Clear();
        return false;
      }
      held.bRead = true;
    }
    if (lFileNumber < 1 || static_cast<std::size_t>(lFileNumber) >= held.first.size() ||
        held.first[static_cast<std::size_t>(lFileNumber)] == 0) {
      return true;
    }
    const std::size_t offset = held.first[static_cast<std::size_t>(lFileNumber)] - 1;
    const unsigned char* rec = held.records.data() + offset;
    SecurityEntry made;
    const bool bMade = offset < held.masterBytes
                           ? FillFromMaster(rec, sFolder, context.valueRules, made)
                           : FillFromXMaster(rec, sFolder, context.valueRules, made);
    if (!bMade) return false;
    bool bOther = false;
    made.longName = held.longNames.For(lFileNumber, made.symbol, bOther);
    if (bOther) WarnOfOtherSecurities(sFolder, hold, context);
    entry = std::move(made);
    bFound = true;
    return true;
  } catch (...) {
    bFound = false;
    return false;
  }
}

int32_t GetFieldCountFromMask(int16_t iFieldMask, int16_t iPeriodCode) noexcept {
  if (iPeriodCode == Moddef::kPeriodIntraday) {
    switch (iFieldMask) {
      case 135:
        return 4;
      case 159:
        return 6;
      case 191:
        return 7;
      case 255:
        return 8;
      default:
        return 0;
    }
  }
  switch (iFieldMask) {
    case 31:
      return 5;
    case 63:
      return 6;
    case 127:
      return 7;
    default:
      return 0;
  }
}

bool ReadSecurityDirectory(const std::string& sFolder, std::vector<SecurityEntry>& aEntries,
                           bool& bFolderMissing, bool bHoldBusyFlag) noexcept {
  bFolderMissing = false;
  aEntries.clear();
  try {
    ReadContext context;  // a listing of its own: its hold and blocks go with it
    if (bHoldBusyFlag) return ReadSecurityDirectory(context, sFolder, aEntries, bFolderMissing);
    ClsUtily& util = ClsUtily::Instance();
    if (!util.IsPathAvailable(sFolder) || !util.ExistFile(sFolder, kMasterName)) {
      bFolderMissing = true;
      return false;
    }
    std::vector<SecurityEntry> list;
    list.reserve(1 + kMaxMasterEntries);
    DirectoryScan scan;
    scan.list = &list;
    scan.rules = context.valueRules;
    if (!ScanDirectoryFiles(sFolder, nullptr, context, scan)) return false;
    aEntries.swap(list);
    return true;
  } catch (...) {
    aEntries.clear();
    return false;
  }
}

}  // namespace Modma
