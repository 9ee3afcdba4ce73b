// The state of one export run: everything that lasts from one listed file to the next. Whoever
// starts a run makes one and hands it down (Main for a session, the export command, the session
// check); nothing of a run is kept anywhere else, so a second run in the same process, a test, or a
// thread that exports starts clean and shares nothing by accident.
//
// Who touches what:
// - lLanguageCode and sProgramFolder: set by Main before the first message or log line; read by
//   every message lookup and log write of the run (and handed to the readers through `reader`).
// - outputs: IsOutputTaken and RecordPlannedOutput, for one listed file after another in list
//   order: ExportDataFile, the list export on its calling thread (never a worker), and the session
//   check, which records the outputs a run would write.
// - numberMemo and writeBlock: the line writer of ExportDataFile, one file at a time (a worker
//   thread has its own).
// - reader: the store's readers, one reading at a time.
// - folderNames: the lookups and opens of the output files.
// - lease: the list export's loop (RunLease), which holds the data folders on the calling thread;
//   while it is set every write of the run to its streams and its log goes through it, a worker's
//   words too (RunLease::Write is safe from any thread).
// - naming, bToStandardOutput, bLogToStandardError, sLogFile, sLogPath and tally: set by whoever
//   starts the run (Main, the export command) before the first file; naming is read where the
//   output name is composed, bToStandardOutput by the writing of the outputs, the log fields by
//   WriteLog, the tally by WriteFileLine.
#ifndef PRICEEXPORT_RUN_RUNCONTEXT_H_
#define PRICEEXPORT_RUN_RUNCONTEXT_H_

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "common/Messages.h"
#include "common/ThreadSafety.h"
#include "platform/platform.h"
#include "run/ExportForm.h"
#include "run/LinePlan.h"
#include "store/Modma.h"
#include "util/NumberMemo.h"

namespace Modmain {

// What names a listed file's output, after the export name and "_": the security name of its
// directory entry (a host's run), its symbol, or the data file's own name without its extension
// ("F12", "I3").
enum class OutputNaming { kSecurityName, kSymbol, kDataFileName };

// What became of the listed files of a run, for the line a person reads at its end: counted from
// each file's outcome as its log line is written (WriteFileLine), and the log lines WriteLog could
// not append. Fixed in size, so that counting allocates nothing; only the run's calling thread
// counts.
struct LogTally {
  // The slots of `failed`: message numbers 1000..1011 at number - kFirstNumber, a failure of any
  // other number (0 included) at kOtherFailure.
  static constexpr int32_t kFirstNumber = Moddef::kMsgInvalidSession;
  static constexpr int32_t kOtherFailure = Moddef::kMsgFileExported - kFirstNumber + 1;

  int32_t lExported = 0;
  std::array<int32_t, kOtherFailure + 1> failed{};  // failed files by message number
  int32_t lLostLines = 0;  // lines that could not be written to the log file
  // Files without bars that the run reports and does not count as failed (the export command
  // without --strict).
  int32_t lEmpty = 0;
  // Data files the directory lists and the folder lacks, reported the same way.
  int32_t lMissing = 0;

  // Counts one listed file: exported, or failed with message lFailure.
  void CountFile(bool bExported, int32_t lFailure) noexcept {
    if (bExported) {
      ++lExported;
      return;
    }
    const bool bNumbered = lFailure >= kFirstNumber && lFailure < kFirstNumber + kOtherFailure;
    ++failed[static_cast<std::size_t>(bNumbered ? lFailure - kFirstNumber : kOtherFailure)];
  }
};

class RunLease;

// The destination folders that refused the run a new file for lack of permission after the full
// wait: the later files of such a folder fail at once, with the same message (the wait is paid once
// per folder and run). Workers add to it and read it side by side.
struct RefusedFolders {
  Moddef::Mutex lock;
  std::set<std::string> folders GUARDED_BY(lock);
};

struct RunContext {
  RunContext() noexcept {
    try {
      numberMemo = std::make_unique<ClsUtilyCells::NumberMemo>();  // value-initialised: empty
    } catch (...) {
    }
  }

