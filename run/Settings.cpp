// The session settings file: the leading-number conversion of its numeric lines and the load of
// its 27 fixed lines and the list of data files behind them.
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <string>
#include <vector>

#include "common/Text.h"
#include "platform/platform.h"
#include "run/Modmain.h"
#include "util/ClsUtily.h"

namespace Modmain {

namespace {

constexpr std::size_t kReadChunkBytes = 64 * 1024;

// Beyond this an exponent only says "far too large" or "far too small"; capping it keeps the
// arithmetic below exact without any chance of overflow.
constexpr int64_t kExponentCap = 1000000000000000LL;
// A magnitude of ten or more whole digits is at least 10^10, well outside the 32-bit range.
constexpr int64_t kMostWholeDigits = 10;
constexpr int64_t kInt32Max = 2147483647LL;
constexpr int64_t kInt32Min = -2147483648LL;

bool IsDecimalDigit(char c) noexcept {
  return c >= '0' && c <= '9';
}

int HexDigitValue(char c) noexcept {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

int OctalDigitValue(char c) noexcept {
  return (c >= '0' && c <= '7') ? c - '0' : -1;
}

// "&H" / "&O" integers: never negative; anything above the 32-bit maximum is out of range.
bool ConvertRadixNumber(const std::string& sText, std::size_t pos, int radix,
                        int32_t& lValue) noexcept {
  int64_t value = 0;
  bool bOutOfRange = false;
  for (; pos < sText.size(); ++pos) {
    const int digit = radix == 16 ? HexDigitValue(sText[pos]) : OctalDigitValue(sText[pos]);
    if (digit < 0) break;
    if (!bOutOfRange) {
      value = value * radix + digit;
      if (value > kInt32Max) bOutOfRange = true;
    }
  }
  if (bOutOfRange) return false;
  lValue = static_cast<int32_t>(value);
  return true;
}

// Rounds digits × 10^exponent half to even, exactly. `digits` holds no leading zero and at least
// one digit. False when the magnitude cannot be a 32-bit value.
bool RoundScaledDigits(const std::string& digits, int64_t exponent, int64_t& magnitude) noexcept {
  const int64_t length = static_cast<int64_t>(digits.size());
  const int64_t wholeDigits = length + exponent;  // digits before the decimal point
  magnitude = 0;
  if (wholeDigits > kMostWholeDigits) return false;
  if (wholeDigits < 0) return true;  // below 0.1: rounds to 0

  for (int64_t i = 0; i < wholeDigits; ++i) {
    const int digit = i < length ? digits[static_cast<std::size_t>(i)] - '0' : 0;
    magnitude = magnitude * 10 + digit;
  }
  if (wholeDigits >= length) return true;  // no fractional digits

  // The fraction is digits[wholeDigits..]: compare it with one half.
  const std::size_t first = static_cast<std::size_t>(wholeDigits);
  const char lead = digits[first];
  bool bUp = false;
  if (lead > '5') {
    bUp = true;
  } else if (lead == '5') {
    bool bAboveHalf = false;
    for (std::size_t i = first + 1; i < digits.size(); ++i) {
      if (digits[i] != '0') {
        bAboveHalf = true;
        break;
      }
    }
    bUp = bAboveHalf || (magnitude % 2 != 0);
  }
  if (bUp) ++magnitude;
  return true;
}

bool ConvertDecimalNumber(const std::string& sText, int32_t& lValue) noexcept {
  try {
    std::size_t pos = 0;
    const std::size_t size = sText.size();
    bool bNegative = false;
    if (pos < size && (sText[pos] == '+' || sText[pos] == '-')) {
      bNegative = sText[pos] == '-';
      ++pos;
    }
    // Whole and fractional digits together, without leading zeros; the scale is kept apart.
    std::string digits;
    int64_t fractionDigits = 0;
    const std::size_t wholeStart = pos;
    while (pos < size && IsDecimalDigit(sText[pos])) {
      if (!digits.empty() || sText[pos] != '0') digits.push_back(sText[pos]);
      ++pos;
    }
    if (pos == wholeStart) return true;  // no digit before anything else: no number, 0

    if (pos + 1 < size && sText[pos] == '.' && IsDecimalDigit(sText[pos + 1])) {
      ++pos;
      while (pos < size && IsDecimalDigit(sText[pos])) {
        if (!digits.empty() || sText[pos] != '0') digits.push_back(sText[pos]);
        ++fractionDigits;
        ++pos;
      }
    }

    int64_t exponent = 0;
    if (pos < size && (sText[pos] == 'E' || sText[pos] == 'e')) {
      std::size_t at = pos + 1;
      bool bExponentNegative = false;
      if (at < size && (sText[at] == '+' || sText[at] == '-')) {
        bExponentNegative = sText[at] == '-';
        ++at;
      }
      // An "E" without digits behind it is not part of the number.
      if (at < size && IsDecimalDigit(sText[at])) {
        for (; at < size && IsDecimalDigit(sText[at]); ++at) {
          if (exponent < kExponentCap) exponent = exponent * 10 + (sText[at] - '0');
        }
        if (bExponentNegative) exponent = -exponent;
      }
    }

    if (digits.empty()) return true;  // zero, whatever its sign and exponent

    int64_t magnitude = 0;
    if (!RoundScaledDigits(digits, exponent - fractionDigits, magnitude)) return false;
    const int64_t value = bNegative ? -magnitude : magnitude;
    if (value < kInt32Min || value > kInt32Max) return false;
    lValue = static_cast<int32_t>(value);
    return true;
  } catch (...) {
    return false;
  }
}

// Reads the lines of an open text file in chunks. A line ends at CR LF, at LF or at a lone CR; the
// text after the last line end is one more line when it is not empty. Nothing past the length the
// file had when it was opened is read: a settings file that keeps growing, or a link to an endless
// device (whose length is 0), cannot fill the memory with one endless line.
class SettingsLineReader {
 public:
  explicit SettingsLineReader(int32_t lHandle) : lHandle_(lHandle), buffer_(kReadChunkBytes) {
    if (!ClsUtily::Instance().GetOpenFileLength(lHandle_, lLeft_)) bFailed_ = true;
  }

  // The next line without its end. False at the end of the file or on a read error (Failed()).
  bool NextLine(std::string& sLine) {
    sLine.clear();
    bool bStarted = false;
    for (;;) {
      if (pos_ == end_ && !Fill()) return bStarted && !bFailed_;
      const char c = buffer_[pos_++];
      if (bSkipLineFeed_) {
        bSkipLineFeed_ = false;
        if (c == '\n') continue;  // the second half of a CR LF
      }
      if (c == '\n') return true;
      if (c == '\r') {
        bSkipLineFeed_ = true;
        return true;
      }
      sLine.push_back(c);
      bStarted = true;
    }
  }

  bool Failed() const noexcept { return bFailed_; }

 private:
  bool Fill() noexcept {
    if (bAtEnd_ || bFailed_) return false;
    std::size_t want = buffer_.size();
    if (lLeft_ <= 0) {
      want = 0;
    } else if (static_cast<uint64_t>(lLeft_) < want) {
      want = static_cast<std::size_t>(lLeft_);
    }
    std::size_t got = 0;
    if (want > 0 && !ClsUtily::Instance().ReadBytes(lHandle_, buffer_.data(), want, got)) {
      bFailed_ = true;
      return false;
    }
    if (got == 0) {
      bAtEnd_ = true;
      return false;
    }
    lLeft_ -= static_cast<int64_t>(got);
    pos_ = 0;
    end_ = got;
    return true;
  }

  int32_t lHandle_;
  int64_t lLeft_ = 0;  // bytes of the length at open not read yet
  std::vector<char> buffer_;
  std::size_t pos_ = 0;
  std::size_t end_ = 0;
  bool bSkipLineFeed_ = false;
  bool bAtEnd_ = false;
  bool bFailed_ = false;
};

using TextField = std::string ExportSettings::*;
using NumberField = int32_t ExportSettings::*;

// Lines 1 and 2.
constexpr TextField kLeadingTextFields[] = {&ExportSettings::sExportName,
                                            &ExportSettings::sDestPath};
// Lines 3 to 16.
constexpr NumberField kNumberFields[] = {
    &ExportSettings::lFromDate, &ExportSettings::lFromTime,  &ExportSettings::lToDate,
    &ExportSettings::lToTime,   &ExportSettings::lColTicker, &ExportSettings::lColDate,
    &ExportSettings::lColTime,  &ExportSettings::lColPer,    &ExportSettings::lColOpen,
    &ExportSettings::lColHigh,  &ExportSettings::lColLow,    &ExportSettings::lColClose,
    &ExportSettings::lColVol,   &ExportSettings::lColOI,
};
// Lines 17 to 27.
constexpr TextField kTrailingTextFields[] = {
    &ExportSettings::sPerIntraday,    &ExportSettings::sPerDaily,
    &ExportSettings::sPerWeekly,      &ExportSettings::sPerMonthly,
    &ExportSettings::sPerYearly,      &ExportSettings::sFileDateFormat,
    &ExportSettings::sFileTimeFormat, &ExportSettings::sFieldSep,
    &ExportSettings::sTextQualifier,  &ExportSettings::sDecimalSep,
    &ExportSettings::sThousandsSep,
};

static_assert(std::size(kLeadingTextFields) + std::size(kNumberFields) +
                      std::size(kTrailingTextFields) ==
                  static_cast<std::size_t>(kFixedSettingsLines),
              "every fixed settings line has its field");

// The next fixed line, also handed to pFixedLines (when given) before the caller converts it.
bool NextFixedLine(SettingsLineReader& reader, std::string& sLine,
                   std::vector<std::string>* pFixedLines) {
  if (!reader.NextLine(sLine)) return false;
  if (pFixedLines != nullptr) pFixedLines->push_back(sLine);
  return true;
}

// Reads the fixed lines and the list into `settings`, field by field, so that a file that ends
// early leaves the fields of the lines it had filled.
bool ReadSettingsLines(SettingsLineReader& reader, ExportSettings& settings,
                       std::vector<std::string>* pFixedLines) {
  std::string sLine;
  for (const TextField field : kLeadingTextFields) {
    if (!NextFixedLine(reader, sLine, pFixedLines)) return false;
    settings.*field = sLine;
  }
  for (const NumberField field : kNumberFields) {
    if (!NextFixedLine(reader, sLine, pFixedLines)) return false;
    int32_t lValue = 0;
    if (!ConvertLeadingNumber(sLine, lValue)) return false;
    settings.*field = lValue;
  }
  for (const TextField field : kTrailingTextFields) {
    if (!NextFixedLine(reader, sLine, pFixedLines)) return false;
    settings.*field = sLine;
  }

  settings.sDataFiles.clear();
  while (reader.NextLine(sLine)) {
    std::string sEntry = Moddef::TrimSpaces(sLine);
    if (sEntry.empty()) continue;
    if (settings.sDataFiles.empty()) settings.sDataFiles.emplace_back();  // unused element 0
    settings.sDataFiles.push_back(std::move(sEntry));
  }
  return !reader.Failed();
}

}  // namespace

bool IsNumberSettingsLine(int32_t lLine) noexcept {
  constexpr auto lFirst = static_cast<int32_t>(std::size(kLeadingTextFields)) + 1;
  constexpr auto lLast = lFirst + static_cast<int32_t>(std::size(kNumberFields)) - 1;
  return lLine >= lFirst && lLine <= lLast;
}

bool IsNumberBlank(char c) noexcept {
  return c == ' ' || c == '\t' || c == '\n';
}

bool ConvertLeadingNumber(const std::string& sText, int32_t& lValue) noexcept {
  lValue = 0;
  try {
    // Blanks count for nothing, even between the digits of a number.
    std::string sPacked;
    sPacked.reserve(sText.size());
    for (const char c : sText) {
      if (!IsNumberBlank(c)) sPacked.push_back(c);
    }

    if (sPacked.size() >= 2 && sPacked[0] == '&') {
      const char kind = sPacked[1];
      if (kind == 'H' || kind == 'h') return ConvertRadixNumber(sPacked, 2, 16, lValue);
      if (kind == 'O' || kind == 'o') return ConvertRadixNumber(sPacked, 2, 8, lValue);
      return true;  // an ampersand of anything else: no number
    }
    int32_t lDecimal = 0;
    if (!ConvertDecimalNumber(sPacked, lDecimal)) return false;
    lValue = lDecimal;
    return true;
  } catch (...) {
    lValue = 0;
    return false;
  }
}

bool LoadSessionSettings(const RunContext& run, const std::string& sFileName,
                         ExportSettings& settings, std::vector<std::string>* pFixedLines) noexcept {
  try {
    if (pFixedLines != nullptr) pFixedLines->clear();
    // The session name comes from the command line: a name holding a separator would reach a file
    // outside Cfgtmp, so only a plain file name is looked for there.
    if (!platform::IsPlainFileName(sFileName)) return false;
    ClsUtily& util = ClsUtily::Instance();
    // A join is made again when it failed (""): one allocation that failed must not cost the run
    // its settings.
    std::string sFolder = util.Mettibarra(run.sProgramFolder, kSettingsFolderName);
    if (sFolder.empty()) sFolder = util.Mettibarra(run.sProgramFolder, kSettingsFolderName);
    if (!util.ExistFile(sFolder, sFileName) && !util.ExistFile(sFolder, sFileName)) return false;

    std::string sPath = util.Mettibarra(sFolder, sFileName);
    if (sPath.empty()) sPath = util.Mettibarra(sFolder, sFileName);
    int32_t lHandle = 0;
    if (!util.OpenFileASCII(sPath, lHandle, ClsUtily::kOpenRead, kSettingsOpenSeconds)) {
      return false;
    }
    FileNumberGuard guard(lHandle);
    SettingsLineReader reader(lHandle);
    return ReadSettingsLines(reader, settings, pFixedLines);
  } catch (...) {
    return false;
  }
}

}  // namespace Modmain
