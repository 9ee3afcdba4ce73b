// Text cut into lines, as the tests read a run's streams and files.
#ifndef PRICEEXPORT_TESTS_SUPPORT_LINES_H_
#define PRICEEXPORT_TESTS_SUPPORT_LINES_H_

#include <string>
#include <vector>

namespace support {

// The pieces of `text` between the line ends `end`, kept as they are; a text that ends with `end`
// has no empty last piece.
std::vector<std::string> SplitLines(const std::string& text, const std::string& end = "\n");

// The lines of `text` ended by LF, a CR before the LF dropped (CRLF text reads alike); no empty
// last line for a text that ends with a line end.
std::vector<std::string> TextLines(const std::string& text);

// The lines of a run's standard error (TextLines) but those that say a wait begins
// ("priceexport: waiting up to ..."), which a loaded machine may add.
std::vector<std::string> ReasonLines(const std::string& err);

}  // namespace support

#endif  // PRICEEXPORT_TESTS_SUPPORT_LINES_H_
