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
#include <string>
#include <vector>

#include "common/Text.h"
#include "platform/platform.h"
#include "run/DataLineWriter.h"
#include "run/ExportSteps.h"
#include "run/LinePlan.h"
#include "run/Modmain.h"
#include "run/RunContext.h"
#include "store/Modma.h"
#include "util/ClsUtily.h"
#include "util/CopyText.h"
#include "util/NumberMemo.h"

namespace Modmain {

namespace {

// Bytes gathered before they are written to the output file.
constexpr std::size_t kWriteBufferSize = 256 * 1024;
constexpr const char* kLineEnd = "\r\n";
constexpr std::size_t kLineEndLength = 2;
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

// sErrorText := the kMsgUnexpected failure, or "" when even that cannot be composed.
void SetUnexpected(int32_t lLanguageCode, std::string& sErrorText) noexcept {
  try {
    sErrorText = ComposeUnexpected(lLanguageCode);
  } catch (...) {
    sErrorText.clear();
  }
}

// Lines waiting to be written to the open output file: a block of fixed size that lines are
// written into in place. Before a line goes in, the bytes gathered so far are written out when the
// line might not fit, so the block never moves; only a line longer than the whole block makes it
// grow. Made for a BuiltText instead of a file, each write becomes one more piece of the text, so
// that writing the pieces later makes exactly the writes the file would have had.
class OutputBuffer {
 public:
  // The block is not filled: only the bytes written into it are ever read.
  // `block` is the writer's, kept from file to file; it grows to the block size once.
  OutputBuffer(int32_t lHandle, std::vector<char>& block) : lHandle_(lHandle), block_(block) {
    Size(kWriteBufferSize);
  }
  OutputBuffer(BuiltText& text, std::vector<char>& block) : text_(&text), block_(block) {
    Size(kWriteBufferSize);
  }
  // Made for standard output: each write goes there.
  explicit OutputBuffer(std::vector<char>& block) : bStream_(true), block_(block) {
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
  // False when the write fails. Throws when a piece of text cannot be kept.
  bool Flush() {
    if (used_ == 0) return true;
    if (text_ != nullptr) {
      text_->bytes.append(block_.data(), used_);
      text_->pieceEnds.push_back(text_->bytes.size());
      used_ = 0;
      return true;
    }
    const bool written =
        bStream_ ? platform::WriteStandardStream(false, std::string(block_.data(), used_))
                 : ClsUtily::Instance().WriteBytes(lHandle_, block_.data(), used_);
    used_ = 0;
    return written;
  }

 private:
  int32_t lHandle_ = 0;
  bool bStream_ = false;
  BuiltText* text_ = nullptr;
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
               ClsUtilyCells::NumberMemo* memo) {
  const std::size_t room = GetDataLineRoom(plan, bar) + kLineEndLength;
  char* at = nullptr;
  bool held = true;
  try {
    if (!buffer.MakeRoom(room, at)) return false;
  } catch (...) {
    held = false;
  }
  if (!held) return buffer.Append(kLineEnd, kLineEndLength);
  char* end = WriteDataLine(plan, bar, at, memo);
  end = ClsUtilyCells::CopyText(end, kLineEnd, kLineEndLength);
  buffer.Commit(end);
  return true;
}

// What the export finds of its destination folder, without making anything. CreateDirTree, which
// makes a missing one, refuses an empty path, one that cannot be examined and one whose folders the
// system would make under other names; those are told apart here so that the session check, which
// makes nothing, sees the same ones. A folder found under another name (Windows: "out " found as
// "out") is no folder its files can be made in, so it is refused as well, not only its making.
int32_t ExamineDestination(const std::string& sDestPath) {
  if (!platform::KeepsFolderNames(sDestPath)) return kDestinationUnusable;
  if (ClsUtily::Instance().IsPathAvailable(sDestPath)) return kDestinationPresent;
  if (sDestPath.empty()) return kDestinationUnusable;
  if (platform::TestEntry(sDestPath, platform::kFilterFolder) == platform::EntryTest::kError) {
    return kDestinationUnusable;
  }
  return kDestinationToMake;
}

// How writing a file's text ended.
enum class TextEnd {
  kWritten,      // the header (unless appending) and every line inside the window
  kNoBars,       // the header only: the file has no bars (kMsgNoBars)
  kWriteFailed,  // a write failed (kMsgUnexpected)
};

// The header (unless appending) and the lines of the bars inside the window, through `buffer`.
// Throws only when memory runs out.
TextEnd WriteText(OutputBuffer& buffer, const ExportWriter& writer, const ExportSettings& settings,
                  ExportPlan& job) {
  if (!job.bAppend) {
    const std::string sHeader = BuildHeaderLine(settings) + kLineEnd;
    if (!buffer.Append(sHeader.data(), sHeader.size())) return TextEnd::kWriteFailed;
  }
  const int32_t lCount = GetBarCount(job.bars);
  if (lCount < 1) return buffer.Flush() ? TextEnd::kNoBars : TextEnd::kWriteFailed;

  LinePlan plan;
  MakeLinePlan(job.sSymbol, job.lPeriodCode, settings, plan);  // invalid: empty lines
  PriceTextUse prices;
  StartPriceTexts(plan, writer.numberMemo, prices);
  for (int32_t i = 1; i <= lCount; ++i) {
    const Moddef::PriceBar& bar = job.bars[static_cast<std::size_t>(i)];
    if (!IsInWindow(bar, settings)) continue;
    if (!WriteLine(buffer, plan, bar, prices.memo)) return TextEnd::kWriteFailed;
    CountPriceTextLine(prices);
  }
  return buffer.Flush() ? TextEnd::kWritten : TextEnd::kWriteFailed;
}

// The pieces of a built text written one after another, as the buffer would have written them:
// to the file lHandle, or with bStream to standard output.
TextEnd WriteBuiltText(int32_t lHandle, bool bStream, const BuiltText& built) noexcept {
  try {
    ClsUtily& utily = ClsUtily::Instance();
    std::size_t start = 0;
    for (const std::size_t end : built.pieceEnds) {
      const char* piece = built.bytes.data() + start;
      const bool written =
          bStream ? platform::WriteStandardStream(false, std::string(piece, end - start))
                  : utily.WriteBytes(lHandle, piece, end - start);
      if (!written) return TextEnd::kWriteFailed;
      start = end;
    }
    return built.bNoBars ? TextEnd::kNoBars : TextEnd::kWritten;
  } catch (...) {
    return TextEnd::kWriteFailed;
  }
}

// What names the file's output after the export name and "_", as the run chooses.
std::string OutputNamePart(const RunContext& run, const ExportPlan& job) {
  if (run.naming == OutputNaming::kSymbol) return job.sSymbol;
  if (run.naming == OutputNaming::kDataFileName) {
    std::string sFile = ClsUtily::Instance().GetFileNameFromPath(job.sDataFile);
    const std::size_t dot = sFile.rfind('.');
    if (dot != std::string::npos) sFile.erase(dot);
    return sFile;
  }
  return job.sName;
}

}  // namespace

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

std::size_t GetJobBytes(const ExportPlan& job) noexcept {
  return job.bars.size() * sizeof(Moddef::PriceBar);
}

bool PrepareExport(RunContext& run, const std::string& sDataFile, bool bAppend,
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
    if (!job.bToStandardOutput) {
      job.lDestination = ExamineDestination(settings.sDestPath);
      const bool bMade = job.lDestination != kDestinationToMake || !bMakeDestination ||
                         utily.CreateDirTree(settings.sDestPath);
      if (job.lDestination == kDestinationUnusable || !bMade) {
        sErrorText = ComposeFailure(kMsgPathNotFound, lLanguage, settings.sDestPath);
        return false;
      }
    }

    std::string sLoaderError;
    if (!Modma::LoadBarsForFile(run.reader, sDataFile, job.bars, job.lPeriodCode, job.sSymbol,
                                job.sName, sLoaderError)) {
      sErrorText = IsBlank(sLoaderError) ? ComposeFailure(kMsgReadingData, lLanguage, sDataFile)
                                         : sLoaderError;
      return false;
    }
    job.bLoaded = true;

    const std::string sNamePart = OutputNamePart(run, job);
    job.sOutputName = settings.sExportName + "_" + sNamePart + ".txt";
    job.sOutputPath = utily.Mettibarra(settings.sDestPath, job.sOutputName);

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
      sErrorText = ComposeFailure(kMsgOpeningOutput, lLanguage, job.sOutputPath);
      return false;
    }
    job.sOutputKey = UpperAscii(job.sOutputPath);
    job.sIdentity = DataFileIdentity(sDataFile);
    // Without a bar the export still writes the header, then fails the file.
    if (GetBarCount(job.bars) < 1)
      job.sNoBarError = ComposeFailure(kMsgNoBars, lLanguage, sDataFile);
    return true;
  } catch (...) {
    SetUnexpected(lLanguage, sErrorText);
    return false;
  }
}

