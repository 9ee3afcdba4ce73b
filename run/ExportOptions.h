// The options of `priceexport export [OPTIONS] PATH...`: each sets one value of the settings record
// a session's file would, read strictly (a date that is not one is refused, never read by its
// leading number), with the bundled sample session's values where an option is not given.
#ifndef PRICEEXPORT_RUN_EXPORTOPTIONS_H_
#define PRICEEXPORT_RUN_EXPORTOPTIONS_H_

#include <cstdint>
#include <string>
#include <vector>

#include "common/Moddef.h"
#include "run/ExportForm.h"
#include "run/RunContext.h"
#include "store/FileChoice.h"

namespace Modmain {

struct ExportOptions {
  Moddef::ExportSettings settings;  // the 27 values; sDataFiles is left empty
  std::vector<std::string> vPaths;  // data folders and data files, as given
  OutputNaming naming = OutputNaming::kSecurityName;
  bool bToStandardOutput = false;
  bool bDryRun = false;
  bool bHelp = false;
  std::string sLogFile;  // "" without --log
  // The values of the lines (--values, --precision): the store's (the default) with every digit of
  // a price or lPriceDecimals decimals, or the session's rules for hosts moving to the command.
  bool bSessionValues = false;
  int32_t lPriceDecimals = -1;  // ClsUtilyCells::kAutoDecimals: --precision auto
  ExportForm form;  // active, with the platform's line ends and text unless the options differ
  // Which data files of the PATHs are exported (--symbols, --files, --changed-since,
  // --changed-before): every one unless the options choose.
  Modma::FileChoice choice;
};

// Reads the words after "export". True with `options` filled (with bHelp nothing else need be);
// false with sProblem holding one line without its line end that names the option and what is
// wrong with its value.
bool ParseExportOptions(const std::vector<std::string>& vWords, ExportOptions& options,
                        std::string& sProblem) noexcept;

// An ISO 8601 calendar date, YYYY-MM-DD, optionally followed by THH:MM or THH:MM:SS (24-hour, no
// zone), checked strictly: a month 01-12, a day the month has, hours 00-23, minutes and seconds
// 00-59. True with lDate the date key (yyyymmdd) and lTime the time key (HHMMTTT, the seconds as
// ticks as the stored times carry them); without a time lTime is 0 for a start (bEnd false) and
// the largest key for an end, so the whole day is inside. False (both 0) otherwise.
bool ParseIsoDateTime(const std::string& sText, bool bEnd, int32_t& lDate, int32_t& lTime) noexcept;

// The 27 fixed lines of a settings file that give `settings` when a run reads them.
std::vector<std::string> GetSettingsLines(const Moddef::ExportSettings& settings);

// The text of `priceexport export --help`: every option with its default.
std::string ExportHelpText();

}  // namespace Modmain

#endif  // PRICEEXPORT_RUN_EXPORTOPTIONS_H_
