// The log lines of a parallel export in list order, and the last file of each output name.
#include "run/ListOrder.h"

#include <cstddef>
#include <string>
#include <utility>

namespace Modmain {

ListOrder::ListOrder(std::size_t count) {
  Moddef::MutexLock held(lock_);
  // One slot more than the files, so that a file's number is its index: with count 3 the slots are
  // 0 to 3 and slot 0 stays unused.
  outcomes_.resize(count + 1);
  done_.assign(count + 1, 0);
}

void ListOrder::Finish(std::size_t i, Outcome& outcome) noexcept {
  {
    Moddef::MutexLock held(lock_);
    // The first outcome of a file stands: a second one, or a number outside 1..count, is dropped
    // and `outcome` keeps its contents.
    if (i == 0 || i >= done_.size() || done_[i] != 0) return;
    Outcome& kept = outcomes_[i];
    kept.bExported = outcome.bExported;
    kept.sName.swap(outcome.sName);
    kept.sSymbol.swap(outcome.sSymbol);
    kept.sErrorText.swap(outcome.sErrorText);
    kept.lFailure = outcome.lFailure;
    kept.bOpened = outcome.bOpened;
    kept.sOutputKey.swap(outcome.sOutputKey);
    kept.sIdentity.swap(outcome.sIdentity);
    kept.notes.bEmpty = outcome.notes.bEmpty;
    kept.notes.bMissing = outcome.notes.bMissing;
    kept.notes.sNameNotice.swap(outcome.notes.sNameNotice);
    // Set under the same lock as the outcome, so TakeNext never sees a file finished with half its
    // fields.
    done_[i] = 1;
  }
  finished_.notify_all();
}

bool ListOrder::TakeNext(bool bWait, std::size_t& i, Outcome& outcome) noexcept {
  Moddef::MutexLock held(lock_);
  if (nextLine_ >= done_.size()) return false;
  // Tested again after each wake: while file 1 is awaited, file 3 finishing also wakes this
  // thread.
  while (done_[nextLine_] == 0) {
    if (!bWait) return false;
    lock_.Wait(finished_);
  }
  i = nextLine_++;
  Outcome& kept = outcomes_[i];
  outcome.bExported = kept.bExported;
  outcome.lFailure = kept.lFailure;
  outcome.bOpened = kept.bOpened;
  // Emptied before the swaps, or a reused `outcome` would leave the previous line's texts in the
  // slot.
  outcome.sName.clear();
  outcome.sSymbol.clear();
  outcome.sErrorText.clear();
  outcome.sOutputKey.clear();
  outcome.sIdentity.clear();
  outcome.notes.bEmpty = kept.notes.bEmpty;
  outcome.notes.bMissing = kept.notes.bMissing;
  outcome.notes.sNameNotice.clear();
  outcome.notes.sNameNotice.swap(kept.notes.sNameNotice);
  // Swapped, not copied: the memory of a logged line goes with it.
  outcome.sName.swap(kept.sName);
  outcome.sSymbol.swap(kept.sSymbol);
  outcome.sErrorText.swap(kept.sErrorText);
  outcome.sOutputKey.swap(kept.sOutputKey);
  outcome.sIdentity.swap(kept.sIdentity);
  return true;
}

// For one key, files 2, 5 and 7 in turn get 0, 2 and 5.
std::size_t ListOrder::TakeName(const std::string& sKey, std::size_t i) {
  const auto found = lastOfName_.find(sKey);
  if (found == lastOfName_.end()) {
    lastOfName_.emplace(sKey, i);
    return 0;
  }
  return std::exchange(found->second, i);
}

}  // namespace Modmain
