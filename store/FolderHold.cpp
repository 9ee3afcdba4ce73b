// The hold of a data folder's busy flag across readings, and the checks of a folder read without
// it.
#include "store/FolderHold.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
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

void FolderHold::Refresh(const std::string& sFolder) noexcept {
  if (!bHolding_) return;
  if (sFolder_ != sFolder) {
    Release(false);
    return;
  }
  if (!(platform::MonotonicSeconds() - start_ < kHoldSeconds)) {
    Release(true);
    return;
  }
  if (!bChecked_ || stampPaths_.empty()) return;
  // Nobody is kept out of a folder read without its flag: what was read in the hold serves only
  // while the folder and its directory files are as they were then.
  std::vector<platform::FileStamp> now;
  if (!Stamp(stampPaths_, now) || now != stamps_) ForgetReadings();
}

bool FolderHold::IsHolding(const std::string& sFolder) const noexcept {
  return bHolding_ && sFolder_ == sFolder;
}

bool FolderHold::Take(const std::string& sFolder, bool bMayCreateFlag) noexcept {
  try {
    Release(false);
    sLastProblem.clear();
    // A program that waits for the flag gets it between two holds.
    if (sCutFolder_ == sFolder) {
      for (;;) {
        const double left = kPauseSeconds - (platform::MonotonicSeconds() - cutAt_);
        if (!(left > 0.0)) break;
        platform::SleepMilliseconds(static_cast<int>(left * 1000.0) + 1);
      }
    }
    ClsUtily& util = ClsUtily::Instance();
    const double asked = platform::MonotonicSeconds();
    int32_t lFlag = 0;
    bool bNotNeeded = false;
    bool bAbsent = false;
    if (!util.OpenFolderFlag(util.Mettibarra(sFolder, Moddef::kBusyFlagFileName), lFlag,
                             Moddef::kStoreWaitSeconds, bNotNeeded, bMayCreateFlag, &bAbsent)) {
      sLastProblem = platform::MonotonicSeconds() - asked < Moddef::kStoreWaitSeconds
                         ? "its busy flag " + std::string(Moddef::kBusyFlagFileName) +
                               " cannot be taken (a link, or no regular file)"
                         : "its busy flag " + std::string(Moddef::kBusyFlagFileName) +
                               " stayed held by another program for " +
                               std::to_string(Moddef::kStoreWaitSeconds) + " seconds";
      return false;
    }
    if (lFlag != 0) flag_.Reset(lFlag);
    sFolder_ = sFolder;
    bHolding_ = true;
    bChecked_ = bAbsent;
    start_ = platform::MonotonicSeconds();
    if (sHintFolder_ != sFolder) {
      hints_.clear();
      sHintFolder_ = sFolder;
    }
    return true;
  } catch (...) {
    Release(false);
    return false;
  }
}

void FolderHold::AfterReading(std::size_t lBars) noexcept {
  if (bHolding_ &&
      (lBars > kBarsForAHold || !(platform::MonotonicSeconds() - start_ < kHoldSeconds))) {
    Release(true);
  }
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
    if (!Stamp(paths, stamps)) {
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
                       std::vector<platform::FileStamp>& stamps) noexcept {
  try {
    stamps.resize(paths.size());
    for (std::size_t i = 0; i < paths.size(); ++i) {
      if (!platform::GetFileStamp(paths[i], &stamps[i])) return false;
    }
    return true;
  } catch (...) {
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

void FolderHold::Release(bool bCut) noexcept {
  if (bHolding_ && bCut) {
    sCutFolder_ = sFolder_;
    cutAt_ = platform::MonotonicSeconds();
  }
  flag_.Close();
  bHolding_ = false;
  bChecked_ = false;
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
    const bool bStamped = Stamp(folder, before);
    names_.Read(sFolder_);
    bNamesTrusted_ = bStamped && Stamp(folder, after) && before == after && AreQuiet(after);
    namesStamp_ = bNamesTrusted_ ? after[0] : platform::FileStamp{};
  } catch (...) {
    names_.Clear();
    bNamesTrusted_ = false;
  }
}

FolderHold& HoldOf(ReadContext& context) {
  if (!context.hold) context.hold = std::make_shared<FolderHold>();
  return *context.hold;
}

bool GetDataFileLength(ReadContext& context, const std::string& sFolder, const std::string& sName,
                       int64_t& lLength, std::string* pSpelledPath) noexcept {
  lLength = -1;
  try {
    ClsUtily& util = ClsUtily::Instance();
    FolderHold& hold = HoldOf(context);
    hold.Refresh(sFolder);
    // The names are told by a hold, taken again when it has run out; without one, each name is
    // looked up afresh.
    if (!hold.IsHolding(sFolder) && util.IsPathAvailable(sFolder)) {
      hold.Take(sFolder, context.bMayCreateFlags);
    }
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
    hold.AfterReading();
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
  if (context.hold) context.hold->AfterReading();
}

std::string LastReadingProblem(const ReadContext& context) {
  return context.hold ? context.hold->sLastProblem : std::string();
}

}  // namespace Modma
