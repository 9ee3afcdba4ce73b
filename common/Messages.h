// The message texts of the program in its two languages. Both the export run and the data-file
// readers compose messages from them, so the table lies below both; the language a run uses is part
// of that run's state and is handed to every lookup.
#ifndef PRICEEXPORT_COMMON_MESSAGES_H_
#define PRICEEXPORT_COMMON_MESSAGES_H_

#include <cstdint>
#include <string>

namespace Moddef {

// The language code that selects English; any other code selects Italian. A run starts with it.
inline constexpr int32_t kEnglishLanguageCode = 2;

// The message numbers, each named by what it reports.
inline constexpr int32_t kMsgInvalidSession = 1000;     // no session name on the command line
inline constexpr int32_t kMsgSettingsNotLoaded = 1001;  // the session settings file failed
inline constexpr int32_t kMsgUnexpected = 1002;         // an export failed unexpectedly (a write)
inline constexpr int32_t kMsgPathNotFound = 1003;       // the destination cannot be examined
inline constexpr int32_t kMsgEmptyFileName = 1004;      // in the table, used by no operation
inline constexpr int32_t kMsgReadingData = 1005;        // a listed data file was not loaded
inline constexpr int32_t kMsgOpeningOutput = 1006;      // the output file was not opened
inline constexpr int32_t kMsgNoBars = 1007;             // the loaded data file holds no bar
inline constexpr int32_t kMsgNoFileToExport = 1008;     // the settings list no data file
inline constexpr int32_t kMsgDataNotAvailable = 1009;   // a data folder's flag or data file held
inline constexpr int32_t kMsgDataEmpty = 1010;          // a data file reader found no bar
inline constexpr int32_t kMsgFileExported = 1011;       // one data file exported

// Text of message `number` (1000..1011) in the language lLanguageCode selects; "" when the table
// has none.
std::string GetMessageText(int32_t number, int32_t lLanguageCode) noexcept;

// The composed failure forms of the log, each ending in " - Error " + number. On failure (no
// memory) they give "".
// message + " - Error " + number
std::string ComposeFailure(int32_t number, int32_t lLanguageCode) noexcept;
// message + " [" + sPath + "] - Error " + number
std::string ComposeFailure(int32_t number, int32_t lLanguageCode,
                           const std::string& sPath) noexcept;
// message + " [" + sPath + "] - " + sName + " / " + sSymbol + " - Error " + number: the data-file
// readers' form, with the security of the entry read.
std::string ComposeReaderFailure(int32_t number, int32_t lLanguageCode, const std::string& sPath,
                                 const std::string& sName, const std::string& sSymbol) noexcept;

// The message number a composed failure ends with; 0 for a text that ends otherwise.
int32_t GetFailureNumber(const std::string& sText) noexcept;

// The same text where the table keeps it, with nothing allocated ("" when the table has none): a
// line composed from it fails as a whole when memory runs out, instead of losing its message.
const char* GetMessageChars(int32_t number, int32_t lLanguageCode) noexcept;

}  // namespace Moddef

#endif  // PRICEEXPORT_COMMON_MESSAGES_H_
