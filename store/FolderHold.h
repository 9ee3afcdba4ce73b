// The hold of a data folder: the envelope every reading of the store runs in. Consecutive readings
// of one folder share one hold of its busy flag, at most kHoldSeconds in all between two gaps that
// let a waiting program have it; what the folder's
// directory files and its names say is read once in a hold and serves every reading in it, since no
// cooperating program changes the folder while the flag is held. A folder whose flag is missing and
// may not be made is read without one, and every reading is then checked instead: the files it
// read must be the same before and after, and quiet (CheckedRead). Internal to the store: the hold
// is the state of a lease, which its caller begins and ends (FolderLease, Modma.h); the readings
// only use it.
#ifndef PRICEEXPORT_STORE_FOLDERHOLD_H_
#define PRICEEXPORT_STORE_FOLDERHOLD_H_

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "common/Moddef.h"
#include "platform/platform.h"
#include "store/EMaster.h"
#include "store/Modma.h"
#include "store/ReadsBeside.h"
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

  // ---- The lease, for its caller (FolderLease, Modma.h) ----------------------------------------

  // Begins the lease of sFolder, or keeps it: a lease of another folder is ended first, and one of
  // sFolder that is due (IsDue) is ended and taken anew. A flag is taken only where the folder
  // holds one of `needed` (any, when empty): nothing is made in a folder that is no data folder.
  // The store's 30-second wait; the flag created when missing only with bMayCreateFlag. Once the
  // flag of sFolder has been held kHoldSeconds in all since its last gap of kPauseSeconds
  // (consecutive holds count together), the take waits until that gap has passed: a hold that ended
  // sooner owes none by itself. A flag missing on media nobody writes is not needed; one missing
  // and not made puts the hold in checked mode. True when sFolder is held; false when it is leased
  // but not held (the folder holds none of `needed`, or the flag was not taken: sLastProblem says
  // why), and the readings then fail as without their files.
  bool Begin(const std::string& sFolder, const std::vector<std::string>& needed,
             bool bMayCreateFlag) noexcept;

  // True when the flag has been held kHoldSeconds in all since its last gap (this hold and the
  // ones before it that no gap divided), or a reading in it brought more than kBarsForAHold bars:
  // writing their lines alone takes about the time a hold may last. A hold that holds no flag (a
  // folder read in checked mode, or one whose flag is not needed) keeps nobody out: it is never
  // due, and lasts until another folder is read or its caller ends it (in checked mode each Begin
  // still forgets what was read in it once the folder's stamps changed).
  bool IsDue() const noexcept;
  // Ends the hold when it is due.
  void EndWhenDue() noexcept;
  // Ends the lease: the flag released (closed, never deleted), what was read in it forgotten. The
  // time the flag was held counts towards the gap the next take of the folder may owe.
  void End() noexcept;

  // The seconds a hold lasts before it is due; kHoldSeconds unless a test sets another limit.
  void SetLimit(double seconds) noexcept { limit_ = seconds; }
  // With bKeep, the folder's names read in one hold serve the next holds of it while the folder's
  // stamp is the one it had when they were read (an entry made, removed or renamed changes it),
  // and so does a busy flag found missing: a caller that reads one file per lease (the Python
  // module's calls) then reads the names of a folder of thousands of files once, not once per
  // file. Without it (a run) they serve their hold only.
  void SetKeepNames(bool bKeep) noexcept { bKeepNames_ = bKeep; }

  // ---- For the readings under the lease ------------------------------------------------------

  // True when the lease is of sFolder (held or not).
  bool IsLeased(const std::string& sFolder) const noexcept {
    return bLeased_ && sFolder_ == sFolder;
  }
  // True when sFolder is held: its flag taken, not needed, or read in checked mode.
  bool IsHolding(const std::string& sFolder) const noexcept {
    return bHolding_ && sFolder_ == sFolder;
  }
  // True when a busy flag file is open: a program that waits for it waits while this is true.
  bool HoldsFlag() const noexcept { return bHolding_ && flag_.IsOpen(); }
  // A reading brought lBars bars.
  void NoteBars(std::size_t lBars) noexcept {
    if (lBars > kBarsForAHold) bBigReading_ = true;
  }

  // The names the hold read, when they serve it (null otherwise).
  const platform::FolderListing* ServingNames() const noexcept {
    return bHolding_ && bNamesTried_ && bNamesTrusted_ && names_.IsRead() ? &names_ : nullptr;
  }

  // True when the held folder is read without its flag, each reading checked.
  bool IsChecked() const noexcept { return bHolding_ && bChecked_; }

  const std::string& folder() const noexcept { return sFolder_; }

  // Where the waits the hold begins are told (null: nowhere): the context's hook, which outlives
  // the hold it owns.
  void SetWaitHook(const std::function<void(const WaitNotice&)>* onWait) noexcept {
    onWait_ = onWait;
  }

  // The path that opens sName of the held folder: the folder joined with the name's spelling.
  // The folder's names are read, once in the hold, only when a name is not there as written.
  std::string PathOf(const std::string& sName);
  // ClsUtily::ExistFile of the held folder and sName, told by its names where they were read.
  bool Exists(const std::string& sName);
  // The spelling under which the held folder's lookups find sName (its names tell it where they
  // were read); bPresent false when the names hold it in no spelling.
  std::string SpellingOf(const std::string& sName, bool& bPresent) {
    return Spelling(sName, bPresent);
  }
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
  // time, or a stamp could not be taken for a cause waiting cannot change (that fails at once):
  // the files are then busy.
  // `first`, when given, holds the stamps of `paths` the caller took just before, which the first
  // run of `read` begins with.
  template <typename Read>
  bool CheckedRead(const std::vector<std::string>& paths, bool& bQuiet, const Read& read,
                   const std::vector<platform::FileStamp>* first = nullptr) {
    bQuiet = true;
    if (!IsChecked()) return read();
    const double start = platform::MonotonicSeconds();
    std::vector<platform::FileStamp> before;
    std::vector<platform::FileStamp> after;
    for (;;) {
      bool bLasting = false;
      bool bStamped = false;
      if (first != nullptr && first->size() == paths.size()) {
        before = *first;
        bStamped = true;
      } else {
        bStamped = Stamp(paths, before, bLasting);
      }
      first = nullptr;  // a run that follows takes its own
      const bool bResult = read();
      if (bStamped && Stamp(paths, after, bLasting) && before == after && AreQuiet(after)) {
        return bResult;
      }
      // A stamp that cannot be taken for a cause waiting cannot change (a loop of links, no
      // memory): the files fail at once as they would after the wait.
      if (bLasting || !(platform::MonotonicSeconds() - start <
                        static_cast<double>(Moddef::kStoreWaitSeconds))) {
        bQuiet = false;
        return false;
      }
      TellQuietWait();
      platform::SleepMilliseconds(kCheckPauseMilliseconds);
    }
  }

  // Checked mode: true when the folder and the directory files are as the directory read of the
  // hold found them (or nothing was read yet), so that a data file read since belongs to the
  // entry that reading gave. Always true outside checked mode: no writer changes a held folder.
  //
  // One check per data file, taken after its reading, is all a checked reading needs, and a
  // check before it would add nothing. The stamps were taken just after a reading of the
  // directory files that was itself the same before and after and quiet (CheckedRead), and the
  // folder's stamp is the one its names were read under. A writer that changes any of them at
  // any moment after that moves its stamp (a write moves the change time, which no program can
  // set back; an entry made, removed or renamed moves the folder's), so a stamp equal to the
  // recorded one after the data file was read says that none of them changed from that reading
  // of the directory until the data file had been read: the entry, the spelling of the file's
  // name and the file's contents all come from one state of the folder. A change made before
  // the data file was opened (between the previous file and this one, or while the hold was kept
  // across other work) is seen by the same check, only after one reading that is then thrown
  // away. What the data file itself is while it is read is the envelope's (CheckedRead of the
  // file alone, its stamps before and after). A reading that reads no data file to check against
  // afterwards (a length, a name looked up) calls this before it relies on the hold.
  //
  // A data file read beside (ReadsBeside) was read before the check that follows its taking, as
  // every read done before a check began is: one check that found the directory unchanged serves
  // every such read done before it (NoteReadBeside), and a folder of thousands of small files is
  // not stamped again for each.
  bool DirectoryUnchanged() noexcept;
  // The data file of the reading under way was read beside, done as the lDone-th read
  // (BesideRead::lDone); the next DirectoryUnchanged may rely on a check begun after it.
  void NoteReadBeside(uint64_t lDone) noexcept { readDone_ = lDone; }
  // The reads beside the readings of this hold (null: none): every read in flight is waited for,
  // and every read not taken let go, before the hold ends or forgets what it read.
  void SetBeside(ReadsBeside* beside) noexcept { beside_ = beside; }
  ReadsBeside* beside() const noexcept { return beside_; }
  // Forgets what was read in the hold (the directory files, the names): the next reading reads
  // them again.
  void ForgetReadings() noexcept;

  // The directory files of the held folder, as read in the hold. A reading that fills one also
  // records the stamps it was read under (SetDirectoryStamps), which checked mode compares later.
  HeldPriceDirectory price;
  HeldIntradayDirectory intraday;
  // Why the last Begin or directory reading failed, in words for a person; empty when it did not.
  std::string sLastProblem;
  // The folders whose damaged EMaster was told already: a warning is given once per folder, however
  // many holds read it.
  std::set<std::string> longNameWarnings;
  // The folders whose EMaster was told to name other securities than their directory, the same way.
  std::set<std::string> otherSecurityWarnings;
  void SetDirectoryStamps(const std::vector<std::string>& paths) noexcept;

  // Takes the stamps of `paths` into `stamps`; false when one cannot be examined, with bLasting
  // true when that is for a cause waiting cannot change (platform::GetFileStamp), or memory ran
  // out.
  static bool Stamp(const std::vector<std::string>& paths, std::vector<platform::FileStamp>& stamps,
                    bool& bLasting) noexcept;
  // True when none of the stamps changed within kQuietNanoseconds of now.
  static bool AreQuiet(const std::vector<platform::FileStamp>& stamps) noexcept;
  static bool IsQuiet(const platform::FileStamp& stamp) noexcept;

 private:
  static constexpr int kCheckPauseMilliseconds = 50;

  // Takes sFolder's busy flag and makes it the held folder (Begin, once it is to be taken).
  bool Take(const std::string& sFolder, bool bMayCreateFlag) noexcept;
  // Waits, before sFolder's flag is taken, for the gap its time since the last one owes.
  void KeepGap(const std::string& sFolder) noexcept;
  // Ends the hold, the lease staying; the time a flag was held is recorded for the next take.
  void Release() noexcept;
  // Tells, once per folder in a row, that a checked reading waits for its files to be quiet; every
  // later wait as told already (WaitNotice::bTold).
  void TellQuietWait() noexcept;
  const std::function<void(const WaitNotice&)>* onWait_ = nullptr;
  std::string sQuietTold_;  // the folder whose wait for quiet files was told last
  // Reads the folder's names, its stamp taken before and after. In a hold they serve it under the
  // flag, and without it when the folder was the same before and after and quiet; read before the
  // take (Begin), the take tells whether they serve (TrustEarlyNames).
  void ReadNames() noexcept;
  void TrustEarlyNames() noexcept;
  // Before the take: whether the folder has sName, looked up as written (or as the last hold
  // spelled it), else by the folder's names, read once for the hold that follows.
  bool HasBeforeTake(const std::string& sName);
  // The name under which a lookup finds sName in the held folder; bPresent false when none.
  std::string Spelling(const std::string& sName, bool& bPresent);

  bool bLeased_ = false;
  bool bHolding_ = false;
  bool bChecked_ = false;
  bool bBigReading_ = false;
  std::string sFolder_;
  FileNumberGuard flag_;
  double limit_ = kHoldSeconds;
  double start_ = 0.0;
  platform::FolderListing names_;
  bool bKeepNames_ = false;
  // names_ were read in an earlier hold, when the folder had namesStamp_, and kept (bKeepNames_).
  bool bNamesKept_ = false;
  // Takes the kept names for this hold when the folder's stamp shows no change since they were
  // read; true when they serve. Otherwise they are forgotten.
  bool TakeKeptNames() noexcept;
  bool bNamesTried_ = false;  // names_ read (or tried) in this hold
  bool bNamesTrusted_ =
      false;                   // and serve the hold (checked mode: read while the folder was quiet)
  bool bNamesSteady_ = false;  // the folder's stamp the same before and after they were read
  bool bNamesEarly_ = false;   // read before the take of the hold, which has yet to trust them
  // The spellings found for the names asked in the holds of sHintFolder_.
  std::string sHintFolder_;
  std::map<std::string, std::string> hints_;
  // By folder and name: the folder's stamp when ExistsSeldom found the name missing.
  std::map<std::string, platform::FileStamp> absent_;
  ReadsBeside* beside_ = nullptr;
  uint64_t readDone_ = 0;     // the reading under way read beside, as that read's count; 0: not
  uint64_t checkedDone_ = 0;  // the reads beside done before the last check that passed
  std::vector<std::string> stampPaths_;  // checked mode: the folder and the directory files read
  std::vector<platform::FileStamp> stamps_;
  // With bKeepNames_: the folder whose busy flag was found missing, and its stamp before that.
  std::string sAbsentFlagFolder_;
  platform::FileStamp absentFlagStamp_;
  // The folder when its names were read (steady ones only), which later checks and names kept
  // across holds compare with.
  platform::FileStamp namesStamp_;
  // By folder, the flag's time since its last gap: how long it was held in all, and when it was
  // last let go. A folder whose flag has been let go kPauseSeconds or more owes nothing: it is
  // dropped at the next take.
  struct FlagTime {
    double held = 0.0;
    double releasedAt = 0.0;
  };
  std::map<std::string, FlagTime> flagTimes_;
  double heldBefore_ = 0.0;  // the held folder's flag time before this hold began
  bool bOweGap_ = false;     // a flag time could not be recorded: the next take keeps the gap
};

