// The listed files of a run, exported one at a time or with worker threads writing the outputs.
#include "run/ListExport.h"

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
#include "util/ClsUtily.h"
#include "util/NumberMemo.h"

namespace Modmain {

namespace {

constexpr int32_t kMaxThreads = 64;
constexpr int32_t kDefaultMostThreads = 8;

void ExportOneAtATime(RunContext& run, const ExportSettings& settings, bool& bAnyFailed) noexcept {
  const int32_t lCount = ClsUtily::GetUbound0(settings.sDataFiles);
  for (int32_t i = 1; i <= lCount; ++i) {
    bool bExported = false;
    std::string sName;
    std::string sSymbol;
    std::string sErrorText;
    int32_t lFailure = 0;
    ExportNotes notes;
    const std::string& sDataFile = settings.sDataFiles[static_cast<std::size_t>(i)];
    bExported = ExportDataFile(run, sDataFile, false, settings, sName, sSymbol, sErrorText,
                               &lFailure, &notes);
    if (!WriteFileLine(run, bExported, sName, sSymbol, sErrorText, lFailure, &notes)) {
      bAnyFailed = true;
    }
  }
}

// One listed file read and named on the calling thread, on its way to a worker.
struct Task {
  std::size_t index = 0;      // in the list
  ExportPlan job;             // its bars and its output
  std::size_t barMemory = 0;  // bytes the bars take, counted in barMemoryHeld_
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

// The parallel export of one run. The calling thread reads each file under its data folder's flag,
// settles its output name and writes the log lines, all in list order; the workers replace and
// write the output files side by side. A file whose output name an earlier file has is handed over
// only once that one is logged: the earlier output is then written and, if it was opened, recorded
// as the run's, so the rule of the run decides as with one file at a time.
class ParallelExport {
 public:
  ParallelExport(RunContext& run, const ExportSettings& settings, std::size_t count)
      : run_(run), settings_(settings), count_(count), order_(count) {}
  ParallelExport(const ParallelExport&) = delete;
  ParallelExport& operator=(const ParallelExport&) = delete;
  ~ParallelExport() { Stop(); }

  // Starts up to lWorkers workers; false when not one could be started.
  bool Start(int32_t lWorkers) noexcept {
    try {
      memos_.reserve(static_cast<std::size_t>(lWorkers));
      workers_.reserve(static_cast<std::size_t>(lWorkers));
    } catch (...) {
      return false;
    }
    for (int32_t k = 0; k < lWorkers; ++k) {
      try {
        memos_.push_back(std::make_unique<ClsUtilyCells::NumberMemo>());
        workers_.emplace_back(&ParallelExport::Work, this, memos_.back().get());
      } catch (...) {
        break;
      }
    }
    return !workers_.empty();
  }

  // Reads, hands over and logs every listed file; then stops the workers. Every file gets
  // its line, whatever fails on the way.
  void Run(bool& bAnyFailed) noexcept {
    for (std::size_t i = 1; i <= count_; ++i) {
      WriteLines(false, bAnyFailed);
      WaitForRoom(bAnyFailed);
      Prepare(i, bAnyFailed);
    }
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
      const bool bPrepared = PrepareExport(run_, settings_.sDataFiles[i], false, settings_, true,
                                           task->job, failed.sErrorText);
      if (run_.lease != nullptr) run_.lease->EndWhenDue();
      failed.notes.bEmpty = task->job.bEmpty;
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
      task->barMemory = GetBarMemoryBytes(task->job);
      {
        Moddef::MutexLock held(lock_);
        queue_.push_back(std::move(task));
        barMemoryHeld_ += queue_.back()->barMemory;
      }
      workReady_.notify_one();
    } catch (...) {
      failed.sErrorText.clear();  // the 1002 line
      failed.lFailure = Moddef::kMsgUnexpected;
      Fail(std::move(task), i, failed);
    }
  }

