// Command-line words: separators, the word limit, and characters that belong to words.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "run/Modmain.h"

namespace {

// Checks how Modmain::GetCommandLineArgs cuts a text into words, with a table of cases run through
// one parameterised test. The result is compared whole, so its length counts as much as its words:
// an empty entry 0, then one entry per allowed word, left empty where the text ran out. The limits
// 0, -1 and 11 are expected to act as 10, which gives eleven entries.
struct WordsCase {
  const char* name;
  std::string text;
  int32_t lMaxWords;
  std::vector<std::string> expected;  // entry 0 included
};

// Fills up with empty strings: four given entries and a size of 11 leave seven empty ones at the
// end. A smaller size would cut words off.
std::vector<std::string> Padded(std::vector<std::string> words, std::size_t entries) {
  words.resize(entries);
  return words;
}

class CommandLineWords : public ::testing::TestWithParam<WordsCase> {};

TEST_P(CommandLineWords, SplitsAsExpected) {
  const WordsCase& c = GetParam();
  EXPECT_EQ(Modmain::GetCommandLineArgs(c.lMaxWords, c.text), c.expected);
}

// Entry 0 and the ten words a to j; k and l of the input must be dropped without a trace.
const std::vector<std::string> kFirstTenWords = {"",  "a", "b", "c", "d", "e",
                                                 "f", "g", "h", "i", "j"};

// The case name becomes part of the test name, so it must be unique and hold no blanks or
// punctuation.
INSTANTIATE_TEST_SUITE_P(
    Table, CommandLineWords,
    ::testing::Values(
        WordsCase{"Empty", "", 2, {"", "", ""}},
        WordsCase{"OnlyBlanks", " \t  \t", 2, {"", "", ""}},
        WordsCase{"SessionOnly", "sess", 2, {"", "sess", ""}},
        WordsCase{"TwoWords", "sess 1", 2, {"", "sess", "1"}},
        WordsCase{"RunsOfBlanks", "   sess     1   ", 2, {"", "sess", "1"}},
        WordsCase{"Tab", "sess\t1", 2, {"", "sess", "1"}},
        WordsCase{"MixedBlanks", "\t \tsess \t\t 1\t", 2, {"", "sess", "1"}},
        WordsCase{"ThreeWordsMaxTwo", "sess 1 extra", 2, {"", "sess", "1"}},
        WordsCase{"MaxOne", "sess 1", 1, {"", "sess"}},
        // Quotes have no meaning of their own: they stay in their words and group nothing.
        WordsCase{"QuotesKept", "\"sess\" 2", 2, {"", "\"sess\"", "2"}},
        WordsCase{"QuotesDoNotGroup", "\"my sess\" 2", 2, {"", "\"my", "sess\""}},
        // Only spaces and tabs separate; other control characters are part of a word.
        WordsCase{"LineFeedIsNoSeparator", "a\nb\rc 2", 2, {"", "a\nb\rc", "2"}},
        WordsCase{"HighBytesKept", "\xE0\xF9 \xFF", 2, {"", "\xE0\xF9", "\xFF"}},
        WordsCase{"MaxZeroMeansTen", "a b c", 0, Padded({"", "a", "b", "c"}, 11)},
        WordsCase{"MaxNegativeMeansTen", "a b c", -1, Padded({"", "a", "b", "c"}, 11)},
        WordsCase{"MaxElevenMeansTen", "a b c d e f g h i j k l", 11, kFirstTenWords},
        WordsCase{"MaxTenStopsAtEleventh", "a b c d e f g h i j k l", 10, kFirstTenWords}),
    [](const ::testing::TestParamInfo<WordsCase>& p) { return std::string(p.param.name); });

}  // namespace
