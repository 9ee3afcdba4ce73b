// Fuzz target: Midf3000, the directory of an intraday store. The input is the whole file. The
// reader's list is compared with a small reader of this file's own: records in file order, a record
// cut short (or a text length below zero or running past the end) ends the reading and what came
// before stands. Afterwards the busy flag and Midf3000 must be free again and the file unchanged.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "common/Moddef.h"
#include "fuzz/FuzzSupport.h"
#include "store/Modma.h"

namespace {

// Reads the directory's fields front to back, with pos_ as its only state. A failed read leaves
// pos_ where it was, and a successful one never moves it past the end, so bytes_.size() - pos_
// cannot wrap below zero.
class Cursor {
 public:
  explicit Cursor(const std::string& bytes) : bytes_(bytes) {}
  bool AtEnd() const { return pos_ >= bytes_.size(); }
  bool Int32(int32_t& value) {
    if (bytes_.size() - pos_ < 4) return false;
    value = fuzzsupport::I32At(reinterpret_cast<const unsigned char*>(bytes_.data()) + pos_);
    pos_ += 4;
    return true;
  }
  bool Text(std::string& text) {
    if (bytes_.size() - pos_ < 2) return false;
    const int16_t length =
        fuzzsupport::I16At(reinterpret_cast<const unsigned char*>(bytes_.data()) + pos_);
    // The - 2 cannot wrap, because the test above found two bytes for the length. With 9 bytes
    // left and a length of 5, 7 bytes follow the length, so the text fits and pos_ moves on by 7.
    // A length of 0 gives an empty text.
    if (length < 0 || bytes_.size() - pos_ - 2 < static_cast<std::size_t>(length)) return false;
    text = bytes_.substr(pos_ + 2, static_cast<std::size_t>(length));
    pos_ += 2 + static_cast<std::size_t>(length);
    return true;
  }

 private:
  // A reference, not a copy: the string given to the constructor must outlive the cursor.
  const std::string& bytes_;
  std::size_t pos_ = 0;
};

std::vector<Moddef::SecurityEntry> ExpectedEntries(const std::string& folder,
                                                   const std::string& bytes) {
  std::vector<Moddef::SecurityEntry> list;
  Cursor cursor(bytes);
  while (!cursor.AtEnd()) {
    std::string name, symbol, period;
    int32_t fileNumber = 0, periodValue = 0, date1 = 0, date2 = 0;
    // The && chain fixes the order of the reads, which must be the order of the fields in the
    // file. The first failed read ends it, and the half-read record is never added.
    if (!(cursor.Text(name) && cursor.Text(symbol) && cursor.Int32(fileNumber) &&
          cursor.Text(period) && cursor.Int32(periodValue) && cursor.Int32(date1) &&
          cursor.Int32(date2))) {
      break;
    }
    // The record has been read whole by now, so skipping it leaves the cursor at the start of the
    // next one.
    if (fileNumber <= 0) continue;
    Moddef::SecurityEntry e;
    e.folder = folder;
    e.fileNumber = fileNumber;
    e.securityName = fuzzsupport::CutAndTrim(name);
    e.symbol = fuzzsupport::CutAndTrim(symbol);
    e.fieldCount = 8;
    // The record holds the last date before the first date.
    e.lastDate = date1;
    e.firstDate = date2;
    // Kept as read, while name and symbol are cut and trimmed.
    e.period = period;
    e.markChar = " ";
    e.recordLength = 56;
    e.kindCode = -1;
    e.periodValue = periodValue;
    e.infoChar = " ";
    list.push_back(e);
  }
  // Records count from 1, so a blank element 0 goes in front: three kept records give four
  // elements, none gives an empty list.
  if (!list.empty()) list.insert(list.begin(), Moddef::SecurityEntry());
  return list;
}

// startDate, flagByte and spare are not set by ExpectedEntries, so comparing them checks that the
// reader leaves them at their defaults.
bool SameEntry(const Moddef::SecurityEntry& a, const Moddef::SecurityEntry& b) {
  return a.folder == b.folder && a.fileNumber == b.fileNumber && a.securityName == b.securityName &&
         a.symbol == b.symbol && a.fieldCount == b.fieldCount && a.firstDate == b.firstDate &&
         a.lastDate == b.lastDate && a.period == b.period && a.markChar == b.markChar &&
         a.recordLength == b.recordLength && a.kindCode == b.kindCode &&
         a.periodValue == b.periodValue && a.infoChar == b.infoChar && a.startDate == b.startDate &&
         a.flagByte == b.flagByte && a.spare == b.spare;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, std::size_t size) {
  static const std::string folder = fuzzsupport::ScratchSub("midf");
  static const std::string path = fuzzsupport::Join(folder, "Midf3000");
  static const std::string flagPath = fuzzsupport::Join(folder, Moddef::kBusyFlagFileName);

  const std::string bytes(reinterpret_cast<const char*>(data), size);
  fuzzsupport::WriteWholeFile(path, bytes);

  std::vector<Moddef::SecurityEntry> entries(2);  // not empty: the reader must empty it
  // Starts as true so that the check below shows the reader clearing it.
  bool missing = true;
  const bool ok = Modma::ReadIntradayDirectory(folder, entries, missing, true);
  FUZZ_CHECK(ok && !missing, "a Midf3000 that is there and free is always read");

  const std::vector<Moddef::SecurityEntry> expected = ExpectedEntries(folder, bytes);
  // The sizes are compared first because the loop uses one index for both lists.
  FUZZ_CHECK(entries.size() == expected.size(), "entries " + std::to_string(entries.size()) +
                                                    ", expected " +
                                                    std::to_string(expected.size()));
  for (std::size_t i = 0; i < entries.size(); ++i) {
    FUZZ_CHECK(SameEntry(entries[i], expected[i]), "entry " + std::to_string(i) + " differs");
  }

  FUZZ_CHECK(fuzzsupport::CanTakeAtOnce(flagPath, true), "busy flag still held after the read");
  FUZZ_CHECK(fuzzsupport::CanTakeAtOnce(path, false), "Midf3000 still held");
  FUZZ_CHECK(fuzzsupport::ReadWholeFile(path) == bytes, "Midf3000 was changed");
  return 0;
}
