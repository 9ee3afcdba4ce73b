// Export of one listed data file to its text file: the destination folder made when missing, the
// bars loaded from the data folder, any earlier output file replaced, then the header line and one
// data line for every bar inside the session's date and time window.
//
// The bars live in an array local to the call, so they are gone at every exit, whatever the path.
// Lines are written straight into one large buffer and that is written in big blocks: a file of a
// million bars costs a few hundred writes, and nothing is allocated per bar.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "common/Text.h"
#include "platform/platform.h"
#include "run/DataLineWriter.h"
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

using Moddef::IsBlank;
using Moddef::TrimSpaces;
using Moddef::UpperAscii;

// Same file on disk, whatever the spelling of its path; the spelling itself when the file system
// gives no identity.
std::string DataFileIdentity(const std::string& sDataFile) {
  std::string identity;
  if (platform::GetFileIdentity(sDataFile, &identity) && !identity.empty()) return "id:" + identity;
  return "path:" + UpperAscii(TrimSpaces(sDataFile));
}

std::string ComposeWithPath(const RunContext& run, int32_t number, const std::string& sPath) {
  return GetMessageText(number, run.lLanguageCode) + " [" + sPath + "] - Error " +
         std::to_string(number);
}

// The failure of a write, or of anything else that should not fail.
std::string ComposeUnexpected(const RunContext& run) {
  return GetMessageText(1002, run.lLanguageCode) + " - Error 1002";
}

// Lines waiting to be written to the open output file: a block of fixed size that lines are
// written into in place. Before a line goes in, the bytes gathered so far are written out when the
// line might not fit, so the block never moves; only a line longer than the whole block makes it
// grow.
class OutputBuffer {
 public:
  // The block is not filled: only the bytes written into it are ever read.
  explicit OutputBuffer(int32_t lHandle)
      : lHandle_(lHandle), bytes_(new char[kWriteBufferSize]), size_(kWriteBufferSize) {}

  // Where `size` more bytes can be written: the gathered bytes are written out first when they
  // would not fit. False when that write fails. Throws when the block cannot grow for a line
  // longer than it.
  bool MakeRoom(std::size_t size, char*& at) {
    if (size > size_ - used_) {
      if (!Flush()) return false;
      if (size > size_) {
        bytes_.reset(new char[size]);  // nothing is gathered now: nothing to keep
        size_ = size;
      }
    }
    at = bytes_.get() + used_;
    return true;
  }
  // The bytes up to `end` (inside the room just made) now belong to the gathered ones.
  void Commit(const char* end) noexcept { used_ = static_cast<std::size_t>(end - bytes_.get()); }
  // False when the write fails.
  bool Append(const char* text, std::size_t size) {
    char* at = nullptr;
    if (!MakeRoom(size, at)) return false;
    Commit(ClsUtilyCells::CopyText(at, text, size));
    return true;
  }
  bool Flush() noexcept {
    if (used_ == 0) return true;
    const bool written = ClsUtily::Instance().WriteBytes(lHandle_, bytes_.get(), used_);
    used_ = 0;
    return written;
  }

