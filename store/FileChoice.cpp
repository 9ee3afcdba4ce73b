// The choice of data files by symbol, data file and time of change, made from the directories.
#include "store/FileChoice.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "common/Moddef.h"
#include "common/Text.h"
#include "platform/platform.h"
#include "store/Modma.h"
#include "util/Cp1252.h"

namespace Modma {

namespace {

// Comma-separated text becomes the symbols and file names of a FileChoice, and directory entries
// are then tested against that choice one at a time. ParseSymbolList and ParseFileList append to
// its lists; TakesEntry tests an entry by name first and asks the file system for a time only when
// the names let it through. The marks left in a ChoiceTally go with the choice by index, so its
// lists must keep their order from the first TakesEntry to UnfoundChoices. One tally passed
// through several folders gathers what was found in any of them.
constexpr int32_t kMostFileNumber = 2147483647;

bool IsBlank(char c) noexcept {
  return c == ' ' || c == '\t';
}

// The items of sList between commas, blanks around each removed, empty ones passed over.
std::vector<std::string> ListItems(const std::string& sList) {
  std::vector<std::string> vItems;
  std::size_t start = 0;
  // The end itself is a valid start: an empty list, or one that ends in a comma, yields a last
  // empty item that is passed over. In "A, ,B" (size 5) the items begin at 0, 2 and 4; the blank
  // one is dropped, and start becomes 6, which ends the loop.
  while (start <= sList.size()) {
    std::size_t end = sList.find(',', start);
    if (end == std::string::npos) end = sList.size();
    std::size_t first = start;
    std::size_t last = end;
    while (first < last && IsBlank(sList[first]))
      ++first;
    while (last > first && IsBlank(sList[last - 1]))
      --last;
    if (last > first) vItems.push_back(sList.substr(first, last - first));
    start = end + 1;
  }
  return vItems;
}

// An item of --files as FileChoice holds it ("F12", "I3"); "" when it names no data file.
std::string FileItem(const std::string& sItem) {
  std::string sUpper = Moddef::UpperAscii(sItem);
  // A bare number keeps this letter, so "12" gives F12 while "i3.idf" gives I3.
  char letter = 'F';
  if (!sUpper.empty() && (sUpper[0] == 'F' || sUpper[0] == 'I')) {
    letter = sUpper[0];
    sUpper.erase(0, 1);
  }
  const std::size_t dot = sUpper.find('.');
  if (dot != std::string::npos) {
    const std::string sExtension = sUpper.substr(dot);
    // The extension has to fit the letter: "I3.DAT" and "12.IDF" are refused. It is then cut off,
    // so F300.DAT and F300.MWD both become F300.
    const bool bFits =
        letter == 'I' ? sExtension == ".IDF" : (sExtension == ".DAT" || sExtension == ".MWD");
    if (!bFits) return std::string();
    sUpper.erase(dot);
  }
  if (sUpper.empty()) return std::string();
  int64_t lNumber = 0;
  for (const char c : sUpper) {
    if (c < '0' || c > '9') return std::string();
    lNumber = lNumber * 10 + (c - '0');
    // Tested after each digit, so lNumber is at most 2147483647 before the next step and the
    // multiplication by ten cannot overflow 64 bits, however long the item is.
    if (lNumber > kMostFileNumber) return std::string();
  }
  if (lNumber < 1) return std::string();
  // Writing the number anew drops leading zeros: "F007" becomes F7, which MarkNames can compare as
  // plain text with ChoiceFileName.
  return std::string(1, letter) + std::to_string(lNumber);
}

// True when the stored symbol is the one asked for, as stored or as its UTF-8 text.
bool SymbolEquals(const std::string& sStored, const std::string& sAsked) {
  if (sStored == sAsked) return true;
  // Only a byte of 0x80 or above makes the UTF-8 text differ from the stored bytes. The first one
  // found settles the answer, as both conversions take the whole symbol; a pure ASCII symbol has
  // already failed the comparison above.
  for (const char c : sStored) {
    if (static_cast<unsigned char>(c) >= 0x80) {
      std::string sUtf8;
      if (ClsUtilyText::Cp1252ToUtf8(sStored, sUtf8) && sUtf8 == sAsked) return true;
      return ClsUtilyText::Cp1252ToUtf8(sStored, sUtf8,
                                        ClsUtilyText::Cp1252Undefined::kSameNumber) &&
             sUtf8 == sAsked;
    }
  }
  return false;
}

// Marks the names of the choice the entry has; true when it has one.
bool MarkNames(const FileChoice& choice, const SecurityEntry& entry, bool bIntraday,
               ChoiceTally& tally) {
  bool bNamed = false;
  // The loop goes on after a match, and the files are looked at even when a symbol matched. A name
  // given twice, or an entry asked for by both symbol and file, thus gets all its marks; stopping
  // early would have UnfoundChoices report the rest as missing.
  for (std::size_t k = 0; k < choice.vSymbols.size(); ++k) {
    if (SymbolEquals(entry.symbol, choice.vSymbols[k])) {
      tally.symbolsFound[k] = 1;
      bNamed = true;
    }
  }
  if (!choice.vFiles.empty()) {
    const std::string sFile = ChoiceFileName(entry, bIntraday);
    for (std::size_t k = 0; k < choice.vFiles.size(); ++k) {
      if (sFile == choice.vFiles[k]) {
        tally.filesFound[k] = 1;
        bNamed = true;
      }
    }
  }
  return bNamed;
}

// True when the entry's data file changed inside the choice's times.
bool ChangedInside(ReadContext& context, const FileChoice& choice, const SecurityEntry& entry,
                   bool bIntraday) {
  const std::string sName = bIntraday ? GetIntradayFileName(entry) : GetPriceFileName(entry);
  if (sName.empty()) return false;
  int64_t lLength = -1;
  std::string sPath;
  // The name as the folder spells it, from the names of the lease; nothing is opened.
  if (!GetDataFileLength(context, entry.folder, sName, lLength, &sPath)) return false;
  int64_t lModified = 0;
  if (!platform::GetFileModifiedTime(sPath, &lModified)) return false;
  // Both bounds are exclusive: with since 100 and before 200, the times 101 to 199 pass and 100
  // and 200 do not.
  if (choice.bChangedSince && !(lModified > choice.lChangedSince)) return false;
  if (choice.bChangedBefore && !(lModified < choice.lChangedBefore)) return false;
  return true;
}

}  // namespace

bool ChoosesByName(const FileChoice& choice) noexcept {
  return !choice.vSymbols.empty() || !choice.vFiles.empty();
}

bool ChoosesByTime(const FileChoice& choice) noexcept {
  return choice.bChangedSince || choice.bChangedBefore;
}

bool IsChoosing(const FileChoice& choice) noexcept {
  return ChoosesByName(choice) || ChoosesByTime(choice);
}

bool ParseSymbolList(const std::string& sList, std::vector<std::string>& vSymbols,
                     std::string& sProblem) noexcept {
  try {
    const std::vector<std::string> vItems = ListItems(sList);
    if (vItems.empty()) {
      sProblem = "no symbol in \"" + sList + "\"";
      return false;
    }
    // Appended without looking for duplicates, so repeated calls add up in the order given.
    vSymbols.insert(vSymbols.end(), vItems.begin(), vItems.end());
    return true;
  } catch (...) {
    sProblem = "out of memory";
    return false;
  }
}

bool ParseFileList(const std::string& sList, std::vector<std::string>& vFiles,
                   std::string& sProblem) noexcept {
  try {
    const std::vector<std::string> vItems = ListItems(sList);
    if (vItems.empty()) {
      sProblem = "no data file in \"" + sList + "\"";
      return false;
    }
    // The names are gathered apart first, so that one bad item leaves vFiles as it was: "F12,X"
    // adds nothing, not even F12.
    std::vector<std::string> vNames;
    for (const std::string& sItem : vItems) {
      const std::string sName = FileItem(sItem);
      if (sName.empty()) {
        sProblem = "\"" + sItem + "\" is no data file (F12, I3, or 12 for F12)";
        return false;
      }
      vNames.push_back(sName);
    }
    vFiles.insert(vFiles.end(), vNames.begin(), vNames.end());
    return true;
  } catch (...) {
    sProblem = "out of memory";
    return false;
  }
}

std::string ChoiceFileName(const SecurityEntry& entry, bool bIntraday) {
  return std::string(1, bIntraday ? 'I' : 'F') + std::to_string(entry.fileNumber);
}

bool TakesEntry(ReadContext& context, const FileChoice& choice, const SecurityEntry& entry,
                bool bIntraday, ChoiceTally& tally) noexcept {
  try {
    // Growing to the size of the choice keeps the marks of earlier entries and folders; only new
    // places start at 0. MarkNames indexes both vectors without a check and relies on this.
    tally.symbolsFound.resize(choice.vSymbols.size(), 0);
    tally.filesFound.resize(choice.vFiles.size(), 0);
    if (ChoosesByName(choice) && !MarkNames(choice, entry, bIntraday, tally)) return false;
    // Counted before the time is asked: an entry that the times leave out still counts here and
    // keeps its marks, so its symbol is not reported as unfound.
    ++tally.lNamed;
    return !ChoosesByTime(choice) || ChangedInside(context, choice, entry, bIntraday);
  } catch (...) {
    return false;
  }
}

std::vector<std::string> UnfoundChoices(const FileChoice& choice, const ChoiceTally& tally) {
  std::vector<std::string> vWords;
  for (std::size_t k = 0; k < choice.vSymbols.size(); ++k) {
    // A tally that no entry ever reached has empty vectors; the size test makes each name of the
    // choice count as unfound then.
    if (k >= tally.symbolsFound.size() || tally.symbolsFound[k] == 0)
      vWords.push_back("symbol " + choice.vSymbols[k]);
  }
  for (std::size_t k = 0; k < choice.vFiles.size(); ++k) {
    if (k >= tally.filesFound.size() || tally.filesFound[k] == 0)
      vWords.push_back("file " + choice.vFiles[k]);
  }
  return vWords;
}

}  // namespace Modma
