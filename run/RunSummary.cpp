// The run's words on standard error.
#include "run/RunSummary.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <initializer_list>
#include <string>
#include <string_view>

#include "platform/platform.h"
#include "run/Modmain.h"
#include "run/RunLease.h"

namespace Modmain {

namespace {

// Builds one-line messages for standard error, each opening with the program's name, and writes
// them. The text passes piece by piece through a StandardErrorLine, whose fixed buffer spills when
// full and whose closing Flush tells whether the whole line went out. The shorter
// SayOnStandardError forms end in the one that takes a lease, and Refuse adds the exit status to
// them. SayRunSummary fills its own line from the tally and writes without a lease.
constexpr const char* kProgramName = "priceexport";

// One line for standard error, gathered on the stack and written in one piece when it fits (a
// terminal then shows it whole beside other programs' lines), in several otherwise.
class StandardErrorLine {
 public:
  StandardErrorLine() noexcept = default;
  // Written through the run's lease (null: straight).
  explicit StandardErrorLine(RunLease* lease) noexcept : lease_(lease) {}

  void Add(std::string_view text) noexcept {
    while (!text.empty()) {
      // Flushes only when more text waits, so a line of exactly 2048 bytes still goes out in one
      // write. It also keeps room at 1 or more, without which the loop would not advance.
      if (used_ == sizeof buffer_) Flush();
      const std::size_t room = sizeof buffer_ - used_;
      const std::size_t take = text.size() < room ? text.size() : room;
      for (std::size_t i = 0; i < take; ++i)
        buffer_[used_ + i] = text[i];
      used_ += take;
      text.remove_prefix(take);
    }
  }
  void AddNumber(int64_t lNumber) noexcept {
    // The longest value takes 21 bytes: a sign, 19 digits and the terminating zero.
    char digits[24];
    const int n = std::snprintf(digits, sizeof digits, "%lld", static_cast<long long>(lNumber));
    if (n > 0) Add(std::string_view(digits, static_cast<std::size_t>(n)));
  }
  // "1 file", "2 files" and the like.
  void AddCount(int64_t lCount, const char* sOne, const char* sMany) noexcept {
    AddNumber(lCount);
    Add(lCount == 1 ? sOne : sMany);
  }
  // Nothing reaches standard error until this runs, and no destructor calls it, so each line must
  // end with it. A 5000-byte line goes out as 2048, 2048 and 904 bytes. A failure in any piece
  // stays in bFailed_, so the last call reports it too.
  bool Flush() noexcept {
    if (used_ > 0) {
      const bool bWritten = lease_ != nullptr
                                ? lease_->Write(RunLease::Stream::kError, buffer_, used_)
                                : platform::WriteStandardStream(true, buffer_, used_);
      if (!bWritten) bFailed_ = true;
    }
    // Emptied even after a failed write, or Add would find no room and loop forever.
    used_ = 0;
    return !bFailed_;
  }

 private:
  RunLease* lease_ = nullptr;
  char buffer_[2048];
  std::size_t used_ = 0;
  bool bFailed_ = false;
};

}  // namespace

std::string UsageLine() {
  return std::string(kProgramName) + ": usage: " + kProgramName + " SESSION [LANGUAGE] | " +
         kProgramName + " export [OPTIONS] PATH... | " + kProgramName + " --help\n";
}

bool SayRunSummary(const LogTally& tally, std::string_view sRunProblem,
                   std::string_view sLogPath) noexcept {
  StandardErrorLine line;
  line.Add(kProgramName);
  line.Add(": ");
  // Summed in 64 bits, as the tally's 32-bit counts could overflow together.
  int64_t lFailed = 0;
  for (const int32_t lCount : tally.failed)
    lFailed += lCount;
  if (!sRunProblem.empty()) {
    line.Add("the run failed (");
    line.Add(sRunProblem);
    line.Add("), ");
  }
  // As soon as one file was exported or failed, the counts are given even for a run that stopped.
  if (!sRunProblem.empty() && tally.lExported == 0 && lFailed == 0) {
    line.Add("no file exported");
  } else {
    line.AddCount(tally.lExported, " file", " files");
    line.Add(" exported, ");
    if (tally.lEmpty > 0) {
      line.AddNumber(tally.lEmpty);
      line.Add(" empty, ");
    }
    if (tally.lMissing > 0) {
      line.AddNumber(tally.lMissing);
      line.Add(" missing, ");
    }
    if (lFailed == 0) {
      line.Add("none failed");
    } else {
      line.AddNumber(lFailed);
      line.Add(" failed (");
      bool bFirst = true;
      // The index stands for the message number, so walking upwards gives the ascending order.
      // Counts of 1 at index 2 and 3 at index 5 give "kFirstNumber+2: 1, kFirstNumber+5: 3", with
      // the sums worked out.
      for (std::size_t k = 0; k < tally.failed.size(); ++k) {
        if (tally.failed[k] == 0) continue;
        if (!bFirst) line.Add(", ");
        bFirst = false;
        if (static_cast<int32_t>(k) == LogTally::kOtherFailure) {
          line.Add("other");
        } else {
          line.AddNumber(LogTally::kFirstNumber + static_cast<int64_t>(k));
        }
        line.Add(": ");
        line.AddNumber(tally.failed[k]);
      }
      line.Add(")");
    }
  }
  if (!sLogPath.empty()) {
    line.Add("; log: ");
    line.Add(sLogPath);
    if (tally.lLostLines > 0) {
      line.Add(" (");
      line.AddCount(tally.lLostLines, " line", " lines");
      line.Add(" could not be written to it)");
    }
  }
  line.Add("\n");
  return line.Flush();
}

bool SayOnStandardError(std::initializer_list<std::string_view> parts) noexcept {
  return SayOnStandardError(nullptr, parts);
}

bool SayOnStandardError(RunLease* lease, std::initializer_list<std::string_view> parts) noexcept {
  StandardErrorLine line(lease);
  line.Add(kProgramName);
  line.Add(": ");
  for (const std::string_view part : parts)
    line.Add(part);
  line.Add("\n");
  return line.Flush();
}

bool SayOnStandardError(std::string_view sText) noexcept {
  // The braces choose the list overload; a bare sText would call this function again without end.
  return SayOnStandardError({sText});
}

int Refuse(std::initializer_list<std::string_view> parts) noexcept {
  // The result is dropped on purpose: the exit status is the same whether or not the line could be
  // written.
  SayOnStandardError(parts);
  return kExitRunFailed;
}

int Refuse(std::string_view sMessage) noexcept {
  return Refuse({sMessage});
}

}  // namespace Modmain
