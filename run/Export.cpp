// Export of one listed data file to its text file: the destination folder made when missing, the
// bars loaded from the data folder, any earlier output file replaced, then the header line and one
// data line for every bar inside the session's date and time window.
//
// The bars live in an array local to the call, so they are gone at every exit, whatever the path.
// Lines are written straight into one large buffer and that is written in big blocks: a file of a
// million bars costs a few hundred writes, and nothing is allocated per bar.
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "common/Text.h"
#include "platform/platform.h"
#include "run/DataLineWriter.h"
#include "run/Modmain.h"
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
// Lines of a file written through the memo of price texts before it is known whether that pays.
constexpr uint64_t kProbeLines = 256;

// Output files written in this run, by upper-cased output path, each with the identity of the data
// file it was written for. Two data files whose security names coincide must not overwrite each
// other while the log reports both exported.
std::map<std::string, std::string>& RunOutputs() noexcept {
  static std::map<std::string, std::string> outputs;
  return outputs;
}

// The price texts of this run's lines, kept from file to file: the separators are the session's,
// and the same prices recur across the files of one market.
ClsUtilyCells::NumberMemo& RunNumberMemo() noexcept {
  static ClsUtilyCells::NumberMemo memo;
  return memo;
}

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

std::string ComposeWithPath(int32_t number, const std::string& sPath) {
  return GetMessageText(number) + " [" + sPath + "] - Error " + std::to_string(number);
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
bool WriteLine(OutputBuffer& buffer, const LinePlan& plan, const Moddef::PriceBar& bar,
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

// Inclusive at both ends, date first and time second, signed comparisons.
bool IsInWindow(const Moddef::PriceBar& bar, const ExportSettings& settings) noexcept {
  const bool afterStart = bar.date > settings.lFromDate ||
                          (bar.date == settings.lFromDate && bar.time >= settings.lFromTime);
  const bool beforeEnd =
      bar.date < settings.lToDate || (bar.date == settings.lToDate && bar.time <= settings.lToTime);
  return afterStart && beforeEnd;
}

}  // namespace

void ResetRunOutputs() noexcept {
  RunOutputs().clear();
}

int32_t GetBarCount(const BarArray& bars) noexcept {
  return ClsUtily::GetUbound0(bars);
}

bool ExportDataFile(const std::string& sDataFile, bool bAppend, const ExportSettings& settings,
                    std::string& sName, std::string& sSymbol, std::string& sErrorText) noexcept {
  // Declared before the file guard: the output file is closed first, then the bars go.
  BarArray bars;
  FileNumberGuard output;
  try {
    sErrorText.clear();
    ClsUtily& utily = ClsUtily::Instance();

    if (!utily.IsPathAvailable(settings.sDestPath) && !utily.CreateDirTree(settings.sDestPath)) {
      sErrorText = ComposeWithPath(1003, settings.sDestPath);
      return false;
    }

    int32_t lPeriodCode = 0;
    std::string sLoadedSymbol;
    std::string sLoadedName;
    std::string sLoaderError;
    if (!Modma::LoadBarsForFile(sDataFile, bars, lPeriodCode, sLoadedSymbol, sLoadedName,
                                sLoaderError)) {
      sErrorText = IsBlank(sLoaderError) ? ComposeWithPath(1005, sDataFile) : sLoaderError;
      return false;
    }

    const std::string sOutputName = settings.sExportName + "_" + sLoadedName + ".txt";
    const std::string sOutputPath = utily.Mettibarra(settings.sDestPath, sOutputName);

    // The security name comes from the data folder: one holding a separator (on Windows also a
    // character file names may not hold) would put the file outside the destination folder or into
    // a stream of another file. Its part of the name is checked with the "_" and ".txt" around it,
    // so an empty name or ".." still passes. The export name is the host's and is used as given.
    if (!platform::IsPlainFileName("_" + sLoadedName + ".txt")) {
      sErrorText = ComposeWithPath(1006, sOutputPath);
      return false;
    }
    // An output file this run wrote for another data file stays as it is.
    const std::string sOutputKey = UpperAscii(sOutputPath);
    const std::string sIdentity = DataFileIdentity(sDataFile);
    const auto written = RunOutputs().find(sOutputKey);
    if (written != RunOutputs().end() && written->second != sIdentity) {
      sErrorText = ComposeWithPath(1006, sOutputPath);
      return false;
    }

    if (!bAppend && utily.ExistFile(settings.sDestPath, sOutputName)) {
      utily.KillFile(sOutputPath);  // a file that stays is appended to, as the open below keeps it
    }

    int32_t lHandle = 0;
    if (!utily.OpenFileASCII(sOutputPath, lHandle, ClsUtily::kOpenAppend, kOutputOpenSeconds)) {
      sErrorText = ComposeWithPath(1006, sOutputPath);
      return false;
    }
    output.Reset(lHandle);
    RunOutputs()[sOutputKey] = sIdentity;

    OutputBuffer buffer(lHandle);
    if (!bAppend) {
      const std::string sHeader = BuildHeaderLine(settings) + kLineEnd;
      if (!buffer.Append(sHeader.data(), sHeader.size())) {
        sErrorText = GetMessageText(1002) + " - Error 1002";
        return false;
      }
    }

    const int32_t lCount = GetBarCount(bars);
    if (lCount < 1) {
      const bool headerWritten = buffer.Flush();
      output.Close();
      sErrorText =
          headerWritten ? ComposeWithPath(1007, sDataFile) : GetMessageText(1002) + " - Error 1002";
      return false;
    }

    LinePlan plan;
    MakeLinePlan(sLoadedSymbol, lPeriodCode, settings, plan);  // an invalid plan gives empty lines
    // The price texts go through the memo for the first kProbeLines lines, and for the rest only
    // when at least a sixteenth of those lines' prices were found there (a text found saves about
    // seven times what a lookup costs, and the probe, made while the memo still holds another
    // security's prices, finds fewer than the rest of the file will): a security whose prices
    // seldom repeat is written without the lookups, which would mostly miss.
    ClsUtilyCells::NumberMemo* memo = &RunNumberMemo();
    const uint64_t lookupsPerLine = GetPriceCellCount(plan);
    if (lookupsPerLine == 0 || !BindLineMemo(plan, *memo)) memo = nullptr;
    const uint64_t hitsAtStart = memo != nullptr ? memo->hits : 0;
    uint64_t lines = 0;
    for (int32_t i = 1; i <= lCount; ++i) {
      const Moddef::PriceBar& bar = bars[static_cast<std::size_t>(i)];
      if (!IsInWindow(bar, settings)) continue;
      if (!WriteLine(buffer, plan, bar, memo)) {
        sErrorText = GetMessageText(1002) + " - Error 1002";
        return false;
      }
      if (++lines == kProbeLines && memo != nullptr &&
          16 * (memo->hits - hitsAtStart) < kProbeLines * lookupsPerLine) {
        memo = nullptr;
      }
    }
    if (!buffer.Flush()) {
      sErrorText = GetMessageText(1002) + " - Error 1002";
      return false;
    }
    output.Close();

    sName = sLoadedName;
    sSymbol = sLoadedSymbol;
    return true;
  } catch (...) {
    // Whatever was written stays; the guard closes the file and the bars go with the call.
    try {
      sErrorText = GetMessageText(1002) + " - Error 1002";
    } catch (...) {
      sErrorText.clear();
    }
    return false;
  }
}

}  // namespace Modmain
