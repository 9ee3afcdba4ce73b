// The listing of a data folder's securities, for --list and for the export command's folders.
#ifndef PRICEEXPORT_RUN_FOLDERLISTING_H_
#define PRICEEXPORT_RUN_FOLDERLISTING_H_

#include <functional>
#include <string>
#include <vector>

#include "store/FileChoice.h"
#include "store/Modma.h"

namespace Modmain {

// --list FOLDER [--session] [--symbols LIST] [--files LIST] [--changed-since TIME]
// [--changed-before TIME] on its words (vWords[0] is "--list"): the entries of FOLDER's directories
// (those the choice takes, as an export of FOLDER would), tab-separated, after a header line; with
// --session their data file paths as the list part of a settings file (CRLF). Returns the exit
// status: 0 listed, 2 a word missing or unknown, a folder that cannot be listed, a choice that no
// entry's name meets, or output that could not be written. Throws only when memory runs out.
int RunList(const std::vector<std::string>& vWords);

// The data files of the folder's directories (Master/XMaster, then Midf3000) in directory order,
// each its folder joined with its name, read under the folder's busy flag as --list reads them.
// True with vPaths filled (empty when the directories list nothing); false with vPaths empty and
// sProblem saying why (no such folder, no directory in it, a directory that cannot be read; ""
// when not even that could be said, memory having run out). onWait, when given, is told each wait
// the reading begins.
// With `choice`, only the files it takes (store/FileChoice.h), chosen under the same hold from the
// directories and the file system's times, no data file opened; `tally` (given with it) gathers
// what the choice met.
// With `runReader` (the run's reader), the folder is read under that context's lease
// (Modma::LentFolderLease), which the listing leaves to it where it holds no flag: a folder read
// without one keeps nobody out, and what the lease read of it serves the run's readings after
// (the run owns a FolderLease on its reader that ends it). A flag is let go, with or without it,
// before the listing returns.
bool ListFolderDataFiles(const std::string& sFolder, std::vector<std::string>& vPaths,
                         std::string& sProblem,
                         const std::function<void(const Modma::WaitNotice&)>* onWait = nullptr,
                         const Modma::FileChoice* choice = nullptr,
                         Modma::ChoiceTally* tally = nullptr,
                         Modma::ReadContext* runReader = nullptr) noexcept;

// Whether `choice` takes the data file sDataFile (a path to F<n>.DAT, F<n>.MWD or I<n>.IDF), by the
// first entry of its folder's directories that names it (the one an export reads), as
// ListFolderDataFiles chooses. True with bTaken set (false too when no entry names it); false with
// sProblem as ListFolderDataFiles gives it when the folder's directories cannot be read.
bool ChoosesDataFile(const std::string& sDataFile, const Modma::FileChoice& choice,
                     Modma::ChoiceTally& tally, bool& bTaken, std::string& sProblem,
                     const std::function<void(const Modma::WaitNotice&)>* onWait) noexcept;

}  // namespace Modmain

#endif  // PRICEEXPORT_RUN_FOLDERLISTING_H_
