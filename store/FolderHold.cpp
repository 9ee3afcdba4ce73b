// The hold of a data folder's busy flag across readings, and the checks of a folder read without
// it.
#include "store/FolderHold.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "common/Moddef.h"
#include "platform/platform.h"
#include "store/Modma.h"
#include "util/ClsUtily.h"

namespace Modma {

void HeldPriceDirectory::Clear() noexcept {
  bRead = false;
  records.clear();
  masterBytes = 0;
  longNames.Clear();
  if (first.size() != kFileNumbers) {
    try {
      first.assign(kFileNumbers, 0);
    } catch (...) {
      first.clear();
    }
  } else {
    std::fill(first.begin(), first.end(), 0u);
  }
}

void HeldIntradayDirectory::Clear() noexcept {
  bRead = false;
  entries.clear();
  first.clear();
}

namespace {

// Why the busy flag at sFlag was not taken, as the last attempt found it.
std::string FlagProblem(platform::FlagOpen outcome) {
  const std::string sFlag = "its busy flag " + std::string(Moddef::kBusyFlagFileName);
  switch (outcome) {
    case platform::FlagOpen::kLink:
      return sFlag + " is a symbolic link (or a junction), which is never followed: it cannot be " +
             "taken";
    case platform::FlagOpen::kRefused:
      return sFlag + " cannot be taken: it is no regular file (a folder, a pipe or a device), or " +
             "its path cannot name one";
    case platform::FlagOpen::kAbsent:
      return sFlag + " is missing and may not be made";
    default:
      return sFlag + " stayed held by another program for " +
             std::to_string(Moddef::kStoreWaitSeconds) + " seconds";
  }
}

}  // namespace

bool FolderHold::Begin(const std::string& sFolder, const std::vector<std::string>& needed,
                       bool bMayCreateFlag) noexcept {
  try {
    if (IsLeased(sFolder) && bHolding_) {
      // Nobody is kept out of a folder read without its flag, and what was read in the hold is
      // not checked here: every reading that relies on it checks it after its own reading of the
      // data file (DirectoryUnchanged), which a check here could not spare (see there).
      if (!IsDue()) return true;
      Release();
    } else if (!IsLeased(sFolder)) {
      End();  // another folder
    }
    bLeased_ = true;
    sFolder_ = sFolder;
    sLastProblem.clear();
    ForgetReadings();  // nothing is held: what a lease that took nothing read is not kept
    if (sHintFolder_ != sFolder) {
      hints_.clear();
      sHintFolder_ = sFolder;
    }
    ClsUtily& util = ClsUtily::Instance();
    if (!util.IsPathAvailable(sFolder)) return false;
    bool bData = needed.empty();
    for (std::size_t i = 0; i < needed.size() && !bData; ++i)
      bData = HasBeforeTake(needed[i]);
    if (!bData) return false;
    return Take(sFolder, bMayCreateFlag);
  } catch (...) {
    Release();
    return false;
  }
}

void FolderHold::KeepGap(const std::string& sFolder) noexcept {
  heldBefore_ = 0.0;
  const double now = platform::MonotonicSeconds();
  // A time that could not be recorded owes a whole gap from now.
  bool bOwed = bOweGap_;
  double gapFrom = now;
  bOweGap_ = false;
  for (auto time = flagTimes_.begin(); time != flagTimes_.end();) {
    const bool bGapPassed = !(now - time->second.releasedAt < kPauseSeconds);
    if (time->first == sFolder && !bGapPassed) {
      // No gap since the flag was let go: this hold goes on counting from the ones before, unless
      // they have had their time, and then the gap is kept now.
      if (time->second.held < limit_) {
        heldBefore_ = time->second.held;
      } else {
        bOwed = true;
        gapFrom = time->second.releasedAt;
      }
    }
    // A folder whose flag has been let go long enough owes nothing, and this one is held anew.
    if (bGapPassed || time->first == sFolder) {
      time = flagTimes_.erase(time);
    } else {
      ++time;
    }
  }
  if (!bOwed) return;
  // Real time: the waiting program's clock, whatever limit the hold has.
  for (;;) {
    const double left = kPauseSeconds - (platform::MonotonicSeconds() - gapFrom);
    if (!(left > 0.0)) break;
    platform::SleepMilliseconds(static_cast<int>(left * 1000.0) + 1);
  }
}

bool FolderHold::Take(const std::string& sFolder, bool bMayCreateFlag) noexcept {
  try {
    // A program that waits for the flag gets it in the gap between two holds.
    KeepGap(sFolder);
    ClsUtily& util = ClsUtily::Instance();
    int32_t lFlag = 0;
    bool bNotNeeded = false;
    bool bAbsent = false;
    platform::FlagOpen outcome = platform::FlagOpen::kHeld;
    const std::string sFlag = util.Mettibarra(sFolder, Moddef::kBusyFlagFileName);
    // A take that may make no flag finds it by the folder's names, read once for the hold (the
    // names its Begin read serve): a missing flag is not looked for in other spellings by a
    // reading of its own. One that may make it leaves the lookup to the moment it makes it, so
    // that a flag another program made meanwhile in another spelling is taken, not made twice.
    std::string sOpen = sFlag;
    bool bSpelled = false;
    if (!bMayCreateFlag && platform::FolderListing::IsNeeded()) {
      const std::string sHint = HintFor(sFolder, Moddef::kBusyFlagFileName);
      platform::FileStamp exact;
      if (!bNamesTried_ && platform::GetFileStamp(util.Mettibarra(sFolder, sHint), &exact) &&
          exact.bExists) {
        sOpen = util.Mettibarra(sFolder, sHint);
      } else {
        if (!bNamesTried_ && !TakeKeptNames()) ReadNames();
        if (names_.IsRead()) {
          bool bPresent = false;
          const std::string sSpelled = names_.Spell(Moddef::kBusyFlagFileName, &bPresent);
          if (bPresent && sSpelled != Moddef::kBusyFlagFileName) {
            hints_[Moddef::kBusyFlagFileName] = sSpelled;
          }
          sOpen = util.Mettibarra(sFolder, sSpelled);
          bSpelled = true;
        }
      }
    }
    const std::function<void()> tell = [this, &sFlag]() {
      if (onWait_ == nullptr || !*onWait_) return;
      WaitNotice notice;
      notice.kind = WaitNotice::Kind::kBusyFlag;
      notice.sPath = sFlag;
      notice.lSeconds = Moddef::kStoreWaitSeconds;
      (*onWait_)(notice);
    };
    // A flag found missing, and not to be made, stays missing while the folder's stamp is the one
    // it had before that lookup (a flag made since changes it): where names are kept across holds,
    // a folder without a flag is not searched for one in every hold.
    platform::FileStamp folder;
    const bool bStamped = bKeepNames_ && !bMayCreateFlag &&
                          platform::GetFileStamp(sFolder, &folder) && folder.bExists;
    const double asked = platform::MonotonicSeconds();
    if (bStamped && sAbsentFlagFolder_ == sFolder && folder == absentFlagStamp_) {
      bAbsent = true;
    } else {
      sAbsentFlagFolder_.clear();
      if (!util.OpenFolderFlag(sOpen, lFlag, Moddef::kStoreWaitSeconds, bNotNeeded, bMayCreateFlag,
                               &bAbsent, &outcome, &tell, bSpelled)) {
        sLastProblem = FlagProblem(outcome);
        heldBefore_ = 0.0;
        return false;
      }
      if (bAbsent && bStamped) {
        sAbsentFlagFolder_ = sFolder;
        absentFlagStamp_ = folder;
      }
    }
    // A flag that took a gap's time to get was another program's in the meantime: a gap.
    if (!(platform::MonotonicSeconds() - asked < kPauseSeconds)) heldBefore_ = 0.0;
    if (lFlag != 0) flag_.Reset(lFlag);
    bHolding_ = true;
    bChecked_ = bAbsent;
    bBigReading_ = false;
    start_ = platform::MonotonicSeconds();
    if (bNamesEarly_) TrustEarlyNames();
    return true;
  } catch (...) {
    Release();
    return false;
  }
}

bool FolderHold::IsDue() const noexcept {
  return HoldsFlag() &&
         (bBigReading_ || !(heldBefore_ + (platform::MonotonicSeconds() - start_) < limit_));
}

void FolderHold::EndWhenDue() noexcept {
  if (IsDue()) Release();
}

void FolderHold::End() noexcept {
  Release();
  bLeased_ = false;
}

bool FolderHold::DirectoryUnchanged() noexcept {
  const uint64_t readDone = readDone_;
  readDone_ = 0;
  if (!IsChecked() || stampPaths_.empty()) return true;
  if (readDone != 0 && readDone <= checkedDone_) return true;
  // Counted before the stamps are taken: the reads done by then were done before the check.
  const uint64_t done = beside_ != nullptr ? beside_->Completed() : 0;
  std::vector<platform::FileStamp> now;
  bool bLasting = false;
  if (!(Stamp(stampPaths_, now, bLasting) && now == stamps_)) return false;
  checkedDone_ = done;
  return true;
}

ReadingLease::ReadingLease(FolderHold& hold, const std::string& sFolder,
                           std::vector<std::string> needed, bool bMayCreateFlag) noexcept
    : hold_(hold) {
  if (hold_.IsLeased(sFolder)) return;
  bOwn_ = true;
  hold_.Begin(sFolder, needed, bMayCreateFlag);
}

std::string FolderHold::Spelling(const std::string& sName, bool& bPresent) {
  bPresent = true;
  if (!bNamesTried_ || !bNamesTrusted_) {
    // A name that is there as written is what a lookup takes: the folder need not be read.
    platform::FileStamp exact;
    if (!platform::FolderListing::IsNeeded() ||
        (platform::GetFileStamp(ClsUtily::Instance().Mettibarra(sFolder_, sName), &exact) &&
         exact.bExists)) {
      return sName;
    }
    // Names read while the folder changed serve this one lookup only.
    if (!TakeKeptNames()) ReadNames();
  }
  std::string sSpelled = names_.Spell(sName, &bPresent);
  if (bPresent && sSpelled != sName) hints_[sName] = sSpelled;
  return sSpelled;
}

std::string FolderHold::PathOf(const std::string& sName) {
  bool bPresent = true;
  return ClsUtily::Instance().Mettibarra(sFolder_, Spelling(sName, bPresent));
}

bool FolderHold::Exists(const std::string& sName) {
  bool bPresent = true;
  const std::string sSpelled = Spelling(sName, bPresent);
  if (!bPresent) return false;
  return ClsUtily::Instance().ExistFile(sFolder_, sSpelled);
}

bool FolderHold::ExistsSeldom(const std::string& sName, std::string& sPath) {
  const std::string sHint = HintFor(sFolder_, sName);
  if (sHint != sName && Exists(sHint)) {
    sPath = PathOf(sHint);
    return true;
  }
  platform::FileStamp folder;
  const bool bStamped = platform::GetFileStamp(sFolder_, &folder) && folder.bExists;
  const std::string sKey = sFolder_ + '\n' + sName;
  const auto known = absent_.find(sKey);
  if (bStamped && known != absent_.end() && known->second == folder) return false;
  if (Exists(sName)) {
    absent_.erase(sKey);
    sPath = PathOf(sName);
    return true;
  }
  if (bStamped) absent_[sKey] = folder;
  return false;
}

std::string FolderHold::HintFor(const std::string& sFolder, const std::string& sName) const {
  if (sFolder != sHintFolder_) return sName;
  const auto hint = hints_.find(sName);
  return hint != hints_.end() ? hint->second : sName;
}

void FolderHold::SetDirectoryStamps(const std::vector<std::string>& paths) noexcept {
  if (!bChecked_) return;
  try {
    // The folder as its names were read (a change of its entries since shows there), then the
    // directory files as they were read.
    std::vector<platform::FileStamp> stamps;
    bool bLasting = false;
    if (!Stamp(paths, stamps, bLasting)) {
      stampPaths_.clear();
      stamps_.clear();
      return;
    }
    platform::FileStamp folder = namesStamp_;
    if (!(bNamesTried_ && bNamesTrusted_) && !platform::GetFileStamp(sFolder_, &folder)) {
      stampPaths_.clear();
      stamps_.clear();
      return;
    }
    stampPaths_.assign(1, sFolder_);
    stampPaths_.insert(stampPaths_.end(), paths.begin(), paths.end());
    stamps_.assign(1, folder);
    stamps_.insert(stamps_.end(), stamps.begin(), stamps.end());
  } catch (...) {
    ForgetReadings();
  }
}

bool FolderHold::Stamp(const std::vector<std::string>& paths,
                       std::vector<platform::FileStamp>& stamps, bool& bLasting) noexcept {
  bLasting = false;
  try {
    stamps.resize(paths.size());
    for (std::size_t i = 0; i < paths.size(); ++i) {
      if (!platform::GetFileStamp(paths[i], &stamps[i], &bLasting)) return false;
    }
    return true;
  } catch (...) {
    bLasting = true;  // memory ran out: waiting is no cure
    return false;
  }
}

bool FolderHold::AreQuiet(const std::vector<platform::FileStamp>& stamps) noexcept {
  for (const platform::FileStamp& stamp : stamps) {
    if (!IsQuiet(stamp)) return false;
  }
  return true;
}

bool FolderHold::IsQuiet(const platform::FileStamp& stamp) noexcept {
  const int64_t now = platform::FileTimeNow();
  // A time within the quiet span of now, on either side (a clock a little behind the file
  // system's), may be a change still under way.
  const auto recent = [now](int64_t time) {
    return time > now - kQuietNanoseconds && time < now + kQuietNanoseconds;
  };
  return !(stamp.bExists && (recent(stamp.modified) || recent(stamp.changed)));
}

void FolderHold::Release() noexcept {
  if (HoldsFlag()) {
    const double now = platform::MonotonicSeconds();
    try {
      FlagTime& time = flagTimes_[sFolder_];
      time.held = heldBefore_ + (now - start_);
      time.releasedAt = now;
    } catch (...) {
      bOweGap_ = true;  // no memory to record it: the next take keeps a whole gap
    }
  }
  heldBefore_ = 0.0;
  flag_.Close();
  bHolding_ = false;
  bChecked_ = false;
  bBigReading_ = false;
  ForgetReadings();
}

void FolderHold::ForgetReadings() noexcept {
  // What was read beside in this hold belongs to it.
  if (beside_ != nullptr) beside_->Drain();
  readDone_ = 0;
  checkedDone_ = 0;
  price.bRead = false;
  intraday.Clear();
  // Names that may serve a later hold are kept for it, which tests the folder's stamp first.
  bNamesKept_ = bKeepNames_ && bNamesKept_ && names_.IsRead();
  if (!bNamesKept_) names_.Clear();
  bNamesTried_ = false;
  bNamesTrusted_ = false;
  bNamesSteady_ = false;
  bNamesEarly_ = false;
  stampPaths_.clear();
  stamps_.clear();
}

bool FolderHold::TakeKeptNames() noexcept {
  if (!bNamesKept_) return false;
  bNamesKept_ = false;
  platform::FileStamp folder;
  if (names_.IsRead() && platform::GetFileStamp(sFolder_, &folder) && folder.bExists &&
      folder == namesStamp_) {
    bNamesTried_ = true;
    bNamesTrusted_ = true;
    bNamesKept_ = true;
    return true;
  }
  names_.Clear();
  return false;
}

void FolderHold::ReadNames() noexcept {
  bNamesTried_ = true;
  bNamesTrusted_ = false;
  bNamesSteady_ = false;
  bNamesEarly_ = !bHolding_;
  bNamesKept_ = false;
  namesStamp_ = platform::FileStamp{};
  // The names are read like a file: they are the folder's as it is only when its stamp is the same
  // before and after.
  try {
    const std::vector<std::string> folder{sFolder_};
    std::vector<platform::FileStamp> before;
    std::vector<platform::FileStamp> after;
    bool bLasting = false;
    const bool bStamped = Stamp(folder, before, bLasting);
    names_.Read(sFolder_);
    bNamesSteady_ = bStamped && Stamp(folder, after, bLasting) && before == after;
    if (bNamesSteady_) namesStamp_ = after[0];
    if (bNamesEarly_) return;  // whether they serve the hold, its take tells (TrustEarlyNames)
    // Under the flag nobody changes the folder. Without it they serve the hold only when the
    // folder was also quiet; else this one lookup only.
    bNamesTrusted_ = !bChecked_ || (bNamesSteady_ && AreQuiet(after));
    // Names that may serve later holds (bKeepNames_) are kept with the folder's stamp they had.
    bNamesKept_ =
        bKeepNames_ && bNamesTrusted_ && bNamesSteady_ && names_.IsRead() && namesStamp_.bExists;
  } catch (...) {
    names_.Clear();
    bNamesTrusted_ = false;
  }
}

void FolderHold::TrustEarlyNames() noexcept {
  bNamesEarly_ = false;
  if (!bNamesTried_) return;
  // Read before the take, the names serve the hold when the folder is as they were read: without
  // the flag, as a checked reading of them would find it (steady and quiet; a change since shows
  // in the folder's stamp, which every later check compares with namesStamp_); under the flag,
  // when nothing changed the folder between their reading and the take (the flag made counts).
  bool bServe = false;
  try {
    if (bNamesSteady_) {
      if (bChecked_) {
        bServe = AreQuiet({namesStamp_});
      } else {
        platform::FileStamp now;
        bServe = platform::GetFileStamp(sFolder_, &now) && now == namesStamp_;
      }
    }
  } catch (...) {
    bServe = false;
  }
  bNamesTrusted_ = bServe;
  bNamesKept_ = bKeepNames_ && bServe && names_.IsRead() && namesStamp_.bExists;
  if (!bServe) {
    names_.Clear();
    bNamesTried_ = false;  // read again, in the hold, by the first lookup that needs them
  }
}

bool FolderHold::HasBeforeTake(const std::string& sName) {
  ClsUtily& util = ClsUtily::Instance();
  const std::string sHint = HintFor(sFolder_, sName);
  if (!platform::FolderListing::IsNeeded()) return util.ExistFile(sFolder_, sHint);
  // The spelling of the last hold, or the name as written, is looked at without reading the
  // folder; else the folder's names are read, once, and serve the hold that follows.
  platform::FileStamp exact;
  if (!bNamesTried_ && platform::GetFileStamp(util.Mettibarra(sFolder_, sHint), &exact) &&
      exact.bExists) {
    return util.ExistFile(sFolder_, sHint);
  }
  if (!bNamesTried_) ReadNames();
  if (!names_.IsRead()) return util.ExistFile(sFolder_, sHint);
  bool bPresent = false;
  const std::string sSpelled = names_.Spell(sName, &bPresent);
  if (!bPresent) return false;
  if (sSpelled != sName) hints_[sName] = sSpelled;
  return util.ExistFile(sFolder_, sSpelled);
}

void FolderHold::TellQuietWait() noexcept {
  try {
    if (onWait_ == nullptr || !*onWait_) return;
    WaitNotice notice;
    notice.bTold = sQuietTold_ == sFolder_;
    sQuietTold_ = sFolder_;
    notice.kind = WaitNotice::Kind::kQuiet;
    notice.sPath = sFolder_;
    notice.lSeconds = Moddef::kStoreWaitSeconds;
    (*onWait_)(notice);
  } catch (...) {
  }
}

FolderHold& HoldOf(ReadContext& context) {
  if (!context.hold) context.hold = std::make_shared<FolderHold>();
  context.hold->SetWaitHook(&context.onWait);
  context.hold->SetKeepNames(context.bKeepNames);
  context.hold->SetBeside(context.beside);
  return *context.hold;
}

void SetReadsBeside(ReadContext& context, ReadsBeside* beside) noexcept {
  if (context.hold) {
    // Nothing read beside outlives the reads: what the hold has is let go first.
    if (context.hold->beside() != nullptr) context.hold->beside()->Drain();
    context.hold->SetBeside(beside);
  }
  context.beside = beside;
}

bool GetDataFileLength(ReadContext& context, const std::string& sFolder, const std::string& sName,
                       int64_t& lLength, std::string* pSpelledPath) noexcept {
  lLength = -1;
  try {
    ClsUtily& util = ClsUtily::Instance();
    FolderHold& hold = HoldOf(context);
    const ReadingLease own(hold, sFolder, {}, context.bMayCreateFlags);
    // The names are told by a hold; without one, each name is looked up afresh.
    const bool bHeld = hold.IsHolding(sFolder);
    // No data file is read here to check the names against afterwards: names the folder has
    // changed since are forgotten first.
    if (bHeld && !hold.DirectoryUnchanged()) hold.ForgetReadings();
    if (!(bHeld ? hold.Exists(sName) : util.ExistFile(sFolder, sName))) return false;
    int64_t lRead = 0;
    const std::string sPath = bHeld ? hold.PathOf(sName) : util.Mettibarra(sFolder, sName);
    if (util.GetFileLength(sPath, lRead)) lLength = lRead;
    if (pSpelledPath != nullptr) {
      *pSpelledPath = sPath;
      // Without a hold the name is looked up afresh: the spelling the lookup finds.
      if (!bHeld) {
        platform::FolderListing names;
        names.Read(sFolder);
        bool bPresent = false;
        const std::string sSpelled = names.Spell(sName, &bPresent);
        if (bPresent) *pSpelledPath = util.Mettibarra(sFolder, sSpelled);
      }
    }
    return true;
  } catch (...) {
    lLength = -1;
    return false;
  }
}

void EndFolderHold(ReadContext& context) noexcept {
  if (context.hold) context.hold->End();
}

void EndFolderHoldWhenDue(ReadContext& context) noexcept {
  if (context.hold) context.hold->EndWhenDue();
}

void SetFolderHoldLimit(ReadContext& context, double seconds) noexcept {
  try {
    HoldOf(context).SetLimit(seconds);
  } catch (...) {
  }
}

bool BeginDataFileLease(ReadContext& context, const std::string& sDataFile) noexcept {
  try {
    const int32_t lKind = GetDataFileKind(sDataFile);
    const std::string sFolder = ClsUtily::Instance().GetPathFromFileNameWithPath(sDataFile);
    if (lKind == Moddef::kKindPriceFile) {
      return HoldOf(context).Begin(sFolder, {"Master"}, context.bMayCreateFlags);
    }
    if (lKind == Moddef::kKindIntradayFile) {
      return HoldOf(context).Begin(sFolder, {"Midf3000"}, context.bMayCreateFlags);
    }
    // No store reads such a file: nothing to hold.
    EndFolderHold(context);
    return false;
  } catch (...) {
    return false;
  }
}

bool BeginFolderLease(ReadContext& context, const std::string& sFolder) noexcept {
  try {
    return HoldOf(context).Begin(sFolder, {"Master", "Midf3000"}, context.bMayCreateFlags);
  } catch (...) {
    return false;
  }
}

bool IsFolderLeaseDue(const ReadContext& context) noexcept {
  return context.hold && context.hold->IsDue();
}

bool KeepsDataFileLease(const ReadContext& context, const std::string& sDataFile) noexcept {
  try {
    return context.hold &&
           context.hold->IsHolding(ClsUtily::Instance().GetPathFromFileNameWithPath(sDataFile)) &&
           !context.hold->IsDue();
  } catch (...) {
    return false;
  }
}

bool HoldsFolderFlag(const ReadContext& context) noexcept {
  return context.hold && context.hold->HoldsFlag();
}

bool FolderLease::BeginForDataFile(const std::string& sDataFile) noexcept {
  return BeginDataFileLease(context_, sDataFile);
}

bool FolderLease::BeginForFolder(const std::string& sFolder) noexcept {
  return BeginFolderLease(context_, sFolder);
}

bool FolderLease::IsDue() const noexcept {
  return IsFolderLeaseDue(context_);
}

void FolderLease::EndWhenDue() noexcept {
  EndFolderHoldWhenDue(context_);
}

void FolderLease::End() noexcept {
  EndFolderHold(context_);
}

bool FolderLease::HoldsFlag() const noexcept {
  return HoldsFolderFlag(context_);
}

bool FolderLease::Keeps(const std::string& sDataFile) const noexcept {
  return KeepsDataFileLease(context_, sDataFile);
}

void FolderLease::SetLimit(double seconds) noexcept {
  SetFolderHoldLimit(context_, seconds);
}

LentFolderLease::LentFolderLease(ReadContext& owner, ReadContext& borrower) noexcept
    : owner_(owner), borrower_(borrower) {
  if (&owner_ == &borrower_) return;  // its own lease: nothing to lend
  try {
    if (borrower_.hold && borrower_.hold != owner_.hold) borrower_.hold->End();
    if (!owner_.hold) owner_.hold = std::make_shared<FolderHold>();
    borrower_.hold = owner_.hold;
    bLent_ = true;
  } catch (...) {
    bLent_ = false;
  }
}

LentFolderLease::~LentFolderLease() {
  if (!bLent_) return;
  borrower_.hold.reset();
  // The waits of the lease are told to its owner again, not to a borrower that may be gone.
  if (owner_.hold) owner_.hold->SetWaitHook(&owner_.onWait);
}

bool HasFolderFile(ReadContext& context, const std::string& sFolder,
                   const std::string& sName) noexcept {
  try {
    if (context.hold && context.hold->IsHolding(sFolder)) return context.hold->Exists(sName);
    return ClsUtily::Instance().ExistFile(sFolder, sName);
  } catch (...) {
    return false;
  }
}

bool CopyLeasedFolderNames(const ReadContext& context, const std::string& sFolder,
                           platform::FolderListing& names) noexcept {
  try {
    if (!context.hold || !context.hold->IsHolding(sFolder)) return false;
    const platform::FolderListing* held = context.hold->ServingNames();
    if (held == nullptr) return false;
    platform::FolderListing copy = *held;
    std::swap(names, copy);
    return true;
  } catch (...) {
    return false;
  }
}

std::string LastReadingProblem(const ReadContext& context) {
  return context.hold ? context.hold->sLastProblem : std::string();
}

}  // namespace Modma