  // File i is done with `failed`, before its output was touched.
  void Fail(std::unique_ptr<Task> task, std::size_t i, ListOrder::Outcome& failed) noexcept {
    if (task) GiveBackBars(task->job.bars);
    failed.bExported = false;
    order_.Finish(i, failed);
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
    if (spareBars_.size() >= workers_.size() + 1 || spare.capacity() == 0) return;
    try {
      spareBars_.push_back(std::move(spare));
    } catch (...) {
      return;
    }
    barMemoryHeld_ += spareBars_.back().capacity() * sizeof(Moddef::PriceBar);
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
      {
        Moddef::MutexLock held(lock_);
        while (barMemoryHeld_ > kMostBarMemoryAhead && !spareBars_.empty()) {
          barMemoryHeld_ -= spareBars_.back().capacity() * sizeof(Moddef::PriceBar);
          spareBars_.pop_back();
        }
        if (barMemoryHeld_ <= kMostBarMemoryAhead) return;
      }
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
  void YieldLease() noexcept {
    if (run_.lease != nullptr) {
      run_.lease->Yield();
    } else {
      Modma::EndFolderHold(run_.reader);
    }
  }

  // Ends the run's lease of the data folder read last, and writes what it gathered.
  void EndLease() noexcept {
    if (run_.lease != nullptr) {
      run_.lease->End();
    } else {
      Modma::EndFolderHold(run_.reader);
    }
  }

  void Work(ClsUtilyCells::NumberMemo* memo) noexcept {
    ExportWriter writer;
    writer.lLanguageCode = run_.lLanguageCode;
    writer.numberMemo = memo;
    writer.folderNames = &run_.folderNames;
    writer.refused = &run_.refused;
    writer.values = run_.lineValues;
    writer.form = &run_.form;
    writer.onOutputWait = &run_.onOutputWait;
    std::vector<char> block;  // kept from file to file, so that its memory is made once
    writer.block = &block;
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
      // The earlier output replaced and the new one opened, written and closed on every path; a
      // text it could not make is a 1002 failure ("" here).
      outcome.bExported = WriteExport(writer, settings_, task->job, outcome.bOpened,
                                      outcome.sErrorText, outcome.lFailure);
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
      outcome.notes.sNameNotice.swap(task->job.sNameNotice);
      const std::size_t barMemory = task->barMemory;
      GiveBackBars(task->job.bars);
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
    {
      Moddef::MutexLock held(lock_);
      stop_ = true;
    }
    workReady_.notify_all();
    for (std::thread& worker : workers_) {
      if (worker.joinable()) worker.join();
    }
    workers_.clear();
  }

  RunContext& run_;  // the calling thread's, but for what the workers read (language, names)
  const ExportSettings& settings_;
  const std::size_t count_;
  ListOrder order_;
  ListOrder::Outcome outcome_;  // of the line being written, kept from line to line

  Moddef::Mutex lock_;
  std::condition_variable workReady_;  // a task was queued, or the workers are to stop
  std::condition_variable roomMade_;   // a worker finished a file
  std::deque<std::unique_ptr<Task>> queue_ GUARDED_BY(lock_);

  std::size_t tasksFinished_ GUARDED_BY(lock_) = 0;  // by the workers
  // Bytes of memory of the bars the export holds beside the file being read: queued, being written
  // and spare.
  std::size_t barMemoryHeld_ GUARDED_BY(lock_) = 0;
  std::vector<Moddef::BarArray> spareBars_ GUARDED_BY(lock_);
  bool stop_ GUARDED_BY(lock_) = false;

  std::vector<std::unique_ptr<ClsUtilyCells::NumberMemo>> memos_;  // one per worker
  std::vector<std::thread> workers_;
};

// One listed file of a stream, from its reading until the writer has written its text: its bars,
// then the chunks of text its worker formatted and the writer has not written yet.
struct StreamFile {
  ExportPlan job;             // its bars; the worker's alone once it is queued
  std::size_t barMemory = 0;  // bytes the bars take, counted in barMemoryHeld_
  // Of the stream export's lock:
  std::deque<std::vector<char>> chunks;  // formatted, in order, not yet written
  bool bFormatted = false;               // the worker is done: no chunk comes after these
  ListOrder::Outcome outcome;            // the worker's, once bFormatted
};

// The parallel export of one stream. The calling thread reads each file under its data folder's
// lease and writes the log lines, all in list order, as with one thread; workers format the files'
// texts side by side, each into chunks of its own; one writer thread writes the chunks to standard
// output in list order, so the stream is byte for byte the stream of one thread. A file's line
// follows the writing of its text: a write that fails fails the file (1002), as with one thread.
//
// Memory: the bars read and not yet formatted are bounded as in ParallelExport; the text formatted
// and not yet written by kMostStreamBytesAhead and one chunk (of the write block's size) per
// worker: a worker waits while the text ahead is past its bound, except the worker of the file the
// writer writes now, which may always hand on one chunk more once the writer has taken its earlier
// ones. So a file of any size streams through in chunks, and nothing waits in a circle: workers
// take the files in list order, so the file being written is always being formatted or already is.
class StreamExport {
 public:
  StreamExport(RunContext& run, const ExportSettings& settings, std::size_t count)
      : run_(run),
        settings_(settings),
        count_(count),
        order_(count),
        files_(count + 1),
        read_(count + 1, kUnread) {}
  StreamExport(const StreamExport&) = delete;
  StreamExport& operator=(const StreamExport&) = delete;
  ~StreamExport() { Stop(); }

