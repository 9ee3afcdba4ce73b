// The listed files of a run, exported one at a time or with worker threads writing the outputs.
#include "run/ListExport.h"

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <deque>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "common/Messages.h"
#include "common/ThreadSafety.h"
#include "platform/platform.h"
#include "run/ExportSteps.h"
#include "run/ExportWords.h"
#include "run/ListOrder.h"
#include "run/Modmain.h"
#include "run/RunLease.h"
#include "store/Modma.h"
#include "store/ReadsBeside.h"
#include "util/ClsUtily.h"
#include "util/NumberMemo.h"

namespace Modmain {

namespace {

constexpr int32_t kMaxThreads = 64;
constexpr int32_t kDefaultMostThreads = 8;
// A stream's chunks of text: the bytes a worker hands on at once, and those the writer gathers
// before it writes them.
constexpr std::size_t kStreamBlockBytes = 256 * 1024;
// A batch of a stream (StreamBatch) ends once it holds this many bars, or this many files.
constexpr std::size_t kStreamBatchBars = 16384;
constexpr std::size_t kStreamBatchFiles = 64;
// How far ahead of the reader the read-ahead advice goes (ReadAhead).
constexpr std::size_t kReadAheadFiles = 64;
constexpr std::size_t kReadAheadBytes = std::size_t{64} << 20;
// A reading that waited this long for the disk starts the advice; this many readings that did not
// stop it.
constexpr double kDiskWaitSeconds = 0.00005;
constexpr int kQuietReadings = 256;
// While no advice is given, one reading in this many is timed.
constexpr int kTimedReading = 8;
// Threads that read small files beside the reading thread, at most: they mostly wait for the
// system's calls, and a few keep the reading thread from waiting for them.
constexpr int32_t kMostReadersBeside = 4;
// Batches whose outcomes wait for the writer's block to be written, at most.
constexpr std::size_t kStreamPendingBatches = 64;
// How long the writer waits for more text before it writes what it gathered.
constexpr int kWriterPatienceMs = 2;
// The bars a stream's worker keeps the memory of from one file it decodes to the next, at most.
constexpr std::size_t kWorkerBarsKept = std::size_t{1} << 18;

void ExportOneAtATime(RunContext& run, const ExportSettings& settings, bool& bAnyFailed) noexcept {
  const int32_t lCount = ClsUtily::GetUbound0(settings.sDataFiles);
  RunLease::FileOutcome outcome;
  for (int32_t i = 1; i <= lCount; ++i) {
    outcome = RunLease::FileOutcome();
    const std::string& sDataFile = settings.sDataFiles[static_cast<std::size_t>(i)];
    if (run.bToStandardOutput && run.bStreamFailed) {
      // Standard output's reader is gone: the file is not read, and fails as its lines would.
      outcome.lFailure = Moddef::kMsgUnexpected;
      outcome.sErrorText = Moddef::ComposeFailure(Moddef::kMsgUnexpected, run.lLanguageCode);
    } else {
      outcome.bExported =
          ExportDataFile(run, sDataFile, false, settings, outcome.sName, outcome.sSymbol,
                         outcome.sErrorText, &outcome.lFailure, &outcome.notes);
    }
    // A file whose lines wait to be written to standard output is logged once they are.
    if (run.bToStandardOutput && run.lease != nullptr && run.lease->HoldFileLine(outcome)) {
      continue;
    }
    if (!WriteFileLine(run, outcome.bExported, outcome.sName, outcome.sSymbol, outcome.sErrorText,
                       outcome.lFailure, &outcome.notes)) {
      bAnyFailed = true;
    }
  }
}

// One listed file read and named on the calling thread, on its way to a worker.
struct Task {
  std::size_t index = 0;  // in the list
  ExportPlan job;         // its bars and its output
  // Its records read and not yet decoded (stored.bHeld), which the worker decodes into job.bars.
  Modma::StoredRecords stored;
  std::size_t barMemory = 0;  // bytes the bars and records take, counted in barMemoryHeld_
};

// Records that the run wrote `sKey` for the data file `sIdentity`: a later data file of the same
// output name then clashes with it. False when it could not be recorded.
bool RecordOutput(RunContext& run, const std::string& sKey, const std::string& sIdentity) noexcept {
  try {
    run.outputs[sKey] = sIdentity;
    return true;
  } catch (...) {
    return false;
  }
}

// Advice to the system to read the next listed files into its cache while the reader reads and the
// workers format the ones before: with a cold cache the disk then has the next files' reads in
// flight, not one file's at a time. A thread of its own runs at most kReadAheadFiles files and
// kReadAheadBytes bytes ahead of the reader; it opens each file only for the advice (no lock,
// nothing read into the program, nothing held), so the data folder's flag and its checks govern the
// reading as before. The advice costs calls of its own, which a warm cache does not repay: it is
// given only while the readings wait for the disk (a reading that took kDiskWaitSeconds longer
// than the processor time it used), and stops after kQuietReadings readings that did not. Each
// file is opened by the folder's own spelling of its name (F11.dat where the directory lists
// F11.DAT), from the names the run's lease read of the folder: no open is spent on a spelling the
// folder lacks, and no folder is listed for the advice.
class ReadAhead {
 public:
  ReadAhead(const RunContext& run, const ExportSettings& settings, std::size_t count)
      : run_(run), settings_(settings), count_(count) {}
  ReadAhead(const ReadAhead&) = delete;
  ReadAhead& operator=(const ReadAhead&) = delete;
  ~ReadAhead() { Stop(); }

  // Starts the thread; without it the reading goes on without advice.
  void Start() noexcept {
    Moddef::MutexLock held(lock_);
    try {
      lengths_.assign(count_ + 1, 0);
      thread_ = std::thread(&ReadAhead::Advise, this);  // waits for the lock to look
    } catch (...) {
      lengths_.clear();
    }
  }

  // Where files are read beside the reader, their reads tell whether the disk is waited for
  // (Modma::ReadsBeside::WaitsForDisk), not the reader's own timing.
  void SetBeside(const Modma::ReadsBeside* beside) noexcept { beside_ = beside; }

  // The reader begins a file's reading. Every kTimedReading-th reading is timed (the clocks cost
  // calls of their own), and every one while the advice is given.
  void Begin() noexcept {
    if (beside_ != nullptr) return;
    bTimed_ = bActive_ || ++untimed_ >= kTimedReading;
    if (!bTimed_) return;
    untimed_ = 0;
    wall_ = platform::MonotonicSeconds();
    cpu_ = platform::ThreadCpuSeconds();
  }

  // The reader has read file i (1..count, in order) since Begin.
  void Read(std::size_t i) noexcept {
    const double waited =
        beside_ != nullptr ? (beside_->WaitsForDisk() ? 1.0 : 0.0)
        : bTimed_ ? (platform::MonotonicSeconds() - wall_) - (platform::ThreadCpuSeconds() - cpu_)
                  : 0;
    bool bWake = false;
    {
      Moddef::MutexLock held(lock_);
      if (lengths_.empty()) return;
      read_ = i;
      bytesAhead_ -= lengths_[i];
      lengths_[i] = 0;
      if (waited > kDiskWaitSeconds) {
        quietLeft_ = kQuietReadings;
      } else if (quietLeft_ > 0) {
        --quietLeft_;
      }
      bWake = bWaiting_ && quietLeft_ > 0;
      bActive_ = quietLeft_ > 0;
    }
    if (bActive_) TakeNames(i);
    if (bWake) wake_.notify_one();
  }

