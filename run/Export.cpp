// Export of one listed data file to its text file: the destination folder made when missing, the
// bars loaded from the data folder, any earlier output file replaced, then the header line and one
// data line for every bar inside the session's date and time window.
//
// The bars belong to the export's plan (ExportPlan): ExportDataFile's plan is local to the call, so
// they are gone at every exit, whatever the path; the list export keeps each file's plan until the
// file is written and logged, and reads later files into the memory of the bars written.
// Lines are written straight into one large buffer and that is written in big blocks: a file of a
// million bars costs a few hundred writes, and nothing is allocated per bar.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <new>
#include <string>
#include <vector>

#include "common/MemoryWatch.h"
#include "common/Text.h"
#include "common/ThreadSafety.h"
#include "platform/platform.h"
#include "run/DataLineWriter.h"
#include "run/ExportNaming.h"
#include "run/ExportSteps.h"
#include "run/LinePlan.h"
#include "run/Modmain.h"
#include "run/RunContext.h"
#include "run/RunLease.h"
#include "run/RunSummary.h"
#include "store/Modma.h"
#include "util/ClsUtily.h"
#include "util/CopyText.h"
#include "util/Cp1252.h"
#include "util/NumberMemo.h"

namespace Modmain {

namespace {

// Bytes gathered before they are written to the output file.
constexpr std::size_t kWriteBufferSize = 256 * 1024;
constexpr int32_t kOutputOpenSeconds = 10;

using Moddef::ComposeFailure;
using Moddef::IsBlank;
using Moddef::kMsgNoBars;
using Moddef::kMsgOpeningOutput;
using Moddef::kMsgPathNotFound;
using Moddef::kMsgReadingData;
using Moddef::TrimSpaces;
using Moddef::UpperAscii;

// Same file on disk, whatever the spelling of its path; the spelling itself when the file system
// gives no identity.
std::string DataFileIdentity(const std::string& sDataFile) {
  std::string identity;
  if (platform::GetFileIdentity(sDataFile, &identity) && !identity.empty()) return "id:" + identity;
  return "path:" + UpperAscii(TrimSpaces(sDataFile));
}

// The failure of a write, or of anything else that should not fail.
std::string ComposeUnexpected(int32_t lLanguageCode) {
  return ComposeFailure(Moddef::kMsgUnexpected, lLanguageCode);
}

// sErrorText := the kMsgUnexpected failure, or "" when even that cannot be composed (the log then
// writes that failure's fixed line); lFailure := its number.
void SetUnexpected(int32_t lLanguageCode, std::string& sErrorText, int32_t& lFailure) noexcept {
  lFailure = Moddef::kMsgUnexpected;
  try {
    sErrorText = ComposeUnexpected(lLanguageCode);
  } catch (...) {
    sErrorText.clear();
  }
}

// A step that failed after an allocation of this thread failed (since `before`) ran out of memory,
// whatever its failure looked like: it is the kMsgUnexpected failure, in its fixed line, not the
// missing folder or the held file that a failed allocation made it look like.
void FailForMemory(uint64_t before, std::string& sErrorText, int32_t& lFailure) noexcept {
  if (Moddef::FailedAllocations() == before) return;
  sErrorText.clear();
  lFailure = Moddef::kMsgUnexpected;
}

// Lines waiting to be written to the open output file: a block of fixed size that lines are
// written into in place. Before a line goes in, the bytes gathered so far are written out when the
// line might not fit, so the block never moves; only a line longer than the whole block makes it
// grow.
class OutputBuffer {
 public:
  // The block is not filled: only the bytes written into it are ever read.
  // `block` is the writer's, kept from file to file; it grows to the block size once.
  OutputBuffer(int32_t lHandle, std::vector<char>& block) : lHandle_(lHandle), block_(block) {
    Size(kWriteBufferSize);
  }
  // Made for standard output: each write goes there, or to the run's lease while it holds a flag,
  // or, given a sink, to the sink (a worker's part of a stream that one writer puts in order).
  OutputBuffer(std::vector<char>& block, RunLease* lease, const StreamSink* sink)
      : bStream_(true), lease_(lease), sink_(sink), block_(block) {
    Size(kWriteBufferSize);
  }

