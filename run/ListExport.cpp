// The listed files of a run, exported one at a time or with worker threads writing the outputs.
#include "run/ListExport.h"

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "run/ExportSteps.h"
#include "run/Modmain.h"
#include "util/ClsUtily.h"
#include "util/NumberMemo.h"

namespace Modmain {

namespace {

constexpr int32_t kMaxThreads = 64;
constexpr int32_t kDefaultMostThreads = 8;
// The largest text a worker makes before its file's turn comes; a larger file is written as it
// goes, once its turn has come.
constexpr std::size_t kMostBuiltBytes = std::size_t{8} << 20;
// The most bytes of text made ahead of their turn by all workers together: beyond it a worker waits
// for its turn and writes as it goes. Texts that stay in the processor's caches until written are
// what makes the work ahead pay; large ones only add a copy through memory.
constexpr std::size_t kMostBuiltAhead = std::size_t{4} << 20;

// The log line of one listed file. False when the file counts as failed: it was not exported, or
// its line could not even be composed (it is then not written).
bool WriteFileLine(const RunContext& run, bool bExported, const std::string& sName,
                   const std::string& sSymbol, const std::string& sErrorText) noexcept {
  if (!bExported) {
    WriteLog(run, sErrorText);
    return false;
  }
  std::string sLine;
  if (!ComposeExportedLine(run, sName, sSymbol, sLine)) return false;
  WriteLog(run, sLine);
  return true;
}

void ExportOneAtATime(RunContext& run, const ExportSettings& settings, bool& bAnyFailed) noexcept {
  const int32_t lCount = ClsUtily::GetUbound0(settings.sDataFiles);
  for (int32_t i = 1; i <= lCount; ++i) {
    try {
      std::string sName;
      std::string sSymbol;
      std::string sErrorText;
      const std::string& sDataFile = settings.sDataFiles[static_cast<std::size_t>(i)];
      const bool bExported =
          ExportDataFile(run, sDataFile, false, settings, sName, sSymbol, sErrorText);
      if (!WriteFileLine(run, bExported, sName, sSymbol, sErrorText)) bAnyFailed = true;
    } catch (...) {
      // A file whose line could not even be composed still counts as failed; the loop goes on.
      bAnyFailed = true;
    }
  }
}

// One listed file on its way through the parallel export.
struct Task {
  ExportPlan job;
  std::string sErrorText;
  std::size_t bytes = 0;  // of bars held for the writer
  std::size_t turn = 0;   // the order in which the tasks handed to the workers write
  bool bWritten = false;  // exported
  bool bOpened = false;   // its output file was opened: it is this data file's for the run
  bool bDone = false;     // nothing more happens to it but its log line
};

// The parallel export of one run: the calling thread prepares and logs, the workers write.
class ParallelExport {
 public:
  ParallelExport(RunContext& run, const ExportSettings& settings)
      : run_(run), settings_(settings) {}
  ParallelExport(const ParallelExport&) = delete;
  ParallelExport& operator=(const ParallelExport&) = delete;

  // Starts up to lWorkers workers; false when not one could be started.
  bool Start(int32_t lWorkers) {
    for (int32_t k = 0; k < lWorkers; ++k) {
      try {
        auto memo = std::make_unique<ClsUtilyCells::NumberMemo>();
        auto turn = std::make_unique<std::condition_variable>();
        std::condition_variable* const myTurn = turn.get();
        turnWakes_.push_back(std::move(turn));
        workers_.emplace_back(&ParallelExport::Work, this, memo.get(), myTurn);
        memos_.push_back(std::move(memo));
      } catch (...) {
        break;
      }
    }
    {
      const std::lock_guard<std::mutex> guard(lock_);
      spareLimit_ = workers_.size() + 2;
    }
    return !workers_.empty();
  }

  // Prepares, hands over and logs every listed file; then stops the workers.
  void Run(bool& bAnyFailed) {
    const std::size_t count = settings_.sDataFiles.empty() ? 0 : settings_.sDataFiles.size() - 1;
    tasks_.resize(count + 1);
    for (std::size_t i = 1; i <= count; ++i) {
      tasks_[i] = std::make_unique<Task>();
      LogDone(0, bAnyFailed);
      WaitForRoom(bAnyFailed);
      Prepare(i, bAnyFailed);
    }
    LogDone(count, bAnyFailed);
    Stop();
  }

