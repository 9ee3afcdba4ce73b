// The process-wide state of a run that more than one procedure reads: the language of the messages
// and the folder that holds the log, the Cfgtmp folder and the run's busy flag.
#include "run/Modmain.h"

namespace Modmain {

namespace {

// Function-local statics: the state exists before any other static object of the program asks for
// it, whatever the order in which translation units are initialised.
int32_t& LanguageCode() noexcept {
  static int32_t lLanguageCode = 2;
  return lLanguageCode;
}

std::string& ProgramFolder() noexcept {
  static std::string sProgramFolder;
  return sProgramFolder;
}

}  // namespace

int32_t GetLanguageCode() noexcept {
  return LanguageCode();
}

void SetLanguageCode(int32_t lLanguageCode) noexcept {
  LanguageCode() = lLanguageCode;
}

const std::string& GetProgramFolder() noexcept {
  return ProgramFolder();
}

void SetProgramFolder(const std::string& sFolder) noexcept {
  try {
    ProgramFolder() = sFolder;
  } catch (...) {
    // Out of memory: the folder stays as it was.
  }
}

}  // namespace Modmain
