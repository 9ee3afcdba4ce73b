// The lease of a run's data folders, and what the run writes while it holds a flag.
#include "run/RunLease.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "common/MemoryWatch.h"
#include "common/Messages.h"
#include "platform/platform.h"
#include "run/LineText.h"
#include "run/Modmain.h"
#include "run/RunContext.h"
#include "store/Modma.h"
#include "util/ClsUtily.h"

namespace Modmain {

RunLease::RunLease(RunContext& run) noexcept
    : run_(run), folder_(run.reader), previous_(run.lease), owner_(std::this_thread::get_id()) {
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
  bLeased_ = bHeld;
  bWaitBegun_ = false;
  const bool bHolding = HoldsFlag();
  SetHolding(bHolding);
  // Without a flag what was gathered waits on for more, unless it has waited long enough (or no
  // folder is held: then it is written now).
  if (!bHolding) Gathers(Goes::kError, 0);
  return bHeld;
}

void RunLease::EndWhenDue() noexcept {
  if (folder_.IsDue()) End();
}

void RunLease::Yield() noexcept {
  if (HoldsFlag()) {
    End();
  } else {
    BeforeWait();
  }
}

void RunLease::BeforeWait() noexcept {
  // Another thread's wait: its own words are written at once, after what was gathered
  // (SayFromOtherThread), and the calling thread writes the rest before it waits itself.
  if (!OnCallingThread() || HoldsFlag()) return;
  bWaitBegun_ = true;
  WriteGathered();
}

void RunLease::End() noexcept {
  folder_.End();
  bLeased_ = false;
  SetHolding(false);
  WriteGathered();
}

void RunLease::WriteNow() noexcept {
  if (HoldsFlag()) {
    End();
  } else {
    WriteGathered();
  }
}

bool RunLease::HoldsFlag() const noexcept {
  return folder_.HoldsFlag();
}

std::size_t RunLease::GatheredBytes() noexcept {
  Moddef::MutexLock held(lock_);
  return out_.size() + log_.size() + err_.size();
}

void RunLease::SetHolding(bool bHolding) noexcept {
  Moddef::MutexLock held(lock_);
  bHolding_ = bHolding;
}

bool RunLease::Gathers(Goes goes, std::size_t size) noexcept {
  if (HoldsFlag()) {
    SetHolding(true);
    const std::size_t gathered = GatheredBytes();
    // Behind a held file line only its file's lines for standard output may wait: anything said
    // after that line goes after it, so what was gathered is written first.
    if ((goes != Goes::kOutput && !held_.empty()) || gathered + size > kMostGathered) {
      End();
      return false;
    }
    return true;
  }
  SetHolding(false);
  // Without a flag nobody waits for the folder: words wait only to be written together, never
  // behind a write that may block (standard output), through a wait, or outside a reading. What
  // was gathered goes first, so that every text keeps its place.
  if (goes == Goes::kOutput || !bLeased_ || bWaitBegun_ || size > kFlaglessBlock) {
    WriteGathered();
    return false;
  }
  const double now = platform::MonotonicSeconds();
  const std::size_t gathered = GatheredBytes();
  if (gathered == 0) {
    gatheredSince_ = now;
    return true;
  }
  // The oldest words have waited long enough: they go now, and these right after them.
  if (now - gatheredSince_ >= kFlaglessPatience) {
    WriteGathered();
    return false;
  }
  if (gathered + size > kFlaglessBlock) {
    WriteGathered();
    gatheredSince_ = now;
  }
  return true;
}

bool RunLease::Write(Stream stream, const char* text, std::size_t size) noexcept {
  const bool bError = stream == Stream::kError;
  if (!OnCallingThread()) {
    if (bError) {
      SayFromOtherThread(text, size);
      return true;
    }
    // No other thread writes standard output through the lease: written as it is.
    return platform::WriteStandardStream(false, text, size);
  }
  // Once its reader is gone nothing more is written to standard output.
  if (!bError && run_.bStreamFailed) return false;
  if (Gathers(bError ? Goes::kError : Goes::kOutput, size)) {
    try {
      if (bError) {
        Moddef::MutexLock held(lock_);
        err_.append(text, size);
      } else {
        out_.append(text, size);
      }
      return true;
    } catch (...) {
      // Not gathered: written now, after what the lease gathered.
      WriteNow();
    }
  }
  const bool bTaken = TakeTurn();
  WriteWaitingWords();
  const bool bWritten = platform::WriteStandardStream(bError, text, size);
  if (!bError && !bWritten) run_.bStreamFailed = true;
  EndTurn(bTaken);
  return bWritten;
}

bool RunLease::GatherLogLine(const std::string& sPath, LineParts parts, const char* sEnd) noexcept {
  if (!OnCallingThread() || !Gathers(Goes::kLog, 0)) return false;
  const std::size_t before = log_.size();
  try {
    if (!log_.empty() && sPath != sLogPath_) {
      WriteNow();
      return false;
    }
    PutLine(parts, sEnd, [this](const char* data, std::size_t size) {
      log_.append(data, size);
      return true;
    });
    if (GatheredBytes() > (HoldsFlag() ? kMostGathered : kFlaglessBlock)) {
      // Past the bound: what was gathered before the line is written (a lease that holds a flag
      // ends first), and the line is the caller's to write after it.
      log_.resize(before);
      WriteNow();
      return false;
    }
    sLogPath_ = sPath;
    ++lLogLines_;
    return true;
  } catch (...) {
    // Not gathered: the caller writes it now, after what the lease gathered.
    log_.resize(before);
    WriteNow();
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

bool RunLease::StreamFailed() const noexcept {
  return run_.bStreamFailed;
}

bool RunLease::TakeTurn() noexcept {
  const std::thread::id me = std::this_thread::get_id();
  Moddef::MutexLock held(lock_);
  if (bWriting_ && writer_ == me) return false;
  while (bWriting_)
    lock_.Wait(turnFree_);
  bWriting_ = true;
  writer_ = me;
  return true;
}

void RunLease::WriteWaitingWords() noexcept {
  for (;;) {
    std::string words;
    {
      Moddef::MutexLock held(lock_);
      if (err_.empty()) return;
      words.swap(err_);
    }
    platform::WriteStandardStream(true, words.data(), words.size());
  }
}

void RunLease::EndTurn(bool bTaken) noexcept {
  if (!bTaken) return;
  // Words another thread said while this one wrote are written before the turn goes, unless the
  // calling thread holds a flag meanwhile: they then wait for its lease to end.
  for (;;) {
    std::string words;
    {
      Moddef::MutexLock held(lock_);
      if (bHolding_ || err_.empty()) {
        bWriting_ = false;
        writer_ = std::thread::id();
        break;
      }
      words.swap(err_);
    }
    platform::WriteStandardStream(true, words.data(), words.size());
  }
  turnFree_.notify_all();
}

void RunLease::SayFromOtherThread(const char* text, std::size_t size) noexcept {
  bool bJoined = false;  // the words are in err_, behind what the calling thread gathered
  bool bBehind = false;  // they could not join it: it is written first
  {
    Moddef::MutexLock held(lock_);
    if (bHolding_ || bWriting_) {
      try {
        err_.append(text, size);
      } catch (...) {
        // Memory ran out: the words are lost, never the run.
      }
      return;
    }
    bWriting_ = true;
    writer_ = std::this_thread::get_id();
    // Words the calling thread gathered without a flag were said first: written with these.
    if (!err_.empty()) {
      try {
        err_.append(text, size);
        bJoined = true;
      } catch (...) {
        bBehind = true;
      }
    }
  }
  if (bJoined || bBehind) WriteWaitingWords();
  if (!bJoined) platform::WriteStandardStream(true, text, size);
  EndTurn(true);
}

void RunLease::WriteGathered() noexcept {
  const bool bTaken = TakeTurn();
  if (!out_.empty()) {
    // Once the reader is gone nothing more is written to it.
    if (run_.bStreamFailed || !platform::WriteStandardStream(false, out_)) {
      run_.bStreamFailed = true;
    }
    out_.clear();
  }
  WriteWaitingWords();
  WriteLog();
  if (!held_.empty()) {
    // The file lines that waited for the stream, in list order: a file whose lines did not reach
    // it failed with 1002. Taken first, so that the lines written now are not held again.
    std::vector<FileOutcome> held;
    held.swap(held_);
    for (FileOutcome& outcome : held) {
      if (outcome.bExported && run_.bStreamFailed) {
        outcome.bExported = false;
        outcome.lFailure = Moddef::kMsgUnexpected;
        // "" when it cannot be composed: the fixed line.
        outcome.sErrorText = Moddef::ComposeFailure(Moddef::kMsgUnexpected, run_.lLanguageCode);
      }
      if (!WriteFileLine(run_, outcome.bExported, outcome.sName, outcome.sSymbol,
                         outcome.sErrorText, outcome.lFailure, &outcome.notes)) {
        bHeldLineFailed_ = true;
      }
    }
  }
  EndTurn(bTaken);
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

bool WriteRunStream(const RunContext& run, bool bError, const char* text,
                    std::size_t size) noexcept {
  if (run.lease != nullptr) {
    return run.lease->Write(bError ? RunLease::Stream::kError : RunLease::Stream::kOutput, text,
                            size);
  }
  return platform::WriteStandardStream(bError, text, size);
}

bool WriteRunStream(const RunContext& run, bool bError, std::string_view text) noexcept {
  return WriteRunStream(run, bError, text.data(), text.size());
}

}  // namespace Modmain