  void Stop() noexcept {
    {
      Moddef::MutexLock held(lock_);
      stop_ = true;
    }
    wake_.notify_one();
    if (thread_.joinable()) thread_.join();
  }

 private:
  // The names of a folder as the run's lease read them, for the advice of the files listed there.
  struct Names {
    std::string sFolder;  // as the listed paths begin, up to their last separator
    platform::FolderListing listing;
  };

  // True when sPath names a file directly in sFolder (as Names::sFolder has it).
  static bool InFolder(const std::string& sPath, const std::string& sFolder) noexcept {
    const std::size_t n = sFolder.size();
    return sPath.size() > n + 1 && sPath.compare(0, n, sFolder) == 0 &&
           (sPath[n] == '/' || sPath[n] == '\\') &&
           sPath.find_first_of("/\\", n + 1) == std::string::npos;
  }

  // On the calling thread, which owns the run's lease, just after file i was read under it: the
  // names the lease read of file i's folder, for the files after it there. Taken once a folder;
  // looked for again after the next reading while the lease has none for it (it ended when due,
  // or every name was found as listed).
  void TakeNames(std::size_t i) noexcept {
    if (!platform::FolderListing::IsNeeded()) return;  // the system finds any spelling itself
    const std::string& sPath = settings_.sDataFiles[i];
    if (bTaken_ && InFolder(sPath, sTaken_)) return;
    try {
      const std::size_t cut = sPath.find_last_of("/\\");
      if (cut == std::string::npos) return;
      auto names = std::make_shared<Names>();
      const std::string sFolder = ClsUtily::Instance().GetPathFromFileNameWithPath(sPath);
      if (!Modma::CopyLeasedFolderNames(run_.reader, sFolder, names->listing)) return;
      names->sFolder.assign(sPath, 0, cut);
      sTaken_ = names->sFolder;
      bTaken_ = true;
      Moddef::MutexLock held(lock_);
      names_ = std::move(names);
    } catch (...) {
      // Advised by the listed spelling.
    }
  }

  // File j advised, by the folder's own spelling of its name where the names say it.
  void AdviseFile(std::size_t j, const std::shared_ptr<const Names>& names,
                  std::int64_t& length) noexcept {
    const std::string& sPath = settings_.sDataFiles[j];
    try {
      if (names && InFolder(sPath, names->sFolder)) {
        const std::size_t start = names->sFolder.size() + 1;
        const std::string sName = sPath.substr(start);
        bool bPresent = true;
        const std::string sOwn = names->listing.Spell(sName, &bPresent);
        if (bPresent && sOwn != sName) {
          platform::AdviseWillRead(sPath.substr(0, start) + sOwn, &length);
          return;
        }
      }
    } catch (...) {
      // The listed spelling, then.
    }
    platform::AdviseWillRead(sPath, &length);  // 0 when not given
  }

  void Advise() noexcept {
    std::size_t j = 1;
    std::shared_ptr<const Names> names;
    for (;;) {
      {
        Moddef::MutexLock held(lock_);
        bWaiting_ = true;
        while (!stop_ &&
               (quietLeft_ == 0 || j > read_ + kReadAheadFiles || bytesAhead_ > kReadAheadBytes))
          lock_.Wait(wake_);
        bWaiting_ = false;
        if (stop_) return;
        if (j <= read_) j = read_ + 1;  // read already
        if (j > count_) return;
        if (names != names_) names = names_;
      }
      std::int64_t length = 0;
      AdviseFile(j, names, length);
      Moddef::MutexLock held(lock_);
      if (j > read_) {
        lengths_[j] = static_cast<std::size_t>(length);
        bytesAhead_ += lengths_[j];
      }
      ++j;
    }
  }

  const RunContext& run_;  // its reader's lease: the calling thread's
  const ExportSettings& settings_;
  const std::size_t count_;
  // The reader's own:
  bool bTaken_ = false;  // the names of sTaken_'s folder were taken (names_)
  std::string sTaken_;
  const Modma::ReadsBeside* beside_ = nullptr;
  double wall_ = 0;  // at Begin
  double cpu_ = 0;
  bool bTimed_ = false;   // this reading is timed
  bool bActive_ = false;  // the advice is given
  int untimed_ = 0;       // readings since the last one timed
  Moddef::Mutex lock_;
  std::condition_variable wake_;
  std::vector<std::size_t> lengths_ GUARDED_BY(lock_);  // by file: advised and not yet read
  std::size_t read_ GUARDED_BY(lock_) = 0;              // files read
  std::size_t bytesAhead_ GUARDED_BY(lock_) = 0;
  int quietLeft_ GUARDED_BY(lock_) = 0;  // readings before the advice stops
  bool bWaiting_ GUARDED_BY(lock_) = false;
  bool stop_ GUARDED_BY(lock_) = false;
  std::shared_ptr<const Names> names_ GUARDED_BY(lock_);  // of the folder read last
  std::thread thread_;
};

bool UseReadAhead() noexcept {
  const char* text = std::getenv("PRICEEXPORT_READ_AHEAD");
  return text == nullptr || text[0] != '0';
}

// The reads ahead of the reading of an export with workers: the small files listed after the one
// being read, read beside it by threads of their own under its lease (Modma::ReadsBeside), and the
// advice to the system while the disk is waited for (ReadAhead), which the reads beside tell where
// they run. While no thread reads beside, the reading thread reads every file itself.
class ReadsAhead {
 public:
  ReadsAhead(RunContext& run, const ExportSettings& settings, std::size_t count)
      : run_(run), reads_(settings.sDataFiles), advice_(run, settings, count) {}
  ReadsAhead(const ReadsAhead&) = delete;
  ReadsAhead& operator=(const ReadsAhead&) = delete;
  ~ReadsAhead() { Stop(); }

  // Starts up to kMostReadersBeside threads that read beside, at most lWorkers, and gives their
  // reads to the run's readings; then the advice, unless PRICEEXPORT_READ_AHEAD=0 (which also
  // keeps the threads from advising the files too large for them).
  void Start(int32_t lWorkers) noexcept {
    const bool bAdvise = UseReadAhead();
    reads_.SetAdvice(bAdvise);
    const int32_t lThreads = lWorkers < kMostReadersBeside ? lWorkers : kMostReadersBeside;
    try {
      threads_.reserve(static_cast<std::size_t>(lThreads));
      for (int32_t k = 0; k < lThreads; ++k)
        threads_.emplace_back(&Modma::ReadsBeside::Serve, &reads_);
    } catch (...) {
    }
    if (!threads_.empty()) {
      Modma::SetReadsBeside(run_.reader, &reads_);
      advice_.SetBeside(&reads_);
    }
    if (bAdvise) advice_.Start();
  }
  // The reading of listed file i begins, and has ended.
  void Begin(std::size_t i) noexcept {
    reads_.SetCurrent(i);
    advice_.Begin();
  }
  void Read(std::size_t i) noexcept { advice_.Read(i); }
  // Every file is read: no advice after this.
  void EndAdvice() noexcept { advice_.Stop(); }
  // The readings read alone again, what was read beside and not taken let go; the threads end.
  void Stop() noexcept {
    advice_.Stop();
    if (threads_.empty()) return;
    Modma::SetReadsBeside(run_.reader, nullptr);
    reads_.Stop();
    for (std::thread& thread : threads_) {
      if (thread.joinable()) thread.join();
    }
    threads_.clear();
  }