bool IsOutputTaken(const RunContext& run, const ExportPlan& job, std::string& sErrorText) noexcept {
  try {
    const auto written = run.outputs.find(job.sOutputKey);
    if (written == run.outputs.end() || written->second == job.sIdentity) return false;
    sErrorText = ComposeFailure(kMsgOpeningOutput, run.lLanguageCode, job.sOutputPath);
    return true;
  } catch (...) {
    SetUnexpected(run.lLanguageCode, sErrorText);
    return true;
  }
}

bool IsOutputBlocked(const RunContext& run, const ExportSettings& settings, const ExportPlan& job,
                     platform::CreateObstacle& obstacle, std::string& sWhere,
                     std::string& sErrorText) noexcept {
  obstacle = platform::CreateObstacle::kNone;
  try {
    sWhere.clear();
    obstacle = platform::FindCreateObstacle(settings.sDestPath, job.sOutputName, &sWhere);
    if (obstacle == platform::CreateObstacle::kNone) return false;
    sErrorText = ComposeFailure(kMsgOpeningOutput, run.lLanguageCode, job.sOutputPath);
    return true;
  } catch (...) {
    obstacle = platform::CreateObstacle::kNone;
    return false;
  }
}

bool BuildExportText(const ExportWriter& writer, const ExportSettings& settings, ExportPlan& job,
                     std::size_t lMostBytes, BuiltText& built) noexcept {
  // Emptied, its memory kept: a writer builds file after file into the same text.
  built.bytes.clear();
  built.pieceEnds.clear();
  built.bNoBars = false;
  built.bReady = false;
  try {
    // Every line takes at most the plan's room; a file that could take more is written as it goes.
    LinePlan plan;
    MakeLinePlan(job.sSymbol, job.lPeriodCode, settings, plan);
    const std::size_t lines = job.bars.size();
    const std::size_t lineRoom = plan.anyLineRoom + kLineEndLength;
    if (plan.anyLineRoom == 0 || lines > lMostBytes / lineRoom) return false;
    std::vector<char> own;
    OutputBuffer buffer(built, writer.block != nullptr ? *writer.block : own);
    const TextEnd end = WriteText(buffer, writer, settings, job);
    built.bNoBars = end == TextEnd::kNoBars;
    built.bReady = end != TextEnd::kWriteFailed;
    return built.bReady;
  } catch (...) {
    built.bReady = false;
    return false;
  }
}

