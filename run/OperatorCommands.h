// Operators' commands: the program started with an option instead of a session name. They list a
// data folder's securities (for writing session files by hand), check a session before it is run,
// print the version or the usage. They never write the run log, never take the program folder's
// busy flag, never write into Cfgtmp (only the check reads it) and do not stand in the way of a
// running export.
#ifndef PRICEEXPORT_RUN_OPERATORCOMMANDS_H_
#define PRICEEXPORT_RUN_OPERATORCOMMANDS_H_

#include <functional>
#include <string>
#include <vector>

#include "store/Modma.h"

namespace Modmain {

// True when the first argument starts with "--", or is "-h" or "export": the words are an
// operator's command, not a session name. Any other first word (or none) is a session run.
bool IsOperatorCommand(int argc, char** argv) noexcept;

// Carries out an operator's command on the argument words (argv, so a folder with blanks stays one
// word) and returns the exit status: 0 done, 2 an unknown option, a missing or extra word, a folder
// that cannot be listed, or output that could not be written.
//   --list FOLDER              the entries of FOLDER's directories, tab-separated, after a header
//                              line
//   --list FOLDER --session    their data file paths as the list part of a settings file (CRLF)
//   --check SESSION [LANGUAGE] what a run of the session would do (SessionCheck.h); the exit
//                              status is the one the run would end with
//   export [OPTIONS] PATH...   an export without a session (ExportCommand.h); its exit status is
//                              a run's
//   --version, --help (or -h)
int RunOperatorCommand(int argc, char** argv) noexcept;

}  // namespace Modmain

#endif  // PRICEEXPORT_RUN_OPERATORCOMMANDS_H_