 private:
  RunContext& run_;
  Modma::ReadsBeside reads_;
  ReadAhead advice_;
  std::vector<std::thread> threads_;
};

// What both exports with workers share: their workers, the lock of their state, and the memory of
// bars and of records that workers are done with, kept for the files read next and counted among
// the bytes the export holds ahead.
class WorkerMemory {
 protected:
  // Starts up to lWorkers threads that run (self->*work)(memo), each with a number memo of its
  // own, and keeps lWorkers + 1 arrays of each kind spare; false when not one could be started.
  template <typename Export>
  bool StartWorkers(Export* self, void (Export::*work)(ClsUtilyCells::NumberMemo*),
                    int32_t lWorkers) noexcept {
    try {
      memos_.reserve(static_cast<std::size_t>(lWorkers));
      workers_.reserve(static_cast<std::size_t>(lWorkers));
    } catch (...) {
      return false;
    }
    KeepSpares(static_cast<std::size_t>(lWorkers) + 1);
    for (int32_t k = 0; k < lWorkers; ++k) {
      try {
        memos_.push_back(std::make_unique<ClsUtilyCells::NumberMemo>());
        workers_.emplace_back(work, self, memos_.back().get());
      } catch (...) {
        break;
      }
    }
    return !workers_.empty();
  }

  // Waits for the workers to end, once they have been told to.
  void JoinWorkers() noexcept {
    for (std::thread& worker : workers_) {
      if (worker.joinable()) worker.join();
    }
    workers_.clear();
  }

  std::size_t WorkerCount() const noexcept { return workers_.size(); }

  // Keeps up to `kept` arrays of each kind spare; set before the workers start.
  void KeepSpares(std::size_t kept) noexcept {
    Moddef::MutexLock held(lock_);
    kept_ = kept;
  }

  // Memory of bars a worker is done with, for the file read next: reading into it spares making it
  // anew.
  void TakeSpareBars(Moddef::BarArray& bars) noexcept {
    Moddef::MutexLock held(lock_);
    if (spareBars_.empty()) return;
    barMemoryHeld_ -= spareBars_.back().capacity() * sizeof(Moddef::PriceBar);
    bars.swap(spareBars_.back());
    spareBars_.pop_back();
  }

  // Keeps the memory of bars no longer needed for a later file, a few arrays at most; the rest is
  // freed.
  void GiveBackBars(Moddef::BarArray& bars) noexcept {
    Moddef::BarArray spare;
    spare.swap(bars);
    spare.clear();
    Moddef::MutexLock held(lock_);
    if (spareBars_.size() >= kept_ || spare.capacity() == 0) return;
    try {
      spareBars_.push_back(std::move(spare));
    } catch (...) {
      return;
    }
    barMemoryHeld_ += spareBars_.back().capacity() * sizeof(Moddef::PriceBar);
  }

  // The same for the memory of records read and not yet decoded.
  void TakeSpareBytes(std::vector<unsigned char>& bytes) noexcept {
    Moddef::MutexLock held(lock_);
    if (spareBytes_.empty()) return;
    barMemoryHeld_ -= spareBytes_.back().capacity();
    bytes.swap(spareBytes_.back());
    spareBytes_.pop_back();
  }

  void GiveBackBytes(std::vector<unsigned char>& bytes) noexcept {
    std::vector<unsigned char> spare;
    spare.swap(bytes);
    spare.clear();
    Moddef::MutexLock held(lock_);
    if (spareBytes_.size() >= kept_ || spare.capacity() == 0) return;
    try {
      spareBytes_.push_back(std::move(spare));
    } catch (...) {
      return;
    }
    barMemoryHeld_ += spareBytes_.back().capacity();
  }

  // Lets spare arrays go while the bars (and records) held ahead pass their bound; true when they
  // are within it then.
  bool MakeRoomOfSpares() noexcept {
    Moddef::MutexLock held(lock_);
    while (barMemoryHeld_ > kMostBarMemoryAhead && !spareBars_.empty()) {
      barMemoryHeld_ -= spareBars_.back().capacity() * sizeof(Moddef::PriceBar);
      spareBars_.pop_back();
    }
    while (barMemoryHeld_ > kMostBarMemoryAhead && !spareBytes_.empty()) {
      barMemoryHeld_ -= spareBytes_.back().capacity();
      spareBytes_.pop_back();
    }
    return barMemoryHeld_ <= kMostBarMemoryAhead;
  }

  Moddef::Mutex lock_;
  // Bytes of memory of the bars (and records) the export holds beside the file being read: queued,
  // being written and spare.
  std::size_t barMemoryHeld_ GUARDED_BY(lock_) = 0;
  std::vector<Moddef::BarArray> spareBars_ GUARDED_BY(lock_);
  std::vector<std::vector<unsigned char>> spareBytes_ GUARDED_BY(lock_);

 private:
  std::size_t kept_ GUARDED_BY(lock_) = 1;
  std::vector<std::unique_ptr<ClsUtilyCells::NumberMemo>> memos_;  // one per worker
  std::vector<std::thread> workers_;
};

// The parallel export of one run. The calling thread reads each file under its data folder's flag,
// settles its output name and writes the log lines, all in list order; the workers replace and
// write the output files side by side. A file whose output name an earlier file has is handed over
// only once that one is logged: the earlier output is then written and, if it was opened, recorded
// as the run's, so the rule of the run decides as with one file at a time.
class ParallelExport : private WorkerMemory {
 public:
  ParallelExport(RunContext& run, const ExportSettings& settings, std::size_t count)
      : run_(run),
        settings_(settings),
        count_(count),
        order_(count),
        readsAhead_(run, settings, count) {}
  ParallelExport(const ParallelExport&) = delete;
  ParallelExport& operator=(const ParallelExport&) = delete;
  ~ParallelExport() { Stop(); }

  // Starts up to lWorkers workers; false when not one could be started.
  bool Start(int32_t lWorkers) noexcept {
    if (!StartWorkers(this, &ParallelExport::Work, lWorkers)) return false;
    readsAhead_.Start(lWorkers);
    return true;
  }

