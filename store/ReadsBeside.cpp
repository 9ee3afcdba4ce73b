// Small data files read by other threads under the reading thread's lease.
#include "store/ReadsBeside.h"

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
  Moddef::MutexLock held(lock_);
  current_ = i;
}

void ReadsBeside::LetPassedGo() {
  for (Slot& slot : slots_) {
    if (slot.index >= current_) continue;
    if (slot.state == State::kPosted) {
      --waitingPosted_;
      slot.state = State::kFree;
    } else if (slot.state == State::kRead || slot.state == State::kFailed) {
      slot.state = State::kFree;
    }
  }
}

bool ReadsBeside::PostAhead(FolderHold& hold) {
  if (slots_.empty() || bStop_ || listed_.size() < 2) return false;
  if (!hold.IsHolding(hold.folder())) return false;
  if (postedUpTo_ < current_) postedUpTo_ = current_;
  // Posted in runs of half the window, so that the threads are woken once per run of files, not
  // once per file.
  if (postedUpTo_ - current_ > kFilesAhead / 2) return false;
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
    if (slot.state == State::kPosted) --waitingPosted_;
    slot.state = State::kFree;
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
  Moddef::MutexLock held(lock_);
  LetPassedGo();
  bool bPosted = false;
  try {
    bPosted = PostAhead(hold);
  } catch (...) {
    // Not posted: read by the reading thread.
  }
  if (bPosted) posted_.notify_all();
  if (slots_.empty()) return false;
  Slot& slot = slots_[current_ % kFilesAhead];
  if (slot.index != current_ || slot.state == State::kFree) return false;
  if (slot.state == State::kPosted) {
    // Not begun: the reading thread reads it at once rather than wait for a thread to.
    --waitingPosted_;
    slot.state = State::kFree;
    return false;
  }
  while (slot.state == State::kReading) {
    bTakerWaits_ = true;
    lock_.Wait(done_);
  }
  bTakerWaits_ = false;
  const bool bTaken = slot.state == State::kRead && slot.sPath == sOpenPath;
  if (bTaken) {
    read.opened.length = slot.read.opened.length;
    read.opened.identity.swap(slot.read.opened.identity);
    read.bytes.swap(slot.read.bytes);
    read.bStamped = slot.read.bStamped;
    read.before = slot.read.before;
    read.after = slot.read.after;
    read.lDone = slot.read.lDone;
  }
  slot.state = State::kFree;
  return bTaken;
}

void ReadsBeside::Drain() noexcept {
  Moddef::MutexLock held(lock_);
  for (Slot& slot : slots_) {
    if (slot.state != State::kReading) slot.state = State::kFree;
  }
  waitingPosted_ = 0;
  while (reading_ > 0) {
    bTakerWaits_ = true;
    lock_.Wait(done_);
  }
  bTakerWaits_ = false;
  for (Slot& slot : slots_)
    slot.state = State::kFree;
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
  for (;;) {
    bool bChecked = false;
    bool bWakeTaker = false;
    {
      Moddef::MutexLock held(lock_);
      if (slot != nullptr) {
        slot->state = bRead ? State::kRead : State::kFailed;
        slot->read.lDone = ++completed_;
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
      try {
        sPath = slot->sPath;
      } catch (...) {
        sPath.clear();
      }
    }
    if (bWakeTaker) done_.notify_all();
    bRead = !sPath.empty() && ReadOne(sPath, bChecked, slot->read);
  }
}

void ReadsBeside::Stop() noexcept {
  {
    Moddef::MutexLock held(lock_);
    bStop_ = true;
  }
  posted_.notify_all();
}

bool ReadsBeside::ReadOne(const std::string& sPath, bool bChecked, BesideRead& read) noexcept {
  read.bStamped = false;
  read.bytes.clear();
  if (bChecked) {
    bool bLasting = false;
    if (!platform::GetFileStamp(sPath, &read.before, &bLasting) || !read.before.bExists ||
        read.before.bFolder) {
      return false;
    }
  }
  // One attempt: a file another program holds is left to the reading, which waits for it.
  platform::FileHandle file = platform::kNoFile;
  bool bLasting = false;
  if (!platform::OpenExclusive(sPath, platform::OpenKind::kReadExisting, &file, nullptr, &bLasting,
                               &read.opened)) {
    return false;
  }
  bool bRead = false;
  const std::int64_t lLength = read.opened.length;
  if (lLength >= 0 && lLength <= kMostBytesOfOne) {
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
  platform::CloseFile(file);
  if (!bRead) return false;
  if (bChecked) {
    bool bAfterLasting = false;
    if (!platform::GetFileStamp(sPath, &read.after, &bAfterLasting)) return false;
    read.bStamped = true;
  }
  return true;
}

}  // namespace Modma
