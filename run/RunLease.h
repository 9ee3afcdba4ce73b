// The lease of the data folders a run reads, and the one door the run's words go through. The loop
// over the run's list owns it: it is begun where each listed file's reading begins (once its
// destination is made sure of), ended when it is due, before the run waits or blocks on anything
// but reading that folder (an output another program holds, a worker's result, room for bars)
// while it holds a flag, and when the list ends.
//
// While it exists, everything the run writes to standard output, standard error and its log goes
// through it (Write, GatherLogLine; WriteRunStream for code that may run without one): the file
// lines, the notices, the wait notices, the progress line, the words of the workers. While the run
// holds a data folder's busy flag nothing is written: the words are gathered, in their order, and
// written once the lease has let the flag go. So a reader of standard error or output that pauses,
// a terminal that stops its output, or a log another program holds never keeps other programs from
// the flag, and every line keeps its place with a flag or without. What is gathered is bounded
// (kMostGathered: words that would pass it end the lease first) and takes only the memory it needs.
//
// A folder read without a flag keeps nobody out, so its words are gathered only to be written
// together: the words for standard error and the log lines of its readings wait, in their order,
// until a block of them is gathered (kFlaglessBlock), the oldest has waited kFlaglessPatience
// seconds (a person at a terminal still sees the run go on), the lease ends or moves to another
// folder, something goes to standard output (a write that may block), or the run is about to wait
// (Yield, BeforeWait): nothing said is held across a wait.
#ifndef PRICEEXPORT_RUN_RUNLEASE_H_
#define PRICEEXPORT_RUN_RUNLEASE_H_

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "common/ThreadSafety.h"
#include "run/LineText.h"
#include "run/Modmain.h"
#include "store/Modma.h"

namespace Modmain {

struct RunContext;

class RunLease {
 public:
  // The most bytes gathered for the streams and the log together while a flag is held.
  static constexpr std::size_t kMostGathered = std::size_t{4} << 20;
  // Without a flag: the most bytes gathered before they are written, and the longest the oldest of
  // them waits while the run goes on.
  static constexpr std::size_t kFlaglessBlock = std::size_t{64} << 10;
  static constexpr double kFlaglessPatience = 0.1;

  enum class Stream { kOutput, kError };

  // The lease of run.reader, which it holds through a Modma::FolderLease of its own; the run's
  // writes go through it (run.lease) until it goes. The thread that makes it is the run's calling
  // thread, the one that reads and holds the flags.
  explicit RunLease(RunContext& run) noexcept;
  ~RunLease();
  RunLease(const RunLease&) = delete;
  RunLease& operator=(const RunLease&) = delete;

  // Begins the lease of sDataFile's folder before the file is read, or keeps it
  // (Modma::FolderLease::BeginForDataFile). A lease of another folder, or a due one, is ended
  // first and what it gathered written. True when the folder is held; false when nothing is
  // (Modma::LastReadingProblem of run.reader says why).
  bool Begin(const std::string& sDataFile) noexcept;
  // Why the folder of the last Begin was not held (Modma::LastReadingProblem then); empty when it
  // was, or the words could not be made.
  const std::string& BeginProblem() const noexcept { return sBeginProblem_; }
  // Ends the lease when it is due (it has lasted its time, or its reading brought many bars).
  void EndWhenDue() noexcept;
  // Ends the lease, then writes what was gathered.
  void End() noexcept;
  // Before the run waits for something else: a lease that holds a flag ends (End); one that holds
  // none keeps nobody out and stays, so that what it read of the folder serves the next file, and
  // writes what it gathered (BeforeWait).
  void Yield() noexcept;
  // Just before a wait of the run is told or begins (a wait notice, from any thread): without a
  // flag, what the calling thread gathered is written now, and its words are written as said until
  // its next Begin, so that nothing said waits through the wait. With a flag nothing changes: the
  // lease is ended before any wait of its own.
  void BeforeWait() noexcept;
  // True while a data folder's busy flag is held.
  bool HoldsFlag() const noexcept;

  // Writes `size` bytes of `text` to standard output or standard error in their place: gathered
  // while the calling thread holds a flag (words for standard error also while it reads a folder
  // without one, as Gathers says), else written now, after what was gathered. From any other
  // thread (a worker's words, for standard error) the text waits while the calling thread holds a
  // flag or another thread writes, and is written by whichever writes next; else it is written
  // now, after what the calling thread gathered. True when written or gathered (always, from
  // another thread); false when a write to standard output failed: its reader is gone, and
  // nothing more is written to it (StreamFailed).
  bool Write(Stream stream, const char* text, std::size_t size) noexcept;
  bool Write(Stream stream, std::string_view text) noexcept {
    return Write(stream, text.data(), text.size());
  }
  // The calling thread's log line for the log at sPath, made of `parts` and sEnd as PutLine makes
  // it: true when gathered, to be appended once the lease has let its flag go (without a flag:
  // with the words gathered beside it, as Gathers says); false when it is not gathered (what was
  // gathered is written by then) and the caller appends the line itself, now.
  bool GatherLogLine(const std::string& sPath, LineParts parts, const char* sEnd) noexcept;