  // Reads, hands over and logs every listed file; then stops the workers. Every file gets
  // its line, whatever fails on the way.
  void Run(bool& bAnyFailed) noexcept {
    for (std::size_t i = 1; i <= count_; ++i) {
      WriteLines(false, bAnyFailed);
      WaitForRoom(bAnyFailed);
      readsAhead_.Begin(i);
      Prepare(i, bAnyFailed);
      readsAhead_.Read(i);
    }
    readsAhead_.EndAdvice();
    // Every file is read: the data folder is let go before the last outputs are waited for.
    EndLease();
    WriteLines(true, bAnyFailed);
    Stop();
  }

 private:
  // The ordered steps of file i, up to its handing to a worker; a file that fails on the way is
  // finished with its failure.
  void Prepare(std::size_t i, bool& bAnyFailed) noexcept {
    std::unique_ptr<Task> task;
    ListOrder::Outcome failed;
    try {
      task = std::make_unique<Task>();
      task->index = i;
      TakeSpareBars(task->job.bars);
      TakeSpareBytes(task->stored.bytes);
      // A price file is only read here; its worker decodes it (Modma::StoredRecords).
      run_.reader.deferred = &task->stored;
      const bool bPrepared = PrepareExport(run_, settings_.sDataFiles[i], false, settings_, true,
                                           task->job, failed.sErrorText);
      run_.reader.deferred = nullptr;
      run_.lease->EndWhenDue();
      if (bPrepared && task->stored.bHeld) {
        GiveBackBars(task->job.bars);  // the worker makes the bars
      } else {
        task->stored.bHeld = false;
        GiveBackBytes(task->stored.bytes);
      }
      failed.notes.bEmpty = task->job.bEmpty;
      failed.notes.bMissing = task->job.bMissing;
      failed.notes.sNameNotice = task->job.sNameNotice;
      if (!bPrepared) {
        failed.lFailure = task->job.lFailure;
        Fail(std::move(task), i, failed);
        return;
      }
      // The same output as an earlier file: the data file listed again (which replaces it once it
      // is written), or another one (which the rule of the run refuses when the earlier one opened
      // it). Known once the earlier one is logged; the data folder is let go before that wait.
      const std::size_t earlier = order_.TakeName(task->job.sOutputKey, i);
      if (earlier != 0 && order_.NextLine() <= earlier) YieldLease();
      if (earlier != 0) WriteLinesUpTo(earlier, bAnyFailed);
      if (IsOutputTaken(run_, task->job, failed.sErrorText)) {
        failed.lFailure = task->job.lFailure;
        Fail(std::move(task), i, failed);
        return;
      }
      task->barMemory = GetBarMemoryBytes(task->job) + task->stored.bytes.capacity();
      {
        Moddef::MutexLock held(lock_);
        queue_.push_back(std::move(task));
        barMemoryHeld_ += queue_.back()->barMemory;
      }
      workReady_.notify_one();
    } catch (...) {
      run_.reader.deferred = nullptr;
      failed.sErrorText.clear();  // the 1002 line
      failed.lFailure = Moddef::kMsgUnexpected;
      Fail(std::move(task), i, failed);
    }
  }

  // File i is done with `failed`, before its output was touched.
  void Fail(std::unique_ptr<Task> task, std::size_t i, ListOrder::Outcome& failed) noexcept {
    if (task) {
      GiveBackBars(task->job.bars);
      GiveBackBytes(task->stored.bytes);
    }
    failed.bExported = false;
    order_.Finish(i, failed);
  }

  // Writes the next file's line, waiting for it with bWait; false when it is not finished (or
  // every line is written). An output the file opened is recorded as the run's first: one the run
  // cannot remember could be overwritten by a later file of the same name, so the file then fails.
  bool WriteNextLine(bool bWait, bool& bAnyFailed) noexcept {
    std::size_t i = 0;
    if (!order_.TakeNext(bWait, i, outcome_)) return false;
    if (outcome_.bOpened && !RecordOutput(run_, outcome_.sOutputKey, outcome_.sIdentity) &&
        outcome_.bExported) {
      outcome_.bExported = false;
      outcome_.sErrorText.clear();  // the 1002 line
      outcome_.lFailure = Moddef::kMsgUnexpected;
    }
    if (!WriteFileLine(run_, outcome_.bExported, outcome_.sName, outcome_.sSymbol,
                       outcome_.sErrorText, outcome_.lFailure, &outcome_.notes)) {
      bAnyFailed = true;
    }
    return true;
  }

  // Writes the log lines of the files finished so far, in list order; with bAll, of every file,
  // waiting for each.
  void WriteLines(bool bAll, bool& bAnyFailed) noexcept {
    while (WriteNextLine(bAll, bAnyFailed)) {
    }
  }

  // Writes the lines up to file i's, waiting for each.
  void WriteLinesUpTo(std::size_t i, bool& bAnyFailed) noexcept {
    while (order_.NextLine() <= i && WriteNextLine(true, bAnyFailed)) {
    }
  }

  // Waits, writing the lines that come due, while the bars held for the workers pass their bound.
  // Spare arrays go first.
  void WaitForRoom(bool& bAnyFailed) noexcept {
    for (;;) {
      if (MakeRoomOfSpares()) return;
      // The data folder read last is not kept from other programs while the reader waits, and
      // what its lease gathered is written first (outside the lock: a stream may block).
      YieldLease();
      {
        Moddef::MutexLock held(lock_);
        if (barMemoryHeld_ <= kMostBarMemoryAhead) continue;
        const std::size_t finished = tasksFinished_;
        while (tasksFinished_ == finished)
          lock_.Wait(roomMade_);
      }
      WriteLines(false, bAnyFailed);
    }
  }

  // Before a wait: the run's lease of the data folder read last lets its flag go (RunLease::Yield).
  void YieldLease() noexcept { run_.lease->Yield(); }

  // Ends the run's lease of the data folder read last, and writes what it gathered.
  void EndLease() noexcept { run_.lease->End(); }

