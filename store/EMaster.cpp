// The long names of a price data folder's EMaster.
#include "store/EMaster.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "store/StoreIO.h"
#include "util/ClsUtily.h"

namespace Modma {

namespace {

// Offsets count from a record's first byte. The farthest field ends at 139 + 45 = 184, inside the
// 192 bytes, so copying a field at its full width stays within a whole record.
constexpr std::size_t kFileNumberOffset = 2;
constexpr std::size_t kSymbolOffset = 11;
constexpr std::size_t kSymbolWidth = 14;
constexpr std::size_t kLongNameOffset = 139;
constexpr std::size_t kLongNameWidth = 45;
// A header and its most records (a count of one byte) in one read.
constexpr std::size_t kRecordsPerRead = 256;

// What the records of one EMaster give, record after record: the header's count first, then the
// used records up to that count, the first of each file number kept.
class LongNameScan {
 public:
  explicit LongNameScan(LongNames& names) : names_(names) {}

  // Takes `records` whole records (the header among them when it comes first).
  void Take(const unsigned char* block, std::size_t records) {
    // The header flag and both counters outlive a call, so a file may arrive in blocks of whole
    // records, and the header is told by the flag rather than by its place in a block.
    for (std::size_t r = 0; r < records; ++r) {
      const unsigned char* rec = block + r * kEMasterRecordLength;
      if (!bHeaderSeen_) {
        bHeaderSeen_ = true;
        counted_ = rec[0];
        continue;
      }
      // Records past the header's count are ignored even when the file holds them.
      if (taken_ >= counted_) return;
      // Counted before the record is judged, since the header's count covers unused and repeated
      // records too: with a count of 3 and file numbers 5, 0, 5, the first is kept and the scan is
      // done.
      ++taken_;
      const uint8_t number = rec[kFileNumberOffset];
      // An empty name marks a free slot, so a record whose long name is blank leaves its number
      // open to a later one.
      if (number == 0 || !names_.byNumber[number].empty()) continue;
      // The field's width is given because a name that fills it has no NUL to end it.
      names_.byNumber[number] = CutStoredText(
          std::string(reinterpret_cast<const char*>(rec) + kLongNameOffset, kLongNameWidth));
      names_.symbols[number] = CutStoredText(
          std::string(reinterpret_cast<const char*>(rec) + kSymbolOffset, kSymbolWidth));
    }
  }

  // Before the header both counters are 0, which without the flag would pass for a finished scan.
  bool Done() const noexcept { return bHeaderSeen_ && taken_ >= counted_; }
  std::size_t Counted() const noexcept { return counted_; }