bool WriteExport(const ExportWriter& writer, const ExportSettings& settings, ExportPlan& job,
                 const BuiltText* built, bool& bOpened, std::string& sErrorText) noexcept {
  const int32_t lLanguage = writer.lLanguageCode;
  bOpened = false;
  FileNumberGuard output;
  try {
    sErrorText.clear();
    ClsUtily& utily = ClsUtily::Instance();

    int32_t lHandle = 0;
    if (!job.bToStandardOutput) {
      if (!job.bAppend &&
          utily.ExistFile(settings.sDestPath, job.sOutputName, writer.folderNames)) {
        utily.KillFile(job.sOutputPath);
      }

      // A replaced output is emptied once it is held, before the header: a file that could not be
      // deleted, or that another run made in between, is replaced, never appended to.
      const int32_t lOpenType = job.bAppend ? ClsUtily::kOpenAppend : ClsUtily::kOpenWrite;
      if (!utily.OpenFileASCII(job.sOutputPath, lHandle, lOpenType, kOutputOpenSeconds,
                               writer.folderNames)) {
        sErrorText = ComposeFailure(kMsgOpeningOutput, lLanguage, job.sOutputPath);
        return false;
      }
      output.Reset(lHandle);
    }
    // From here the output name is this data file's for the run, in the stream as in a file.
    bOpened = true;

    TextEnd end = TextEnd::kWriteFailed;
    std::vector<char> own;
    std::vector<char>& block = writer.block != nullptr ? *writer.block : own;
    if (built != nullptr && built->bReady) {
      end = WriteBuiltText(lHandle, job.bToStandardOutput, *built);
    } else if (job.bToStandardOutput) {
      OutputBuffer buffer(block);
      end = WriteText(buffer, writer, settings, job);
    } else {
      OutputBuffer buffer(lHandle, block);
      end = WriteText(buffer, writer, settings, job);
    }
    if (end == TextEnd::kWriteFailed) {
      sErrorText = ComposeUnexpected(lLanguage);
      return false;
    }
    if (end == TextEnd::kNoBars) {
      output.Close();
      sErrorText = job.sNoBarError;  // composed when the bars were found missing
      return false;
    }
    output.Close();
    return true;
  } catch (...) {
    // Whatever was written stays; the guard closes the file.
    SetUnexpected(lLanguage, sErrorText);
    return false;
  }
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
                    std::string& sErrorText) noexcept {
  // The bars live in the job, local to the call, so they are gone at every exit.
  ExportPlan job;
  if (!PrepareExport(run, sDataFile, bAppend, settings, true, job, sErrorText)) return false;
  if (IsOutputTaken(run, job, sErrorText)) return false;
  ExportWriter writer;
  writer.lLanguageCode = run.lLanguageCode;
  writer.numberMemo = run.numberMemo.get();
  writer.folderNames = &run.folderNames;
  writer.block = &run.writeBlock;
  bool bOpened = false;
  const bool bWritten = WriteExport(writer, settings, job, nullptr, bOpened, sErrorText);
  if (bOpened) RecordPlannedOutput(run, job);
  if (!bWritten) return false;
  try {
    sName = job.sName;
    sSymbol = job.sSymbol;
    return true;
  } catch (...) {
    SetUnexpected(run.lLanguageCode, sErrorText);
    return false;
  }
}

}  // namespace Modmain
