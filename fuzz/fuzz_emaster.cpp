// Fuzz target: EMaster, the long names of a price data folder. The input is the whole EMaster; the
// folder's Master names every file number from 1 to 255. The reading must never fail the directory,
// must give each entry the long name a small reader of this file's own finds (none at all for a
// damaged file, which must be told once as a warning), and must leave every file free and
// unchanged.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "common/Moddef.h"
#include "fuzz/FuzzSupport.h"
#include "store/Modma.h"

namespace {

constexpr std::size_t kRecord = 192;

// A Master of 255 used records, F1 to F255, daily, 7 fields, with dates that convert.
std::string MasterOfEveryNumber() {
  std::string bytes(53, '\0');
  for (int n = 1; n <= 255; ++n) {
    std::string rec(53, ' ');
    rec[0] = static_cast<char>(n);
    rec[1] = 0x65;
    rec[2] = 0;
    rec[3] = 28;
    rec[4] = 7;
    // 1240101 as an MBF single: 00 00 00 00 would be 0, which converts as well.
    for (std::size_t k = 25; k < 33; ++k)
      rec[k] = '\0';
    rec[33] = 'D';
    rec[34] = 0;
    rec[35] = 0;
    bytes += rec;
  }
  return bytes;
}

// The long names the input must give, by file number; false when it is damaged.
bool ExpectedNames(const unsigned char* data, std::size_t size, std::vector<std::string>& names) {
  names.assign(256, std::string());
  if (size < kRecord) return false;
  const std::size_t counted = data[0];
  if (size / kRecord - 1 < counted) return false;
  for (std::size_t r = 1; r <= counted; ++r) {
    const unsigned char* rec = data + r * kRecord;
    const unsigned number = rec[2];
    if (number == 0 || !names[number].empty()) continue;
    names[number] =
        fuzzsupport::CutAndTrim(std::string(reinterpret_cast<const char*>(rec) + 139, 45));
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, std::size_t size) {
  static const std::string folder = fuzzsupport::ScratchSub("emaster");
  static const std::string masterPath = fuzzsupport::Join(folder, "Master");
  static const std::string emasterPath = fuzzsupport::Join(folder, "EMaster");
  static const std::string flagPath = fuzzsupport::Join(folder, Moddef::kBusyFlagFileName);
  static const std::string master = MasterOfEveryNumber();
  fuzzsupport::WriteWholeFile(masterPath, master);
  fuzzsupport::WriteWholeFile(emasterPath, data, size);

  std::vector<std::string> expected;
  const bool sound = ExpectedNames(data, size, expected);

  Modma::ReadContext context;
  context.bLongNames = true;
  std::vector<Moddef::SecurityEntry> entries;
  bool missing = true;
  Modma::FolderLease lease(context);
  const bool ok = Modma::ReadSecurityDirectory(context, folder, entries, missing);
  lease.End();
  FUZZ_CHECK(ok && !missing, "EMaster never fails the directory");
  FUZZ_CHECK(entries.size() == 256, "every Master entry is listed");
  for (std::size_t n = 1; n < entries.size(); ++n) {
    FUZZ_CHECK(entries[n].longName == (sound ? expected[n] : std::string()),
               "long name of F" + std::to_string(n) + " differs");
  }
  FUZZ_CHECK(context.vWarnings.size() == (sound ? 0u : 1u),
             sound ? "a warning for a sound EMaster" : "no warning for a damaged EMaster");

  FUZZ_CHECK(fuzzsupport::CanTakeAtOnce(flagPath, true), "busy flag still held after the read");
  FUZZ_CHECK(fuzzsupport::CanTakeAtOnce(emasterPath, false), "EMaster still held");
  FUZZ_CHECK(fuzzsupport::ReadWholeFile(emasterPath) ==
                 std::string(reinterpret_cast<const char*>(data), size),
             "EMaster was changed");
  return 0;
}
