// The hold of a data folder: the envelope every reading of the store runs in. Consecutive readings
// of one folder share one hold of its busy flag, at most kHoldSeconds long; what the folder's
// directory files and its names say is read once in a hold and serves every reading in it, since no
// cooperating program changes the folder while the flag is held. A folder whose flag is missing and
// may not be made is read without one, and every reading is then checked instead: the files it
// read must be the same before and after, and quiet (CheckedRead). Internal to the store; the run
// owns the hold through its ReadContext and ends it with EndFolderHold (Modma.h).
#ifndef PRICEEXPORT_STORE_FOLDERHOLD_H_
#define PRICEEXPORT_STORE_FOLDERHOLD_H_

#include <cstddef>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "common/Moddef.h"
#include "platform/platform.h"
#include "store/EMaster.h"
#include "store/Modma.h"
#include "store/StoreIO.h"
#include "util/ClsUtily.h"

namespace Modma {

// The price directory (Master, XMaster) of the held folder as one reading found it: a copy of each
// used record that is the first to name its file number, and where it lies. Every used record's
// dates converted, or the reading failed, as a reading of the whole directory would.
struct HeldPriceDirectory {
  static constexpr std::size_t kFileNumbers = 32768;  // XMaster's numbers are 16-bit
  bool bRead = false;
  std::vector<unsigned char> records;
  std::size_t masterBytes = 0;  // the records below this offset are Master's, the rest XMaster's
  std::vector<uint32_t> first;  // by file number: 1 + the offset of its record; 0 for none
  // EMaster's long names, when the reading asked for them (ReadContext::bLongNames) and the folder
  // has a sound one; empty otherwise.
  LongNames longNames;
  void Clear() noexcept;
};

// The intraday directory (Midf3000) of the held folder as one reading found it.
struct HeldIntradayDirectory {
  bool bRead = false;
  std::vector<SecurityEntry> entries;              // as ReadIntradayDirectory gives them
  std::unordered_map<int32_t, std::size_t> first;  // by file number: the first entry naming it
  void Clear() noexcept;
};

class FolderHold {
 public:
  // The longest a hold lasts before the next reading takes the flag anew, and how long the flag is
  // then left to others at least, so that a program that retries every 5 ms gets it.
  static constexpr double kHoldSeconds = 0.100;
  static constexpr double kPauseSeconds = 0.010;
  // About the bars whose lines are written in 10 ms.
  static constexpr std::size_t kBarsForAHold = std::size_t{1} << 16;
  // A file changed this recently may still be being written: a checked reading waits for it.
  static constexpr int64_t kQuietNanoseconds = 2000000000;

  FolderHold() noexcept = default;
  ~FolderHold() { End(); }
  FolderHold(const FolderHold&) = delete;
  FolderHold& operator=(const FolderHold&) = delete;

  // Ends the hold when it is of another folder than sFolder or has lasted kHoldSeconds. Then, when
  // it is of sFolder and read without a flag, forgets what was read in it if a directory file or
  // the folder's names changed since (their stamps differ).
  void Refresh(const std::string& sFolder) noexcept;

  // True when sFolder is held (Refresh first: a hold may have run out).
  bool IsHolding(const std::string& sFolder) const noexcept;

  // Takes sFolder's busy flag and makes it the held folder, after ending the current hold: the
  // store's 30-second wait; the flag created when missing only with bMayCreateFlag; after a hold of
  // sFolder cut by kHoldSeconds, no sooner than kPauseSeconds after it ended. A flag missing on
  // media nobody writes is not needed; one missing and not made puts the hold in checked mode. The
  // folder's names are then read (POSIX). True when held; false (nothing held) when the flag was
  // not taken.
  bool Take(const std::string& sFolder, bool bMayCreateFlag) noexcept;

  // After a reading: ends the hold once it has lasted kHoldSeconds, or when the reading brought
  // more than kBarsForAHold bars (lBars): writing their lines alone takes about the time a hold
  // may last, and the run writes them before it reads again.
  void AfterReading(std::size_t lBars = 0) noexcept;

  // Ends the hold: the flag released (closed, never deleted), what was read in it forgotten.
  void End() noexcept { Release(false); }

  // True when the held folder is read without its flag, each reading checked.
  bool IsChecked() const noexcept { return bHolding_ && bChecked_; }

  const std::string& folder() const noexcept { return sFolder_; }

  // The path that opens sName of the held folder: the folder joined with the name's spelling.
  // The folder's names are read, once in the hold, only when a name is not there as written.
  std::string PathOf(const std::string& sName);
  // ClsUtily::ExistFile of the held folder and sName, told by its names where they were read.
  bool Exists(const std::string& sName);
  // Exists for a name most folders lack (EMaster), without reading the folder's names in every
  // hold: the spelling found before is tried as it is, and a name found missing stays missing while
  // the folder's stamp is the one it had before that lookup (an entry made, removed or renamed
  // since changes it). True with sPath the path that opens it.
  bool ExistsSeldom(const std::string& sName, std::string& sPath);
  // The spelling of sName found in the last hold of sFolder (sName when none was found), so that a
  // test of it before the flag is taken again need not read the folder.
  std::string HintFor(const std::string& sFolder, const std::string& sName) const;

