// The options that choose which data files of the PATHs an export or a listing takes: --symbols,
// --files, --changed-since and --changed-before (store/FileChoice.h), read and told alike by the
// export command, its --dry-run and --list.
#ifndef PRICEEXPORT_RUN_FILECHOICEOPTIONS_H_
#define PRICEEXPORT_RUN_FILECHOICEOPTIONS_H_

#include <cstddef>
#include <string>

#include "store/FileChoice.h"

namespace Modmain {

// True for the four options of the choice; each takes a value.
bool IsFileChoiceOption(const std::string& sOption) noexcept;

// One of the four options and its value into `choice` (a list adds to what an earlier one of the
// same option gave; a time replaces it). The times are ISO 8601 as --from takes them, in local time
// (a date alone: its first instant). True with `choice` set; false with sProblem one line that
// names the option and what is wrong with its value.
bool SetFileChoiceOption(const std::string& sOption, const std::string& sValue,
                         Modma::FileChoice& choice, std::string& sProblem) noexcept;

// What the options leave to check once all are read: --changed-since later than --changed-before
// chooses nothing. False with sProblem then.
bool CheckFileChoice(const Modma::FileChoice& choice, std::string& sProblem) noexcept;

// After the choice was made over every PATH, lChosen files taken: tells on standard error each
// symbol and file of the choice that no PATH holds ("priceexport: " + sWho + "no PATH holds the
// symbol X"), then, when nothing was taken, ends the command. True with lStatus the command's exit
// status when it ends: 2 with a one-line reason when the names of the choice took no file (or the
// PATHs list none), 0 with a line that none of the files named changed inside the times (nothing
// to do is no failure of a daily job). False when the command goes on.
bool EndsOnFileChoice(const Modma::FileChoice& choice, const Modma::ChoiceTally& tally,
                      std::size_t lChosen, const std::string& sWho, int& lStatus) noexcept;

// The choice in words, for --dry-run: "symbols ACME, BETA; files F12; changed later than
// 2024-01-03 and earlier than 2024-02-01" (the parts it has).
std::string DescribeFileChoice(const Modma::FileChoice& choice);

// The help text's lines of the four options, with their line ends.
std::string FileChoiceHelpText();

}  // namespace Modmain

#endif  // PRICEEXPORT_RUN_FILECHOICEOPTIONS_H_
