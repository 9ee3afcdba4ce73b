// The words a run says on standard error: its last line, which tells a person at a terminal how
// the run went without reading its log, and the other lines that say why a run could not start or
// an operator's command refused to go on. Standard error is the person's channel; the log stays the
// host's. The lines are made on the stack (UsageLine aside, which makes a text): a run whose memory
// has run out still says so.
#ifndef PRICEEXPORT_RUN_RUNSUMMARY_H_
#define PRICEEXPORT_RUN_RUNSUMMARY_H_

#include <initializer_list>
#include <string>
#include <string_view>

#include "run/RunContext.h"

namespace Modmain {

class RunLease;

// The line of usage a run without words writes, with its line end.
std::string UsageLine();

// Writes the run's last line, with its line end:
//   priceexport: 96 files exported, 2 failed (1006: 1, 1009: 1); log: /opt/pe/logexp.log
//   priceexport: 98 files exported, none failed; log: /opt/pe/logexp.log
//   priceexport: 2836 files exported, 13 empty, none failed (the export command's files without
//   bars, which it reports without failing them)
//   priceexport: the run failed (1001 Opening configuration file error), no file exported; log: ...
//   priceexport: the run failed (out of memory), 3 files exported, 1 failed (1002: 1); log: ...
// sRunProblem: why the run stopped before or during its list ("" when it went through it).
// sLogPath: where the log went ("" leaves the log part out); lines the tally counts as lost are
// told after it. The failures are listed by message number in ascending order, a line without a
// number as "other". False when it could not be written.
bool SayRunSummary(const LogTally& tally, std::string_view sRunProblem,
                   std::string_view sLogPath) noexcept;

// One line on standard error: "priceexport: " + the parts + line end. False when it was not
// written.
bool SayOnStandardError(std::initializer_list<std::string_view> parts) noexcept;
bool SayOnStandardError(std::string_view sText) noexcept;
// The same through the run's lease (RunLease::Write, from any thread) when `lease` is not null.
bool SayOnStandardError(RunLease* lease, std::initializer_list<std::string_view> parts) noexcept;

// How an operator's command (the session check and the export command too) refuses to go on: the
// line SayOnStandardError writes, and exit status 2.
int Refuse(std::initializer_list<std::string_view> parts) noexcept;
int Refuse(std::string_view sMessage) noexcept;

}  // namespace Modmain

#endif  // PRICEEXPORT_RUN_RUNSUMMARY_H_