  ~ParallelExport() { Stop(); }

 private:
  // The ordered steps of file i; the task is queued for a worker, or done with its failure.
  void Prepare(std::size_t i, bool& bAnyFailed) {
    Task& task = *tasks_[i];
    {
      // Bars a worker is done with: reading into their memory spares making it anew.
      const std::lock_guard<std::mutex> guard(lock_);
      if (!spareBars_.empty()) {
        task.job.bars.swap(spareBars_.back());
        spareBars_.pop_back();
      }
    }
    if (!PrepareExport(run_, settings_.sDataFiles[i], false, settings_, true, task.job,
                       task.sErrorText)) {
      GiveBack(task.job.bars);
      MarkDone(task);
      return;
    }
    // The same output name as an earlier file still being written: the rule of the run is known
    // once that one has its log line (and, if it opened the file, its claim on the name).
    auto last = lastOfKey_.find(task.job.sOutputKey);
    if (last != lastOfKey_.end() && last->second >= nextLog_) LogDone(last->second, bAnyFailed);
    lastOfKey_[task.job.sOutputKey] = i;
    if (IsOutputTaken(run_, task.job, task.sErrorText)) {
      GiveBack(task.job.bars);
      MarkDone(task);
      return;
    }
    task.bytes = GetJobBytes(task.job);
    {
      const std::lock_guard<std::mutex> guard(lock_);
      task.turn = turnsGiven_++;
      queue_.push_back(&task);
      bytesInFlight_ += task.bytes;
    }
    workReady_.notify_one();
  }

  // Keeps the memory of bars no longer needed for a later file, a few at a time.
  void GiveBack(Moddef::BarArray& bars) {
    Moddef::BarArray spare;
    spare.swap(bars);
    spare.clear();
    const std::lock_guard<std::mutex> guard(lock_);
    if (spareBars_.size() < spareLimit_) spareBars_.push_back(std::move(spare));
  }

  void MarkDone(Task& task) {
    const std::lock_guard<std::mutex> guard(lock_);
    task.bDone = true;
  }

  // Writes the log lines of the files done so far, in list order; with upTo > 0 waits until the
  // lines up to file upTo are written.
  void LogDone(std::size_t upTo, bool& bAnyFailed) {
    while (nextLog_ < tasks_.size()) {
      Task& task = *tasks_[nextLog_];
      {
        std::unique_lock<std::mutex> guard(lock_);
        if (!task.bDone) {
          if (nextLog_ > upTo) return;
          taskDone_.wait(guard, [&task] { return task.bDone; });
        }
      }
      if (task.bOpened) RecordPlannedOutput(run_, task.job);
      if (!WriteFileLine(run_, task.bWritten, task.job.sName, task.job.sSymbol, task.sErrorText)) {
        bAnyFailed = true;
      }
      tasks_[nextLog_].reset();
      ++nextLog_;
    }
  }

  // Waits, logging what gets done, while the bars held for the workers pass their bound.
  void WaitForRoom(bool& bAnyFailed) {
    for (;;) {
      {
        std::unique_lock<std::mutex> guard(lock_);
        if (bytesInFlight_ <= kBarsInFlightBytes) return;
        const std::size_t before = bytesInFlight_;
        taskDone_.wait(guard, [this, before] { return bytesInFlight_ < before; });
      }
      LogDone(0, bAnyFailed);
    }
  }

