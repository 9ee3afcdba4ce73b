// The hold of a data folder's busy flag across readings, and the checks of a folder read without
// it.
#include "store/FolderHold.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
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
      if (!IsDue()) {
        // Nobody is kept out of a folder read without its flag: what was read in the hold serves
        // only while the folder and its directory files are as they were then.
        if (!DirectoryUnchanged()) ForgetReadings();
        return true;
      }
      Release();
    } else if (!IsLeased(sFolder)) {
      End();  // another folder
    }
    bLeased_ = true;
    sFolder_ = sFolder;
    sLastProblem.clear();
    ClsUtily& util = ClsUtily::Instance();
    if (!util.IsPathAvailable(sFolder)) return false;
    bool bData = needed.empty();
    for (std::size_t i = 0; i < needed.size() && !bData; ++i) {
      bData = util.ExistFile(sFolder, HintFor(sFolder, needed[i]));
    }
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
    const std::function<void()> tell = [this, &sFlag]() {
      if (onWait_ == nullptr || !*onWait_) return;
      WaitNotice notice;
      notice.kind = WaitNotice::Kind::kBusyFlag;
      notice.sPath = sFlag;
      notice.lSeconds = Moddef::kStoreWaitSeconds;
      (*onWait_)(notice);
    };
    const double asked = platform::MonotonicSeconds();
    if (!util.OpenFolderFlag(sFlag, lFlag, Moddef::kStoreWaitSeconds, bNotNeeded, bMayCreateFlag,
                             &bAbsent, &outcome, &tell)) {
      sLastProblem = FlagProblem(outcome);
      heldBefore_ = 0.0;
      return false;
    }
    // A flag that took a gap's time to get was another program's in the meantime: a gap.
    if (!(platform::MonotonicSeconds() - asked < kPauseSeconds)) heldBefore_ = 0.0;
    if (lFlag != 0) flag_.Reset(lFlag);
    bHolding_ = true;
    bChecked_ = bAbsent;
    bBigReading_ = false;
    start_ = platform::MonotonicSeconds();
    if (sHintFolder_ != sFolder) {
      hints_.clear();
      sHintFolder_ = sFolder;
    }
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
  if (!IsChecked() || stampPaths_.empty()) return true;
  std::vector<platform::FileStamp> now;
  bool bLasting = false;
  return Stamp(stampPaths_, now, bLasting) && now == stamps_;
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
    ReadNames();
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
  const int64_t now = platform::FileTimeNow();
  // A time within the quiet span of now, on either side (a clock a little behind the file
  // system's), may be a change still under way.
  const auto recent = [now](int64_t time) {
    return time > now - kQuietNanoseconds && time < now + kQuietNanoseconds;
  };
  for (const platform::FileStamp& stamp : stamps) {
    if (stamp.bExists && (recent(stamp.modified) || recent(stamp.changed))) return false;
  }
  return true;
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
  price.bRead = false;
  intraday.Clear();
  names_.Clear();
  bNamesTried_ = false;
  stampPaths_.clear();
  stamps_.clear();
}

void FolderHold::ReadNames() noexcept {
  bNamesTried_ = true;
  bNamesTrusted_ = true;
  if (!bChecked_) {
    names_.Read(sFolder_);
    return;
  }
  // Without the flag the names are read like a file: they serve the hold only when the folder is
  // the same before and after and quiet.
  try {
    const std::vector<std::string> folder{sFolder_};
    std::vector<platform::FileStamp> before;
    std::vector<platform::FileStamp> after;
    bool bLasting = false;
    const bool bStamped = Stamp(folder, before, bLasting);
    names_.Read(sFolder_);
    bNamesTrusted_ =
        bStamped && Stamp(folder, after, bLasting) && before == after && AreQuiet(after);
    namesStamp_ = bNamesTrusted_ ? after[0] : platform::FileStamp{};
  } catch (...) {
    names_.Clear();
    bNamesTrusted_ = false;
  }
}

void FolderHold::TellQuietWait() noexcept {
  try {
    if (onWait_ == nullptr || !*onWait_ || sQuietTold_ == sFolder_) return;
    sQuietTold_ = sFolder_;
    WaitNotice notice;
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
  return *context.hold;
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

std::string LastReadingProblem(const ReadContext& context) {
  return context.hold ? context.hold->sLastProblem : std::string();
}

}  // namespace Modma
