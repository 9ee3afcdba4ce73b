// The options of the choice of data files, and what the commands say of the choice they made.
#include "run/FileChoiceOptions.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "common/MemoryWatch.h"
#include "platform/platform.h"
#include "run/ExportOptions.h"
#include "run/Modmain.h"
#include "run/RunSummary.h"
#include "store/FileChoice.h"

namespace Modmain {

namespace {

// Turns the four options into one FileChoice, checks it as a whole and words its outcome.
// SetFileChoiceOption takes one option at a time; CheckFileChoice must wait until the last is
// read, since the two times may come in either order. EndsOnFileChoice needs the tally of the
// finished choice over the folders. Each time is kept both as a moment, for comparing, and as the
// text given, which the messages and DescribeFileChoice repeat.
constexpr const char* kSymbols = "--symbols";
constexpr const char* kFiles = "--files";
constexpr const char* kChangedSince = "--changed-since";
constexpr const char* kChangedBefore = "--changed-before";

// The moment of a local ISO 8601 time as --from reads it (a date alone: its first instant), in
// nanoseconds since 1970; false when the text is none or names no moment of this system's clock.
bool ParseLocalMoment(const std::string& sText, int64_t& lMoment) {
  lMoment = 0;
  int32_t lDate = 0;
  int32_t lTime = 0;
  if (!ParseIsoDateTime(sText, false, lDate, lTime)) return false;
  platform::LocalDateTime local;
  // The date key is taken apart by its decimal places: 20240103 gives 2024, then 202401 % 100 = 1,
  // then 3.
  local.year = lDate / 10000;
  local.month = lDate / 100 % 100;
  local.day = lDate % 100;
  // The time key is HHMMTTT, the seconds as ticks.
  local.hour = lTime / 100000;
  // A time key of 930015 gives hour 9, then 930 % 100 = 30 minutes and 15 seconds.
  local.minute = lTime / 1000 % 100;
  local.second = lTime % 1000;
  return platform::LocalDateTimeToFileTime(local, &lMoment);
}

}  // namespace

// Compares the bare option name, so a caller that accepts --files=F12 cuts the word at the equals
// sign first, as RunList does.
bool IsFileChoiceOption(const std::string& sOption) noexcept {
  return sOption == kSymbols || sOption == kFiles || sOption == kChangedSince ||
         sOption == kChangedBefore;
}

bool SetFileChoiceOption(const std::string& sOption, const std::string& sValue,
                         Modma::FileChoice& choice, std::string& sProblem) noexcept {
  try {
    std::string sWhy;
    if (sOption == kSymbols || sOption == kFiles) {
      // The parser works on the choice's own list, which is how a repeated option adds to the
      // earlier one. Its reason lacks the option's name, which is put before it below.
      const bool bRead = sOption == kSymbols ? Modma::ParseSymbolList(sValue, choice.vSymbols, sWhy)
                                             : Modma::ParseFileList(sValue, choice.vFiles, sWhy);
      if (!bRead) sProblem = sOption + ": " + sWhy;
      return bRead;
    }
    // Whatever is not one of the other three names is taken as --changed-before here, so callers
    // must ask IsFileChoiceOption first.
    const bool bSince = sOption == kChangedSince;
    int64_t lMoment = 0;
    if (!ParseLocalMoment(sValue, lMoment)) {
      sProblem = sOption + ": \"" + sValue +
                 "\" is not a local time YYYY-MM-DD, optionally with THH:MM or THH:MM:SS";
      // Nothing of the choice has been touched yet, so a refused time leaves an earlier accepted
      // one in place.
      return false;
    }
    (bSince ? choice.bChangedSince : choice.bChangedBefore) = true;
    (bSince ? choice.lChangedSince : choice.lChangedBefore) = lMoment;
    (bSince ? choice.sChangedSince : choice.sChangedBefore) = sValue;
    return true;
  } catch (...) {
    // The message may be what failed to be made, so the caller must be ready for false with no
    // words.
    sProblem.clear();
    return false;
  }
}

bool CheckFileChoice(const Modma::FileChoice& choice, std::string& sProblem) noexcept {
  try {
    // Equal times are refused as well: with both at 2024-01-03 no file can be later and earlier
    // than the same instant. One time alone passes.
    if (choice.bChangedSince && choice.bChangedBefore &&
        choice.lChangedSince >= choice.lChangedBefore) {
      sProblem = std::string(kChangedSince) + ": not earlier than " + kChangedBefore +
                 ", so no data file could be chosen";
      return false;
    }
    return true;
  } catch (...) {
    sProblem.clear();
    return false;
  }
}

bool EndsOnFileChoice(const Modma::FileChoice& choice, const Modma::ChoiceTally& tally,
                      std::size_t lChosen, const std::string& sWho, int& lStatus) noexcept {
  // A status of 0 is also left behind when the command goes on, so callers must look at the
  // returned value before the status.
  lStatus = kExitAllExported;
  try {
    if (!Modma::IsChoosing(choice)) return false;
    // Told before the test of lChosen, so a partly wrong list is noticed: if ACME is found and XYZ
    // is not, the command goes on with ACME but still names XYZ.
    for (const std::string& sWords : Modma::UnfoundChoices(choice, tally))
      SayOnStandardError({sWho, "no PATH holds the ", sWords});
    if (lChosen > 0) return false;
    // lNamed tells the two empty outcomes apart: 0 means the names matched no file, which is
    // refused; above 0 means files matched and the times left them all out.
    if (Modma::ChoosesByName(choice) && tally.lNamed == 0) {
      lStatus = Refuse({sWho, "no data file chosen: no PATH holds a symbol or file of ",
                        "--symbols and --files"});
      return true;
    }
    // No file at all: the run says so as it always has.
    if (tally.lNamed == 0) return false;
    // Each part brings its own leading blank, as the message puts the text straight after
    // "changed". With 3 files named and both times given it ends "none of the 3 data files named
    // changed later than 2024-01-03 and earlier than 2024-02-01".
    std::string sTimes;
    if (choice.bChangedSince) sTimes += " later than " + choice.sChangedSince;
    if (choice.bChangedBefore) {
      sTimes +=
          (sTimes.empty() ? " " : " and ") + std::string("earlier than ") + choice.sChangedBefore;
    }
    SayOnStandardError({sWho, "no data file chosen: none of the ", std::to_string(tally.lNamed),
                        Modma::ChoosesByName(choice) ? " data files named" : " data files",
                        " changed", sTimes});
    lStatus = kExitAllExported;
    return true;
  } catch (...) {
    // Ends the command, since going on after a failure here could pass over an outcome that should
    // have stopped it.
    lStatus = Refuse({sWho, Moddef::kOutOfMemory});
    return true;
  }
}

std::string DescribeFileChoice(const Modma::FileChoice& choice) {
  std::string sText;
  // Adds one named list, and nothing for an empty one. The "; " goes in only when text stands
  // before it, so files F12 and I3 without symbols give "files F12, I3".
  const auto join = [&sText](const char* sWhat, const std::vector<std::string>& vItems) {
    if (vItems.empty()) return;
    if (!sText.empty()) sText += "; ";
    sText += sWhat;
    for (std::size_t k = 0; k < vItems.size(); ++k)
      sText += (k == 0 ? " " : ", ") + vItems[k];
  };
  join("symbols", choice.vSymbols);
  join("files", choice.vFiles);
  if (Modma::ChoosesByTime(choice)) {
    if (!sText.empty()) sText += "; ";
    // The word "and" needs both times; a single one follows "changed" directly.
    sText += "changed";
    if (choice.bChangedSince) sText += " later than " + choice.sChangedSince;
    if (choice.bChangedSince && choice.bChangedBefore) sText += " and";
    if (choice.bChangedBefore) sText += " earlier than " + choice.sChangedBefore;
  }
  return sText;
}

// Every explanation starts after 26 characters, so a changed option name needs its blanks adjusted
// to keep the column. Square brackets hold what applies without the option.
std::string FileChoiceHelpText() {
  std::string t;
  t += "  --symbols LIST          only the data files of these symbols (comma-separated,\n";
  t += "                          compared exactly, blanks around each removed) [every file]\n";
  t += "  --files LIST            only these data files: F12, I3, or 12 for F12; with\n";
  t += "                          --symbols, a file either names is taken [every file]\n";
  t += "  --changed-since TIME    only the data files changed later than TIME, local time,\n";
  t += "                          ISO 8601 as --from takes it (a date alone: its midnight)\n";
  t += "  --changed-before TIME   only the data files changed earlier than TIME\n";
  return t;
}

}  // namespace Modmain