  void Work(ClsUtilyCells::NumberMemo* memo, std::condition_variable* myTurn) noexcept {
    ExportWriter writer;
    writer.lLanguageCode = run_.lLanguageCode;
    writer.numberMemo = memo;
    writer.folderNames = &run_.folderNames;
    std::vector<char> block;
    writer.block = &block;
    BuiltText built;  // kept from file to file, so that its memory is made once
    for (;;) {
      Task* task = nullptr;
      bool bAsItGoes = false;
      {
        std::unique_lock<std::mutex> guard(lock_);
        workReady_.wait(guard, [this] { return stop_ || !queue_.empty(); });
        if (queue_.empty()) return;
        task = queue_.front();
        queue_.pop_front();
        bAsItGoes = writeTurn_ == task->turn || builtAhead_ >= kMostBuiltAhead;
      }
      // The lines are made side by side; the files are written one after another, in list order,
      // so that the destination sees what a one-at-a-time run does to it (a disk that fills, an
      // earlier output replaced) in the same order. A file whose turn has come already, or that
      // would pass the bound of texts made ahead, is written as it goes once its turn comes.
      built.bReady = false;
      std::size_t builtBytes = 0;
      if (!bAsItGoes && BuildExportText(writer, settings_, task->job, kMostBuiltBytes, built)) {
        builtBytes = built.bytes.size();
        // The text holds all the file needs: its bars go, and the text counts in their place.
        GiveBack(task->job.bars);
        const std::lock_guard<std::mutex> guard(lock_);
        builtAhead_ += builtBytes;
        bytesInFlight_ = bytesInFlight_ - task->bytes + built.bytes.size();
        task->bytes = built.bytes.size();
      }
      taskDone_.notify_one();  // the reader may be waiting for room
      {
        // Woken by the worker whose turn comes before, and by no other.
        std::unique_lock<std::mutex> guard(lock_);
        if (writeTurn_ != task->turn) {
          waiting_[task->turn] = myTurn;
          myTurn->wait(guard, [this, task] { return writeTurn_ == task->turn; });
          waiting_.erase(task->turn);
        }
      }
      bool bOpened = false;
      std::string sErrorText;
      const bool bWritten = WriteExport(writer, settings_, task->job, &built, bOpened, sErrorText);
      GiveBack(task->job.bars);
      {
        const std::lock_guard<std::mutex> guard(lock_);
        task->bWritten = bWritten;
        task->bOpened = bOpened;
        task->sErrorText.swap(sErrorText);
        bytesInFlight_ -= task->bytes;
        builtAhead_ -= builtBytes;
        task->bDone = true;
        ++writeTurn_;
        const auto next = waiting_.find(writeTurn_);
        if (next != waiting_.end()) next->second->notify_one();
      }
      taskDone_.notify_one();
    }
  }

  void Stop() noexcept {
    {
      const std::lock_guard<std::mutex> guard(lock_);
      stop_ = true;
    }
    workReady_.notify_all();
    for (std::thread& worker : workers_) {
      if (worker.joinable()) worker.join();
    }
    workers_.clear();
  }

  RunContext& run_;
  const ExportSettings& settings_;
  std::vector<std::unique_ptr<Task>> tasks_;      // by list index; gone once logged
  std::map<std::string, std::size_t> lastOfKey_;  // the last file of each output name so far
  std::size_t nextLog_ = 1;                       // the first file whose line is not written yet

  std::mutex lock_;  // guards what follows, and the tasks' results
  std::condition_variable workReady_;
  std::condition_variable taskDone_;
  std::map<std::size_t, std::condition_variable*> waiting_;          // turns waited for, by whom
  std::vector<std::unique_ptr<std::condition_variable>> turnWakes_;  // one per worker
  std::size_t turnsGiven_ = 0;
  std::size_t writeTurn_ = 0;  // the turn of the task that writes now
  std::deque<Task*> queue_;
  std::size_t bytesInFlight_ = 0;
  std::size_t builtAhead_ = 0;  // bytes of texts made and not yet written
  std::vector<Moddef::BarArray> spareBars_;
  std::size_t spareLimit_ = 0;
  bool stop_ = false;

  std::vector<std::unique_ptr<ClsUtilyCells::NumberMemo>> memos_;  // one per worker
  std::vector<std::thread> workers_;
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

void ExportListedFiles(RunContext& run, const ExportSettings& settings, int32_t lThreads,
                       bool& bAnyFailed) noexcept {
  bAnyFailed = false;
  const int32_t lCount = ClsUtily::GetUbound0(settings.sDataFiles);
  if (lThreads <= 1 || lCount < 2) {
    ExportOneAtATime(run, settings, bAnyFailed);
    return;
  }
  try {
    ParallelExport exporter(run, settings);
    // The calling thread reads; the other threads write.
    if (exporter.Start(lThreads - 1)) {
      exporter.Run(bAnyFailed);
      return;
    }
  } catch (...) {
    // Nothing was logged when the exporter could not even start; a failure on the way stops here.
    bAnyFailed = true;
    return;
  }
  ExportOneAtATime(run, settings, bAnyFailed);
}

}  // namespace Modmain
