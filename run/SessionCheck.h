// The session check: what a run of a session would do, told before the run and without writing
// anything. A host's settings file is usually wrong in ways that only show in the log of a run (a
// number with a stray letter, a data file the directory names otherwise, two securities of one
// name); the check reads the session with the run's own steps and prints them.
#ifndef PRICEEXPORT_RUN_SESSIONCHECK_H_
#define PRICEEXPORT_RUN_SESSIONCHECK_H_

#include <string>
#include <vector>

#include "common/Moddef.h"
#include "run/RunContext.h"

namespace Modmain {

// Carries out `--check SESSION [LANGUAGE]`. vWords are the words after the option; they are read
// as a run reads its command line (joined with single spaces, word 1 the session, word 2 the
// language, later words ignored). Reads Cfgtmp/SESSION.cfg of the program folder, resolves and
// reads every listed data file under its folder's busy flag as a run does, and writes nothing: no
// log line, no output file, no folder (not Cfgtmp, not the destination). Prints to standard output
// each fixed settings line as the run reads it, one block per listed data file with the log line
// the run would write for it, and the exit status; returns that status (0, 1 or 2). Also 2, with a
// message on standard error, when the program folder cannot be named, the session word starts
// with "--" (no run takes it as a session), or the report cannot be written.
int RunSessionCheck(const std::vector<std::string>& vWords) noexcept;

// The parts of the check's report that a check of another run's settings shares, made the same
// way. AppendCheckedSettingsLines: each fixed line with its meaning and its value as a run reads
// it. AppendCheckedFiles: the destination line and one block per listed file as `run` would export
// it, recording in `run` the outputs it would write; true with bAnyFailed telling whether a file
// would fail, false when the report could not be made. GetCheckedExitText: the text after
// "Exit status: ".
void AppendCheckedSettingsLines(const std::vector<std::string>& vLines, std::string& out) noexcept;
bool AppendCheckedFiles(RunContext& run, const Moddef::ExportSettings& settings, std::string& out,
                        bool& bAnyFailed) noexcept;
std::string GetCheckedExitText(int status) noexcept;

}  // namespace Modmain

#endif  // PRICEEXPORT_RUN_SESSIONCHECK_H_