  // Starts up to lWorkers workers and the writer; false when not one worker, or no writer, could be
  // started (nothing is then left running).
  bool Start(int32_t lWorkers) noexcept {
    try {
      memos_.reserve(static_cast<std::size_t>(lWorkers));
      workers_.reserve(static_cast<std::size_t>(lWorkers));
    } catch (...) {
      return false;
    }
    for (int32_t k = 0; k < lWorkers; ++k) {
      try {
        memos_.push_back(std::make_unique<ClsUtilyCells::NumberMemo>());
        workers_.emplace_back(&StreamExport::Work, this, memos_.back().get());
      } catch (...) {
        break;
      }
    }
    if (workers_.empty()) return false;
    try {
      writer_ = std::thread(&StreamExport::WriteStream, this);
    } catch (...) {
      Stop();
      return false;
    }
    return true;
  }

  // Reads, hands over and logs every listed file; then stops the threads. Every file gets its
  // line, whatever fails on the way.
  void Run(bool& bAnyFailed) noexcept {
    for (std::size_t i = 1; i <= count_; ++i) {
      WriteLines(false, bAnyFailed);
      WaitForRoom(bAnyFailed);
      Prepare(i);
    }
    // Every file is read: the data folder is let go before the last texts are waited for.
    EndLease();
    WriteLines(true, bAnyFailed);
    Stop();
  }

 private:
  // How far the reading of a file is, for the writer.
  enum ReadState : unsigned char {
    kUnread,   // not read yet
    kQueued,   // read, and handed to a worker: files_[i] holds it
    kSkipped,  // finished before a worker had it (failed, or without a part in the stream)
  };

  // Reads file i under its folder's lease and hands it to a worker; a file that fails on the way
  // is finished with its failure and has no part in the stream.
  void Prepare(std::size_t i) noexcept {
    std::unique_ptr<StreamFile> file;
    ListOrder::Outcome failed;
    try {
      file = std::make_unique<StreamFile>();
      TakeSpareBars(file->job.bars);
      if (run_.lease != nullptr) run_.lease->Begin(settings_.sDataFiles[i]);
      const bool bPrepared = PrepareExport(run_, settings_.sDataFiles[i], false, settings_, true,
                                           file->job, failed.sErrorText);
      if (run_.lease != nullptr) run_.lease->EndWhenDue();
      failed.notes.bEmpty = file->job.bEmpty;
      failed.notes.sNameNotice = file->job.sNameNotice;
      if (!bPrepared) {
        failed.lFailure = file->job.lFailure;
        Skip(std::move(file), i, failed);
        return;
      }
      file->barMemory = GetBarMemoryBytes(file->job);
      {
        Moddef::MutexLock held(lock_);
        barMemoryHeld_ += file->barMemory;
        files_[i] = std::move(file);
        read_[i] = kQueued;
        queue_.push_back(i);
      }
      workReady_.notify_one();
      fileRead_.notify_all();
    } catch (...) {
      failed.sErrorText.clear();  // the 1002 line
      failed.lFailure = Moddef::kMsgUnexpected;
      Skip(std::move(file), i, failed);
    }
  }

  // File i is done with `failed` before a worker had it: the writer passes over it.
  void Skip(std::unique_ptr<StreamFile> file, std::size_t i, ListOrder::Outcome& failed) noexcept {
    if (file) GiveBackBars(file->job.bars);
    failed.bExported = false;
    order_.Finish(i, failed);
    {
      Moddef::MutexLock held(lock_);
      read_[i] = kSkipped;
    }
    fileRead_.notify_all();
  }

  void TakeSpareBars(Moddef::BarArray& bars) noexcept {
    Moddef::MutexLock held(lock_);
    if (spareBars_.empty()) return;
    barMemoryHeld_ -= spareBars_.back().capacity() * sizeof(Moddef::PriceBar);
    bars.swap(spareBars_.back());
    spareBars_.pop_back();
  }

