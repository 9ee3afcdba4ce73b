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

// Text of message `number` (1000..1011) in the language lLanguageCode selects; "" when the table
// has none.
std::string GetMessageText(int32_t number, int32_t lLanguageCode) noexcept;

// The same text where the table keeps it, with nothing allocated ("" when the table has none): a
// line composed from it fails as a whole when memory runs out, instead of losing its message.
const char* GetMessageChars(int32_t number, int32_t lLanguageCode) noexcept;

}  // namespace Moddef

#endif  // PRICEEXPORT_COMMON_MESSAGES_H_