  void Work(ClsUtilyCells::NumberMemo* memo) noexcept {
    ExportWriter writer;
    writer.lLanguageCode = run_.lLanguageCode;
    writer.numberMemo = memo;
    writer.folderNames = &run_.folderNames;
    writer.refused = &run_.refused;
    // The worker's words go through the run's lease, in their place beside the calling thread's.
    writer.lease = run_.lease;
    writer.values = run_.lineValues;
    writer.form = &run_.form;
    writer.onOutputWait = &run_.onOutputWait;
    writer.keptFiles = &run_.keptFiles;
    std::vector<char> block;  // kept from file to file, so that its memory is made once
    writer.block = &block;
    // The bars of the file being decoded and written, kept from file to file up to
    // kWorkerBarsKept bars; and the memos of the decoding.
    Moddef::BarArray bars;
    std::shared_ptr<Modma::PriceDecodeMemos> decodeMemos;
    for (;;) {
      std::unique_ptr<Task> task;
      {
        Moddef::MutexLock held(lock_);
        while (!stop_ && queue_.empty())
          lock_.Wait(workReady_);
        if (queue_.empty()) return;
        task = std::move(queue_.front());
        queue_.pop_front();
      }
      ListOrder::Outcome outcome;
      const bool bDeferred = task->stored.bHeld;
      if (bDeferred) {
        task->job.bars.swap(bars);
        if (!Modma::DecodeStoredRecords(decodeMemos, task->stored, task->job.bars)) {
          outcome.sErrorText.clear();  // the 1002 line, before the output is touched
          outcome.lFailure = Moddef::kMsgUnexpected;
          outcome.bExported = false;
        }
        GiveBackBytes(task->stored.bytes);
      }
      // The earlier output replaced and the new one opened, written and closed on every path; a
      // text it could not make is a 1002 failure ("" here).
      if (outcome.lFailure == 0) {
        outcome.bExported = WriteExport(writer, settings_, task->job, outcome.bOpened,
                                        outcome.sErrorText, outcome.lFailure);
      }
      // Swapped, not copied: nothing here may fail.
      if (outcome.bExported) {
        outcome.sName.swap(task->job.sName);
        outcome.sSymbol.swap(task->job.sSymbol);
      }
      if (outcome.bOpened) {
        outcome.sOutputKey.swap(task->job.sOutputKey);
        outcome.sIdentity.swap(task->job.sIdentity);
      }
      outcome.notes.bEmpty = task->job.bEmpty;
      outcome.notes.bMissing = task->job.bMissing;
      outcome.notes.sNameNotice.swap(task->job.sNameNotice);
      const std::size_t barMemory = task->barMemory;
      if (bDeferred) {
        task->job.bars.swap(bars);
        bars.clear();
        if (bars.capacity() > kWorkerBarsKept) Moddef::BarArray().swap(bars);
      } else {
        GiveBackBars(task->job.bars);
      }
      order_.Finish(task->index, outcome);
      {
        Moddef::MutexLock held(lock_);
        barMemoryHeld_ -= barMemory;
        ++tasksFinished_;
      }
      roomMade_.notify_one();
    }
  }

  void Stop() noexcept {
    readsAhead_.Stop();
    {
      Moddef::MutexLock held(lock_);
      stop_ = true;
    }
    workReady_.notify_all();
    JoinWorkers();
  }

  RunContext& run_;  // the calling thread's, but for what the workers read (language, names)
  const ExportSettings& settings_;
  const std::size_t count_;
  ListOrder order_;
  ListOrder::Outcome outcome_;  // of the line being written, kept from line to line
  ReadsAhead readsAhead_;

  std::condition_variable workReady_;  // a task was queued, or the workers are to stop
  std::condition_variable roomMade_;   // a worker finished a file
  std::deque<std::unique_ptr<Task>> queue_ GUARDED_BY(lock_);

  std::size_t tasksFinished_ GUARDED_BY(lock_) = 0;  // by the workers
  bool stop_ GUARDED_BY(lock_) = false;
};

// One listed file of a stream: its bars from its reading until it is formatted, then its outcome.
struct StreamItem {
  std::size_t index = 0;  // in the list
  bool bRead = false;     // read and to be formatted; else `outcome` is its failure already
  ExportPlan job;         // its bars; the worker's alone once its batch is queued
  // Its records read and not yet decoded (stored.bHeld), which the worker decodes into job.bars.
  Modma::StoredRecords stored;
  ListOrder::Outcome outcome;
};

// Consecutive listed files of a stream, read one after the other and formatted together by one
// worker, from their reading until the writer has written their text: many small files then cost
// one handing over, not one each. A batch ends once its bars pass kStreamBatchBars (a large file is
// a batch of its own) or it holds kStreamBatchFiles files.
struct StreamBatch {
  std::vector<StreamItem> items;
  std::size_t barMemory = 0;  // bytes the bars take, counted in barMemoryHeld_
  std::size_t bars = 0;
  // Of the stream export's lock:
  std::deque<std::vector<char>> chunks;  // formatted, in order, not yet written
  bool bFormatted = false;               // the worker is done: no chunk comes after these
  bool bLost = false;                    // a chunk could not be kept: its files fail
  // The worker's own: text of the batch not yet handed on as a chunk.
  std::vector<char> staged;
};

// The parallel export of one stream. The calling thread reads each file under its data folder's
// lease and writes the log lines, all in list order, as with one thread; workers decode (the price
// files the reading left undecoded) and format the batches' texts side by side, each into chunks
// of its own; one writer thread writes the chunks to
// standard output in list order, so the stream is byte for byte the stream of one thread. A file's
// line follows the writing of its text: a write that fails fails the files whose text it held
// (1002), as with one thread.
//
// Memory: the bars and records read and not yet formatted are bounded as in ParallelExport (the
// batch being read counts as the file being read), beside the bars of the file each worker
// decodes and formats; the text formatted and not yet written by
// kMostStreamBytesAhead and one chunk per worker and one block of the writer: a worker waits while
// the text ahead is past its bound, except the worker of the batch the writer writes now, which may
// always hand on one chunk once the writer has taken its earlier ones. So a file of any size
// streams through in chunks, and nothing waits in a circle: workers take the batches in list
// order, so the batch being written is always being formatted or already is.
class StreamExport : private WorkerMemory {
 public:
  StreamExport(RunContext& run, const ExportSettings& settings, std::size_t count)
      : run_(run),
        settings_(settings),
        count_(count),
        order_(count),
        readsAhead_(run, settings, count) {}
  StreamExport(const StreamExport&) = delete;
  StreamExport& operator=(const StreamExport&) = delete;
  ~StreamExport() { Stop(); }

  // Starts up to lWorkers workers and the writer; false when not one worker, or no writer, could be
  // started (nothing is then left running).
  bool Start(int32_t lWorkers) noexcept {
    if (!StartWorkers(this, &StreamExport::Work, lWorkers)) return false;
    try {
      writer_ = std::thread(&StreamExport::WriteStream, this);
    } catch (...) {
      Stop();
      return false;
    }
    readsAhead_.Start(lWorkers);
    return true;
  }

  // Reads, hands over and logs every listed file; then stops the threads. Every file gets its
  // line, whatever fails on the way.
  void Run(bool& bAnyFailed) noexcept {
    for (std::size_t i = 1; i <= count_; ++i) {
      WriteLines(false, bAnyFailed);
      // The memory of bars a worker is done with serves the next file: taken before the wait for
      // room, which would otherwise free it only to have it made anew.
      if (nextBars_.capacity() == 0) TakeSpareBars(nextBars_);
      if (nextBytes_.capacity() == 0) TakeSpareBytes(nextBytes_);
      WaitForRoom(bAnyFailed);
      readsAhead_.Begin(i);
      Prepare(i);
      readsAhead_.Read(i);
    }
    readsAhead_.EndAdvice();
    HandBatch();
    {
      Moddef::MutexLock held(lock_);
      bAllRead_ = true;
    }
    batchReady_.notify_all();
    // Every file is read: the data folder is let go before the last texts are waited for.
    EndLease();
    WriteLines(true, bAnyFailed);
    Stop();
    // The reader of the stream is gone: the run says so, as with one thread.
    if (streamFailed_.load()) run_.bStreamFailed = true;
  }