  void GiveBackBars(Moddef::BarArray& bars) noexcept {
    Moddef::BarArray spare;
    spare.swap(bars);
    spare.clear();
    Moddef::MutexLock held(lock_);
    if (spareBars_.size() >= workers_.size() + 1 || spare.capacity() == 0) return;
    try {
      spareBars_.push_back(std::move(spare));
    } catch (...) {
      return;
    }
    barMemoryHeld_ += spareBars_.back().capacity() * sizeof(Moddef::PriceBar);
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
  // The data folder read last is let go first.
  void WaitForRoom(bool& bAnyFailed) noexcept {
    for (;;) {
      {
        Moddef::MutexLock held(lock_);
        while (barMemoryHeld_ > kMostBarMemoryAhead && !spareBars_.empty()) {
          barMemoryHeld_ -= spareBars_.back().capacity() * sizeof(Moddef::PriceBar);
          spareBars_.pop_back();
        }
        if (barMemoryHeld_ <= kMostBarMemoryAhead) return;
      }
      EndLease();
      {
        Moddef::MutexLock held(lock_);
        if (barMemoryHeld_ <= kMostBarMemoryAhead) continue;
        const std::size_t formatted = filesFormatted_;
        while (filesFormatted_ == formatted)
          lock_.Wait(roomMade_);
      }
      WriteLines(false, bAnyFailed);
    }
  }

  void EndLease() noexcept {
    if (run_.lease != nullptr) {
      run_.lease->End();
    } else {
      Modma::EndFolderHold(run_.reader);
    }
  }

  // The worker's sink for file i: the bytes copied into a chunk of their own, handed to the writer
  // once there is room ahead of it. False when the chunk could not be made.
  bool Hand(std::size_t i, StreamFile& file, const char* data, std::size_t size) noexcept {
    std::vector<char> chunk;
    {
      Moddef::MutexLock held(lock_);
      while (bytesAhead_ + size > kMostStreamBytesAhead && !(i == writing_ && file.chunks.empty()))
        lock_.Wait(textRoom_);
      if (!spareChunks_.empty()) {
        chunk.swap(spareChunks_.back());
        spareChunks_.pop_back();
      }
    }
    try {
      chunk.assign(data, data + size);
    } catch (...) {
      return false;
    }
    {
      Moddef::MutexLock held(lock_);
      bytesAhead_ += size;
      file.chunks.push_back(std::move(chunk));
    }
    textReady_.notify_one();
    return true;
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
    for (;;) {
      std::size_t i = 0;
      StreamFile* file = nullptr;
      {
        Moddef::MutexLock held(lock_);
        while (!stop_ && queue_.empty())
          lock_.Wait(workReady_);
        if (queue_.empty()) return;
        i = queue_.front();
        queue_.pop_front();
        file = files_[i].get();  // stays until the writer has written it, after bFormatted
      }
      ListOrder::Outcome outcome;
      bool bMade = true;
      try {
        const StreamSink sink = [this, i, file](const char* data, std::size_t size) {
          return Hand(i, *file, data, size);
        };
        writer.streamSink = &sink;
        bool bOpened = false;
        outcome.bExported = WriteExport(writer, settings_, file->job, bOpened, outcome.sErrorText,
                                        outcome.lFailure);
      } catch (...) {
        bMade = false;
      }
      writer.streamSink = nullptr;
      if (!bMade) {
        outcome.bExported = false;
        outcome.sErrorText.clear();  // the 1002 line
        outcome.lFailure = Moddef::kMsgUnexpected;
      }
      // Swapped, not copied: nothing here may fail.
      if (outcome.bExported) {
        outcome.sName.swap(file->job.sName);
        outcome.sSymbol.swap(file->job.sSymbol);
      }
      outcome.notes.bEmpty = file->job.bEmpty;
      outcome.notes.sNameNotice.swap(file->job.sNameNotice);
      GiveBackBars(file->job.bars);
      {
        Moddef::MutexLock held(lock_);
        file->outcome = std::move(outcome);
        file->bFormatted = true;
        barMemoryHeld_ -= file->barMemory;
        ++filesFormatted_;
      }
      textReady_.notify_one();
      roomMade_.notify_one();
    }
  }

  // The writer: each file's chunks to standard output, in list order, then the file's outcome for
  // its line. After a failed write the rest of that file's text is not written (as with one thread,
  // whose file stops at it) and the file fails with 1002.
  void WriteStream() noexcept {
    for (std::size_t i = 1; i <= count_; ++i) {
      StreamFile* file = nullptr;
      {
        Moddef::MutexLock held(lock_);
        writing_ = i;
        while (read_[i] == kUnread)
          lock_.Wait(fileRead_);
        if (read_[i] == kQueued) file = files_[i].get();
      }
      textRoom_.notify_all();  // the worker of this file may hand on its chunk now
      if (file == nullptr) continue;
      bool bWriteFailed = false;
      for (;;) {
        std::vector<char> chunk;
        {
          Moddef::MutexLock held(lock_);
          while (file->chunks.empty() && !file->bFormatted)
            lock_.Wait(textReady_);
          if (file->chunks.empty()) break;
          chunk.swap(file->chunks.front());
          file->chunks.pop_front();
        }
        if (!bWriteFailed && !platform::WriteStandardStream(false, chunk.data(), chunk.size())) {
          bWriteFailed = true;
        }
        {
          Moddef::MutexLock held(lock_);
          bytesAhead_ -= chunk.size();
          if (spareChunks_.size() < workers_.size() + 1) {
            chunk.clear();
            spareChunks_.push_back(std::move(chunk));  // room reserved: never throws here
          }
        }
        textRoom_.notify_all();
      }
      ListOrder::Outcome outcome;
      {
        Moddef::MutexLock held(lock_);
        outcome = std::move(file->outcome);
        files_[i].reset();
      }
      if (bWriteFailed && outcome.bExported) {
        outcome.bExported = false;
        outcome.sName.clear();
        outcome.sSymbol.clear();
        outcome.sErrorText = Moddef::ComposeFailure(Moddef::kMsgUnexpected, run_.lLanguageCode);
        outcome.lFailure = Moddef::kMsgUnexpected;
      }
      order_.Finish(i, outcome);
    }
  }

  void Stop() noexcept {
    {
      Moddef::MutexLock held(lock_);
      stop_ = true;
    }
    workReady_.notify_all();
    for (std::thread& worker : workers_) {
      if (worker.joinable()) worker.join();
    }
    if (writer_.joinable()) writer_.join();
    workers_.clear();
  }

  RunContext& run_;  // the calling thread's, but for what the workers read (language, forms)
  const ExportSettings& settings_;
  const std::size_t count_;
  ListOrder order_;
  ListOrder::Outcome outcome_;  // of the line being written, kept from line to line

  Moddef::Mutex lock_;
  std::condition_variable workReady_;  // a file was queued, or the workers are to stop
  std::condition_variable roomMade_;   // a worker formatted a file: its bars are free
  std::condition_variable fileRead_;   // a file was queued or skipped
  std::condition_variable textReady_;  // a chunk was handed on, or a file formatted
  std::condition_variable textRoom_;   // the writer wrote a chunk, or began a file
  std::vector<std::unique_ptr<StreamFile>> files_ GUARDED_BY(lock_);
  std::vector<unsigned char> read_ GUARDED_BY(lock_);  // by file: its ReadState
  std::deque<std::size_t> queue_ GUARDED_BY(lock_);    // files read, for the workers
  std::size_t writing_ GUARDED_BY(lock_) = 0;          // the file the writer writes
  std::size_t bytesAhead_ GUARDED_BY(lock_) = 0;       // text handed on, not yet written
  std::vector<std::vector<char>> spareChunks_ GUARDED_BY(lock_);
  std::size_t filesFormatted_ GUARDED_BY(lock_) = 0;
  std::size_t barMemoryHeld_ GUARDED_BY(lock_) = 0;
  std::vector<Moddef::BarArray> spareBars_ GUARDED_BY(lock_);
  bool stop_ GUARDED_BY(lock_) = false;

  std::vector<std::unique_ptr<ClsUtilyCells::NumberMemo>> memos_;  // one per worker
  std::vector<std::thread> workers_;
  std::thread writer_;
};

}  // namespace

int32_t GetExportThreadCount(std::string* pProblem) noexcept {
  try {
    if (pProblem != nullptr) pProblem->clear();
    const char* text = std::getenv("PRICEEXPORT_THREADS");
    const unsigned cores = std::thread::hardware_concurrency();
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
    // The calling thread reads, the workers format, one more thread writes.
    if (stream && stream->Start(lThreads - 1)) {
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
    if (lease.StreamFailed()) bAnyFailed = true;
  }
  Modma::EndFolderHold(run.reader);
}

}  // namespace Modmain
