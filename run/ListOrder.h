// The order a parallel export keeps whatever the threads do: each listed file's log line in list
// order, and, for each output name, the last file that took it, so that a later file of the same
// output waits until the earlier one is logged (and, if it opened the output, holds it) before the
// run's rule decides whether it may replace it. Any thread finishes a file; the calling thread
// takes the lines in order and keeps the names.
#ifndef PRICEEXPORT_RUN_LISTORDER_H_
#define PRICEEXPORT_RUN_LISTORDER_H_

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "common/ThreadSafety.h"
#include "run/Modmain.h"

namespace Modmain {

class ListOrder {
 public:
  // What became of one listed file: what its log line says.
  struct Outcome {
    bool bExported = false;
    std::string sName;       // exported: the security's name
    std::string sSymbol;     // exported: its symbol
    std::string sErrorText;  // failed: the composed failure ("" when even that was not made)
    int32_t lFailure = 0;    // failed: its message number (1002 when no text was made)
    // Its output file was opened: from then on the output (sOutputKey) is this data file's
    // (sIdentity) for the rest of the run.
    bool bOpened = false;
    std::string sOutputKey;
    std::string sIdentity;
    ExportNotes notes;  // what the export command tells besides the line
  };

  // The files 1..count, none finished. Throws when memory runs out.
  explicit ListOrder(std::size_t count);
  ListOrder(const ListOrder&) = delete;
  ListOrder& operator=(const ListOrder&) = delete;

  // File i (1..count, each once) is finished; its outcome is moved in (`outcome` is left empty).
  // Any thread; allocates nothing.
  void Finish(std::size_t i, Outcome& outcome) noexcept EXCLUDES(lock_);

  // The next file in list order whose line is not taken yet. True with i and its outcome (moved
  // out) when that file is finished; with bWait, once it is. False when every file has been taken,
  // or (without bWait) when the next one is not finished yet. Calling thread.
  bool TakeNext(bool bWait, std::size_t& i, Outcome& outcome) noexcept EXCLUDES(lock_);

  // The first file whose line is not taken yet (count + 1 once every line is). Calling thread.
  std::size_t NextLine() const noexcept { return nextLine_; }

  // File i now holds output key sKey; returns the file that held it before, 0 when none. Calling
  // thread; throws when memory runs out (nothing is then changed).
  std::size_t TakeName(const std::string& sKey, std::size_t i);

 private:
  Moddef::Mutex lock_;
  std::condition_variable finished_;  // a file was finished
  std::vector<Outcome> outcomes_ GUARDED_BY(lock_);
  std::vector<unsigned char> done_ GUARDED_BY(lock_);  // by file: finished

  // The calling thread's own.
  std::size_t nextLine_ = 1;                       // the first file whose line is not taken
  std::map<std::string, std::size_t> lastOfName_;  // by output key: the last file that took it
};

}  // namespace Modmain

#endif  // PRICEEXPORT_RUN_LISTORDER_H_