 private:
  // Reads file i under its folder's lease into the open batch; a file that fails on the way is
  // there with its failure and has no part in the stream.
  void Prepare(std::size_t i) noexcept {
    try {
      if (!open_) open_ = std::make_unique<StreamBatch>();
      open_->items.emplace_back();
    } catch (...) {
      // Not even its place could be made: the file fails at once, after what was read before it.
      HandBatch();
      ListOrder::Outcome failed;
      failed.lFailure = Moddef::kMsgUnexpected;  // the 1002 line
      order_.Finish(i, failed);
      return;
    }
    StreamItem& item = open_->items.back();
    item.index = i;
    ListOrder::Outcome& failed = item.outcome;
    try {
      item.job.bars.swap(nextBars_);
      if (item.job.bars.capacity() == 0) TakeSpareBars(item.job.bars);
      item.stored.bytes.swap(nextBytes_);
      // A price file is only read here; its worker decodes it (Modma::StoredRecords).
      run_.reader.deferred = &item.stored;
      const bool bPrepared = PrepareExport(run_, settings_.sDataFiles[i], false, settings_, true,
                                           item.job, failed.sErrorText);
      run_.reader.deferred = nullptr;
      run_.lease->EndWhenDue();
      if (bPrepared && item.stored.bHeld) {
        // The bars are made by the worker: the array stays for the next file read.
        item.job.bars.swap(nextBars_);
      } else {
        item.stored.bHeld = false;
        item.stored.bytes.swap(nextBytes_);
      }
      failed.notes.bEmpty = item.job.bEmpty;
      failed.notes.bMissing = item.job.bMissing;
      failed.notes.sNameNotice = item.job.sNameNotice;
      if (!bPrepared) {
        failed.lFailure = item.job.lFailure;
        GiveBackBars(item.job.bars);
      } else {
        item.bRead = true;
        const std::size_t barMemory = GetBarMemoryBytes(item.job) + item.stored.bytes.capacity();
        open_->barMemory += barMemory;
        // Records left undecoded count as the bars they hold at most.
        open_->bars += item.stored.bHeld ? item.stored.records : item.job.bars.size();
        Moddef::MutexLock held(lock_);
        barMemoryHeld_ += barMemory;
      }
    } catch (...) {
      run_.reader.deferred = nullptr;
      GiveBackBars(item.job.bars);
      GiveBackBytes(item.stored.bytes);
      item.stored.bHeld = false;
      item.bRead = false;
      failed.sErrorText.clear();  // the 1002 line
      failed.lFailure = Moddef::kMsgUnexpected;
    }
    if (open_->bars >= kStreamBatchBars || open_->items.size() >= kStreamBatchFiles) HandBatch();
  }

  // Hands the open batch to the workers and the writer.
  void HandBatch() noexcept {
    if (!open_) return;
    {
      Moddef::MutexLock held(lock_);
      try {
        queue_.push_back(open_.get());
        batches_.push_back(std::move(open_));
      } catch (...) {
        // Kept open: handed on with a later file.
        if (!queue_.empty() && queue_.back() == open_.get()) queue_.pop_back();
        return;
      }
    }
    open_.reset();
    workReady_.notify_one();
    batchReady_.notify_all();
  }

  // Writes the next file's line, waiting for it with bWait; false when it is not finished (or every
  // line is written).
  bool WriteNextLine(bool bWait, bool& bAnyFailed) noexcept {
    std::size_t i = 0;
    if (!order_.TakeNext(bWait, i, outcome_)) return false;
    if (!WriteFileLine(run_, outcome_.bExported, outcome_.sName, outcome_.sSymbol,
                       outcome_.sErrorText, outcome_.lFailure, &outcome_.notes)) {
      bAnyFailed = true;
    }
    return true;
  }

  void WriteLines(bool bAll, bool& bAnyFailed) noexcept {
    while (WriteNextLine(bAll, bAnyFailed)) {
    }
  }

  // Waits, writing the lines that come due, while the bars held for the workers pass their bound.
  // The open batch is handed on first, and the data folder read last let go when its flag is held.
  void WaitForRoom(bool& bAnyFailed) noexcept {
    for (;;) {
      if (MakeRoomOfSpares()) return;
      HandBatch();
      YieldLease();
      {
        Moddef::MutexLock held(lock_);
        if (barMemoryHeld_ <= kMostBarMemoryAhead) continue;
        const std::size_t formatted = batchesFormatted_;
        while (batchesFormatted_ == formatted)
          lock_.Wait(roomMade_);
      }
      WriteLines(false, bAnyFailed);
    }
  }

  void YieldLease() noexcept { run_.lease->Yield(); }

  void EndLease() noexcept { run_.lease->End(); }

  // The worker's sink: the bytes staged in the batch, handed on to the writer as a chunk once a
  // chunk's worth is staged (bEnd: whatever is staged, at the batch's end) and there is room ahead.
  // False when the text could not be kept.
  bool Stage(StreamBatch& batch, const char* data, std::size_t size, bool bEnd) noexcept {
    try {
      if (batch.staged.capacity() < kStreamBlockBytes) batch.staged.reserve(kStreamBlockBytes);
      if (batch.staged.size() + size > kStreamBlockBytes && !batch.staged.empty()) {
        HandChunk(batch);
      }
      batch.staged.insert(batch.staged.end(), data, data + size);
    } catch (...) {
      return false;
    }
    if (bEnd || batch.staged.size() >= kStreamBlockBytes) HandChunk(batch);
    return true;
  }

  // Hands the staged text on as a chunk, once there is room ahead of the writer.
  void HandChunk(StreamBatch& batch) noexcept {
    if (batch.staged.empty()) return;
    std::vector<char> chunk;
    {
      Moddef::MutexLock held(lock_);
      while (bytesAhead_ + batch.staged.size() > kMostStreamBytesAhead &&
             !(&batch == writing_ && batch.chunks.empty()))
        lock_.Wait(textRoom_);
      if (!spareChunks_.empty()) {
        chunk.swap(spareChunks_.back());
        spareChunks_.pop_back();
      }
    }
    // The staged vector goes on whole; the spare one (or none) stages the next text.
    chunk.swap(batch.staged);
    {
      Moddef::MutexLock held(lock_);
      bytesAhead_ += chunk.size();
      try {
        batch.chunks.push_back(std::move(chunk));
      } catch (...) {
        bytesAhead_ -= chunk.size();  // lost: the writer's failure check sees the batch short
        batch.bLost = true;
      }
    }
    textReady_.notify_one();
  }

