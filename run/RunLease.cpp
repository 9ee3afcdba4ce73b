// The lease of a run's data folders, and what the run writes while it holds a flag.
#include "run/RunLease.h"

#include <cstddef>
#include <cstdint>
#include <string>

#include "common/MemoryWatch.h"
#include "platform/platform.h"
#include "run/RunContext.h"
#include "store/Modma.h"
#include "util/ClsUtily.h"

namespace Modmain {

RunLease::RunLease(RunContext& run) noexcept : run_(run), previous_(run.lease) {
  run_.lease = this;
}

RunLease::~RunLease() {
  End();
  run_.lease = previous_;
}

void RunLease::Begin(const std::string& sDataFile) noexcept {
  // A lease that is due or of another folder ends here: what it gathered is written before the
  // next flag may be waited for.
  if (!Modma::KeepsDataFileLease(run_.reader, sDataFile)) End();
  const uint64_t before = Moddef::FailedAllocations();
  Modma::BeginDataFileLease(run_.reader, sDataFile);
  // What the lease read of the folder while memory ran out (its directories, its names) may lack
  // entries: the file's own reading then reads the folder afresh, under a lease of its own.
  if (Moddef::FailedAllocations() != before) End();
  if (!HoldsFlag()) WriteGathered();
}

void RunLease::EndWhenDue() noexcept {
  if (Modma::IsFolderLeaseDue(run_.reader)) End();
}

void RunLease::Yield() noexcept {
  if (HoldsFlag()) {
    End();
  } else {
    WriteGathered();
  }
}

void RunLease::End() noexcept {
  Modma::EndFolderHold(run_.reader);
  WriteGathered();
}

bool RunLease::HoldsFlag() const noexcept {
  return Modma::HoldsFolderFlag(run_.reader);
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
    if (!log_.empty() && sPath != sLogPath_) {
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

void RunLease::WriteGathered() noexcept {
  if (!out_.empty()) {
    if (!platform::WriteStandardStream(false, out_)) bStreamFailed_ = true;
    out_.clear();
  }
  if (!err_.empty()) {
    platform::WriteStandardStream(true, err_);
    err_.clear();
  }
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
