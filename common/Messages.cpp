// The message table: Italian texts under the message numbers, English texts under the numbers plus
// 10000.
#include "common/Messages.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace Moddef {

namespace {

// One row of the table. The text points at a string literal, so a row owns nothing, and a pointer
// to its text stays valid for the whole run.
struct MessageEntry {
  int32_t number;
  const char* text;
};

// The texts are single-byte text in the system code page (Windows-1252): the o grave after "pu" in
// 1004 is the byte F2.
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

// Added to the number asked for, never to the one printed: 1004 in English looks up 11004.
constexpr int32_t kEnglishOffset = 10000;
// Shared by the composing functions and GetFailureNumber, so a changed mark no longer matches
// texts composed with the old one.
constexpr const char* kFailureMark = " - Error ";

}  // namespace

// The caller must not free or change the result. An unknown number gives an empty literal rather
// than null, so the composing functions can build a string from it without a check.
const char* GetMessageChars(int32_t number, int32_t lLanguageCode) noexcept {
  // Widened so that a number near the top of the range cannot overflow when it is shifted.
  const int64_t key = lLanguageCode == kEnglishLanguageCode
                          ? static_cast<int64_t>(number) + kEnglishOffset
                          : static_cast<int64_t>(number);
  for (const MessageEntry& entry : kMessages) {
    if (entry.number == key) return entry.text;
  }
  return "";
}

std::string GetMessageText(int32_t number, int32_t lLanguageCode) noexcept {
  try {
    return std::string(GetMessageChars(number, lLanguageCode));
  } catch (...) {
  }
  return std::string();
}

// The number printed is the one passed in, without the English offset: 1005 in English gives
// "Reading data file error - Error 1005". An unknown number still yields the mark and the number,
// with no words before them.
std::string ComposeFailure(int32_t number, int32_t lLanguageCode) noexcept {
  try {
    return std::string(GetMessageChars(number, lLanguageCode)) + kFailureMark +
           std::to_string(number);
  } catch (...) {
    return std::string();
  }
}

std::string ComposeFailure(int32_t number, int32_t lLanguageCode,
                           const std::string& sPath) noexcept {
  try {
    return std::string(GetMessageChars(number, lLanguageCode)) + " [" + sPath + "]" + kFailureMark +
           std::to_string(number);
  } catch (...) {
    return std::string();
  }
}

std::string ComposeReaderFailure(int32_t number, int32_t lLanguageCode, const std::string& sPath,
                                 const std::string& sName, const std::string& sSymbol) noexcept {
  try {
    return std::string(GetMessageChars(number, lLanguageCode)) + " [" + sPath + "] - " + sName +
           " / " + sSymbol + kFailureMark + std::to_string(number);
  } catch (...) {
    return std::string();
  }
}

int32_t GetFailureNumber(const std::string& sText) noexcept {
  // Searched from the end, because a path, name or symbol earlier in the text may itself contain
  // the mark.
  const std::size_t mark = sText.rfind(kFailureMark);
  if (mark == std::string::npos) return 0;
  const std::size_t first = mark + std::char_traits<char>::length(kFailureMark);
  // Nine digits reach at most 999999999, which fits in 32 bits, so the sum below cannot overflow.
  // A text that stops right after the mark has no number.
  if (first == sText.size() || sText.size() - first > 9) return 0;
  int32_t number = 0;
  for (std::size_t i = first; i < sText.size(); ++i) {
    // A sign, a space or trailing words make the whole result 0, not a partial number.
    if (sText[i] < '0' || sText[i] > '9') return 0;
    // For "1005" the value grows 1, 10, 100, 1005.
    number = number * 10 + (sText[i] - '0');
  }
  return number;
}

}  // namespace Moddef
