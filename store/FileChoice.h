// The data files a user asks for among those the directories of a folder list: by symbol, by the
// data file's own name, and by when the data file last changed. The choice is made from the
// directories alone, before any data file is read: a file it leaves out is never opened, and the
// time of a file is asked of the file system (platform::GetFileModifiedTime), never of the file.
// The export command, its --list and the Python module choose alike with it.
#ifndef PRICEEXPORT_STORE_FILECHOICE_H_
#define PRICEEXPORT_STORE_FILECHOICE_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "common/Moddef.h"
#include "store/Modma.h"

namespace Modma {

struct FileChoice {
  // The symbols asked for, blanks around each removed. An entry is named by one when its stored
  // symbol equals it byte for byte, or its UTF-8 text does (a symbol typed on a UTF-8 system).
  std::vector<std::string> vSymbols;
  // The data files asked for, as F<n> or I<n> (the letter upper-cased, n without leading zeros).
  std::vector<std::string> vFiles;
  // Only data files whose content last changed later than lChangedSince and (with both) earlier
  // than lChangedBefore, in nanoseconds since 1970-01-01 UTC. A file the folder lacks, or whose
  // time cannot be told, has changed at no known time: a choice by time leaves it out.
  bool bChangedSince = false;
  int64_t lChangedSince = 0;
  bool bChangedBefore = false;
  int64_t lChangedBefore = 0;
  // The two times as the user gave them, for the words that tell of the choice.
  std::string sChangedSince;
  std::string sChangedBefore;
};

// What a choice met while it chose, over every folder it chose from: for each symbol and each data
// file of the choice, whether an entry had it (1) or none did (0), and how many entries the names
// took (every entry where the choice names none), before the times were asked.
struct ChoiceTally {
  std::vector<char> symbolsFound;
  std::vector<char> filesFound;
  std::size_t lNamed = 0;
};

// True when the choice names symbols or files; ChoosesByTime: when it bounds the times.
bool ChoosesByName(const FileChoice& choice) noexcept;
bool ChoosesByTime(const FileChoice& choice) noexcept;
// Either: the choice leaves some files out.
bool IsChoosing(const FileChoice& choice) noexcept;

// The items of a comma-separated list of symbols, blanks (spaces and tabs) around each removed and
// empty items passed over, appended to vSymbols. True when the list holds at least one item; false
// with sProblem saying so otherwise.
bool ParseSymbolList(const std::string& sList, std::vector<std::string>& vSymbols,
                     std::string& sProblem) noexcept;
// The same for data files, appended to vFiles as FileChoice holds them: each item F<n>, I<n>
// (either letter case) or a bare n for F<n>, with an extension .DAT, .MWD or .IDF allowed after it;
// n from
// 1. False with sProblem naming the first
// item that is none of these, or when the list holds none.
bool ParseFileList(const std::string& sList, std::vector<std::string>& vFiles,
                   std::string& sProblem) noexcept;

// The data file of an entry as a choice names it: F12 for F12.DAT, I3 for I3.IDF.
std::string ChoiceFileName(const SecurityEntry& entry, bool bIntraday);

// Whether the choice takes the entry of one of the folder's directories (bIntraday: of Midf3000):
// named by a symbol or a file of it (or the choice names none), and, when it bounds the times,
// changed inside them. The names found are marked in `tally` (sized to the choice on first use).
// The time is asked under the context's lease of the entry's folder when it holds one (its names
// spell the file), without the data file being opened.
bool TakesEntry(ReadContext& context, const FileChoice& choice, const SecurityEntry& entry,
                bool bIntraday, ChoiceTally& tally) noexcept;

// The symbols and files of the choice that no entry had, in the order given, each as words for a
// person: "symbol ACME", "file F12".
std::vector<std::string> UnfoundChoices(const FileChoice& choice, const ChoiceTally& tally);

}  // namespace Modma

#endif  // PRICEEXPORT_STORE_FILECHOICE_H_
