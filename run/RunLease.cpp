// The lease of a run's data folders, and what the run writes while it holds a flag.
#include "run/RunLease.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "common/MemoryWatch.h"
#include "common/Messages.h"
#include "platform/platform.h"
#include "run/Modmain.h"
#include "run/RunContext.h"
#include "store/Modma.h"
#include "util/ClsUtily.h"

namespace Modmain {

RunLease::RunLease(RunContext& run) noexcept
    : run_(run), folder_(run.reader), previous_(run.lease) {
  run_.lease = this;
}

RunLease::~RunLease() {
  End();
  run_.lease = previous_;
}

bool RunLease::Begin(const std::string& sDataFile) noexcept {
  // A lease that is due or of another folder ends here: what it gathered is written before the
  // next flag may be waited for.
  if (!folder_.Keeps(sDataFile)) End();
  const uint64_t before = Moddef::FailedAllocations();
  bool bHeld = folder_.BeginForDataFile(sDataFile);
  // What the lease read of the folder while memory ran out (its directories, its names) may lack
  // entries: the file's own reading then reads the folder afresh, under a lease of its own.
  if (Moddef::FailedAllocations() != before) {
    End();
    bHeld = false;
  }
  try {
    sBeginProblem_ = bHeld ? std::string() : Modma::LastReadingProblem(run_.reader);
  } catch (...) {
    sBeginProblem_.clear();
  }
  if (!HoldsFlag()) WriteGathered();
  return bHeld;
}

void RunLease::EndWhenDue() noexcept {
  if (folder_.IsDue()) End();
}

void RunLease::Yield() noexcept {
  if (HoldsFlag()) {
    End();
  } else {
    WriteGathered();
  }
}

void RunLease::End() noexcept {
  folder_.End();
  WriteGathered();
}

bool RunLease::HoldsFlag() const noexcept {
  return folder_.HoldsFlag();
}

bool RunLease::Fits(std::size_t size) noexcept {
  // Nothing held: what was gathered goes first, so that every text keeps its place.
  if (!HoldsFlag()) {
    WriteGathered();
    return false;
  }
  if (out_.size() + err_.size() + log_.size() + size <= kMostGathered) return true;
  End();
  return false;
}

bool RunLease::GatherStream(bool bError, const char* text, std::size_t size) noexcept {
  try {
    if (!Fits(size)) return false;
    // Behind a held file line only its file's kind of text may wait: anything else for standard
    // error goes after that line, so what was gathered is written first.
    if (bError && !held_.empty()) {
      End();
      return false;
    }
    std::string& gathered = bError ? err_ : out_;
    // Made once to its bound: appending never copies what was gathered.
    if (gathered.capacity() < kMostGathered) gathered.reserve(kMostGathered);
    gathered.append(text, size);
    return true;
  } catch (...) {
    // Not gathered: written now, after the lease.
    End();
    return false;
  }
}

bool RunLease::GatherLogLine(const std::string& sPath, const std::string& sLine) noexcept {
  try {
    if (!Fits(sLine.size())) return false;
    if ((!log_.empty() && sPath != sLogPath_) || !held_.empty()) {
      End();
      return false;
    }
    sLogPath_ = sPath;
    log_ += sLine;
    ++lLogLines_;
    return true;
  } catch (...) {
    End();
    return false;
  }
}

bool RunLease::HoldFileLine(FileOutcome& outcome) noexcept {
  try {
    if (!HoldsFlag() || (out_.empty() && held_.empty())) return false;
    held_.emplace_back();
    std::swap(held_.back(), outcome);
    return true;
  } catch (...) {
    // Not kept: what was gathered is written first, and the caller writes the line after it.
    End();
    return false;
  }
}

void RunLease::NoteStreamFailed() noexcept {
  run_.bStreamFailed = true;
}

bool RunLease::StreamFailed() const noexcept {
  return run_.bStreamFailed;
}

void RunLease::WriteGathered() noexcept {
  if (!out_.empty()) {
    // Once the reader is gone nothing more is written to it.
    if (run_.bStreamFailed || !platform::WriteStandardStream(false, out_)) {
      run_.bStreamFailed = true;
    }
    out_.clear();
  }
  if (!err_.empty()) {
    platform::WriteStandardStream(true, err_);
    err_.clear();
  }
  WriteLog();
  if (held_.empty()) return;
  // The file lines that waited for the stream, in list order: a file whose lines did not reach it
  // failed with 1002. Taken first, so that the lines written now are not held again.
  std::vector<FileOutcome> held;
  held.swap(held_);
  for (FileOutcome& outcome : held) {
    if (outcome.bExported && run_.bStreamFailed) {
      outcome.bExported = false;
      outcome.lFailure = Moddef::kMsgUnexpected;
      // "" when it cannot be composed: the fixed line.
      outcome.sErrorText = Moddef::ComposeFailure(Moddef::kMsgUnexpected, run_.lLanguageCode);
    }
    if (!WriteFileLine(run_, outcome.bExported, outcome.sName, outcome.sSymbol, outcome.sErrorText,
                       outcome.lFailure, &outcome.notes)) {
      bHeldLineFailed_ = true;
    }
  }
}

void RunLease::WriteLog() noexcept {
  if (log_.empty()) return;
  // As each line is appended: no wait for a log another program holds, one more try.
  ClsUtily& util = ClsUtily::Instance();
  bool bWritten = false;
  for (int attempt = 0; attempt < 2 && !bWritten; ++attempt) {
    int32_t lHandle = 0;
    if (!util.OpenFileASCII(sLogPath_, lHandle, ClsUtily::kOpenAppend, 0)) continue;
    FileNumberGuard guard(lHandle);
    bWritten = util.WriteBytes(lHandle, log_.data(), log_.size());
    break;
  }
  if (!bWritten && run_.tally != nullptr) run_.tally->lLostLines += lLogLines_;
  log_.clear();
  lLogLines_ = 0;
}

}  // namespace Modmain