  // Where `size` more bytes can be written: the gathered bytes are written out first when they
  // would not fit. False when that write fails. Throws when the block cannot grow for a line
  // longer than it.
  bool MakeRoom(std::size_t size, char*& at) {
    if (size > size_ - used_) {
      if (!Flush()) return false;
      if (size > size_) Size(size);  // nothing is gathered now: nothing to keep
    }
    at = block_.data() + used_;
    return true;
  }
  // The bytes up to `end` (inside the room just made) now belong to the gathered ones.
  void Commit(const char* end) noexcept { used_ = static_cast<std::size_t>(end - block_.data()); }
  // False when the write fails.
  bool Append(const char* text, std::size_t size) {
    char* at = nullptr;
    if (!MakeRoom(size, at)) return false;
    Commit(ClsUtilyCells::CopyText(at, text, size));
    return true;
  }
  // False when the write fails.
  bool Flush() noexcept {
    if (used_ == 0) return true;
    bool written = false;
    try {
      if (!bStream_) {
        written = ClsUtily::Instance().WriteBytes(lHandle_, block_.data(), used_);
      } else if (sink_ != nullptr) {
        written = (*sink_)(block_.data(), used_);
      } else if (lease_ != nullptr) {
        written = lease_->Write(RunLease::Stream::kOutput, block_.data(), used_);
      } else {
        written = platform::WriteStandardStream(false, block_.data(), used_);
      }
    } catch (...) {
      // The stream's copy of the block could not be made: a failed write.
    }
    used_ = 0;
    return written;
  }

 private:
  int32_t lHandle_ = 0;
  bool bStream_ = false;
  RunLease* lease_ = nullptr;
  const StreamSink* sink_ = nullptr;
  // The block holds at least `size` bytes. Throws when it cannot grow.
  void Size(std::size_t size) {
    if (block_.size() < size) block_.resize(size);
    size_ = size;
  }

