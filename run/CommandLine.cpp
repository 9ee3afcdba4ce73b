// The words of the command line: session name and language code for the run.
#include <cstdint>
#include <string>
#include <vector>

#include "run/Modmain.h"

namespace Modmain {

namespace {

constexpr int32_t kMostWords = 10;

bool IsWordSeparator(char c) noexcept {
  return c == ' ' || c == '\t';
}

}  // namespace

std::vector<std::string> GetCommandLineArgs(int32_t lMaxWords,
                                            const std::string& sCommandLine) noexcept {
  try {
    if (lMaxWords <= 0 || lMaxWords > kMostWords) lMaxWords = kMostWords;
    std::vector<std::string> vWords(static_cast<std::size_t>(lMaxWords) + 1);

    int32_t lWordCount = 0;
    bool bInsideWord = false;
    for (const char c : sCommandLine) {
      if (IsWordSeparator(c)) {
        bInsideWord = false;
        continue;
      }
      if (!bInsideWord) {
        // The words past the last one asked for are not looked at at all.
        if (lWordCount == lMaxWords) break;
        ++lWordCount;
        bInsideWord = true;
      }
      // Quotes and every other character belong to the word they stand in.
      vWords[static_cast<std::size_t>(lWordCount)].push_back(c);
    }
    return vWords;
  } catch (...) {
    return std::vector<std::string>();
  }
}

}  // namespace Modmain