  void Work(ClsUtilyCells::NumberMemo* memo) noexcept {
    ExportWriter writer;
    writer.lLanguageCode = run_.lLanguageCode;
    writer.numberMemo = memo;
    writer.folderNames = &run_.folderNames;
    writer.values = run_.lineValues;
    writer.form = &run_.form;
    std::vector<char> block;  // kept from file to file, so that its memory is made once
    writer.block = &block;
    // The bars of the file being decoded and formatted, kept from file to file up to
    // kWorkerBarsKept bars; and the memos of the decoding.
    Moddef::BarArray bars;
    std::shared_ptr<Modma::PriceDecodeMemos> decodeMemos;
    for (;;) {
      StreamBatch* batch = nullptr;
      {
        Moddef::MutexLock held(lock_);
        while (!stop_ && queue_.empty())
          lock_.Wait(workReady_);
        if (queue_.empty()) return;
        batch = queue_.front();
        queue_.pop_front();
      }
      StreamSink sink;
      try {
        sink = [this, batch](const char* data, std::size_t size) {
          return Stage(*batch, data, size, false);
        };
      } catch (...) {
        sink = nullptr;
      }
      writer.streamSink = &sink;
      for (StreamItem& item : batch->items) {
        if (!item.bRead) continue;
        ListOrder::Outcome& outcome = item.outcome;
        bool bDecoded = true;
        if (item.stored.bHeld) {
          item.job.bars.swap(bars);
          bDecoded = Modma::DecodeStoredRecords(decodeMemos, item.stored, item.job.bars);
          GiveBackBytes(item.stored.bytes);
        }
        if (sink && bDecoded) {
          bool bOpened = false;
          outcome.bExported = WriteExport(writer, settings_, item.job, bOpened, outcome.sErrorText,
                                          outcome.lFailure);
        } else {
          outcome.bExported = false;
          outcome.sErrorText.clear();  // the 1002 line
          outcome.lFailure = Moddef::kMsgUnexpected;
        }
        // Swapped, not copied: nothing here may fail.
        if (outcome.bExported) {
          outcome.sName.swap(item.job.sName);
          outcome.sSymbol.swap(item.job.sSymbol);
        }
        outcome.notes.bEmpty = item.job.bEmpty;
        outcome.notes.bMissing = item.job.bMissing;
        outcome.notes.sNameNotice.swap(item.job.sNameNotice);
        if (item.stored.bHeld) {
          item.job.bars.swap(bars);
          bars.clear();
          if (bars.capacity() > kWorkerBarsKept) Moddef::BarArray().swap(bars);
        } else {
          GiveBackBars(item.job.bars);
        }
      }
      writer.streamSink = nullptr;
      HandChunk(*batch);
      {
        Moddef::MutexLock held(lock_);
        batch->bFormatted = true;
        barMemoryHeld_ -= batch->barMemory;
        ++batchesFormatted_;
      }
      textReady_.notify_one();
      roomMade_.notify_one();
    }
  }

  // What the writer has gathered and not yet written: the bytes, and the batches whose last bytes
  // are among them, whose files' outcomes are told once the bytes are written.
  struct StreamOut {
    std::vector<char> block;
    std::vector<std::unique_ptr<StreamBatch>> pending;
    bool bCurrentHeld = false;    // bytes of the batch being written are in the block
    bool bCurrentFailed = false;  // a write of the batch being written failed
  };

  // The writer: each batch's chunks to standard output, in list order, then its files' outcomes
  // for their lines. Chunks are gathered into one block and written when it is full and before the
  // writer waits long, so that small texts cost few writes; a file's outcome is told once its
  // bytes are written. A write that fails fails every file of the batches whose bytes it held
  // (1002), and the rest of such a batch's text is not written.
  void WriteStream() noexcept {
    StreamOut out;
    try {
      out.block.reserve(kStreamBlockBytes);
      out.pending.reserve(kStreamPendingBatches);
    } catch (...) {
      // Written chunk by chunk, each batch told at once.
    }
    for (;;) {
      StreamBatch* batch = nullptr;
      if (!HasBatch()) {
        {
          Moddef::MutexLock held(lock_);
          if (batches_.empty() && !bAllRead_) lock_.WaitFor(batchReady_, kWriterPatienceMs);
        }
        // A long wait: what was gathered goes first (outside the lock, as every write).
        if (!HasBatch()) {
          WriteOut(out);
          Moddef::MutexLock held(lock_);
          while (batches_.empty() && !bAllRead_)
            lock_.Wait(batchReady_);
        }
      }
      {
        Moddef::MutexLock held(lock_);
        if (batches_.empty()) break;  // every file read and written
        batch = batches_.front().get();
        writing_ = batch;
      }
      textRoom_.notify_all();  // the worker of this batch may hand on its chunk now
      out.bCurrentHeld = false;
      out.bCurrentFailed = false;
      for (;;) {
        std::vector<char> chunk;
        if (!TakeChunk(*batch, chunk)) {
          {
            Moddef::MutexLock held(lock_);
            if (batch->chunks.empty() && !batch->bFormatted)
              lock_.WaitFor(textReady_, kWriterPatienceMs);
          }
          if (!TakeChunk(*batch, chunk)) {
            WriteOut(out);
            Moddef::MutexLock held(lock_);
            while (batch->chunks.empty() && !batch->bFormatted)
              lock_.Wait(textReady_);
            continue;
          }
        }
        if (chunk.empty()) break;  // formatted, and every chunk taken
        Put(out, chunk);
        {
          Moddef::MutexLock held(lock_);
          bytesAhead_ -= chunk.size();
          if (spareChunks_.size() < WorkerCount() + 1) {
            chunk.clear();
            try {
              spareChunks_.push_back(std::move(chunk));
            } catch (...) {
              // Freed instead.
            }
          }
        }
        textRoom_.notify_all();
      }
      std::unique_ptr<StreamBatch> done;
      {
        Moddef::MutexLock held(lock_);
        done = std::move(batches_.front());
        batches_.pop_front();
        writing_ = nullptr;
      }
      if (out.bCurrentFailed || done->bLost) FailBatch(*done);
      if (out.bCurrentHeld && out.pending.size() < out.pending.capacity()) {
        out.pending.push_back(std::move(done));  // within its capacity
      } else {
        if (out.bCurrentHeld) {
          WriteOut(out);
          if (out.bCurrentFailed) FailBatch(*done);
        }
        TellBatch(*done);
      }
    }
    WriteOut(out);
  }

  bool HasBatch() noexcept {
    Moddef::MutexLock held(lock_);
    return !batches_.empty() || bAllRead_;
  }

  // The batch's chunk bytes gathered when they are small and fit in the block, else written now
  // after what was gathered before them.
  void Put(StreamOut& out, const std::vector<char>& chunk) noexcept {
    if (out.bCurrentFailed || chunk.empty()) return;
    // A large chunk is written as it is, not copied, after what was gathered before it.
    const bool bLarge = chunk.size() >= out.block.capacity() / 2;
    if (bLarge || out.block.size() + chunk.size() > out.block.capacity()) WriteOut(out);
    if (!bLarge && chunk.size() <= out.block.capacity() - out.block.size()) {
      out.block.insert(out.block.end(), chunk.begin(), chunk.end());  // within its capacity
      out.bCurrentHeld = true;
      return;
    }
    if (!WriteToStream(chunk.data(), chunk.size())) out.bCurrentFailed = true;
  }

  // Once a write failed the reader is gone: nothing more is written to it.
  bool WriteToStream(const char* data, std::size_t size) noexcept {
    if (streamFailed_.load()) return false;
    if (platform::WriteStandardStream(false, data, size)) return true;
    streamFailed_.store(true);
    return false;
  }