  // A listed file's outcome, whose log line waits for its lines to reach standard output.
  struct FileOutcome {
    bool bExported = false;
    std::string sName;
    std::string sSymbol;
    std::string sErrorText;
    int32_t lFailure = 0;
    ExportNotes notes;
  };
  // Keeps the outcome of a file whose lines are gathered for standard output, or that comes after
  // one: its log line (WriteFileLine) is written once the gathered lines have been written, as
  // exported only when they reached the stream (else with 1002). True when kept (taken from
  // `outcome`); false when nothing gathered waits for the stream, and the caller writes the line
  // now.
  bool HoldFileLine(FileOutcome& outcome) noexcept;
  // True once a write to standard output failed, gathered or not: the files whose lines it held
  // failed, and the run counts as having failed a file.
  bool StreamFailed() const noexcept;
  // True when a file line held here was written as failed.
  bool HeldLineFailed() const noexcept { return bHeldLineFailed_; }

 private:
  bool OnCallingThread() const noexcept { return std::this_thread::get_id() == owner_; }
  // What a text gathered is for.
  enum class Goes { kOutput, kError, kLog };
  // Whether the calling thread's next `size` bytes for `goes` are gathered. While a flag is held:
  // behind no file line that waits for the stream (text for standard error or the log must come
  // after such a line), and within kMostGathered; false when the lease has ended for them, what it
  // gathered then written. Without a flag (a folder held, no wait begun since): words for standard
  // error and the log, up to kFlaglessBlock and kFlaglessPatience, what was gathered written first
  // when the block is full; false for standard output and when the oldest words have waited long
  // enough, what was gathered then written. False and everything written when no folder is held.
  bool Gathers(Goes goes, std::size_t size) noexcept;
  // Writes what was gathered; a lease that holds a flag ends first.
  void WriteNow() noexcept;
  // Bytes gathered for the streams and the log.
  std::size_t GatheredBytes() noexcept;
  // Tells the other threads whether the calling thread holds a flag.
  void SetHolding(bool bHolding) noexcept;
  void WriteGathered() noexcept;
  void WriteLog() noexcept;
  // The turn to write: one thread at a time writes, and a thread that has it may write again.
  // True when it was taken here (and is given back by EndTurn), false when it was held already.
  bool TakeTurn() noexcept;
  // Writes the words that waited for standard error, unless a flag is held meanwhile, then gives
  // the turn back when bTaken.
  void EndTurn(bool bTaken) noexcept;
  void WriteWaitingWords() noexcept;
  void SayFromOtherThread(const char* text, std::size_t size) noexcept;

  RunContext& run_;
  Modma::FolderLease folder_;  // of run_.reader
  std::string sBeginProblem_;
  RunLease* previous_ = nullptr;  // the run's lease before this one (none, as a rule)
  const std::thread::id owner_;   // the calling thread
  // The calling thread's:
  std::string out_;       // for standard output
  std::string sLogPath_;  // of the lines in log_
  std::string log_;       // log lines, each with its line end
  int32_t lLogLines_ = 0;
  std::vector<FileOutcome> held_;  // in list order, after everything gathered in err_ and log_
  bool bHeldLineFailed_ = false;
  bool bLeased_ = false;      // the last Begin held its folder, and the lease has not ended
  bool bWaitBegun_ = false;   // a wait began since that Begin: nothing gathered without a flag
  double gatheredSince_ = 0;  // when the oldest text gathered without a flag was (monotonic s)
  // Shared with the threads that say words:
  Moddef::Mutex lock_;
  std::condition_variable turnFree_;
  std::string err_ GUARDED_BY(lock_);         // for standard error, in the order said
  bool bHolding_ GUARDED_BY(lock_) = false;   // the calling thread holds a flag
  bool bWriting_ GUARDED_BY(lock_) = false;   // a thread has the turn to write
  std::thread::id writer_ GUARDED_BY(lock_);  // the one that has it
};

// Writes `size` bytes of `text` to standard error (bError) or standard output for the run: through
// its lease while it has one (RunLease::Write), else straight. False when the write failed.
bool WriteRunStream(const RunContext& run, bool bError, const char* text,
                    std::size_t size) noexcept;
bool WriteRunStream(const RunContext& run, bool bError, std::string_view text) noexcept;

}  // namespace Modmain

#endif  // PRICEEXPORT_RUN_RUNLEASE_H_
