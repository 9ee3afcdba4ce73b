// Text cut into lines.
#include "tests/support/Lines.h"

#include <cstddef>
#include <string>
#include <vector>

namespace support {

std::vector<std::string> SplitLines(const std::string& text, const std::string& end) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t at = text.find(end, start);
    if (at == std::string::npos) at = text.size();
    lines.push_back(text.substr(start, at - start));
    start = at + end.size();
  }
  return lines;
}

std::vector<std::string> TextLines(const std::string& text) {
  std::vector<std::string> lines = SplitLines(text, "\n");
  for (std::string& line : lines) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
  }
  return lines;
}

std::vector<std::string> ReasonLines(const std::string& err) {
  std::vector<std::string> lines;
  for (const std::string& line : TextLines(err)) {
    if (line.rfind("priceexport: waiting up to ", 0) != 0) lines.push_back(line);
  }
  return lines;
}

}  // namespace support