// A reading's own lease, for a reading made without one (a caller that began none for its folder,
// such as a test or a tool that reads one file): begun for sFolder when the context's lease is not
// of it, and ended when the reading ends. Where the caller leased the folder, it does nothing.
class ReadingLease {
 public:
  ReadingLease(FolderHold& hold, const std::string& sFolder, std::vector<std::string> needed,
               bool bMayCreateFlag) noexcept;
  ~ReadingLease() {
    if (bOwn_) hold_.End();
  }
  ReadingLease(const ReadingLease&) = delete;
  ReadingLease& operator=(const ReadingLease&) = delete;

 private:
  FolderHold& hold_;
  bool bOwn_ = false;
};

// The hold of a context, made on first use. Throws std::bad_alloc.
FolderHold& HoldOf(ReadContext& context);

// The steps of a FolderLease (Modma.h) on its context, private to the store: the lease's owners
// outside it go through their FolderLease, which ends it on every path. EndFolderHold ends the
// lease (nothing is held when none is), EndFolderHoldWhenDue ends it when it is due.
bool BeginDataFileLease(ReadContext& context, const std::string& sDataFile) noexcept;
bool BeginFolderLease(ReadContext& context, const std::string& sFolder) noexcept;
bool IsFolderLeaseDue(const ReadContext& context) noexcept;
bool KeepsDataFileLease(const ReadContext& context, const std::string& sDataFile) noexcept;
bool HoldsFolderFlag(const ReadContext& context) noexcept;
void EndFolderHold(ReadContext& context) noexcept;
void EndFolderHoldWhenDue(ReadContext& context) noexcept;
void SetFolderHoldLimit(ReadContext& context, double seconds) noexcept;