  // The language of the run's messages: 2 English, any other code Italian.
  int32_t lLanguageCode = Moddef::kEnglishLanguageCode;
  // Where logexp.log, Cfgtmp and the run's busy flag live; "" until Main knows it (nothing is then
  // logged).
  std::string sProgramFolder;
  // Output files written so far, by upper-cased output path, each with the identity of the data
  // file it was written for: two data files whose security names coincide must not overwrite each
  // other while the log reports both exported.
  std::map<std::string, std::string> outputs;
  // The price texts of the run's lines, kept from file to file: the separators are the session's,
  // and the same prices recur across the files of one market. Null when it could not be made (the
  // lines are then written without it).
  std::unique_ptr<ClsUtilyCells::NumberMemo> numberMemo;
  Modma::ReadContext reader;
  // The block the lines of a file are gathered in before they are written, kept from file to file.
  std::vector<char> writeBlock;
  platform::FolderNameMemo folderNames;

  OutputNaming naming = OutputNaming::kSecurityName;
  // The outputs of every file go, one after another, to standard output instead of to files (the
  // one header line is the starter's); nothing is made in the destination folder.
  bool bToStandardOutput = false;
  // Each log line is also written to standard error (without the program folder's log).
  bool bLogToStandardError = false;
  // The file the log lines are appended to instead of logexp.log of the program folder.
  std::string sLogFile;
  // The path the log lines go to, made once by PrepareLog when the run knows its program folder or
  // log file, so that a line is written without a path being made for it (memory may have run
  // out); "" until then (each line then makes it).
  std::string sLogPath;
  // Counted by the log's writing when given; the starter owns it.
  LogTally* tally = nullptr;
  // The lease of the data folders the run reads, while its list is exported (RunLease.h): the one
  // door of what the run writes to its streams and its log, which it gathers while a busy flag is
  // held. Null otherwise. Its holds are the calling thread's; its Write takes words from any
  // thread.
  RunLease* lease = nullptr;
  // Destination folders that refused new files (by their path as found).
  RefusedFolders refused;
  // How the lines write numbers and times: the session's way unless the starter says otherwise
  // (the export command's stored values), for every file of the run.
  LineValues lineValues;
  // The forms of the outputs: a session's, or the export command's (set by its starter).
  ExportForm form;
  // The export command's per-file outputs named so far, by upper-cased output path, each with the
  // identity of the data file it was named for: a later file of another data file gets another
  // name. Kept in list order by whoever names the outputs (PrepareExport on the calling thread).
  std::map<std::string, std::string> exportNames;
  // The export command's files that no output may be: by key (platform::GetEntryKey), the files
  // the run reads or holds (data files, directory files, busy flags) and the program itself, each
  // with what it is for the messages; an earlier output that is one of them is never replaced. By
  // upper-cased name, the names no output in the destination folder takes (a data folder's own
  // files; the program's where the destination is its folder; the log's where it is there), each
  // with what it is. Made before the run, then only read.
  std::map<std::string, std::string> keptFiles;
  std::map<std::string, std::string> keptNames;
  // Called as the deletion of an earlier output, or the opening of an output file, begins to wait
  // for another program to let it go, with the output's path and the longest wait in seconds (null:
  // nothing is said); called on the thread that deletes or opens it.
  std::function<void(const std::string&, int32_t)> onOutputWait;
  // A write of the run to standard output failed: its reader is gone, and the files after it are
  // not read.
  bool bStreamFailed = false;
  // The export command: by listed data file, the PATH it was listed from as given (a folder, or
  // the folder of a data file given as a PATH), for the folder column. The first PATH that lists a
  // data file names it.
  std::map<std::string, std::string> fileFolders;
  // The export command: counts of the progress line (files whose lines are done, of all).
  int32_t lFilesDone = 0;
  int32_t lFilesListed = 0;

  // Sets the language of the run and of its readers' messages.
  void SetLanguageCode(int32_t lCode) noexcept {
    lLanguageCode = lCode;
    reader.lLanguageCode = lCode;
  }
};

}  // namespace Modmain

#endif  // PRICEEXPORT_RUN_RUNCONTEXT_H_