  // Writes what was gathered, then tells the outcomes of the batches it finished.
  void WriteOut(StreamOut& out) noexcept {
    if (!out.block.empty()) {
      const bool bWritten = WriteToStream(out.block.data(), out.block.size());
      out.block.clear();
      if (!bWritten) {
        if (out.bCurrentHeld) out.bCurrentFailed = true;
        for (auto& waiting : out.pending)
          FailBatch(*waiting);
      }
    }
    out.bCurrentHeld = false;
    for (auto& waiting : out.pending)
      TellBatch(*waiting);
    out.pending.clear();
  }

  // The files of a batch whose text a failed write held: those exported failed with 1002.
  void FailBatch(StreamBatch& batch) noexcept {
    for (StreamItem& item : batch.items) {
      ListOrder::Outcome& outcome = item.outcome;
      if (!outcome.bExported) continue;
      outcome.bExported = false;
      outcome.sName.clear();
      outcome.sSymbol.clear();
      outcome.sErrorText = Moddef::ComposeFailure(Moddef::kMsgUnexpected, run_.lLanguageCode);
      outcome.lFailure = Moddef::kMsgUnexpected;
    }
  }

  void TellBatch(StreamBatch& batch) noexcept {
    for (StreamItem& item : batch.items) {
      order_.Finish(item.index, item.outcome);
    }
  }

  // The batch's next chunk, without waiting: true with it, or with `chunk` empty when the batch is
  // formatted and every chunk taken; false when its worker has not handed one on yet.
  bool TakeChunk(StreamBatch& batch, std::vector<char>& chunk) noexcept {
    Moddef::MutexLock held(lock_);
    if (batch.chunks.empty()) return batch.bFormatted;
    chunk.swap(batch.chunks.front());
    batch.chunks.pop_front();
    return true;
  }

  void Stop() noexcept {
    readsAhead_.Stop();
    {
      Moddef::MutexLock held(lock_);
      stop_ = true;
      bAllRead_ = true;
    }
    workReady_.notify_all();
    batchReady_.notify_all();
    JoinWorkers();
    if (writer_.joinable()) writer_.join();
  }

  RunContext& run_;  // the calling thread's, but for what the workers read (language, forms)
  const ExportSettings& settings_;
  const std::size_t count_;
  ListOrder order_;
  ListOrder::Outcome outcome_;         // of the line being written, kept from line to line
  std::unique_ptr<StreamBatch> open_;  // the batch being read: the calling thread's
  ReadsAhead readsAhead_;
  Moddef::BarArray nextBars_;             // for the next file read: the calling thread's
  std::vector<unsigned char> nextBytes_;  // the same for its records

  std::condition_variable workReady_;   // a batch was queued, or the workers are to stop
  std::condition_variable roomMade_;    // a worker formatted a batch: its bars are free
  std::condition_variable batchReady_;  // a batch was handed on, or every file is read
  std::condition_variable textReady_;   // a chunk was handed on, or a batch formatted
  std::condition_variable textRoom_;    // the writer took a chunk, or began a batch
  std::deque<std::unique_ptr<StreamBatch>> batches_ GUARDED_BY(lock_);  // in list order
  std::deque<StreamBatch*> queue_ GUARDED_BY(lock_);  // of batches_, for the workers
  bool bAllRead_ GUARDED_BY(lock_) = false;
  StreamBatch* writing_ GUARDED_BY(lock_) = nullptr;  // the batch the writer writes
  std::size_t bytesAhead_ GUARDED_BY(lock_) = 0;      // text handed on, not yet taken
  std::vector<std::vector<char>> spareChunks_ GUARDED_BY(lock_);
  std::size_t batchesFormatted_ GUARDED_BY(lock_) = 0;
  bool stop_ GUARDED_BY(lock_) = false;

  std::thread writer_;
  std::atomic<bool> streamFailed_{false};  // a write to standard output failed (the writer's)
};

}  // namespace

int32_t GetExportThreadCount(std::string* pProblem) noexcept {
  try {
    if (pProblem != nullptr) pProblem->clear();
    const char* text = std::getenv("PRICEEXPORT_THREADS");
    // The processors the run may use (a process limited to some, by `taskset` say, counts those),
    // else the machine's.
    const unsigned usable = platform::GetUsableProcessorCount();
    const unsigned cores = usable != 0 ? usable : std::thread::hardware_concurrency();
    int32_t lDefault = 1;
    if (cores != 0) {
      lDefault = cores < static_cast<unsigned>(kDefaultMostThreads) ? static_cast<int32_t>(cores)
                                                                    : kDefaultMostThreads;
    }
    if (text != nullptr && *text != '\0') {
      char* end = nullptr;
      const long value = std::strtol(text, &end, 10);
      if (end != nullptr && *end == '\0' && value >= 1 && value <= kMaxThreads) {
        return static_cast<int32_t>(value);
      }
      if (pProblem != nullptr) {
        *pProblem = "PRICEEXPORT_THREADS=\"" + std::string(text) +
                    "\" is not a whole number from 1 to " + std::to_string(kMaxThreads) +
                    "; the default is used: " + std::to_string(lDefault) +
                    (lDefault == 1 ? " thread" : " threads");
      }
    }
    return lDefault;
  } catch (...) {
    return 1;
  }
}

namespace {

void ExportList(RunContext& run, const ExportSettings& settings, int32_t lThreads,
                bool& bAnyFailed) noexcept {
  const int32_t lCount = ClsUtily::GetUbound0(settings.sDataFiles);
  if (lThreads <= 1 || lCount < 2) {
    ExportOneAtATime(run, settings, bAnyFailed);
    return;
  }
  if (run.bToStandardOutput) {
    std::unique_ptr<StreamExport> stream;
    try {
      stream = std::make_unique<StreamExport>(run, settings, static_cast<std::size_t>(lCount));
    } catch (...) {
      stream.reset();
    }
    // The calling thread reads and lThreads workers format; the writer and the read-ahead mostly
    // wait (on the stream's reader, on the disk), so they are not counted.
    if (stream && stream->Start(lThreads)) {
      stream->Run(bAnyFailed);
      return;
    }
    stream.reset();
    ExportOneAtATime(run, settings, bAnyFailed);
    return;
  }
  std::unique_ptr<ParallelExport> exporter;
  try {
    exporter = std::make_unique<ParallelExport>(run, settings, static_cast<std::size_t>(lCount));
  } catch (...) {
    exporter.reset();
  }
  // The calling thread reads; the other threads write. Without one of them, one at a time.
  if (exporter && exporter->Start(lThreads - 1)) {
    exporter->Run(bAnyFailed);
    return;
  }
  exporter.reset();
  ExportOneAtATime(run, settings, bAnyFailed);
}

}  // namespace

void ExportListedFiles(RunContext& run, const ExportSettings& settings, int32_t lThreads,
                       bool& bAnyFailed) noexcept {
  bAnyFailed = false;
  {
    // The list owns the lease of the data folders it reads; it ends, and what it gathered is
    // written, as soon as the list ends.
    RunLease lease(run);
    ExportList(run, settings, lThreads, bAnyFailed);
    lease.End();
    if (lease.StreamFailed() || lease.HeldLineFailed()) bAnyFailed = true;
  }
}

}  // namespace Modmain
