// Shared records and constants of the exporter: the session settings, one security of a data
// folder's directory, and one price bar. Lists of the program (command-line words, data files,
// directory entries, bars) are vectors whose element 0 exists and is never used; an empty vector is
// a list without entries.
#ifndef PRICEEXPORT_COMMON_MODDEF_H_
#define PRICEEXPORT_COMMON_MODDEF_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace Moddef {

// Name of the busy flag file that cooperating programs hold open in a folder while they use it.
inline constexpr const char* kBusyFlagFileName = "~flgdt.tmp";
// Seconds every busy flag, directory file and data file open keeps retrying.
inline constexpr int32_t kStoreWaitSeconds = 30;

// Period codes derived from a period letter.
inline constexpr int32_t kPeriodIntraday = 30;
inline constexpr int32_t kPeriodDaily = 70;
inline constexpr int32_t kPeriodWeekly = 80;
inline constexpr int32_t kPeriodMonthly = 90;
inline constexpr int32_t kPeriodYearly = 100;

// Data file kinds by extension.
inline constexpr int32_t kKindNone = 0;
inline constexpr int32_t kKindPriceFile = 2;     // .DAT / .MWD
inline constexpr int32_t kKindIntradayFile = 4;  // .IDF

// Bytes of one bar, which are also the bytes of one record of an I<n>.IDF file.
inline constexpr std::size_t kBarRecordLength = 56;

// One bar: kBarRecordLength bytes with no gaps, in the layout of an I<n>.IDF record.
struct PriceBar {
  int32_t date;  // date key yyyymmdd
  int32_t time;  // time key HHMMTTT (hours * 100000 + minutes * 1000 + ticks)
  double open;
  double high;
  double low;
  double close;
  double volume;
  double openInterest;
};
static_assert(sizeof(PriceBar) == kBarRecordLength,
              "PriceBar must have the bytes of an I<n>.IDF record");
static_assert(offsetof(PriceBar, date) == 0 && offsetof(PriceBar, time) == 4 &&
                  offsetof(PriceBar, open) == 8 && offsetof(PriceBar, high) == 16 &&
                  offsetof(PriceBar, low) == 24 && offsetof(PriceBar, close) == 32 &&
                  offsetof(PriceBar, volume) == 40 && offsetof(PriceBar, openInterest) == 48,
              "PriceBar fields must have no gaps");

// Bars array: element 0 is an all-zero bar that is never used, bars at 1..n in file order.
using BarArray = std::vector<PriceBar>;

// One security of a data folder's directory.
struct SecurityEntry {
  std::string folder;        // the data folder, exactly as the directory reader was given it
  int32_t fileNumber = 0;    // n of F<n>.DAT / F<n>.MWD / I<n>.IDF
  std::string securityName;  // cut at the first NUL, trailing spaces removed
  std::string symbol;        // cut at the first NUL, trailing spaces removed
  // The long name EMaster gives the security's file number, cut and trimmed alike; empty when the
  // folder has no EMaster, its record names none, or the reading did not ask for it.
  std::string longName;
  int32_t fieldCount = 0;  // 4-byte fields per price record (8 for intraday-store entries)
  int32_t firstDate = 0;
  int32_t lastDate = 0;
  std::string period;  // period letter as stored
  std::string markChar;
  int32_t recordLength = 0;
  int16_t kindCode = 0;
  int32_t periodValue = 0;
  std::string infoChar;
  int32_t startDate = 0;
  int32_t flagByte = 0;
  int16_t spare = 0;
};

// The session settings file: 27 fixed lines, then the data files.
struct ExportSettings {
  std::string sExportName;
  std::string sDestPath;
  int32_t lFromDate = 0;
  int32_t lFromTime = 0;
  int32_t lToDate = 0;
  int32_t lToTime = 0;
  int32_t lColTicker = 0;
  int32_t lColDate = 0;
  int32_t lColTime = 0;
  int32_t lColPer = 0;
  int32_t lColOpen = 0;
  int32_t lColHigh = 0;
  int32_t lColLow = 0;
  int32_t lColClose = 0;
  int32_t lColVol = 0;
  int32_t lColOI = 0;
  std::string sPerIntraday;
  std::string sPerDaily;
  std::string sPerWeekly;
  std::string sPerMonthly;
  std::string sPerYearly;
  std::string sFileDateFormat;
  std::string sFileTimeFormat;
  std::string sFieldSep;
  std::string sTextQualifier;
  std::string sDecimalSep;
  std::string sThousandsSep;
  std::vector<std::string> sDataFiles;  // numbered from 1; empty when none
  // Positions of columns only the export command has (no settings line gives them): the
  // security's name, the data file's own name ("F12") and the PATH the file was listed from, as
  // given. 0 leaves them out.
  int32_t lColName = 0;
  int32_t lColFile = 0;
  int32_t lColFolder = 0;
  // The export command's column of the data file's number (12 for F12); 0 leaves it out.
  int32_t lColFileNumber = 0;
  // The export command's header names, by position (index 0 for position 1): the name --columns
  // gave the column there (symbol for the ticker); none or "" gives the column's own name.
  std::vector<std::string> vHeaderNames;
};

}  // namespace Moddef

#endif  // PRICEEXPORT_COMMON_MODDEF_H_
