// The export command's options read into a settings record.
#include "run/ExportOptions.h"

#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "common/Moddef.h"
#include "platform/platform.h"
#include "run/FileChoiceOptions.h"
#include "util/StoredNumberCell.h"

namespace Modmain {

namespace {

using Moddef::ExportSettings;

// The window's open ends are the extreme values of int32_t, so ordinary comparisons work without a
// separate flag for "not given". With --until alone, the start stays at this minimum and can't be
// later than whatever end was typed. kNoEnd has a second use: it is the time of an --until that
// gives a date alone.
constexpr int32_t kNoStart = std::numeric_limits<int32_t>::min();
constexpr int32_t kNoEnd = std::numeric_limits<int32_t>::max();

// The bundled sample session's values, where they suit a folder of any dates: its window is one
// year of the sample's, so an export without --from and --until takes every bar instead. The
// output files carry no prefix: they are named by their securities alone.
constexpr const char* kDefaultPrefix = "";
constexpr const char* kDefaultOutput = "export";
// ParseExportOptions passes this text through SetColumns and ignores the result, so it has to stay
// a valid list: names from the tables below, none twice. The help prints the same constant.
constexpr const char* kDefaultColumns = "ticker,period,date,time,open,high,low,close,volume,oi";
// This too is parsed with the result ignored, so it must keep exactly five texts.
constexpr const char* kDefaultPeriodTexts = "I,D,W,M,Y";
constexpr const char* kDefaultDateFormat = "YYYYMMDD";
constexpr const char* kDefaultTimeFormat = "HHMMSS";
constexpr const char* kDefaultSeparator = ",";
constexpr const char* kDefaultDecimal = ".";

// The columns a --columns list may name, with the settings field each sets, in the order the
// settings file holds them.
struct ColumnName {
  const char* name;
  // A pointer to the settings field that holds the column's place in a line: 1 for the first
  // column, 0 for a column that is not written. SetColumns writes through it, so a new column
  // needs a table row but no new branch.
  int32_t ExportSettings::*field;
  bool bNumber;  // written with the decimal and thousands separators
};
// Each settings field stands here once. SetColumns clears the fields through this table and
// ParseExportOptions counts the chosen columns through it, so a second name for a field belongs in
// kOtherColumnNames; here it would be counted twice. A field named only in the other table would
// be neither cleared nor counted.
constexpr ColumnName kColumns[] = {
    {"ticker", &ExportSettings::lColTicker, false},
    {"date", &ExportSettings::lColDate, false},
    {"time", &ExportSettings::lColTime, false},
    {"period", &ExportSettings::lColPer, false},
    {"open", &ExportSettings::lColOpen, true},
    {"high", &ExportSettings::lColHigh, true},
    {"low", &ExportSettings::lColLow, true},
    {"close", &ExportSettings::lColClose, true},
    {"volume", &ExportSettings::lColVol, true},
    {"oi", &ExportSettings::lColOI, true},
    {"name", &ExportSettings::lColName, false},
    {"file", &ExportSettings::lColFile, false},
    {"file_number", &ExportSettings::lColFileNumber, false},
    {"folder", &ExportSettings::lColFolder, false},
};
// The column names other readers write, each another name of a column above; the header gives the
// name asked for.
constexpr ColumnName kOtherColumnNames[] = {
    {"symbol", &ExportSettings::lColTicker, false},
    {"openint", &ExportSettings::lColOI, true},
    {"long_name", &ExportSettings::lColName, false},
};
// Written by hand for the unknown-column message, so a name added to either table has to be added
// here as well.
constexpr const char* kColumnList =
    "ticker or symbol, date, time, period, open, high, low, close, volume, oi or openint, name or "
    "long_name, file, file_number, folder";

// The pieces of a text between commas, empty pieces included.
std::vector<std::string> SplitAtCommas(const std::string& sText) {
  // Starting with one empty piece means the result is never empty: "" gives one empty piece, "a,"
  // gives two and "a,,b" gives three. An empty column name is then refused as unknown, while an
  // empty period text is accepted as it is.
  std::vector<std::string> parts(1);
  for (const char c : sText) {
    if (c == ',') {
      parts.emplace_back();
    } else {
      parts.back().push_back(c);
    }
  }
  return parts;
}

bool HoldsLineBreak(const std::string& sText) {
  // Either character alone counts. ParseExportOptions refuses such values before any setter sees
  // them, which keeps the messages that quote a value on one line, and each value from
  // GetSettingsLines on its own line.
  return sText.find_first_of("\r\n") != std::string::npos;
}

// Digits at sText[at..at+count) as a number; false when any is not a digit.
bool ReadDigits(const std::string& sText, std::size_t at, std::size_t count, int32_t& lValue) {
  lValue = 0;
  // The bounds test comes before any character is read, so callers may ask beyond the end of a
  // short text. There is no overflow test: callers ask for at most four digits. A count of 0
  // succeeds with the value 0, so a caller that needs a digit has to rule out empty text itself.
  if (at + count > sText.size()) return false;
  for (std::size_t i = at; i < at + count; ++i) {
    if (sText[i] < '0' || sText[i] > '9') return false;
    lValue = lValue * 10 + (sText[i] - '0');
  }
  return true;
}

bool IsLeapYear(int32_t lYear) {
  // By the Gregorian rule 2024 and 2000 are leap years, while 1900 is not.
  return (lYear % 4 == 0 && lYear % 100 != 0) || lYear % 400 == 0;
}

int32_t DaysInMonth(int32_t lYear, int32_t lMonth) {
  static const int32_t kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (lMonth == 2 && IsLeapYear(lYear)) return 29;
  // lMonth must already be known to be 1 to 12, since it indexes the table unchecked.
  return kDays[lMonth - 1];
}

// Turns the list into column positions and header names. "date,close" sets lColDate to 1,
// lColClose to 2 and the other column fields to 0, with the header names "date" and "close" and
// bAnyNumber true because of close. On failure the settings are left partly changed, so the caller
// has to give them up.
bool SetColumns(const std::string& sList, ExportSettings& settings, bool& bAnyNumber,
                std::string& sProblem) {
  // Clearing first makes a list replace the one before it, the default included. Without this,
  // columns of the default list would look already taken and be reported as duplicates.
  for (const ColumnName& column : kColumns)
    settings.*column.field = 0;
  settings.vHeaderNames.clear();
  bAnyNumber = false;
  const std::vector<std::string> vNames = SplitAtCommas(sList);
  int32_t lPosition = 0;
  for (const std::string& sName : vNames) {
    const ColumnName* found = nullptr;
    for (const ColumnName& column : kColumns) {
      if (sName == column.name) found = &column;
    }
    for (const ColumnName& column : kOtherColumnNames) {
      if (sName == column.name) found = &column;
    }
    if (found == nullptr) {
      sProblem = "--columns: unknown column \"" + sName + "\" (" + kColumnList + ")";
      return false;
    }
    // A field that is no longer 0 was claimed earlier in this list. Its position less one is the
    // index of the name that claimed it, which holds because each claimed position pushes exactly
    // one header name. So "date,date" is reported as named twice, and "ticker,symbol" as two names
    // of one column.
    if (settings.*found->field != 0) {
      const std::string& sBefore =
          settings.vHeaderNames[static_cast<std::size_t>(settings.*found->field - 1)];
      sProblem = sBefore == sName ? "--columns: " + sName + " is named twice"
                                  : "--columns: " + sBefore + " and " + sName + " are one column";
      return false;
    }
    settings.*found->field = ++lPosition;
    settings.vHeaderNames.push_back(sName);
    if (found->bNumber) bAnyNumber = true;
  }
  return true;
}

bool SetPeriodTexts(const std::string& sList, ExportSettings& settings, std::string& sProblem) {
  const std::vector<std::string> vTexts = SplitAtCommas(sList);
  // The count is checked before any field is set, so a wrong list changes nothing. Texts go by
  // position, and since commas split the list, no text can hold one: "I,,W,M,Y" gives daily series
  // an empty text, while "I,D,W,M" is refused as four.
  if (vTexts.size() != 5) {
    sProblem = "--period-texts: five texts separated by commas are needed (intraday, daily, " +
               std::string("weekly, monthly, yearly), not ") + std::to_string(vTexts.size());
    return false;
  }
  settings.sPerIntraday = vTexts[0];
  settings.sPerDaily = vTexts[1];
  settings.sPerWeekly = vTexts[2];
  settings.sPerMonthly = vTexts[3];
  settings.sPerYearly = vTexts[4];
  return true;
}

// A separator as typed: "tab" or the two characters \t stand for one tab, which a shell makes
// hard to type.
std::string SeparatorText(const std::string& sValue) {
  // Turning both spellings into a real tab here lets the later checks and the choice of the .tsv
  // extension compare with a single value. A tab typed as such passes through unchanged.
  if (sValue == "tab" || sValue == "\\t") return "\t";
  return sValue;
}

bool ParseNaming(const std::string& sValue, OutputNaming& naming, std::string& sProblem) {
  // The choice decides which part NameExportOutput builds a file name from. The comparison is
  // exact, so "Name" is refused, and a refused value leaves the naming as it was.
  if (sValue == "name") {
    naming = OutputNaming::kSecurityName;
  } else if (sValue == "symbol") {
    naming = OutputNaming::kSymbol;
  } else if (sValue == "file") {
    naming = OutputNaming::kDataFileName;
  } else {
    sProblem = "--names: \"" + sValue + "\" is none of name, symbol, file";
    return false;
  }
  return true;
}

// The options that take a value, by their long name; -o is --output.
bool TakesValue(const std::string& sOption) {
  // An option listed here also needs its branch in ParseExportOptions. With the entry alone, the
  // option would be accepted and its value read, then dropped without a message.
  static const char* const kWithValue[] = {
      "--output",    "--from",    "--until",     "--columns",   "--date-format", "--time-format",
      "--separator", "--decimal", "--thousands", "--qualifier", "--prefix",      "--period-texts",
      "--names",     "--log",     "--extension", "--line-ends", "--encoding"};
  for (const char* name : kWithValue) {
    if (sOption == name) return true;
  }
  return false;
}

// ---- The values of the lines: --values, --precision ---------------------------------------------

bool IsValueOption(const std::string& sOption) {
  return sOption == "--values" || sOption == "--precision";
}

// One of the value options and its value into `options`; false with sProblem when the value is
// none of those the option takes.
bool SetValueOption(const std::string& sOption, const std::string& sValue, bool& bPrecisionGiven,
                    ExportOptions& options, std::string& sProblem) {
  // Whatever is not --values is handled as --precision below, so callers must have asked
  // IsValueOption first.
  if (sOption == "--values") {
    if (sValue != "stored" && sValue != "session") {
      sProblem = "--values: \"" + sValue + "\" is none of stored, session";
      return false;
    }
    options.bSessionValues = sValue == "session";
    return true;
  }
  // Recorded for "auto" too, because lPriceDecimals alone can't show whether the option was typed.
  // CheckValueOptions therefore refuses --precision auto with --values session just as it refuses
  // a number.
  bPrecisionGiven = true;
  if (sValue == "auto") {
    options.lPriceDecimals = ClsUtilyCells::kAutoDecimals;
    return true;
  }
  int32_t lDecimals = 0;
  // The limit of two characters keeps the number small before it is compared with the maximum.
  // "07" is read as 7; "-1" and "2.5" fail on their first non-digit or on their length, and an
  // empty value is refused here because ReadDigits would accept it.
  if (sValue.empty() || sValue.size() > 2 || !ReadDigits(sValue, 0, sValue.size(), lDecimals) ||
      lDecimals > ClsUtilyCells::kMostDecimals) {
    sProblem = "--precision: \"" + sValue +
               "\" is neither auto nor a number of decimals from 0 to " +
               std::to_string(ClsUtilyCells::kMostDecimals);
    return false;
  }
  options.lPriceDecimals = lDecimals;
  return true;
}

// True when `text` holds a decimal digit.
bool HoldsDigit(const std::string& text) noexcept {
  for (const char c : text) {
    if (c >= '0' && c <= '9') return true;
  }
  return false;
}

// True when `text` is made of signs only ("-", "+", "--"): it would be read as the sign of the
// number after it.
bool IsSignsOnly(const std::string& text) noexcept {
  // Without this test the loop would find nothing wrong with an empty text and call it signs only.
  // A text that mixes a sign with something else, such as " - ", is not signs only.
  if (text.empty()) return false;
  for (const char c : text) {
    if (c != '-' && c != '+') return false;
  }
  return true;
}

// True when `part` (not empty) is `mark` or lies inside it.
bool IsInside(const std::string& part, const std::string& mark) noexcept {
  // The empty cases are excluded first because find reports an empty text as present in every
  // string. The test has a direction: the separator "," lies inside a thousands mark ", ", but the
  // separator ", " does not lie inside a mark ",".
  return !part.empty() && !mark.empty() && mark.find(part) != std::string::npos;
}

// The separator and the marks of numbers leave every line splittable into its cells and every
// number readable: false with sProblem (one line) when they do not. lColumns: the columns of a
// line; bAnyNumber: whether a price or a count is among them.
bool AreMarksApart(const ExportSettings& settings, int32_t lColumns, bool bAnyNumber,
                   std::string& sProblem) {
  const std::string& sSep = settings.sFieldSep;
  const std::string& sDecimal = settings.sDecimalSep;
  const std::string& sThousands = settings.sThousandsSep;
  // A line of one column has no cells to keep apart, so any separator is accepted for it, even an
  // empty one.
  if (lColumns > 1) {
    if (sSep.empty()) {
      sProblem = "--separator: an empty separator would join the columns";
      return false;
    }
    if (HoldsDigit(sSep) || IsSignsOnly(sSep)) {
      sProblem = "--separator: \"" + sSep + "\" would be read as part of a date or a number";
      return false;
    }
    // This matters only when a price or a count is written: with "ticker,date" a "." separator
    // passes. With number columns, --decimal "," alone is refused here, because the default
    // separator is a comma as well; the user has to choose another separator too, such as ";".
    if (bAnyNumber && (IsInside(sSep, sDecimal) || IsInside(sSep, sThousands))) {
      sProblem =
          "--separator: \"" + sSep + "\" is (inside) the " +
          (IsInside(sSep, sDecimal) ? "decimal mark (--decimal)" : "thousands mark (--thousands)") +
          ", so a number would split into two cells";
      return false;
    }
  }
  // The remaining rules concern marks inside numbers, so without a number column even an empty
  // decimal mark is accepted.
  if (!bAnyNumber) return true;
  if (sDecimal.empty()) {
    sProblem = "--decimal: an empty decimal separator would join whole and fractional digits";
    return false;
  }
  if (HoldsDigit(sDecimal)) {
    sProblem =
        "--decimal: \"" + sDecimal + "\" holds a digit, which would be read as one of the number";
    return false;
  }
  if (HoldsDigit(sThousands)) {
    sProblem = "--thousands: \"" + sThousands +
               "\" holds a digit, which would be read as one of the number";
    return false;
  }
  // The decimal mark is known not to be empty by now, so an empty thousands mark, which means no
  // grouping, can't be caught by this comparison.
  if (sDecimal == sThousands) {
    sProblem = "--thousands: the same as the decimal separator";
    return false;
  }
  return true;
}

// What the value options leave to check once every option is read.
bool CheckValueOptions(const ExportOptions& options, bool bPrecisionGiven, std::string& sProblem) {
  // The two options may come in either order, so the conflict can be judged only after the last
  // word has been read.
  if (options.bSessionValues && bPrecisionGiven) {
    sProblem = "--precision: the session's values have four decimals; it goes with --values stored";
    return false;
  }
  return true;
}

}  // namespace

// Reads YYYY-MM-DD, optionally followed by THH:MM or THH:MM:SS, into two integers.
// "2024-01-15T09:30" gives 20240115 and 930000. When the text is refused both results are 0, so
// callers must go by the return value.
bool ParseIsoDateTime(const std::string& sText, bool bEnd, int32_t& lDate,
                      int32_t& lTime) noexcept {
  lDate = 0;
  lTime = 0;
  try {
    int32_t lYear = 0;
    int32_t lMonth = 0;
    int32_t lDay = 0;
    // The length is tested first, which makes the fixed positions 4 and 7 valid to index. The
    // order of the terms has to stay.
    if (sText.size() < 10 || !ReadDigits(sText, 0, 4, lYear) || sText[4] != '-' ||
        !ReadDigits(sText, 5, 2, lMonth) || sText[7] != '-' || !ReadDigits(sText, 8, 2, lDay)) {
      return false;
    }
    // The month's range is tested before DaysInMonth uses it as an index. 2024-02-29 passes, while
    // 2023-02-29 and year 0000 are refused.
    if (lYear < 1 || lMonth < 1 || lMonth > 12 || lDay < 1 || lDay > DaysInMonth(lYear, lMonth)) {
      return false;
    }
    int32_t lHour = 0;
    int32_t lMinute = 0;
    int32_t lSecond = 0;
    bool bTime = false;
    if (sText.size() > 10) {
      // Only the full lengths of 16 and 19 characters are taken, so an hour alone, a trailing "Z"
      // or fractions of a second are refused instead of being ignored.
      if (sText[10] != 'T' || (sText.size() != 16 && sText.size() != 19) ||
          !ReadDigits(sText, 11, 2, lHour) || sText[13] != ':' ||
          !ReadDigits(sText, 14, 2, lMinute)) {
        return false;
      }
      if (sText.size() == 19 && (sText[16] != ':' || !ReadDigits(sText, 17, 2, lSecond))) {
        return false;
      }
      if (lHour > 23 || lMinute > 59 || lSecond > 59) return false;
      bTime = true;
    }
    lDate = lYear * 10000 + lMonth * 100 + lDay;
    if (bTime) {
      // Minutes weigh 1000, not 100, so the seconds take up three digits: 09:30:15 becomes 930015
      // and 16:45:30 becomes 1645030. Values made otherwise can't be compared with these.
      lTime = lHour * 100000 + lMinute * 1000 + lSecond;
    } else {
      // A date alone covers its whole day: as a start it begins at time 0, and as an end it gets
      // the largest time, so no bar of that day lies after it.
      lTime = bEnd ? kNoEnd : 0;
    }
    return true;
  } catch (...) {
    lDate = 0;
    lTime = 0;
    return false;
  }
}

// Sets the defaults, applies the words from left to right, then runs the checks that need several
// options together. For an option that simply sets a value, such as --prefix, the last one given
// wins. On false, sProblem holds the reason and options may be partly filled, so they are not to
// be used.
bool ParseExportOptions(const std::vector<std::string>& vWords, ExportOptions& options,
                        std::string& sProblem) noexcept {
  try {
    sProblem.clear();
    // Starting from a fresh record keeps the paths and flags of an earlier parse out of this one.
    options = ExportOptions();
    options.form.bActive = true;
    // The platform's line end and encoding are set before the words are read, so --line-ends and
    // --encoding can replace them.
    options.form.sLineEnd = platform::NativeLineEnd();
    options.form.bUtf8 = platform::NativeTextIsUtf8();
    bool bExtension = false;
    bool bOutput = false;
    ExportSettings& settings = options.settings;
    settings.sExportName = kDefaultPrefix;
    settings.sDestPath = kDefaultOutput;
    settings.lFromDate = kNoStart;
    settings.lFromTime = kNoStart;
    settings.lToDate = kNoEnd;
    settings.lToTime = kNoEnd;
    settings.sFileDateFormat = kDefaultDateFormat;
    settings.sFileTimeFormat = kDefaultTimeFormat;
    settings.sFieldSep = kDefaultSeparator;
    settings.sDecimalSep = kDefaultDecimal;
    bool bAnyNumber = false;
    // The defaults go through the same function as a typed list, which also fills the header names
    // and bAnyNumber. AreMarksApart needs that flag even when --columns is not given.
    SetColumns(kDefaultColumns, settings, bAnyNumber, sProblem);
    SetPeriodTexts(kDefaultPeriodTexts, settings, sProblem);

    bool bOptionsEnd = false;
    bool bPrecisionGiven = false;
    for (std::size_t i = 0; i < vWords.size(); ++i) {
      const std::string& sWord = vWords[i];
      // A lone "-" and an empty word count as paths, as does every word after "--", so a path that
      // begins with a dash can be given after it.
      if (bOptionsEnd || sWord.empty() || sWord[0] != '-' || sWord == "-") {
        options.vPaths.push_back(sWord);
        continue;
      }
      if (sWord == "--") {
        bOptionsEnd = true;
        continue;
      }
      // Help ends the parse at once: later words are not read and the closing checks don't run, so
      // vPaths may be empty although the result is true. A wrong option before it still fails.
      // Callers have to look at bHelp before using the rest.
      if (sWord == "-h" || sWord == "--help") {
        options.bHelp = true;
        return true;
      }
      std::string sOption = sWord;
      std::string sValue;
      bool bValue = false;
      const std::size_t equals = sWord.find('=');
      // Only long options are split, and at the first "=", so "--prefix=a=b" has the value "a=b".
      // "-o=dir" stays whole and is reported as unknown. bValue keeps an empty value given with
      // "=" apart from no value at all: "--thousands=" sets an empty mark.
      if (sWord.rfind("--", 0) == 0 && equals != std::string::npos) {
        sOption = sWord.substr(0, equals);
        sValue = sWord.substr(equals + 1);
        bValue = true;
      }
      if (sOption == "-o") sOption = "--output";
      if (sOption == "--stdout" || sOption == "--dry-run" || sOption == "--no-header" ||
          sOption == "--strict") {
        if (bValue) {
          sProblem = sOption + " takes no value";
          return false;
        }
        if (sOption == "--stdout") options.bToStandardOutput = true;
        if (sOption == "--dry-run") options.bDryRun = true;
        if (sOption == "--no-header") options.form.bHeader = false;
        if (sOption == "--strict") options.form.bStrict = true;
        continue;
      }
      // Tested before a value is fetched, so that an unknown option is named itself, even as the
      // last word, rather than reported as lacking a value.
      if (!TakesValue(sOption) && !IsValueOption(sOption) && !IsFileChoiceOption(sOption)) {
        sProblem = "unknown option " + sWord;
        return false;
      }
      if (!bValue) {
        if (i + 1 >= vWords.size()) {
          sProblem = sOption + " needs a value";
          return false;
        }
        // The next word is taken whatever it looks like, which lets "--qualifier -" work; it also
        // means that "--decimal --strict" makes "--strict" the decimal mark. Advancing i here
        // keeps the value from being read again as an option or a path.
        sValue = vWords[++i];
      }
      if (HoldsLineBreak(sValue)) {
        sProblem = sOption + ": a value may not hold a line break";
        return false;
      }
      if (IsValueOption(sOption)) {
        if (!SetValueOption(sOption, sValue, bPrecisionGiven, options, sProblem)) return false;
      } else if (IsFileChoiceOption(sOption)) {
        if (!SetFileChoiceOption(sOption, sValue, options.choice, sProblem)) return false;
      } else if (sOption == "--output") {
        if (sValue.empty()) {
          sProblem = "--output needs a folder";
          return false;
        }
        settings.sDestPath = sValue;
        // sDestPath has a default, so its content can't show whether a folder was asked for. The
        // conflict with --stdout is judged by this flag instead.
        bOutput = true;
      } else if (sOption == "--from" || sOption == "--until") {
        const bool bEnd = sOption == "--until";
        int32_t lDate = 0;
        int32_t lTime = 0;
        if (!ParseIsoDateTime(sValue, bEnd, lDate, lTime)) {
          sProblem = sOption + ": \"" + sValue +
                     "\" is not a date YYYY-MM-DD, optionally with THH:MM or THH:MM:SS";
          return false;
        }
        (bEnd ? settings.lToDate : settings.lFromDate) = lDate;
        (bEnd ? settings.lToTime : settings.lFromTime) = lTime;
      } else if (sOption == "--columns") {
        if (!SetColumns(sValue, settings, bAnyNumber, sProblem)) return false;
      } else if (sOption == "--date-format") {
        settings.sFileDateFormat = sValue;
      } else if (sOption == "--time-format") {
        settings.sFileTimeFormat = sValue;
      } else if (sOption == "--separator") {
        settings.sFieldSep = SeparatorText(sValue);
      } else if (sOption == "--decimal") {
        settings.sDecimalSep = sValue;
      } else if (sOption == "--thousands") {
        settings.sThousandsSep = sValue;
      } else if (sOption == "--qualifier") {
        settings.sTextQualifier = sValue;
      } else if (sOption == "--prefix") {
        // Part of every output's name: it may not lead out of the destination folder.
        if (!sValue.empty() && !platform::IsPlainFileName("a" + sValue + "a")) {
          sProblem = "--prefix: \"" + sValue +
                     "\" holds a folder separator or a character a file name cannot hold";
          return false;
        }
        settings.sExportName = sValue;
      } else if (sOption == "--extension") {
        // The dot may be left out: "csv" and ".csv" both give ".csv". An empty value stays empty,
        // so the files get no extension.
        const std::string sExtension = sValue.empty() || sValue[0] == '.' ? sValue : "." + sValue;
        if (!sExtension.empty() && !platform::IsPlainFileName("a" + sExtension)) {
          sProblem = "--extension: \"" + sValue +
                     "\" holds a folder separator or a character a file name cannot hold";
          return false;
        }
        options.form.sExtension = sExtension;
        // Set for an empty extension as well, so that the choice by separator below doesn't
        // override an extension the user asked to leave out.
        bExtension = true;
      } else if (sOption == "--line-ends") {
        if (sValue != "lf" && sValue != "crlf") {
          sProblem = "--line-ends: \"" + sValue + "\" is neither lf nor crlf";
          return false;
        }
        options.form.sLineEnd = sValue == "lf" ? "\n" : "\r\n";
      } else if (sOption == "--encoding") {
        if (sValue != "utf8" && sValue != "utf-8" && sValue != "cp1252") {
          sProblem = "--encoding: \"" + sValue + "\" is neither utf8 nor cp1252";
          return false;
        }
        options.form.bUtf8 = sValue != "cp1252";
      } else if (sOption == "--period-texts") {
        if (!SetPeriodTexts(sValue, settings, sProblem)) return false;
      } else if (sOption == "--names") {
        if (!ParseNaming(sValue, options.naming, sProblem)) return false;
      } else if (sOption == "--log") {
        if (sValue.empty()) {
          sProblem = "--log needs a file";
          return false;
        }
        options.sLogFile = sValue;
      }
    }

    // From here on the checks combine several options, so they wait until all words are read;
    // inside the loop their result would depend on the order of typing.
    if (!CheckValueOptions(options, bPrecisionGiven, sProblem)) return false;
    if (!CheckFileChoice(options.choice, sProblem)) return false;
    // Values that make no line a reader could split.
    int32_t lColumns = 0;
    for (const ColumnName& column : kColumns) {
      if (settings.*column.field > 0) ++lColumns;
    }
    if (!AreMarksApart(settings, lColumns, bAnyNumber, sProblem)) return false;
    if (bOutput && options.bToStandardOutput) {
      sProblem = "--output: the outputs of --stdout go to standard output, not to a folder";
      return false;
    }
    // Times count only when the dates are equal, so --from 2024-01-15T16:00 with --until
    // 2024-01-16T09:30 is accepted. Start and end may also be the same moment, since only a later
    // start is refused.
    if (settings.lFromDate > settings.lToDate ||
        (settings.lFromDate == settings.lToDate && settings.lFromTime > settings.lToTime)) {
      sProblem = "--from: later than --until, so no bar could be exported";
      return false;
    }
    // The extension tells a tool how the file is separated.
    if (!bExtension) {
      // Uses the separator as it finally stands, after SeparatorText: "," and ";" give .csv, a tab
      // gives .tsv, and others such as "|" give .txt.
      options.form.sExtension = settings.sFieldSep == "," || settings.sFieldSep == ";" ? ".csv"
                                : settings.sFieldSep == "\t"                           ? ".tsv"
                                                                                       : ".txt";
    }
    // Tested last, so a mistake in an option is reported before a missing path.
    if (options.vPaths.empty()) {
      sProblem = "no PATH given: a data folder, a data file or an intraday store folder";
      return false;
    }
    return true;
  } catch (...) {
    // The words may not be made either: then none (the caller tells that memory ran out).
    try {
      // Building this text can itself run out of memory, and an exception leaving a noexcept
      // function would end the program. The inner catch therefore falls back to clearing the text,
      // which needs no memory.
      sProblem = "the options could not be read";
    } catch (...) {
      sProblem.clear();
    }
    return false;
  }
}

// Gives the settings as 27 unlabelled lines, so a value is known by its place alone and the order
// must not change. Columns are written as their positions, 0 for one not chosen. The name, file,
// file_number and folder columns and the header names have no line here.
std::vector<std::string> GetSettingsLines(const ExportSettings& s) {
  return {s.sExportName,
          s.sDestPath,
          std::to_string(s.lFromDate),
          std::to_string(s.lFromTime),
          std::to_string(s.lToDate),
          std::to_string(s.lToTime),
          std::to_string(s.lColTicker),
          std::to_string(s.lColDate),
          std::to_string(s.lColTime),
          std::to_string(s.lColPer),
          std::to_string(s.lColOpen),
          std::to_string(s.lColHigh),
          std::to_string(s.lColLow),
          std::to_string(s.lColClose),
          std::to_string(s.lColVol),
          std::to_string(s.lColOI),
          s.sPerIntraday,
          s.sPerDaily,
          s.sPerWeekly,
          s.sPerMonthly,
          s.sPerYearly,
          s.sFileDateFormat,
          s.sFileTimeFormat,
          s.sFieldSep,
          s.sTextQualifier,
          s.sDecimalSep,
          s.sThousandsSep};
}

// Apart from the default columns and the file choice options, this text is written by hand. A
// change to another default, to the range of --precision, to the column names or to the extension
// rule has to be repeated here.
std::string ExportHelpText() {
  std::string t;
  t += "Usage: priceexport export [OPTIONS] PATH...\n";
  t += "Exports every data file of each PATH to a delimited text file (or, with --stdout, to one\n";
  t += "stream), without a host, a session file or anything written beside the program or into\n";
  t += "the data folders. PATH is a price data folder (every file its Master/XMaster lists, in\n";
  t += "directory order), an intraday store folder (every I<n>.IDF its Midf3000 lists), or one\n";
  t += "data file (F<n>.DAT, F<n>.MWD, I<n>.IDF).\n";
  t += "\n";
  t += "Options (default in brackets):\n";
  t += "  -o, --output DIR        folder of the output files, made when missing [export, in\n";
  t += "                          the current folder]; not with --stdout, never in a data\n";
  t += "                          folder being read\n";
  t += "  --stdout                all files to standard output as one stream: one header line,\n";
  t += "                          then every file's data lines in order; no file is written\n";
  t += "  --from DATE[THH:MM[:SS]]  first bar exported, ISO 8601 (2024-01-15, 2024-01-15T09:30)\n";
  t += "                          [the first bar]\n";
  t += "  --until DATE[THH:MM[:SS]] last bar exported, inclusive; a date alone takes its whole\n";
  t += "                          day [the last bar]\n";
  t += "  --columns LIST          columns in this order, from ticker, date, time, period,\n";
  t += "                          open, high, low, close, volume, oi, name (the security's\n";
  t += "                          name), file (the data file's own name, F12), file_number\n";
  t += "                          (12 for F12), folder (the PATH the file was listed from, as\n";
  t += "                          given); symbol, openint and long_name are ticker, oi and name\n";
  t += "                          under the names other readers give them\n";
  // The first literal is made a std::string because two character pointers can't be joined with +.
  t += std::string("                          [") + kDefaultColumns + "]\n";
  t += FileChoiceHelpText();
  t += "  --no-header             no header line (the header is the column names joined by the\n";
  t += "                          separator)\n";
  t += "  --date-format PATTERN   DD, MM and YYYY/YYY/YY replaced, the rest copied [YYYYMMDD]\n";
  t += "  --time-format PATTERN   HH, MM and SS replaced, SS by the stored seconds [HHMMSS]\n";
  t += "  --separator TEXT        between cells; tab or \\t for a tab [,]; no digit, sign or\n";
  t += "                          decimal or thousands mark\n";
  t += "  --precision auto|N      prices with every digit of their stored value (0.00968,\n";
  t += "                          516.4), or exactly N decimals (0-30) [auto]; volume and\n";
  t += "                          open interest always as stored (152109408, 4556700.5)\n";
  t += "  --values stored|session stored: the values as the store holds them, years of\n";
  t += "                          six-digit dates from 1900 (280103 is 1928-01-03); session:\n";
  t += "                          a host's session's (four decimals, seven digits for every\n";
  t += "                          number, SS as 00, stored years 0-30 from 2000) [stored]\n";
  t += "  --decimal TEXT          decimal separator [.]\n";
  t += "  --thousands TEXT        between groups of three whole digits [none]\n";
  t += "  --qualifier TEXT        around every ticker, period, name, file and folder cell,\n";
  t += "                          each TEXT inside doubled [none: a cell holding the separator,\n";
  t += "                          a \", a CR or an LF is put between \" with each \" doubled]\n";
  t +=
      "  --line-ends lf|crlf     line ends of the outputs and the --log file [lf; Windows: crlf]\n";
  t += "  --encoding utf8|cp1252  names and symbols of the data folders (code page 1252) as\n";
  t += "                          UTF-8, or as their bytes [utf8; Windows: cp1252]\n";
  t += "  --prefix TEXT           output files are PREFIX_<name><extension> [none: <name>]\n";
  t += "  --extension TEXT        of the output files [.csv for , and ;, .tsv for a tab, else\n";
  t += "                          .txt]\n";
  t += "  --period-texts I,D,W,M,Y  period cell of intraday, daily, weekly, monthly, yearly\n";
  t += "                          series [I,D,W,M,Y]\n";
  t += "  --names name|symbol|file  what <name> is: the security name, its symbol, or the data\n";
  t += "                          file's own name (F12, I3) [name]; an empty one is the file's\n";
  t +=
      "                          own name. A name an earlier file of the run has gets the file's\n";
  t += "                          own name added, \"Crude Oil (F12).csv\", then a number; a\n";
  t += "                          character a file name cannot hold is written _\n";
  t += "  --strict                a data file without bars, or one the folder lacks, fails\n";
  t += "                          (else it is reported as empty or missing)\n";
  t += "  --log FILE              append the log lines to FILE as well (as logexp.log has them);\n";
  t += "                          a regular file outside the data folders being read and\n";
  t += "                          apart from the outputs\n";
  t += "  --dry-run               tell what the export would do and log; nothing is written\n";
  t += "  -h, --help              print this text\n";
  t += "  --                      every later word is a PATH\n";
  t += "\n";
  t += "Each file's log line goes to standard error (on a terminal, one progress line stands for\n";
  t += "the files exported; failures keep their lines), then one line with the files exported,\n";
  t += "empty, missing and failed. A data folder is read under its busy flag where it has one,\n";
  t += "and never written: without a flag each reading is checked instead.\n";
  t += "Exit status: 0 every file with bars exported, 1 at least one failed, 2 nothing to export\n";
  t += "or a wrong option (a one-line reason; nothing written).\n";
  return t;
}

}  // namespace Modmain
