// The words a run says on standard error: its last line, which tells a person at a terminal how
// the run went without reading its log, and the other lines that say why a run could not start.
// Standard error is the person's channel; the log stays the host's.
#ifndef PRICEEXPORT_RUN_RUNSUMMARY_H_
#define PRICEEXPORT_RUN_RUNSUMMARY_H_

#include <string>

#include "run/RunContext.h"

namespace Modmain {

// The line of usage a run without words writes, with its line end.
std::string UsageLine();

// The run's last line, with its line end:
//   priceexport: 96 files exported, 2 failed (1006: 1, 1009: 1); log: /opt/pe/logexp.log
//   priceexport: 98 files exported, none failed; log: /opt/pe/logexp.log
//   priceexport: 2836 files exported, 13 empty, none failed (the export command's files without
//   bars, which it reports without failing them)
//   priceexport: the run failed (1001 Opening configuration file error), no file exported; log: ...
// sRunProblem: why the run stopped before or during its list ("" when it went through it).
// sLogPath: where the log went ("" leaves the log part out); lines the tally counts as lost are
// told after it. The failures are listed by message number in ascending order, a line without a
// number as "other".
std::string ComposeRunSummary(const LogTally& tally, const std::string& sRunProblem,
                              const std::string& sLogPath);

// One line on standard error: "priceexport: " + sText + line end. False when it was not written.
bool SayOnStandardError(const std::string& sText) noexcept;

}  // namespace Modmain

#endif  // PRICEEXPORT_RUN_RUNSUMMARY_H_