 private:
  int32_t lHandle_;
  std::unique_ptr<char[]> bytes_;
  std::size_t size_;      // bytes in the block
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
// makes a missing one, refuses an empty path and one that cannot be examined; those two are told
// apart here so that the session check, which makes nothing, sees the same ones.
int32_t ExamineDestination(const std::string& sDestPath) {
  if (ClsUtily::Instance().IsPathAvailable(sDestPath)) return kDestinationPresent;
  if (sDestPath.empty()) return kDestinationUnusable;
  if (platform::TestEntry(sDestPath, platform::kFilterFolder) == platform::EntryTest::kError) {
    return kDestinationUnusable;
  }
  return kDestinationToMake;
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

bool PlanExport(RunContext& run, const std::string& sDataFile, const ExportSettings& settings,
                bool bMakeDestination, ExportPlan& plan, std::string& sErrorText) noexcept {
  try {
    sErrorText.clear();
    plan.bLoaded = false;
    plan.bPlainName = false;
    ClsUtily& utily = ClsUtily::Instance();

    plan.lDestination = ExamineDestination(settings.sDestPath);
    const bool bMade = plan.lDestination != kDestinationToMake || !bMakeDestination ||
                       utily.CreateDirTree(settings.sDestPath);
    if (plan.lDestination == kDestinationUnusable || !bMade) {
      sErrorText = ComposeWithPath(run, 1003, settings.sDestPath);
      return false;
    }

    std::string sLoaderError;
    if (!Modma::LoadBarsForFile(run.reader, sDataFile, plan.bars, plan.lPeriodCode, plan.sSymbol,
                                plan.sName, sLoaderError)) {
      sErrorText = IsBlank(sLoaderError) ? ComposeWithPath(run, 1005, sDataFile) : sLoaderError;
      return false;
    }
    plan.bLoaded = true;

    plan.sOutputName = settings.sExportName + "_" + plan.sName + ".txt";
    plan.sOutputPath = utily.Mettibarra(settings.sDestPath, plan.sOutputName);

    // The security name comes from the data folder: one holding a separator (on Windows also a
    // character file names may not hold) would put the file outside the destination folder or into
    // a stream of another file. Its part of the name is checked with the "_" and ".txt" around it,
    // so an empty name or ".." still passes. The export name is the host's and is used as given.
    plan.bPlainName = platform::IsPlainFileName("_" + plan.sName + ".txt");
    if (!plan.bPlainName) {
      sErrorText = ComposeWithPath(run, 1006, plan.sOutputPath);
      return false;
    }
    // An output file this run wrote for another data file stays as it is.
    plan.sOutputKey = UpperAscii(plan.sOutputPath);
    plan.sIdentity = DataFileIdentity(sDataFile);
    const auto written = run.outputs.find(plan.sOutputKey);
    if (written != run.outputs.end() && written->second != plan.sIdentity) {
      sErrorText = ComposeWithPath(run, 1006, plan.sOutputPath);
      return false;
    }

    // Without a bar the export still writes the header, then fails the file.
    plan.sNoBarError.clear();
    if (GetBarCount(plan.bars) < 1) plan.sNoBarError = ComposeWithPath(run, 1007, sDataFile);
    return true;
  } catch (...) {
    try {
      sErrorText = ComposeUnexpected(run);
    } catch (...) {
      sErrorText.clear();
    }
    return false;
  }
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
  // Declared before the file guard: the output file is closed first, then the bars go.
  ExportPlan plan;
  FileNumberGuard output;
  try {
    sErrorText.clear();
    ClsUtily& utily = ClsUtily::Instance();

    if (!PlanExport(run, sDataFile, settings, /*bMakeDestination=*/true, plan, sErrorText)) {
      return false;
    }

    if (!bAppend && utily.ExistFile(settings.sDestPath, plan.sOutputName, &run.folderNames)) {
      utily.KillFile(plan.sOutputPath);
    }

    int32_t lHandle = 0;
    // A replaced output is emptied once it is held, before the header: a file that could not be
    // deleted, or that another run made in between, is replaced, never appended to.
    const int32_t lOpenType = bAppend ? ClsUtily::kOpenAppend : ClsUtily::kOpenWrite;
    if (!utily.OpenFileASCII(plan.sOutputPath, lHandle, lOpenType, kOutputOpenSeconds,
                             &run.folderNames)) {
      sErrorText = ComposeWithPath(run, 1006, plan.sOutputPath);
      return false;
    }
    output.Reset(lHandle);
    if (!RecordPlannedOutput(run, plan)) {
      sErrorText = ComposeUnexpected(run);
      return false;
    }

    OutputBuffer buffer(lHandle);
    if (!bAppend) {
      const std::string sHeader = BuildHeaderLine(settings) + kLineEnd;
      if (!buffer.Append(sHeader.data(), sHeader.size())) {
        sErrorText = ComposeUnexpected(run);
        return false;
      }
    }

    if (!plan.sNoBarError.empty()) {
      const bool headerWritten = buffer.Flush();
      output.Close();
      sErrorText = headerWritten ? plan.sNoBarError : ComposeUnexpected(run);
      return false;
    }

    const BarArray& bars = plan.bars;
    const int32_t lCount = GetBarCount(bars);
    LinePlan lines;
    MakeLinePlan(plan.sSymbol, plan.lPeriodCode, settings, lines);  // an invalid one: empty lines
    PriceTextUse prices;
    StartPriceTexts(lines, run.numberMemo.get(), prices);
    for (int32_t i = 1; i <= lCount; ++i) {
      const Moddef::PriceBar& bar = bars[static_cast<std::size_t>(i)];
      if (!IsInWindow(bar, settings)) continue;
      if (!WriteLine(buffer, lines, bar, prices.memo)) {
        sErrorText = ComposeUnexpected(run);
        return false;
      }
      CountPriceTextLine(prices);
    }
    if (!buffer.Flush()) {
      sErrorText = ComposeUnexpected(run);
      return false;
    }
    output.Close();

    sName = plan.sName;
    sSymbol = plan.sSymbol;
    return true;
  } catch (...) {
    // Whatever was written stays; the guard closes the file and the bars go with the call.
    try {
      sErrorText = ComposeUnexpected(run);
    } catch (...) {
      sErrorText.clear();
    }
    return false;
  }
}

}  // namespace Modmain
