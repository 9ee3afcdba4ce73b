// Small data files read by other threads under the reading thread's lease.
#include "store/ReadsBeside.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "common/Moddef.h"
#include "platform/platform.h"
#include "store/FolderHold.h"
#include "store/Modma.h"
#include "util/ClsUtily.h"

namespace Modma {

ReadsBeside::ReadsBeside(const std::vector<std::string>& listed) noexcept : listed_(listed) {
  Moddef::MutexLock held(lock_);
  try {
    slots_.resize(kFilesAhead);
  } catch (...) {
    slots_.clear();  // nothing is posted: the reading reads every file itself
  }
}

void ReadsBeside::SetCurrent(std::size_t i) noexcept {
  current_ = i;  // the reading thread's own: the threads that read never look at it
}

void ReadsBeside::SetAdvice(bool bAdvise) noexcept {
  Moddef::MutexLock held(lock_);
  bAdvise_ = bAdvise;
}

void ReadsBeside::Forget(Slot& slot) {
  if (slot.state == State::kPosted) --waitingPosted_;
  slot.state = State::kFree;
  advisedAhead_ -= slot.lAdvised;
  slot.lAdvised = 0;
}

void ReadsBeside::LetPassedGo() {
  // Only the files passed since the last look; one being read is let go when its slot is posted
  // again.
  if (passedFrom_ + kFilesAhead < current_) passedFrom_ = current_ - kFilesAhead;
  for (; passedFrom_ < current_; ++passedFrom_) {
    Slot& slot = slots_[passedFrom_ % kFilesAhead];
    if (slot.index == passedFrom_ && slot.state != State::kReading) Forget(slot);
  }
}

bool ReadsBeside::PostAhead(FolderHold& hold) {
  if (slots_.empty() || bStop_ || listed_.size() < 2) return false;
  if (!hold.IsHolding(hold.folder())) return false;
  if (postedUpTo_ < current_) postedUpTo_ = current_;
  // Posted in runs of most of the window, so that the threads are woken once per run of files,
  // not once per file.
  if (postedUpTo_ - current_ > kFilesAhead / 4) return false;
  const platform::FolderListing* names = hold.ServingNames();
  if (names == nullptr && platform::FolderListing::IsNeeded()) return false;
  ClsUtily& util = ClsUtily::Instance();
  const bool bChecked = hold.IsChecked();
  // The slot of current_ + kFilesAhead is the current file's.
  const std::size_t ahead = current_ + kFilesAhead - 1;
  const std::size_t last = ahead < listed_.size() - 1 ? ahead : listed_.size() - 1;
  bool bPosted = false;
  for (std::size_t j = postedUpTo_ + 1; j <= last; ++j) {
    Slot& slot = slots_[j % kFilesAhead];
    if (slot.state == State::kReading) break;  // its earlier file is still being read
    postedUpTo_ = j;
    Forget(slot);
    const std::string& sListed = listed_[j];
    if (GetDataFileKind(sListed) != Moddef::kKindPriceFile) continue;
    if (util.GetPathFromFileNameWithPath(sListed) != hold.folder()) continue;
    std::string sName = util.GetFileNameFromPath(sListed);
    if (names != nullptr) {
      bool bPresent = false;
      sName = names->Spell(sName, &bPresent);
      if (!bPresent) continue;  // missing: the reading tells it
    }
    slot.sPath = util.Mettibarra(hold.folder(), sName);
    slot.index = j;
    slot.bChecked = bChecked;
    slot.state = State::kPosted;
    ++waitingPosted_;
    bPosted = true;
  }
  return bPosted;
}

bool ReadsBeside::Take(FolderHold& hold, const std::string& sOpenPath, BesideRead& read) noexcept {
  bool bPosted = false;
  bool bTaken = false;
  {
    Moddef::MutexLock held(lock_);
    if (slots_.empty()) return false;
    LetPassedGo();
    try {
      bPosted = PostAhead(hold);
    } catch (...) {
      // Not posted: read by the reading thread.
    }
    Slot& slot = slots_[current_ % kFilesAhead];
    if (slot.index == current_ && slot.state == State::kPosted) {
      // Not begun: the reading thread reads it at once rather than wait for a thread to.
      Forget(slot);
    } else if (slot.index == current_ && slot.state != State::kFree) {
      if (bPosted && slot.state == State::kReading) {
        bPosted = false;
        posted_.notify_all();  // before the wait
      }
      while (slot.state == State::kReading) {
        bTakerWaits_ = true;
        lock_.Wait(done_);
      }
      bTakerWaits_ = false;
      bTaken = slot.state == State::kRead && slot.sPath == sOpenPath;
      if (bTaken) {
        read.opened.length = slot.read.opened.length;
        read.opened.identity.swap(slot.read.opened.identity);
        read.bytes.swap(slot.read.bytes);
        read.bStamped = slot.read.bStamped;
        read.before = slot.read.before;
        read.after = slot.read.after;
        read.lDone = slot.read.lDone;
      }
      Forget(slot);
    }
  }
  // Woken once the lock is let go, so that they do not wake only to wait for it.
  if (bPosted) posted_.notify_all();
  return bTaken;
}

void ReadsBeside::Drain() noexcept {
  Moddef::MutexLock held(lock_);
  for (Slot& slot : slots_) {
    if (slot.state != State::kReading) Forget(slot);
  }
  while (reading_ > 0) {
    bTakerWaits_ = true;
    lock_.Wait(done_);
  }
  bTakerWaits_ = false;
  for (Slot& slot : slots_)
    Forget(slot);
  waitingPosted_ = 0;
  postedUpTo_ = current_;
}

std::uint64_t ReadsBeside::Completed() const noexcept {
  Moddef::MutexLock held(lock_);
  return completed_;
}

void ReadsBeside::Serve() noexcept {
  // The path of the slot being read is copied out, so that the read runs without the lock; its
  // bytes live in the slot, which only this thread touches while it is read (the reading thread
  // waits for it).
  std::string sPath;
  Slot* slot = nullptr;
  bool bRead = false;
  std::int64_t lAdvised = 0;
  bool bWaited = false;
  for (;;) {
    bool bChecked = false;
    bool bAdvise = false;
    bool bWakeTaker = false;
    {
      Moddef::MutexLock held(lock_);
      if (slot != nullptr) {
        slot->state = bRead ? State::kRead : State::kFailed;
        slot->read.lDone = ++completed_;
        slot->lAdvised = lAdvised;
        advisedAhead_ += lAdvised;
        Score(bWaited);
        --reading_;
        bWakeTaker = bTakerWaits_;
        slot = nullptr;
      }
      while (!bStop_ && waitingPosted_ == 0) {
        if (bWakeTaker) {
          done_.notify_all();
          bWakeTaker = false;
        }
        lock_.Wait(posted_);
      }
      if (bStop_) {
        if (bWakeTaker) done_.notify_all();
        return;
      }
      // The posted file nearest the reading first: it is the one waited for soonest.
      for (Slot& candidate : slots_) {
        if (candidate.state != State::kPosted) continue;
        if (slot == nullptr || candidate.index < slot->index) slot = &candidate;
      }
      if (slot == nullptr) {
        waitingPosted_ = 0;  // miscounted: nothing is posted
        continue;
      }
      --waitingPosted_;
      ++reading_;
      slot->state = State::kReading;
      bChecked = slot->bChecked;
      bAdvise = bAdvise_ && advisedAhead_ < kMostBytesAdvised;
      try {
        sPath = slot->sPath;
      } catch (...) {
        sPath.clear();
      }
    }
    if (bWakeTaker) done_.notify_all();
    lAdvised = 0;
    const double start = platform::MonotonicSeconds();
    bRead = !sPath.empty() && ReadOne(sPath, bChecked, bAdvise, slot->read, lAdvised);
    bWaited = !(platform::MonotonicSeconds() - start < kDiskWaitSeconds);
  }
}

void ReadsBeside::Score(bool bWaited) noexcept {
  int score = diskScore_.load(std::memory_order_relaxed);
  int next = 0;
  do {
    next = bWaited ? std::min(score + kDiskStep, kMostDiskScore) : std::max(score - 1, 0);
  } while (!diskScore_.compare_exchange_weak(score, next, std::memory_order_relaxed));
}

void ReadsBeside::Stop() noexcept {
  {
    Moddef::MutexLock held(lock_);
    bStop_ = true;
  }
  posted_.notify_all();
}

bool ReadsBeside::ReadOne(const std::string& sPath, bool bChecked, bool bAdvise, BesideRead& read,
                          std::int64_t& lAdvised) noexcept {
  lAdvised = 0;
  read.bStamped = false;
  read.bytes.clear();
  // One attempt: a file another program holds is left to the reading, which waits for it.
  platform::FileHandle file = platform::kNoFile;
  bool bLasting = false;
  if (!platform::OpenExclusive(sPath, platform::OpenKind::kReadExisting, &file, nullptr, &bLasting,
                               &read.opened)) {
    return false;
  }
  // Checked: the file held open is stamped before and after its bytes are read, which tells a
  // write meanwhile as the stamps of its path would (the file the path names then is the folder's
  // to tell: its stamp moves when an entry is made, removed or renamed, and the reading checks
  // that after).
  if (bChecked && !platform::GetOpenFileStamp(file, &read.before)) {
    platform::CloseFile(file);
    return false;
  }
  bool bRead = false;
  const std::int64_t lLength = read.opened.length;
  if (lLength > kMostBytesOfOne) {
    if (bAdvise && platform::AdviseWillRead(file)) lAdvised = lLength;
  } else if (lLength >= 0) {
    try {
      read.bytes.resize(static_cast<std::size_t>(lLength));
      std::size_t got = 0;
      bRead = read.bytes.empty() ||
              platform::ReadFile(file, read.bytes.data(), read.bytes.size(), &got);
      read.bytes.resize(bRead ? got : 0);
    } catch (...) {
      bRead = false;
    }
  }
  if (bRead && bChecked) {
    bRead = platform::GetOpenFileStamp(file, &read.after);
    read.bStamped = bRead;
  }
  platform::CloseFile(file);
  return bRead;
}

}  // namespace Modma