  // Runs `read` (a callable giving bool) under the checks of a hold read without its flag, with
  // `paths` the files it reads: until they are the same before and after it and none changed
  // within kQuietNanoseconds, within the store's wait. Outside checked mode runs it once. Gives
  // what the last run of it gave; bQuiet false (and the result false) when no run was quiet in
  // time: the files are then busy.
  template <typename Read>
  bool CheckedRead(const std::vector<std::string>& paths, bool& bQuiet, const Read& read) {
    bQuiet = true;
    if (!IsChecked()) return read();
    const double start = platform::MonotonicSeconds();
    std::vector<platform::FileStamp> before;
    std::vector<platform::FileStamp> after;
    for (;;) {
      const bool bStamped = Stamp(paths, before);
      const bool bResult = read();
      if (bStamped && Stamp(paths, after) && before == after && AreQuiet(after)) return bResult;
      if (!(platform::MonotonicSeconds() - start <
            static_cast<double>(Moddef::kStoreWaitSeconds))) {
        bQuiet = false;
        return false;
      }
      platform::SleepMilliseconds(kCheckPauseMilliseconds);
    }
  }

  // The directory files of the held folder, as read in the hold. A reading that fills one also
  // records the stamps it was read under (SetDirectoryStamps), which checked mode compares later.
  HeldPriceDirectory price;
  HeldIntradayDirectory intraday;
  // Why the last Take or directory reading failed, in words for a person; empty when it did not.
  std::string sLastProblem;
  // The folders whose damaged EMaster was told already: a warning is given once per folder, however
  // many holds read it.
  std::set<std::string> longNameWarnings;
  void SetDirectoryStamps(const std::vector<std::string>& paths) noexcept;

  // Takes the stamps of `paths` into `stamps`; false when one cannot be examined.
  static bool Stamp(const std::vector<std::string>& paths,
                    std::vector<platform::FileStamp>& stamps) noexcept;
  // True when none of the stamps changed within kQuietNanoseconds of now.
  static bool AreQuiet(const std::vector<platform::FileStamp>& stamps) noexcept;

 private:
  static constexpr int kCheckPauseMilliseconds = 50;

  void Release(bool bCut) noexcept;
  void ForgetReadings() noexcept;
  void ReadNames() noexcept;
  // The name under which a lookup finds sName in the held folder; bPresent false when none.
  std::string Spelling(const std::string& sName, bool& bPresent);

  bool bHolding_ = false;
  bool bChecked_ = false;
  std::string sFolder_;
  FileNumberGuard flag_;
  double start_ = 0.0;
  platform::FolderListing names_;
  bool bNamesTried_ = false;  // names_ read (or tried) in this hold
  bool bNamesTrusted_ =
      false;  // and serve the hold (checked mode: read while the folder was quiet)
  // The spellings found for the names asked in the holds of sHintFolder_.
  std::string sHintFolder_;
  std::map<std::string, std::string> hints_;
  // By folder and name: the folder's stamp when ExistsSeldom found the name missing.
  std::map<std::string, platform::FileStamp> absent_;
  std::vector<std::string> stampPaths_;  // checked mode: the folder and the directory files read
  std::vector<platform::FileStamp> stamps_;
  platform::FileStamp namesStamp_;  // checked mode: the folder when its names were read
  // The last hold cut by the time limit: its folder and when it ended.
  std::string sCutFolder_;
  double cutAt_ = 0.0;
};

// The hold of a context, made on first use. Throws std::bad_alloc.
FolderHold& HoldOf(ReadContext& context);

// The envelope of a data-file reading. The file sName of sFolder must exist (told by the hold's
// names when the context holds the folder); the folder's busy flag is held: the context's hold,
// or, when it does not hold the folder, a hold taken for this reading alone and ended after it.
// `read` is given the path that opens the file and runs under the hold's checks where the folder
// is read without its flag. False with sErrorText untouched when the file is not there; false with
// message 1009 composed for sMessagePath when the flag was not taken or the file never read
// unchanged; else what `read` gives (sErrorText as `read` leaves it). Throws std::bad_alloc.
template <typename Read>
bool ReadInHeldFolder(ReadContext& context, const std::string& sFolder, const std::string& sName,
                      const std::string& sMessagePath, const SecurityEntry& entry,
                      std::string& sErrorText, const Read& read) {
  FolderHold& hold = HoldOf(context);
  hold.Refresh(sFolder);
  const bool bOwn = !hold.IsHolding(sFolder);
  if (!(bOwn ? ClsUtily::Instance().ExistFile(sFolder, sName) : hold.Exists(sName))) return false;
  if (bOwn && !hold.Take(sFolder, context.bMayCreateFlags)) {
    sErrorText = ComposeReaderMessage(context.lLanguageCode, Moddef::kMsgDataNotAvailable,
                                      sMessagePath, entry);
    return false;
  }
  const std::string sOpenPath = hold.PathOf(sName);
  context.sReadPath = sOpenPath;
  const std::string sPassed = sErrorText;
  bool bQuiet = true;
  const bool bRead = hold.CheckedRead({sOpenPath}, bQuiet, [&]() {
    sErrorText = sPassed;  // each attempt starts as the caller passed it
    return read(sOpenPath);
  });
  if (!bQuiet) {
    sErrorText = ComposeReaderMessage(context.lLanguageCode, Moddef::kMsgDataNotAvailable,
                                      sMessagePath, entry);
  }
  if (bOwn) hold.End();
  return bRead;
}

}  // namespace Modma

#endif  // PRICEEXPORT_STORE_FOLDERHOLD_H_
