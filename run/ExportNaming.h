// The names the export command gives: the security's name for export (the output names, the name
// column) and the per-file output names, which lose no file to its name. A session's names are
// composed in Export.cpp, by its own rules.
#ifndef PRICEEXPORT_RUN_EXPORTNAMING_H_
#define PRICEEXPORT_RUN_EXPORTNAMING_H_

#include <string>

#include "common/Moddef.h"
#include "run/Modmain.h"
#include "run/RunContext.h"

namespace Modmain {

// The security's name for the export command: what names its output by default and fills the
// name column. Throws only when memory runs out.
std::string NameForExport(const ExportPlan& job);

// The data file's own name without its extension ("F12" of ".../F12.DAT", "I3"). Throws only when
// memory runs out.
std::string DataFileOwnName(const std::string& sDataFile);

// The export command's name of a per-file output, in list order: the prefix ("" adds no "_"), the
// part the run's naming chooses (an empty one is the data file's own name), each character a file
// name cannot hold written "_", and the form's extension. A name an earlier output of the run has
// for another data file, or one the system takes for a device, gets " (F12)" added, then
// " (F12) 2", " (F12) 3", ...; job.sNameNotice then says so, in words for standard error. Needs
// job.sSymbol, sName, sDataFile, sIdentity and sFoundDestPath; sets sOutputName, sOutputPath,
// sFoundOutputPath and sOutputKey, and claims the name in run.exportNames. Throws only when
// memory runs out.
void NameExportOutput(RunContext& run, const Moddef::ExportSettings& settings, ExportPlan& job);

}  // namespace Modmain

#endif  // PRICEEXPORT_RUN_EXPORTNAMING_H_
