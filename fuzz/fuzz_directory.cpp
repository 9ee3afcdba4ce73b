// Fuzz target: the security directory of a price data folder (Master, then XMaster). The input
// gives both files' bytes and which of them exist; the reader's list is compared field by field
// with a small reader of this file's own, and afterwards every file it opened must be free again
// and unchanged.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "common/Moddef.h"
#include "fuzz/FuzzInputs.h"
#include "fuzz/FuzzSupport.h"
#include "store/Modma.h"

namespace {

using fuzzsupport::CutAndTrim;
using fuzzsupport::I16At;
using fuzzsupport::I32At;

// Each file's first slot of this size is skipped by the loops below, so entries start at offset 53
// in Master and at 150 in XMaster.
constexpr std::size_t kMasterRecord = 53;
constexpr std::size_t kXMasterRecord = 150;

// Either letter case counts, and an unknown letter gives 0. The codes are written out here so that
// the expected list does not take them from the reader.
int32_t PeriodCodeOfLetter(unsigned char c) {
  switch (c) {
    case 'I':
    case 'i':
      return 30;
    case 'D':
    case 'd':
      return 70;
    case 'W':
    case 'w':
      return 80;
    case 'M':
    case 'm':
      return 90;
    case 'Y':
    case 'y':
      return 100;
    default:
      return 0;
  }
}

std::string Text(const unsigned char* rec, std::size_t offset, std::size_t width) {
  return CutAndTrim(std::string(reinterpret_cast<const char*>(rec) + offset, width));
}

std::string Char(const unsigned char* rec, std::size_t offset) {
  return std::string(1, static_cast<char>(rec[offset]));
}

// A stored date held as an MBF single; false when it does not convert.
bool MbfDate(const unsigned char* rec, std::size_t offset, int32_t& key) {
  // The conversion works in place, so it gets a copy and the input's bytes stay as they are for
  // the later comparison with the file.
  unsigned char bytes[4] = {rec[offset], rec[offset + 1], rec[offset + 2], rec[offset + 3]};
  Modma::MbfToIeeeSingle(bytes);
  int32_t stored = 0;
  // Either step can fail, and the second runs only when the single fitted a long.
  return Modma::SingleToLong(Modma::SingleFromBytes(bytes), stored) &&
         Modma::NormalizeStoredDate(stored, key);
}

// The list the directory must give; false when the read must fail.
bool ExpectedEntries(const std::string& folder, const fuzzinputs::DirectoryInput& in,
                     std::vector<Moddef::SecurityEntry>& list) {
  const auto* master = reinterpret_cast<const unsigned char*>(in.master.data());
  int used = 0;
  // Only whole records count: a Master of 160 bytes has them at 53 and 106, and the last byte is
  // ignored. One shorter than 106 bytes gives no entries, which is still a successful read. The
  // limit of 255 applies to used records, not to slots passed over.
  for (std::size_t pos = kMasterRecord; pos + kMasterRecord <= in.master.size() && used < 255;
       pos += kMasterRecord) {
    const unsigned char* rec = master + pos;
    // File number 0 marks an unused slot; it is skipped before its dates are looked at, so bad
    // dates in it cannot fail the read.
    if (rec[0] == 0) continue;
    ++used;
    Moddef::SecurityEntry e;
    e.folder = folder;
    e.fileNumber = rec[0];
    e.kindCode = I16At(rec + 1);
    e.recordLength = rec[3];
    e.fieldCount = rec[4];
    e.securityName = Text(rec, 7, 16);
    e.infoChar = Char(rec, 24);
    // One date that does not convert fails the whole directory, not just this entry. The part of
    // the list built so far is then meaningless, and the caller does not look at it.
    if (!MbfDate(rec, 25, e.lastDate) || !MbfDate(rec, 29, e.firstDate)) return false;
    e.period = Char(rec, 33);
    e.periodValue = I16At(rec + 34);
    e.symbol = Text(rec, 36, 14);
    e.markChar = Char(rec, 51);
    list.push_back(e);
  }
  // The input may carry XMaster bytes while the flag is off; no file is written then, so they must
  // not count. Master's own flag needs no test here, because the caller asks for this list only
  // when Master is present.
  if ((in.flags & fuzzinputs::kDirXMasterPresent) != 0) {
    const auto* xmaster = reinterpret_cast<const unsigned char*>(in.xmaster.data());
    for (std::size_t pos = kXMasterRecord; pos + kXMasterRecord <= in.xmaster.size();
         pos += kXMasterRecord) {
      const unsigned char* rec = xmaster + pos;
      // The number is a signed 16-bit value, so bytes FF FF read as -1 and the record is skipped,
      // as is one with number 0.
      if (I16At(rec + 65) < 1) continue;
      Moddef::SecurityEntry e;
      e.folder = folder;
      e.symbol = Text(rec, 1, 14);
      e.securityName = Text(rec, 16, 45);
      e.period = Char(rec, 62);
      e.periodValue = rec[63];
      e.fileNumber = I16At(rec + 65);
      e.flagByte = rec[69];
      // The mask's table is the reader's own: what is checked here is which byte it reads.
      e.fieldCount = Modma::GetFieldCountFromMask(
          static_cast<int16_t>(rec[70]), static_cast<int16_t>(PeriodCodeOfLetter(rec[62])));
      // Derived from the field count at 4 bytes a field, so 7 fields give 28; a Master record
      // stores its length instead.
      e.recordLength = 4 * e.fieldCount;
      // XMaster holds its dates as 32-bit integers, so the MBF step of the Master records does not
      // apply.
      if (!Modma::NormalizeStoredDate(I32At(rec + 108), e.firstDate)) return false;
      if (!Modma::NormalizeStoredDate(I32At(rec + 116), e.lastDate)) return false;
      e.startDate = e.firstDate;
      list.push_back(e);
    }
  }
  // Puts in the unused element 0 that the program's lists carry. A list without entries stays
  // empty, so the sizes compare equal in that case too.
  if (!list.empty()) list.insert(list.begin(), Moddef::SecurityEntry());
  return true;
}

// Fields that one of the two files does not supply are compared as well, and must keep their
// defaults. longName is not compared, as the expected list never fills it; a field added to the
// record is checked only once it is listed here.
bool SameEntry(const Moddef::SecurityEntry& a, const Moddef::SecurityEntry& b) {
  return a.folder == b.folder && a.fileNumber == b.fileNumber && a.securityName == b.securityName &&
         a.symbol == b.symbol && a.fieldCount == b.fieldCount && a.firstDate == b.firstDate &&
         a.lastDate == b.lastDate && a.period == b.period && a.markChar == b.markChar &&
         a.recordLength == b.recordLength && a.kindCode == b.kindCode &&
         a.periodValue == b.periodValue && a.infoChar == b.infoChar && a.startDate == b.startDate &&
         a.flagByte == b.flagByte && a.spare == b.spare;
}

}  // namespace