  std::vector<char>& block_;
  std::size_t size_ = 0;  // bytes of the block in use
  std::size_t used_ = 0;  // the first used_ of them are gathered
};

// Writes one data line and its line end into the buffer. False when a write of the gathered bytes
// fails. A line too long to be held is written as an empty line, and the export goes on.
bool WriteLine(OutputBuffer& buffer, LinePlan& plan, const Moddef::PriceBar& bar,
               ClsUtilyCells::NumberMemo* memo, const std::string& sLineEnd) {
  const std::size_t room = GetDataLineRoom(plan, bar) + sLineEnd.size();
  char* at = nullptr;
  bool held = true;
  try {
    if (!buffer.MakeRoom(room, at)) return false;
  } catch (...) {
    held = false;
  }
  if (!held) return buffer.Append(sLineEnd.data(), sLineEnd.size());
  char* end = plan.values.bStoredValues ? WriteStoredDataLine(plan, bar, at, memo)
                                        : WriteDataLine(plan, bar, at, memo);
  end = ClsUtilyCells::CopyText(end, sLineEnd.data(), sLineEnd.size());
  buffer.Commit(end);
  return true;
}

// What the export finds of its destination folder, without making anything. CreateDirTree, which
// makes a missing one, refuses an empty path, one that cannot be examined and one whose folders the
// system would make under other names; those are told apart here so that the session check, which
// makes nothing, sees the same ones. A folder found under another name (Windows: "out " found as
// "out") is no folder its files can be made in, so it is refused as well, not only its making.
// One found only as another letter case of its last level (POSIX) is that folder, as on Windows:
// sFound receives the spelling of a present destination as it was found
// (ClsUtily::IsPathAvailable), which the output paths take, and sDestPath otherwise.
int32_t ExamineDestination(const std::string& sDestPath, std::string& sFound) {
  sFound = sDestPath;
  if (!platform::KeepsFolderNames(sDestPath)) return kDestinationUnusable;
  if (ClsUtily::Instance().IsPathAvailable(sDestPath, &sFound)) return kDestinationPresent;
  if (sDestPath.empty()) return kDestinationUnusable;
  if (platform::TestEntry(sDestPath, platform::kFilterFolder) == platform::EntryTest::kError) {
    return kDestinationUnusable;
  }
  return kDestinationToMake;
}

// True when the run's destination folder sFolder (as found) has refused a new file for lack of
// permission.
bool IsRefused(RefusedFolders* refused, const std::string& sFolder) noexcept {
  if (refused == nullptr) return false;
  try {
    Moddef::MutexLock held(refused->lock);
    return refused->folders.count(sFolder) > 0;
  } catch (...) {
    return false;
  }
}

// Records that sFolder refused the output sOutputPath for lack of permission; the terminal is told
// once per folder, through the run's lease when the writer has one (from any thread).
void RecordRefusal(const ExportWriter& writer, const std::string& sFolder,
                   const std::string& sOutputPath) noexcept {
  RefusedFolders* refused = writer.refused;
  if (refused == nullptr) return;
  try {
    bool bNew = false;
    {
      Moddef::MutexLock held(refused->lock);
      bNew = refused->folders.insert(sFolder).second;
    }
    if (!bNew) return;
    const std::string sWords =
        "the destination folder " + sFolder +
        " refuses this user new files (no right to write it): " + sOutputPath +
        " failed after the full wait, and the later files of the folder " +
        "fail at once with 1006";
    SayOnStandardError(writer.lease, {sWords});
  } catch (...) {
  }
}

// Whether the output file sPath exists as ClsUtily::ExistFile finds it (a plain, system or hidden
// file, never a folder nor one both hidden and system), with sSpelled the name a lookup found it
// by: sPath, or (POSIX) sPath with its name in another letter case where only that exists.
bool FindOutputSpelling(const std::string& sPath, platform::FolderNameMemo* names,
                        std::string& sSpelled) {
  static constexpr unsigned kFilters[] = {platform::kFilterPlain, platform::kFilterSystem,
                                          platform::kFilterHidden};
  for (const unsigned filter : kFilters) {
    const platform::EntryTest test = platform::TestEntry(sPath, filter, names, &sSpelled);
    if (test == platform::EntryTest::kFound) return true;
    if (test != platform::EntryTest::kFiltered) return false;
  }
  return false;
}

// How writing a file's text ended.
enum class TextEnd {
  kWritten,  // the header (unless appending) and every line inside the window
  kNoBars,   // the header only: the file has no bars (kMsgNoBars)
  kFailed,   // a write failed, or the header or the plan of the lines could not be made
             // (kMsgUnexpected)
};

// The plan of the job's lines (MakeLinePlan) with the run's values, the fields its file stores and
// the texts of its name, file and folder cells.
bool MakeJobLinePlan(const LineValues& runValues, const ExportSettings& settings,
                     const ExportPlan& job, LinePlan& plan) noexcept {
  try {
    const bool bNamed =
        settings.lColName > 0 || settings.lColFile > 0 || settings.lColFileNumber > 0;
    LineValues values = runValues;
    values.storedNumbers = job.storedFields;
    return MakeLinePlan(job.sSymbol, job.lPeriodCode, settings, plan, values,
                        bNamed ? NameForExport(job) : std::string(),
                        bNamed ? DataFileOwnName(job.sDataFile) : std::string(), job.sFolder);
  } catch (...) {
    plan.valid = false;
    plan.failed = true;
    return false;
  }
}

// The header (unless appending) and the lines of the bars inside the window, through `buffer`. A
// header or a plan of the lines that could not be made for want of memory fails the file: its lines
// would all be wrong, where a single line that cannot be held is written empty and the file goes
// on. Throws only when memory runs out.
TextEnd WriteText(OutputBuffer& buffer, const ExportWriter& writer, const ExportSettings& settings,
                  ExportPlan& job) {
  const ExportForm session;
  const ExportForm& form = writer.form != nullptr ? *writer.form : session;
  if (!job.bAppend && form.bHeader) {
    std::string sHeader;
    if (!MakeHeaderLine(settings, sHeader, form.bActive)) return TextEnd::kFailed;
    sHeader += form.sLineEnd;
    if (!buffer.Append(sHeader.data(), sHeader.size())) return TextEnd::kFailed;
  }
  const int32_t lCount = GetBarCount(job.bars);
  if (lCount < 1) return buffer.Flush() ? TextEnd::kNoBars : TextEnd::kFailed;

  LinePlan plan;
  // A plan the settings do not allow gives empty lines, as designed; one that failed is no plan.
  if (!MakeJobLinePlan(writer.values, settings, job, plan) && plan.failed) return TextEnd::kFailed;
  PriceTextUse prices;
  StartPriceTexts(plan, writer.numberMemo, prices);
  for (int32_t i = 1; i <= lCount; ++i) {
    const Moddef::PriceBar& bar = job.bars[static_cast<std::size_t>(i)];
    if (!IsInWindow(bar, settings)) continue;
    if (!WriteLine(buffer, plan, bar, prices.memo, form.sLineEnd)) return TextEnd::kFailed;
    CountPriceTextLine(prices);
  }
  return buffer.Flush() ? TextEnd::kWritten : TextEnd::kFailed;
}

// What names the file's output after the export name and "_", as the run chooses.
std::string OutputNamePart(const RunContext& run, const ExportPlan& job) {
  if (run.naming == OutputNaming::kSymbol) return job.sSymbol;
  if (run.naming == OutputNaming::kDataFileName) {
    return DataFileOwnName(job.sDataFile);
  }
  return job.sName;
}

}  // namespace

std::string BuildPlannedLine(const RunContext& run, const ExportSettings& settings,
                             const ExportPlan& job, int32_t lBar) noexcept {
  try {
    if (lBar < 1 || static_cast<std::size_t>(lBar) >= job.bars.size()) return std::string();
    LinePlan plan;
    if (!MakeJobLinePlan(run.lineValues, settings, job, plan)) return std::string();
    const Moddef::PriceBar& bar = job.bars[static_cast<std::size_t>(lBar)];
    std::string line(GetDataLineRoom(plan, bar), '\0');
    const char* end = WriteDataLine(plan, bar, &line[0]);
    line.resize(static_cast<std::size_t>(end - line.data()));
    return line;
  } catch (...) {
    return std::string();
  }
}

int32_t GetBarCount(const BarArray& bars) noexcept {
  return ClsUtily::GetUbound0(bars);
}

bool IsInWindow(const Moddef::PriceBar& bar, const ExportSettings& settings) noexcept {
  const bool afterStart = bar.date > settings.lFromDate ||
                          (bar.date == settings.lFromDate && bar.time >= settings.lFromTime);
  const bool beforeEnd =
      bar.date < settings.lToDate || (bar.date == settings.lToDate && bar.time <= settings.lToTime);
  return afterStart && beforeEnd;
}

int32_t CountBarsInWindow(const BarArray& bars, const ExportSettings& settings) noexcept {
  int32_t lInside = 0;
  const int32_t lCount = GetBarCount(bars);
  for (int32_t i = 1; i <= lCount; ++i) {
    if (IsInWindow(bars[static_cast<std::size_t>(i)], settings)) ++lInside;
  }
  return lInside;
}

std::size_t GetBarMemoryBytes(const ExportPlan& job) noexcept {
  return job.bars.capacity() * sizeof(Moddef::PriceBar);
}

namespace {

bool PrepareSteps(RunContext& run, const std::string& sDataFile, bool bAppend,
                  const ExportSettings& settings, bool bMakeDestination, ExportPlan& job,
                  std::string& sErrorText) noexcept {
  const int32_t lLanguage = run.lLanguageCode;
  try {
    sErrorText.clear();
    // The plan starts afresh, but the memory of its bars is kept for the ones read now.
    BarArray kept;
    kept.swap(job.bars);
    kept.clear();
    job = ExportPlan();
    job.bars.swap(kept);
    job.sDataFile = sDataFile;
    // A stream of outputs has its one header line at its start, from the run's starter.
    job.bToStandardOutput = run.bToStandardOutput;
    job.bAppend = bAppend || job.bToStandardOutput;
    ClsUtily& utily = ClsUtily::Instance();

    // Outputs that go to standard output need no folder.
    job.sFoundDestPath = settings.sDestPath;
    if (!job.bToStandardOutput) {
      job.lDestination = ExamineDestination(settings.sDestPath, job.sFoundDestPath);
      const bool bMade = job.lDestination != kDestinationToMake || !bMakeDestination ||
                         utily.CreateDirTree(settings.sDestPath);
      if (job.lDestination == kDestinationUnusable || !bMade) {
        job.lFailure = kMsgPathNotFound;
        sErrorText = ComposeFailure(kMsgPathNotFound, lLanguage, settings.sDestPath);
        return false;
      }
    }

    // The lease of the data folder begins where its reading begins: a file that fails before it
    // takes no flag.
    run.lease->Begin(sDataFile);
    std::string sLoaderError;
    if (!Modma::LoadBarsForFile(run.reader, sDataFile, job.bars, job.lPeriodCode, job.sSymbol,
                                job.sName, sLoaderError)) {
      const bool bOwnText = !IsBlank(sLoaderError);
      job.lFailure = bOwnText ? run.reader.lFailure : kMsgReadingData;
      job.bEmpty = run.reader.bNoBars;
      sErrorText = bOwnText ? sLoaderError : ComposeFailure(kMsgReadingData, lLanguage, sDataFile);
      // The export command says what is wrong in words, and names the file as the folder spells
      // its data files; a session's log line stays the host's.
      if (!bOwnText && run.reader.bFileMissing && run.form.bActive) {
        job.bMissing = true;
        std::string sEntry = run.reader.sMissingName + " / " + run.reader.sMissingSymbol;
        if (run.form.bUtf8) {
          std::string sText;
          if (!ClsUtilyText::Cp1252ToUtf8(sEntry, sText)) throw std::bad_alloc();
          sEntry.swap(sText);
        }
        ClsUtily& util = ClsUtily::Instance();
        const std::string sFolder = util.GetPathFromFileNameWithPath(sDataFile);
        const std::string sSpelled =
            sDataFile.substr(0, sDataFile.size() - util.GetFileNameFromPath(sDataFile).size()) +
            run.reader.sMissingFile;
        sErrorText = ComposeFailure(kMsgReadingData, lLanguage,
                                    run.reader.sMissingFile.empty() || sFolder.empty() ? sDataFile
                                                                                       : sSpelled) +
                     " (the data file is missing: the directory lists it for " + sEntry + ")";
      }
      return false;
    }
    job.bLoaded = true;
    job.storedFields = run.reader.storedFields;
    if (settings.lColFolder > 0) {
      const auto from = run.fileFolders.find(sDataFile);
      job.sFolder = from != run.fileFolders.end() ? from->second : std::string();
    }
    // Bars left undecoded (Modma::StoredRecords) are there, at least one: the thread that
    // decodes them counts them.
    const bool bDeferred = run.reader.deferred != nullptr && run.reader.deferred->bHeld;
    if (!bDeferred && GetBarCount(job.bars) < 1) job.bEmpty = true;
    if (run.form.bUtf8) {
      std::string sText;
      if (!ClsUtilyText::Cp1252ToUtf8(job.sName, sText)) throw std::bad_alloc();
      job.sName.swap(sText);
      if (!ClsUtilyText::Cp1252ToUtf8(job.sSymbol, sText)) throw std::bad_alloc();
      job.sSymbol.swap(sText);
    }
    // Told by the open of the data file where it could; else asked of the path, by the spelling
    // the reading found, which needs no search of the folder.
    job.sIdentity =
        !run.reader.sReadIdentity.empty()
            ? "id:" + run.reader.sReadIdentity
            : DataFileIdentity(run.reader.sReadPath.empty() ? sDataFile : run.reader.sReadPath);
    // Without a bar the export still writes the header, then fails the file.
    if (!bDeferred && GetBarCount(job.bars) < 1)
      job.sNoBarError = ComposeFailure(kMsgNoBars, lLanguage, sDataFile);
    // One stream takes every file: no rule of output names applies to it.
    if (job.bToStandardOutput) return true;
    if (run.form.bActive) {
      NameExportOutput(run, settings, job);
      job.bPlainName = true;
      return true;
    }

    const std::string sNamePart = OutputNamePart(run, job);
    job.sOutputName = settings.sExportName + "_" + sNamePart + ".txt";
    job.sOutputPath = utily.Mettibarra(settings.sDestPath, job.sOutputName);
    job.sFoundOutputPath = job.sFoundDestPath == settings.sDestPath
                               ? job.sOutputPath
                               : utily.Mettibarra(job.sFoundDestPath, job.sOutputName);

    // The security name (or symbol) comes from the data folder: one holding a separator (on
    // Windows also a character file names may not hold) would put the file outside the
    // destination folder or into a stream of another file. Its part of the name is checked with
    // the "_" and ".txt" around it, so an empty name or ".." still passes. The export name is the
    // host's and is used as given, but the whole name must not be one the system takes for a
    // device (Windows: an export name "NUL.x" gives "NUL.x_A.txt"): such a file can be neither
    // deleted nor made, however long the export waited.
    job.bPlainName = platform::IsPlainFileName("_" + sNamePart + ".txt");
    job.bDevice = job.bPlainName && platform::IsDeviceFileName(job.sOutputPath);
    if (!job.bPlainName || job.bDevice) {
      job.lFailure = kMsgOpeningOutput;
      sErrorText = ComposeFailure(kMsgOpeningOutput, lLanguage, job.sOutputPath);
      return false;
    }
    job.sOutputKey = UpperAscii(job.sOutputPath);
    return true;
  } catch (...) {
    SetUnexpected(lLanguage, sErrorText, job.lFailure);
    return false;
  }
}

}  // namespace

bool PrepareExport(RunContext& run, const std::string& sDataFile, bool bAppend,
                   const ExportSettings& settings, bool bMakeDestination, ExportPlan& job,
                   std::string& sErrorText) noexcept {
  const uint64_t before = Moddef::FailedAllocations();
  const bool bPrepared =
      PrepareSteps(run, sDataFile, bAppend, settings, bMakeDestination, job, sErrorText);
  // Even a step that went through is not trusted once an allocation failed in it: the helpers it
  // calls give "" for a path or a name they could not make, and the output would be opened under
  // such a name (or the failure told for it).
  if (bPrepared && Moddef::FailedAllocations() == before) return true;
  if (Moddef::FailedAllocations() != before) {
    // What the hold of the data folder read while memory ran out (its directories, its names) may
    // lack entries: the next file reads the folder afresh.
    run.lease->End();
  }
  FailForMemory(before, sErrorText, job.lFailure);
  return false;
}

bool IsOutputTaken(const RunContext& run, ExportPlan& job, std::string& sErrorText) noexcept {
  try {
    // A stream has no output file to take.
    if (job.bToStandardOutput) return false;
    const auto written = run.outputs.find(job.sOutputKey);
    if (written == run.outputs.end() || written->second == job.sIdentity) return false;
    job.lFailure = kMsgOpeningOutput;
    sErrorText = ComposeFailure(kMsgOpeningOutput, run.lLanguageCode, job.sOutputPath);
    return true;
  } catch (...) {
    SetUnexpected(run.lLanguageCode, sErrorText, job.lFailure);
    return true;
  }
}

std::string SpellAsSettings(const std::string& sLevel, const std::string& sFoundDestPath,
                            const std::string& sDestPath) {
  if (sFoundDestPath == sDestPath || sFoundDestPath.size() != sDestPath.size()) return sLevel;
  if (sLevel.size() > sFoundDestPath.size() ||
      sFoundDestPath.compare(0, sLevel.size(), sLevel) != 0) {
    return sLevel;
  }
  return sDestPath.substr(0, sLevel.size());
}

bool IsOutputBlocked(const RunContext& run, const ExportSettings& settings, const ExportPlan& job,
                     platform::CreateObstacle& obstacle, std::string& sWhere,
                     std::string& sErrorText) noexcept {
  obstacle = platform::CreateObstacle::kNone;
  try {
    sWhere.clear();
    obstacle = platform::FindCreateObstacle(job.sFoundDestPath, job.sOutputName, &sWhere);
    if (obstacle == platform::CreateObstacle::kNone) return false;
    sWhere = SpellAsSettings(sWhere, job.sFoundDestPath, settings.sDestPath);
    sErrorText = ComposeFailure(kMsgOpeningOutput, run.lLanguageCode, job.sOutputPath);
    return true;
  } catch (...) {
    obstacle = platform::CreateObstacle::kNone;
    return false;
  }
}

bool OpenExport(const ExportWriter& writer, const ExportPlan& job, int32_t& lHandle,
                std::string& sErrorText, int32_t& lFailure, bool bWait, bool* pRetry) noexcept {
  lHandle = 0;
  lFailure = 0;
  if (pRetry != nullptr) *pRetry = false;
  try {
    sErrorText.clear();
    // A stream of outputs has no file to replace or open.
    if (job.bToStandardOutput) return true;
    ClsUtily& utily = ClsUtily::Instance();
    if (IsRefused(writer.refused, job.sFoundDestPath)) {
      sErrorText = ComposeFailure(kMsgOpeningOutput, writer.lLanguageCode, job.sOutputPath);
      return false;
    }
    // In the folder as it was found; the messages name the output as the settings spell it. The
    // output is the file a lookup of its name finds: the name as written where it exists, else
    // another letter case of it, which is deleted so that the file made gets exactly the name
    // asked for. The open then takes that name only, never another spelling: whatever could not
    // be deleted, the run writes the one file its name names.
    if (!job.bAppend) {
      std::string sSpelled;
      const bool bFound = FindOutputSpelling(job.sFoundOutputPath, writer.folderNames, sSpelled);
      // An earlier output that is a file the run reads, or the program itself (a link to it, say),
      // is never deleted or emptied: the file fails, and no wait changes that.
      std::string sKey;
      if (bFound && writer.keptFiles != nullptr && !writer.keptFiles->empty() &&
          platform::GetEntryKey(sSpelled, &sKey) && writer.keptFiles->count(sKey) > 0) {
        lFailure = kMsgOpeningOutput;
        sErrorText = ComposeFailure(kMsgOpeningOutput, writer.lLanguageCode, job.sOutputPath);
        return false;
      }
      std::function<void()> tellDelete;
      if (writer.onOutputWait != nullptr && *writer.onOutputWait) {
        const std::function<void(const std::string&, int32_t)>& onOutputWait = *writer.onOutputWait;
        const std::string& sPath = job.sOutputPath;
        tellDelete = [&onOutputWait, &sPath]() { onOutputWait(sPath, ClsUtily::kKillFileSeconds); };
      }
      if (bFound && !utily.KillFile(sSpelled, !bWait, tellDelete ? &tellDelete : nullptr) &&
          !bWait) {
        // Another program holds it, or a refusal that may pass: retried with the wait.
        if (pRetry != nullptr) *pRetry = true;
        sErrorText = ComposeFailure(kMsgOpeningOutput, writer.lLanguageCode, job.sOutputPath);
        return false;
      }
    }
    // A replaced output is emptied once it is held, before the header: a file that could not be
    // deleted, or that another run made in between, is replaced, never appended to.
    const int32_t lOpenType = job.bAppend ? ClsUtily::kOpenAppend : ClsUtily::kOpenWrite;
    std::function<void()> tell;
    if (writer.onOutputWait != nullptr && *writer.onOutputWait) {
      const std::function<void(const std::string&, int32_t)>& onOutputWait = *writer.onOutputWait;
      const std::string& sPath = job.sOutputPath;
      tell = [&onOutputWait, &sPath]() { onOutputWait(sPath, kOutputOpenSeconds); };
    }
    if (!utily.OpenFileASCII(job.sFoundOutputPath, lHandle, lOpenType,
                             bWait ? kOutputOpenSeconds : 0, writer.folderNames,
                             tell ? &tell : nullptr)) {
      lHandle = 0;
      lFailure = kMsgOpeningOutput;
      if (pRetry != nullptr) *pRetry = !bWait;
      sErrorText = ComposeFailure(kMsgOpeningOutput, writer.lLanguageCode, job.sOutputPath);
      // After the full wait: a folder this user may not create files in refuses every later file
      // of the run as well, which then fails at once.
      if (bWait && !platform::MayCreateIn(job.sFoundDestPath)) {
        RecordRefusal(writer, job.sFoundDestPath, job.sOutputPath);
      }
      return false;
    }
    return true;
  } catch (...) {
    // Not opened: OpenFileASCII leaves nothing open when it fails.
    lHandle = 0;
    SetUnexpected(writer.lLanguageCode, sErrorText, lFailure);
    return false;
  }
}

bool WriteOpenedExport(const ExportWriter& writer, const ExportSettings& settings, ExportPlan& job,
                       int32_t lHandle, std::string& sErrorText, int32_t& lFailure) noexcept {
  const int32_t lLanguage = writer.lLanguageCode;
  FileNumberGuard output(lHandle);
  lFailure = 0;
  try {
    sErrorText.clear();
    std::vector<char> own;
    std::vector<char>& block = writer.block != nullptr ? *writer.block : own;
    OutputBuffer buffer = job.bToStandardOutput
                              ? OutputBuffer(block, writer.lease, writer.streamSink)
                              : OutputBuffer(lHandle, block);
    const TextEnd end = WriteText(buffer, writer, settings, job);
    if (end == TextEnd::kFailed) {
      SetUnexpected(lLanguage, sErrorText, lFailure);
      return false;
    }
    output.Close();
    if (end == TextEnd::kNoBars) {
      lFailure = kMsgNoBars;
      sErrorText = job.sNoBarError;  // composed when the bars were found missing
      return false;
    }
    return true;
  } catch (...) {
    // Whatever was written stays; the guard closes the file.
    SetUnexpected(lLanguage, sErrorText, lFailure);
    return false;
  }
}

bool WriteExport(const ExportWriter& writer, const ExportSettings& settings, ExportPlan& job,
                 bool& bOpened, std::string& sErrorText, int32_t& lFailure) noexcept {
  const uint64_t before = Moddef::FailedAllocations();
  int32_t lHandle = 0;
  bOpened = OpenExport(writer, job, lHandle, sErrorText, lFailure);
  if (bOpened && WriteOpenedExport(writer, settings, job, lHandle, sErrorText, lFailure)) {
    return true;
  }
  FailForMemory(before, sErrorText, lFailure);
  return false;
}

bool PlanExport(RunContext& run, const std::string& sDataFile, const ExportSettings& settings,
                bool bMakeDestination, ExportPlan& plan, std::string& sErrorText) noexcept {
  return PrepareExport(run, sDataFile, false, settings, bMakeDestination, plan, sErrorText) &&
         !IsOutputTaken(run, plan, sErrorText);
}

bool RecordPlannedOutput(RunContext& run, const ExportPlan& plan) noexcept {
  try {
    run.outputs[plan.sOutputKey] = plan.sIdentity;
    return true;
  } catch (...) {
    return false;
  }
}

bool ExportDataFile(RunContext& run, const std::string& sDataFile, bool bAppend,
                    const ExportSettings& settings, std::string& sName, std::string& sSymbol,
                    std::string& sErrorText, int32_t* pFailure, ExportNotes* pNotes) noexcept {
  int32_t lOwnFailure = 0;
  int32_t& lFailure = pFailure != nullptr ? *pFailure : lOwnFailure;
  lFailure = 0;
  // The bars live in the job, local to the call, so they are gone at every exit.
  ExportPlan job;
  const bool bPrepared = PrepareExport(run, sDataFile, bAppend, settings, true, job, sErrorText);
  if (pNotes != nullptr) {
    pNotes->bEmpty = job.bEmpty;
    pNotes->bMissing = job.bMissing;
    pNotes->sNameNotice.swap(job.sNameNotice);
  }
  if (!bPrepared || IsOutputTaken(run, job, sErrorText)) {
    lFailure = job.lFailure;
    return false;
  }
  ExportWriter writer;
  writer.lLanguageCode = run.lLanguageCode;
  writer.numberMemo = run.numberMemo.get();
  writer.folderNames = &run.folderNames;
  writer.block = &run.writeBlock;
  writer.lease = run.lease;
  writer.refused = &run.refused;
  // Read: a lease that is due ends before the lines are written. The output is tried once, and
  // waited for only after the lease yields: one that holds the folder's flag ends; one that holds
  // no flag keeps nobody out and stays, so that what it read serves the next file, and writes what
  // it gathered before the wait.
  int32_t lHandle = 0;
  writer.values = run.lineValues;
  writer.form = &run.form;
  writer.onOutputWait = &run.onOutputWait;
  writer.keptFiles = &run.keptFiles;
  bool bOpened = false;
  const uint64_t before = Moddef::FailedAllocations();
  run.lease->EndWhenDue();
  bool bRetry = false;
  if (!(bOpened = OpenExport(writer, job, lHandle, sErrorText, lFailure, false, &bRetry)) &&
      bRetry) {
    run.lease->Yield();
    bOpened = OpenExport(writer, job, lHandle, sErrorText, lFailure);
  }
  const bool bWritten =
      bOpened && WriteOpenedExport(writer, settings, job, lHandle, sErrorText, lFailure);
  if (!bWritten) FailForMemory(before, sErrorText, lFailure);
  // An output the run cannot remember could be overwritten by a later file of the same name.
  if (bOpened && !RecordPlannedOutput(run, job) && bWritten) {
    SetUnexpected(run.lLanguageCode, sErrorText, lFailure);
    sErrorText.clear();  // the fixed line: memory ran out
    return false;
  }
  if (!bWritten) return false;
  // Swapped, not copied: nothing here may fail.
  sName.swap(job.sName);
  sSymbol.swap(job.sSymbol);
  return true;
}

}  // namespace Modmain