 private:
  LongNames& names_;
  bool bHeaderSeen_ = false;
  std::size_t counted_ = 0;
  std::size_t taken_ = 0;
};

// The damage a file of lLength bytes shows before it is read: too short for its header, or, given
// the header's count, for its records. Empty when none.
std::string DamageOfLength(int64_t lLength, std::size_t counted) {
  // The division drops a partial record at the end, and the 1 is the header: 600 bytes give 600 /
  // 192 - 1 = 2 records, damage for a count of 3 but not for 2. More records than counted are no
  // damage.
  const auto record = static_cast<int64_t>(kEMasterRecordLength);
  const int64_t held = lLength / record - 1;
  if (held < static_cast<int64_t>(counted)) {
    return "its header counts " + std::to_string(counted) + " records, the file holds " +
           std::to_string(held < 0 ? 0 : held);
  }
  return std::string();
}

}  // namespace

const std::string& LongNames::Of(int32_t lFileNumber) const noexcept {
  static const std::string kNone;
  // The size test also covers names that were cleared, where no number has a slot.
  if (lFileNumber < 1 || static_cast<std::size_t>(lFileNumber) >= byNumber.size()) return kNone;
  return byNumber[static_cast<std::size_t>(lFileNumber)];
}

// A missing name returns before the symbols are compared, so it doesn't count as a mismatch. As
// bOther is set but not reset here, one flag can gather the result over many entries.
const std::string& LongNames::For(int32_t lFileNumber, const std::string& sSymbol,
                                  bool& bOther) const noexcept {
  static const std::string kNone;
  const std::string& sName = Of(lFileNumber);
  if (sName.empty()) return sName;
  const std::size_t n = static_cast<std::size_t>(lFileNumber);
  // Leading blanks are no part of a symbol a person reads; the directory's and EMaster's may pad
  // them differently.
  const auto trimmed = [](const std::string& s) {
    // Views avoid a copy that could throw in this noexcept method. "  ABC" matches "ABC", and a
    // symbol of blanks equals an empty one.
    const std::size_t from = s.find_first_not_of(' ');
    return from == std::string::npos ? std::string_view() : std::string_view(s).substr(from);
  };
  if (n < symbols.size() && trimmed(symbols[n]) == trimmed(sSymbol)) return sName;
  bOther = true;
  return kNone;
}

std::string OtherSecuritiesWarning(const std::string& sFolder) {
  return "EMaster of " + sFolder + " does not match its Master/XMaster (another symbol under a " +
         "file number): the entries it does not match keep the names of Master and XMaster";
}

bool ReadEMaster(int32_t lHandle, std::vector<unsigned char>& buffer, LongNames& names,
                 std::string& sProblem) noexcept {
  sProblem.clear();
  try {
    // Every value of the file number byte gets its slot here, which lets the scan index without a
    // bounds check.
    names.byNumber.assign(LongNames::kFileNumbers, std::string());
    names.symbols.assign(LongNames::kFileNumbers, std::string());
    ClsUtily& util = ClsUtily::Instance();
    int64_t lLength = 0;
    int64_t lLeft = 0;
    if (!util.GetOpenFileLength(lHandle, lLength) ||
        !GetBytesToRead(lHandle, lLength, static_cast<int64_t>(kEMasterRecordLength), true,
                        lLeft)) {
      names.Clear();
      sProblem = "its length cannot be read";
      return false;
    }
    if (lLength < static_cast<int64_t>(kEMasterRecordLength)) {
      names.Clear();
      sProblem = "shorter than its " + std::to_string(kEMasterRecordLength) + "-byte header";
      return false;
    }
    LongNameScan scan(names);
    bool bCountChecked = false;
    std::string sDamage;
    const bool bRead =
        ReadRecordBlocks(lHandle, kEMasterRecordLength, kRecordsPerRead, lLeft, buffer,
                         [&](const unsigned char* block, std::size_t records) {
                           scan.Take(block, records);
                           // The count is known once the first block is taken, so the length is
                           // checked then, and once. Names already taken from that block are
                           // cleared below if the check fails.
                           if (!bCountChecked && records > 0) {
                             bCountChecked = true;
                             sDamage = DamageOfLength(lLength, scan.Counted());
                             if (!sDamage.empty()) return BlockTaken::kFailed;
                           }
                           return scan.Done() ? BlockTaken::kDone : BlockTaken::kGoOn;
                         });
    // An unchecked count means that no record arrived, though the length promised a header; with
    // no damage noted, that is reported as a read error.
    if (!bRead || !bCountChecked) {
      names.Clear();
      sProblem = !sDamage.empty() ? sDamage : "a read error";
      return false;
    }
    return true;
  } catch (...) {
    names.Clear();
    sProblem = "out of memory";
    return false;
  }
}

bool ParseEMaster(const unsigned char* bytes, std::size_t size, LongNames& names,
                  std::string& sProblem) noexcept {
  sProblem.clear();
  try {
    names.byNumber.assign(LongNames::kFileNumbers, std::string());
    names.symbols.assign(LongNames::kFileNumbers, std::string());
    if (size < kEMasterRecordLength) {
      names.Clear();
      sProblem = "shorter than its " + std::to_string(kEMasterRecordLength) + "-byte header";
      return false;
    }
    LongNameScan scan(names);
    // The header goes in alone, so that its count is checked against the size before a record is
    // read.
    scan.Take(bytes, 1);
    const std::string sDamage = DamageOfLength(static_cast<int64_t>(size), scan.Counted());
    if (!sDamage.empty()) {
      names.Clear();
      sProblem = sDamage;
      return false;
    }
    // The size is at least one record here, so the subtraction cannot wrap below 0.
    scan.Take(bytes + kEMasterRecordLength, size / kEMasterRecordLength - 1);
    return true;
  } catch (...) {
    names.Clear();
    sProblem = "out of memory";
    return false;
  }
}

}  // namespace Modma
