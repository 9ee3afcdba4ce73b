// The lease of the data folders a run reads, owned by the loop over its list: begun where each
// listed file's reading begins (once its destination is made sure of), ended when it is due, before
// the run waits or blocks on anything but reading that folder (an output another program holds, a
// worker's result, room for bars) while it holds a flag, and when the list ends. While it holds a
// busy flag, what the run writes to standard output, standard error and its log is gathered here
// and written once the lease has ended, so that a pipe whose reader pauses, or a log another
// program holds, never keeps other programs from the flag. What is gathered is bounded: a buffer
// that would grow past its bound ends the lease first.
#ifndef PRICEEXPORT_RUN_RUNLEASE_H_
#define PRICEEXPORT_RUN_RUNLEASE_H_

#include <cstddef>
#include <cstdint>
#include <string>

namespace Modmain {

struct RunContext;

class RunLease {
 public:
  // The most bytes gathered for the streams and the log together while a flag is held.
  static constexpr std::size_t kMostGathered = std::size_t{4} << 20;

  // The lease of run.reader; the run's writes go through it (run.lease) until it goes.
  explicit RunLease(RunContext& run) noexcept;
  ~RunLease();
  RunLease(const RunLease&) = delete;
  RunLease& operator=(const RunLease&) = delete;

  // Begins the lease of sDataFile's folder before the file is read, or keeps it
  // (Modma::BeginDataFileLease). A lease of another folder, or a due one, is ended first and what
  // it gathered written.
  void Begin(const std::string& sDataFile) noexcept;
  // Ends the lease when it is due (it has lasted its time, or its reading brought many bars).
  void EndWhenDue() noexcept;
  // Ends the lease, then writes what was gathered.
  void End() noexcept;
  // Before the run waits for something else: a lease that holds a flag ends (End); one that holds
  // none keeps nobody out and stays, so that what it read of the folder serves the next file.
  void Yield() noexcept;
  // True while a data folder's busy flag is held.
  bool HoldsFlag() const noexcept;

  // Gathers `text` for standard error (bError) or standard output while a flag is held: true when
  // it was taken; false when nothing is held (the lease is ended first when the text would not fit)
  // and the caller writes it itself, now.
  bool GatherStream(bool bError, const char* text, std::size_t size) noexcept;
  // Gathers one log line (its line end included) for the log at sPath; true and false as above.
  bool GatherLogLine(const std::string& sPath, const std::string& sLine) noexcept;
  // Writes what was gathered, now, when no flag is held: a text written directly after the lease
  // let go of its flag keeps its place after the ones gathered before.
  void Flush() noexcept {
    if (!HoldsFlag()) WriteGathered();
  }
  // True when a gathered write to standard output failed: a file whose lines were in it is not
  // whole, so the run counts as having failed a file.
  bool StreamFailed() const noexcept { return bStreamFailed_; }

 private:
  bool Fits(std::size_t size) noexcept;
  void WriteGathered() noexcept;

  RunContext& run_;
  RunLease* previous_ = nullptr;  // the run's lease before this one (none, as a rule)
  std::string out_;               // for standard output
  std::string err_;               // for standard error
  std::string sLogPath_;          // of the lines in log_
  std::string log_;               // log lines, each with its line end
  int32_t lLogLines_ = 0;
  bool bStreamFailed_ = false;
};

}  // namespace Modmain

#endif  // PRICEEXPORT_RUN_RUNLEASE_H_
