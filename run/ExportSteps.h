// The export of one listed data file in its two steps, so that the steps other programs observe
// and the rules of the run stay in list order while the writing of output files may go on beside
// them: PrepareExport (the destination folder, the bars read under the data folder's busy flag, the
// output name and the rules it must keep), OpenExport (the earlier output replaced, the output
// opened), then WriteOpenedExport (the header and the data lines). ExportDataFile (Modmain.h) is
// the one after the other. Internal to the run.
#ifndef PRICEEXPORT_RUN_EXPORTSTEPS_H_
#define PRICEEXPORT_RUN_EXPORTSTEPS_H_

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "common/Moddef.h"
#include "platform/platform.h"
#include "run/Modmain.h"
#include "run/RunContext.h"
#include "util/NumberMemo.h"

namespace Modmain {

// The first step, up to the output name: the destination folder (made when missing with
// bMakeDestination), the bars loaded, the output name composed and checked as a file name. True
// with `job` ready for IsOutputTaken and OpenExport; false with sErrorText holding the file's
// composed failure, job.lFailure its message number, and `job` filled as far as it got. A step in
// which an allocation failed fails with 1002 and sErrorText "" (the log writes that failure's fixed
// line), whatever it met after the failed allocation, and even when it went through. The memory
// job.bars holds on entry is used for the bars read. PlanExport (Modmain.h) is this step and
// IsOutputTaken.
bool PrepareExport(RunContext& run, const std::string& sDataFile, bool bAppend,
                   const Moddef::ExportSettings& settings, bool bMakeDestination, ExportPlan& job,
                   std::string& sErrorText) noexcept;

// True when the run has already written the job's output file for another data file: that export
// fails with 1006 (sErrorText composed) and the file written first stays as it is.
// job.lFailure then holds 1006 (1002 when memory ran out).
bool IsOutputTaken(const RunContext& run, ExportPlan& job, std::string& sErrorText) noexcept;

// sLevel, a leading part of the destination as its lookups found it (ExportPlan::sFoundDestPath),
// as the settings spell it (sDestPath); the two differ in the letter case of the last level only.
// Any other text as it is. Throws only when memory runs out.
std::string SpellAsSettings(const std::string& sLevel, const std::string& sFoundDestPath,
                            const std::string& sDestPath);

// True when opening the job's output file would fail whatever the wait, as far as looking tells
// (platform::FindCreateObstacle on the destination as found and the output name): the export then
// fails with 1006, which sErrorText holds, and the file is never held. `obstacle` and sWhere (as
// the settings spell it) say what stands in the way. False, with obstacle kNone, when nothing is
// found. Makes and opens nothing.
bool IsOutputBlocked(const RunContext& run, const Moddef::ExportSettings& settings,
                     const ExportPlan& job, platform::CreateObstacle& obstacle, std::string& sWhere,
                     std::string& sErrorText) noexcept;

// Takes the next bytes of a file's part of the stream, in order: false when they could not be
// taken (the file then fails as when a write to standard output fails). Called on the thread that
// writes the file's text.
using StreamSink = std::function<bool(const char* data, std::size_t size)>;

// What the second step needs besides the job: the language of its messages, the memo of price texts
// it writes through (null: none; one writer at a time uses a memo) and the run's folder names.
struct ExportWriter {
  int32_t lLanguageCode = Moddef::kEnglishLanguageCode;
  ClsUtilyCells::NumberMemo* numberMemo = nullptr;
  platform::FolderNameMemo* folderNames = nullptr;
  std::vector<char>* block = nullptr;  // the block lines are gathered in; one writer at a time
  // The run's lease, through which the writer's words go (from any thread) and, on the calling
  // thread, what goes to standard output (a worker's part of a stream goes to its sink instead);
  // null: straight.
  RunLease* lease = nullptr;
  // Where a stream's text goes in place of standard output and the lease (null: there); a worker's
  // sink, which hands the text to the one writer of the stream.
  const StreamSink* streamSink = nullptr;
  // The run's destination folders that refused new files; null: none are remembered.
  RefusedFolders* refused = nullptr;
  LineValues values;                 // the run's way of writing numbers and times
  const ExportForm* form = nullptr;  // the forms of the outputs; null: a session's
  // The run's files that no output may replace (RunContext::keptFiles); null: none.
  const std::map<std::string, std::string>* keptFiles = nullptr;
  // Told the output's path and the longest wait as its deletion or opening begins to wait (null:
  // nothing is told).
  const std::function<void(const std::string&, int32_t)>* onOutputWait = nullptr;
};

// The second step: an earlier output file replaced (or kept for appending with job.bAppend) and the
// output file opened. True with lHandle its file number: from then on it is this data file's output
// for the rest of the run (the caller records it in run.outputs). False with lHandle 0, nothing
// open, sErrorText the composed failure and lFailure its number (1006; 1002 for a step that failed
// unexpectedly). lFailure is 0 on success. The delete and the open wait for another program that
// holds the file (30 and 10 seconds); without bWait each is tried once, and a failure sets *pRetry
// (may be null): the caller tries again with the wait once it holds nothing that others wait for
// (a data folder's busy flag).
bool OpenExport(const ExportWriter& writer, const ExportPlan& job, int32_t& lHandle,
                std::string& sErrorText, int32_t& lFailure, bool bWait = true,
                bool* pRetry = nullptr) noexcept;

// The third step: the header (unless appending) and a data line for every bar
// inside the window, written to the file OpenExport opened, which is closed on every path. True
// when every line was written; false with sErrorText the composed failure (1007 for a file without
// bars, 1002 for a write that failed or a text that could not be made; "" when even that could not
// be composed), lFailure its number (0 on success). The job's bars are left as they were.
bool WriteOpenedExport(const ExportWriter& writer, const Moddef::ExportSettings& settings,
                       ExportPlan& job, int32_t lHandle, std::string& sErrorText,
                       int32_t& lFailure) noexcept;

// OpenExport, then WriteOpenedExport. bOpened tells whether the output file was opened. A step that
// ran out of memory fails with 1002 and sErrorText "", as PrepareExport says.
bool WriteExport(const ExportWriter& writer, const Moddef::ExportSettings& settings,
                 ExportPlan& job, bool& bOpened, std::string& sErrorText,
                 int32_t& lFailure) noexcept;

// The data line of the job's bar lBar (1-based) as the run writes it, without line end: its values,
// the fields the file stores, its name, file and folder cells. "" for a bar it does not have, a
// line the settings do not allow, or when memory ran out.
std::string BuildPlannedLine(const RunContext& run, const Moddef::ExportSettings& settings,
                             const ExportPlan& job, int32_t lBar) noexcept;

// Bytes of memory the job's bars take: the array's capacity, which an array kept from an earlier
// file may hold beyond its bars.
std::size_t GetBarMemoryBytes(const ExportPlan& job) noexcept;

}  // namespace Modmain

#endif  // PRICEEXPORT_RUN_EXPORTSTEPS_H_