// Sets up the folder as the input says, runs the reader once, compares its result with
// ExpectedEntries, then probes the files. The paths are static because the folder is the same for
// every input.
extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, std::size_t size) {
  static const std::string folder = fuzzsupport::ScratchSub("directory");
  static const std::string masterPath = fuzzsupport::Join(folder, "Master");
  static const std::string xmasterPath = fuzzsupport::Join(folder, "XMaster");
  static const std::string flagPath = fuzzsupport::Join(folder, Moddef::kBusyFlagFileName);

  const fuzzinputs::DirectoryInput in = fuzzinputs::DecodeDirectory(data, size);
  const bool masterPresent = (in.flags & fuzzinputs::kDirMasterPresent) != 0;
  const bool xmasterPresent = (in.flags & fuzzinputs::kDirXMasterPresent) != 0;
  // The bit is inverted: flags 3 gives both files with the busy flag held, flags 7 the same files
  // without it.
  const bool holdFlag = (in.flags & fuzzinputs::kDirNoBusyFlag) == 0;
  if (masterPresent) {
    fuzzsupport::WriteWholeFile(masterPath, in.master);
  } else {
    // An earlier input may have left this file in the shared folder, so absence has to be made,
    // not assumed.
    fuzzsupport::RemoveFileIfPresent(masterPath);
  }
  if (xmasterPresent) {
    fuzzsupport::WriteWholeFile(xmasterPath, in.xmaster);
  } else {
    fuzzsupport::RemoveFileIfPresent(xmasterPath);
  }

  std::vector<Moddef::SecurityEntry> entries(3);  // not empty: the reader must empty it
  // Starts true, so when Master is present the check below shows that the reader cleared it.
  bool missing = true;
  const bool ok = Modma::ReadSecurityDirectory(folder, entries, missing, holdFlag);

  if (!masterPresent) {
    FUZZ_CHECK(!ok && missing && entries.empty(), "a folder without Master counts as missing");
  } else {
    std::vector<Moddef::SecurityEntry> expected;
    const bool expectOk = ExpectedEntries(folder, in, expected);
    FUZZ_CHECK(!missing, "the folder and its Master are there");
    FUZZ_CHECK(ok == expectOk, ok ? "read succeeded where a date cannot convert"
                                  : "read failed on a directory that converts");
    if (ok) {
      // Sizes are compared first, and a mismatch aborts, so the loop can index both lists by the
      // same number.
      FUZZ_CHECK(entries.size() == expected.size(), "entries " + std::to_string(entries.size()) +
                                                        ", expected " +
                                                        std::to_string(expected.size()));
      for (std::size_t i = 0; i < entries.size(); ++i) {
        FUZZ_CHECK(SameEntry(entries[i], expected[i]), "entry " + std::to_string(i) + " differs");
      }
    } else {
      FUZZ_CHECK(entries.empty(), "a failed read leaves the list empty");
    }
  }

  // The flag file need not exist at this point, so this probe may create it; those of the data
  // files below only open what was written.
  FUZZ_CHECK(fuzzsupport::CanTakeAtOnce(flagPath, true), "busy flag still held after the read");
  if (masterPresent) {
    FUZZ_CHECK(fuzzsupport::CanTakeAtOnce(masterPath, false), "Master still held");
    // The comparison is with the decoded bytes, so a reader that wrote to the file or cut it short
    // is caught even if its list was right.
    FUZZ_CHECK(fuzzsupport::ReadWholeFile(masterPath) == in.master, "Master was changed");
  }
  if (xmasterPresent) {
    FUZZ_CHECK(fuzzsupport::CanTakeAtOnce(xmasterPath, false), "XMaster still held");
    FUZZ_CHECK(fuzzsupport::ReadWholeFile(xmasterPath) == in.xmaster, "XMaster was changed");
  }
  return 0;
}
