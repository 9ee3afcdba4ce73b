// `priceexport export [OPTIONS] PATH...`: an export without a host. The options make a settings
// record in memory (ExportOptions.h), the paths its list of data files, and the record goes
// through the steps of a session's run: the data folders' busy flags and waits, the output names
// and their clash rule, the failures and their messages are a run's. Nothing of the program folder
// is used (no Cfgtmp, no logexp.log, no program-folder busy flag), so it runs from a read-only
// installation and beside a host's run; the log lines go to standard error.
#ifndef PRICEEXPORT_RUN_EXPORTCOMMAND_H_
#define PRICEEXPORT_RUN_EXPORTCOMMAND_H_

#include <string>
#include <vector>

namespace Modmain {

// Carries out the command on the words after "export" and returns its exit status: a run's (0
// every listed file exported, 1 at least one failed, 2 no file to export), or 2 with a one-line
// reason on standard error and nothing written for a wrong option or a PATH that names no data
// folder or file. With --dry-run prints what --check prints for a session, for these options.
int RunExportCommand(const std::vector<std::string>& vWords) noexcept;

}  // namespace Modmain

#endif  // PRICEEXPORT_RUN_EXPORTCOMMAND_H_
