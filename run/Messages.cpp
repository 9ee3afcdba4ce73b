// The message texts of the run in both languages, and the run log they are written to.
#include <cstddef>
#include <cstdint>
#include <string>

#include "run/Modmain.h"
#include "util/ClsUtily.h"

namespace Modmain {

namespace {

struct MessageEntry {
  int32_t number;
  const char* text;
};

// Italian texts under the message numbers, English texts under the numbers plus 10000. The texts
// are single-byte text in the system code page (Windows-1252): the o grave after "pu" in 1004
// is the byte F2.
constexpr MessageEntry kMessages[] = {
    {1000, "Numero sessione invalido"},
    {1001, "Errore durante l'apertura del file di configurazione"},
    {1002, "Errore inaspettato"},
    {1003, "Percorso non trovato"},
    {1004, "Il nome del file non pu\xF2 essere vuoto"},
    {1005, "Errore nella lettura dei dati"},
    {1006, "Errore durante l'apertura del file di testo di destinazione"},
    {1007, "Il file non contiene dati"},
    {1008, "Nessun file da esportare"},
    {1009, "File dati non disponibile. Forse occupato in altre operazioni."},
    {1010, "Il file non contiene dati"},
    {1011, "Esportazione file terminata correttamente"},
    {11000, "Invalid session number"},
    {11001, "Opening configuration file error"},
    {11002, "Unexpected error"},
    {11003, "Path not found"},
    {11004, "File name cannot be empty"},
    {11005, "Reading data file error"},
    {11006, "Opening destination text file error"},
    {11007, "The data file is empty"},
    {11008, "No file to export"},
    {11009, "Data file not available"},
    {11010, "The data file is empty"},
    {11011, "File Export correctly completed"},
};

constexpr int32_t kEnglishLanguageCode = 2;
constexpr int32_t kEnglishOffset = 10000;
constexpr const char* kLogFileName = "logexp.log";
// A log of this many bytes or more is started afresh.
constexpr int64_t kLogSizeLimit = 1000000;

// The log's full path; "" when the program folder is not known, so that nothing is ever written to
// the root of the file system or to whatever folder the process happens to start in.
std::string LogPath() noexcept {
  const std::string& sFolder = GetProgramFolder();
  if (sFolder.empty()) return std::string();
  return ClsUtily::Instance().Mettibarra(sFolder, kLogFileName);
}

}  // namespace

std::string GetMessageText(int32_t number) noexcept {
  try {
    // Widened so that a number near the top of the range cannot overflow when it is shifted.
    const int64_t key = GetLanguageCode() == kEnglishLanguageCode
                            ? static_cast<int64_t>(number) + kEnglishOffset
                            : static_cast<int64_t>(number);
    for (const MessageEntry& entry : kMessages) {
      if (entry.number == key) return std::string(entry.text);
    }
  } catch (...) {
  }
  return std::string();
}

void WriteLog(const std::string& text) noexcept {
  try {
    const std::string sPath = LogPath();
    if (sPath.empty()) return;
    std::string sLine;
    sLine.reserve(text.size() + 2);
    sLine.append(text);
    sLine.append("\r\n");

    ClsUtily& util = ClsUtily::Instance();
    int32_t lHandle = 0;
    // One attempt: a log held by someone else loses the line rather than delaying the run.
    if (!util.OpenFileASCII(sPath, lHandle, ClsUtily::kOpenAppend, 0)) return;
    FileNumberGuard guard(lHandle);
    util.WriteBytes(lHandle, sLine.data(), sLine.size());
  } catch (...) {
    // The line is lost; the log is never a reason for the run to fail.
  }
}

void ResetLogIfTooLarge() noexcept {
  try {
    const std::string sPath = LogPath();
    if (sPath.empty()) return;
    ClsUtily& util = ClsUtily::Instance();
    int64_t lLength = 0;
    if (!util.GetFileLength(sPath, lLength)) return;
    if (lLength >= kLogSizeLimit) util.KillFile(sPath);
  } catch (...) {
  }
}

}  // namespace Modmain
