// The run's words on standard error.
#include "run/RunSummary.h"

#include <cstdint>
#include <string>

#include "platform/platform.h"

namespace Modmain {

namespace {

constexpr const char* kProgramName = "priceexport";

std::string Files(int32_t lCount) {
  return std::to_string(lCount) + (lCount == 1 ? " file" : " files");
}

}  // namespace

std::string UsageLine() {
  return std::string(kProgramName) + ": usage: " + kProgramName + " SESSION [LANGUAGE] | " +
         kProgramName + " export [OPTIONS] PATH... | " + kProgramName + " --help\n";
}

std::string ComposeRunSummary(const LogTally& tally, const std::string& sRunProblem,
                              const std::string& sLogPath) {
  std::string sLine = std::string(kProgramName) + ": ";
  int32_t lFailed = 0;
  std::string sByNumber;
  for (const auto& [lNumber, lCount] : tally.failed) {
    lFailed += lCount;
    if (!sByNumber.empty()) sByNumber += ", ";
    sByNumber += (lNumber == 0 ? std::string("other") : std::to_string(lNumber)) + ": " +
                 std::to_string(lCount);
  }
  if (!sRunProblem.empty()) sLine += "the run failed (" + sRunProblem + "), ";
  if (!sRunProblem.empty() && tally.lExported == 0 && lFailed == 0) {
    sLine += "no file exported";
  } else {
    sLine += Files(tally.lExported) + " exported, ";
    if (tally.lEmpty > 0) sLine += std::to_string(tally.lEmpty) + " empty, ";
    sLine += lFailed == 0 ? std::string("none failed")
                          : std::to_string(lFailed) + " failed (" + sByNumber + ")";
  }
  if (!sLogPath.empty()) {
    sLine += "; log: " + sLogPath;
    if (tally.lLostLines > 0) {
      sLine += " (" + std::to_string(tally.lLostLines) +
               (tally.lLostLines == 1 ? " line" : " lines") + " could not be written to it)";
    }
  }
  return sLine + "\n";
}

bool SayOnStandardError(const std::string& sText) noexcept {
  try {
    return platform::WriteStandardStream(true, std::string(kProgramName) + ": " + sText + "\n");
  } catch (...) {
    return false;
  }
}

}  // namespace Modmain
