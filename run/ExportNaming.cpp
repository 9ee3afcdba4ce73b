// The export command's names.
#include "run/ExportNaming.h"

#include <cstddef>
#include <cstdint>
#include <string>

#include "common/Text.h"
#include "platform/platform.h"
#include "run/Modmain.h"
#include "run/RunContext.h"
#include "store/Modma.h"
#include "util/ClsUtily.h"

namespace Modmain {

namespace {

constexpr int32_t kMostTries = 100000;

// The name part as a file name can hold it: each character this platform's file names cannot hold
// (a separator, a control character; on Windows also the others it forbids) as "_". A character is
// tested between two others, so that "." and ".." inside a name stay as they are.
std::string FitForFileName(const std::string& sPart) {
  std::string sFit;
  sFit.reserve(sPart.size());
  for (const char c : sPart) {
    const bool bFits = platform::IsPlainFileName(std::string("a") + c + "a");
    sFit.push_back(bFits ? c : '_');
  }
  return sFit;
}

}  // namespace

std::string NameForExport(const ExportPlan& job) {
  // The reading gives the long name of the folder's EMaster where it has one (the export command
  // asks for long names), else the short name of the directory entry.
  return job.sName;
}

std::string DataFileOwnName(const std::string& sDataFile) {
  return Modma::GetDataFileStem(ClsUtily::Instance().GetFileNameFromPath(sDataFile));
}

void NameExportOutput(RunContext& run, const Moddef::ExportSettings& settings, ExportPlan& job) {
  ClsUtily& utily = ClsUtily::Instance();
  const std::string sOwn = DataFileOwnName(job.sDataFile);
  std::string sPart;
  if (run.naming == OutputNaming::kSymbol) {
    sPart = job.sSymbol;
  } else if (run.naming == OutputNaming::kDataFileName) {
    sPart = sOwn;
  } else {
    sPart = NameForExport(job);
  }
  if (Moddef::IsBlank(sPart)) sPart = sOwn;
  const std::string sBase =
      (settings.sExportName.empty() ? std::string() : settings.sExportName + "_") +
      FitForFileName(sPart);
  const std::string& sExtension = run.form.sExtension;

  std::string sName = sBase + sExtension;
  std::string sKey;
  for (int32_t lTry = 0;; ++lTry) {
    if (lTry == 1) sName = sBase + " (" + FitForFileName(sOwn) + ")" + sExtension;
    if (lTry > 1) {
      sName = sBase + " (" + FitForFileName(sOwn) + ") " + std::to_string(lTry) + sExtension;
    }
    sKey = Moddef::UpperAscii(utily.Mettibarra(settings.sDestPath, sName));
    const auto claimed = run.exportNames.find(sKey);
    const bool bFree = (claimed == run.exportNames.end() || claimed->second == job.sIdentity) &&
                       run.keptNames.count(Moddef::UpperAscii(sName)) == 0;
    // A name that no number makes fit (too long for a path, say) fails as it opens, with 1006.
    if ((bFree && platform::IsPlainFileName(sName) &&
         !platform::IsDeviceFileName(utily.Mettibarra(settings.sDestPath, sName))) ||
        lTry == kMostTries) {
      break;
    }
  }
  const std::string sFirst = sBase + sExtension;
  if (sName != sFirst) {
    // A name kept apart says whose it is; any other was an earlier file's.
    const auto kept = run.keptNames.find(Moddef::UpperAscii(sFirst));
    job.sNameNotice =
        job.sDataFile + ": the output name " + sFirst + " is " +
        (kept != run.keptNames.end() ? kept->second : "an earlier file's of this run") +
        "; written as " + sName;
  }
  run.exportNames[sKey] = job.sIdentity;
  job.sOutputName = sName;
  job.sOutputPath = utily.Mettibarra(settings.sDestPath, sName);
  job.sFoundOutputPath = job.sFoundDestPath == settings.sDestPath
                             ? job.sOutputPath
                             : utily.Mettibarra(job.sFoundDestPath, sName);
  job.sOutputKey = Moddef::UpperAscii(job.sOutputPath);
}

}  // namespace Modmain
