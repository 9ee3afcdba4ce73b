// The listing of a data folder's securities, for --list and for the export command's folders.
#ifndef PRICEEXPORT_RUN_FOLDERLISTING_H_
#define PRICEEXPORT_RUN_FOLDERLISTING_H_

#include <functional>
#include <string>
#include <vector>

#include "store/Modma.h"

namespace Modmain {

// --list FOLDER [--session] on its words (vWords[0] is "--list"): the entries of FOLDER's
// directories, tab-separated, after a header line; with --session their data file paths as the
// list part of a settings file (CRLF). Returns the exit status: 0 listed, 2 a word missing or
// unknown, a folder that cannot be listed, or output that could not be written. Throws only when
// memory runs out.
int RunList(const std::vector<std::string>& vWords);

// The data files of the folder's directories (Master/XMaster, then Midf3000) in directory order,
// each its folder joined with its name, read under the folder's busy flag as --list reads them.
// True with vPaths filled (empty when the directories list nothing); false with vPaths empty and
// sProblem saying why (no such folder, no directory in it, a directory that cannot be read; ""
// when not even that could be said, memory having run out). onWait, when given, is told each wait
// the reading begins.
bool ListFolderDataFiles(
    const std::string& sFolder, std::vector<std::string>& vPaths, std::string& sProblem,
    const std::function<void(const Modma::WaitNotice&)>* onWait = nullptr) noexcept;

}  // namespace Modmain

#endif  // PRICEEXPORT_RUN_FOLDERLISTING_H_