// The envelope of a data-file reading. The file sName of sFolder must exist (told by the hold's
// names); the folder's busy flag is held: the lease of the context, or, when it is not of the
// folder, a lease of this reading alone (ReadingLease). `read` is given the path that opens the
// file and runs under the hold's checks where the folder is read without its flag. False with
// sErrorText untouched when the file is not there; false with message 1009 composed for
// sMessagePath when the flag was not taken or the file never read unchanged; else what `read`
// gives (sErrorText as `read` leaves it). Throws std::bad_alloc.
//
// With bBeside (a price file whose records are left undecoded), the files listed after it are
// posted to the context's reads beside, and the file itself is taken from there when it was read
// there (context.bBesideTaken while `read` runs): in checked mode only when that read's stamps
// before and after are equal and quiet, as a checked reading of its own requires.
template <typename Read>
bool ReadInHeldFolder(ReadContext& context, const std::string& sFolder, const std::string& sName,
                      const std::string& sMessagePath, const SecurityEntry& entry,
                      std::string& sErrorText, const Read& read, bool bBeside = false) {
  FolderHold& hold = HoldOf(context);
  const ReadingLease own(hold, sFolder, {sName}, context.bMayCreateFlags);
  if (!hold.IsHolding(sFolder)) {
    if (!ClsUtily::Instance().ExistFile(sFolder, sName)) return false;
    sErrorText = ComposeReaderMessage(context, Moddef::kMsgDataNotAvailable, sMessagePath, entry);
    return false;
  }
  bool bPresent = true;
  const std::string sSpelled = hold.SpellingOf(sName, bPresent);
  if (!bPresent) return false;
  ClsUtily& util = ClsUtily::Instance();
  const std::string sOpenPath = util.Mettibarra(sFolder, sSpelled);
  if (bBeside && context.beside != nullptr && context.deferred != nullptr) {
    BesideRead& taken = context.besideRead;
    if (context.beside->Take(hold, sOpenPath, taken) &&
        (!hold.IsChecked() || (taken.bStamped && taken.before.bExists && !taken.before.bFolder &&
                               taken.before == taken.after && FolderHold::IsQuiet(taken.after)))) {
      hold.NoteReadBeside(taken.lDone);
      context.sReadPath = sOpenPath;
      context.bBesideTaken = true;
      const bool bRead = read(sOpenPath);
      context.bBesideTaken = false;
      return bRead;
    }
  }
  // Read here: how long it took tells the reads ahead whether the disk is waited for, for a file
  // as small as those read beside (a larger one takes longer from any cache).
  const bool bTimed = bBeside && context.beside != nullptr && context.deferred != nullptr;
  const double start = bTimed ? platform::MonotonicSeconds() : 0.0;
  struct Timed {
    ReadContext& context;
    bool bTimed;
    double start;
    ~Timed() {
      if (bTimed && context.beside != nullptr && context.deferred != nullptr) {
        context.beside->NoteOwnRead(platform::MonotonicSeconds() - start,
                                    context.deferred->bytes.size());
      }
    }
  } timed{context, bTimed, start};
  // Without the flag the stamp the reading's checks begin with also tells that the file is there
  // (a file, not a folder): its name is not looked at twice. Anything else is told by the lookup.
  std::vector<platform::FileStamp> first;
  if (hold.IsChecked()) {
    bool bLasting = false;
    first.resize(1);
    if (!platform::GetFileStamp(sOpenPath, &first[0], &bLasting) || !first[0].bExists ||
        first[0].bFolder) {
      first.clear();
    }
  }
  if (first.empty() && !util.ExistFile(sFolder, sSpelled)) return false;
  context.sReadPath = sOpenPath;
  const std::string sPassed = sErrorText;
  bool bQuiet = true;
  const bool bRead = hold.CheckedRead(
      {sOpenPath}, bQuiet,
      [&]() {
        sErrorText = sPassed;  // each attempt starts as the caller passed it
        return read(sOpenPath);
      },
      first.empty() ? nullptr : &first);
  if (!bQuiet) {
    sErrorText = ComposeReaderMessage(context, Moddef::kMsgDataNotAvailable, sMessagePath, entry);
  }
  return bRead;
}

}  // namespace Modma

#endif  // PRICEEXPORT_STORE_FOLDERHOLD_H_
