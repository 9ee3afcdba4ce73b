// The state of one export run: everything that lasts from one listed file to the next. Main makes
// one per run and hands it down; nothing of a run is kept anywhere else, so a second run in the
// same process, a test, or a thread that exports starts clean and shares nothing by accident.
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
// - naming, bToStandardOutput, bLogToStandardError, sLogFile and tally: set by whoever starts the
//   run (Main, the export command) before the first file; naming is read where the output name is
//   composed, bToStandardOutput by the writing of the outputs, the log fields by WriteLog.
#ifndef PRICEEXPORT_RUN_RUNCONTEXT_H_
#define PRICEEXPORT_RUN_RUNCONTEXT_H_

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "common/Messages.h"
#include "platform/platform.h"
#include "run/LinePlan.h"
#include "store/Modma.h"
#include "util/NumberMemo.h"

namespace Modmain {

// What names a listed file's output, after the export name and "_": the security name of its
// directory entry (a host's run), its symbol, or the data file's own name without its extension
// ("F12", "I3").
enum class OutputNaming { kSecurityName, kSymbol, kDataFileName };

// What the log of a run got, for the line a person reads at its end. Kept by WriteLog while
// bFileLines is set (the lines of the listed files, one per file); only the run's calling thread
// writes the log.
struct LogTally {
  bool bFileLines = false;
  int32_t lExported = 0;
  std::map<int32_t, int32_t> failed;  // failed files by message number; 0: a line of no number
  int32_t lLostLines = 0;             // lines that could not be written to the log file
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
  // Counted by WriteLog when given; the starter owns it.
  LogTally* tally = nullptr;
  // How the lines write numbers and times: the session's way unless the starter says otherwise
  // (the export command's stored values), for every file of the run.
  LineValues lineValues;

  // Sets the language of the run and of its readers' messages.
  void SetLanguageCode(int32_t lCode) noexcept {
    lLanguageCode = lCode;
    reader.lLanguageCode = lCode;
  }
};

}  // namespace Modmain

#endif  // PRICEEXPORT_RUN_RUNCONTEXT_H_
