// Numbers, dates and times of the exported cells, written by hand so that the text never depends on
// the process locale, and split date and time keys. The cell writers (NumberCell.h, DateTimeCell.h)
// do the work; the export's data lines call them directly with patterns compiled once per file, and
// these operations compile the pattern on each call, so both give the same text.
//
// The Append forms grow `out` at most once per call. Separators and patterns may even be `out`
// itself: a short cell is written into a stack buffer before `out` changes, and a long one is
// written after the growth, reading only bytes that were there before the call.
#include <cstddef>
#include <cstdint>
#include <string>

#include "util/ClsUtily.h"
#include "util/DateTimeCell.h"
#include "util/DateTimeKeys.h"
#include "util/NumberCell.h"

namespace {

namespace cells = ClsUtilyCells;

// Cells up to this size are written on the stack and appended with one copy.
constexpr std::size_t kStackRoom = 512;

// Appends what write(char*) writes into at most `room` bytes. May throw on growth of `out`; then
// `out` is as it was.
template <typename Writer>
void AppendWritten(std::string& out, std::size_t room, const Writer& write) {
  if (room <= kStackRoom) {
    char buffer[kStackRoom];
    const char* end = write(buffer);
    out.append(buffer, static_cast<std::size_t>(end - buffer));
    return;
  }
  const std::size_t origin = out.size();
  out.resize(origin + room);
  const char* end = write(&out[origin]);
  out.resize(static_cast<std::size_t>(end - out.data()));
}

// The key's plain digits, the text written when a pattern lacks a required token.
void AppendKeyDigits(std::string& out, int32_t key) {
  char buffer[cells::kKeyRoom];
  const char* end = cells::WriteKeyDigits(buffer, key);
  out.append(buffer, static_cast<std::size_t>(end - buffer));
}

}  // namespace

void ClsUtily::AppendNumberWithFormat(std::string& out, double dMyNum, const std::string& sSepDec,
                                      const std::string& sSepMig) noexcept {
  const std::size_t origin = out.size();
  try {
    const std::size_t decLen = sSepDec.size();
    const std::size_t migLen = sSepMig.size();
    const std::size_t room = cells::IsFastNumber(dMyNum) ? cells::FastNumberRoom(decLen, migLen)
                                                         : cells::AnyNumberRoom(decLen, migLen);
    AppendWritten(out, room, [&](char* p) {
      // Views taken only now: a separator that shares out's text still points at its bytes.
      const cells::NumberSeparators seps{sSepDec.data(), decLen, sSepMig.data(), migLen};
      return cells::WriteNumber(p, dMyNum, seps);
    });
  } catch (...) {
    // Not reached by any number: only a failed growth of `out` gets here. Then the plain text,
    // ungrouped and with ".", if there is room for it at all.
    try {
      out.resize(origin);
      const cells::NumberSeparators plain{".", 1, "", 0};
      char buffer[cells::NumberRoom(cells::kMaxWholeDigits, 1, 0)];
      const char* end = cells::WriteNumber(buffer, dMyNum, plain);
      out.append(buffer, static_cast<std::size_t>(end - buffer));
    } catch (...) {
      if (out.size() > origin) out.resize(origin);
    }
  }
}

std::string ClsUtily::GetNumberWithFormat(double dMyNum, const std::string& sSepDec,
                                          const std::string& sSepMig) noexcept {
  std::string result;
  AppendNumberWithFormat(result, dMyNum, sSepDec, sSepMig);
  return result;
}

void ClsUtily::AppendDateWithFormatForFile(std::string& out, int32_t lMyDate,
                                           const std::string& sDateFormat) noexcept {
  const std::size_t origin = out.size();
  try {
    cells::DatePattern compiled;
    cells::CompileDatePattern(sDateFormat.data(), sDateFormat.size(), compiled);
    AppendWritten(out, cells::DateRoom(compiled), [&](char* p) {
      return cells::WriteDate(p, lMyDate, sDateFormat.data(), compiled, false);
    });
  } catch (...) {
    try {
      out.resize(origin);
      AppendKeyDigits(out, lMyDate);
    } catch (...) {
      if (out.size() > origin) out.resize(origin);
    }
  }
}

std::string ClsUtily::GetDateWithFormatForFile(int32_t lMyDate,
                                               const std::string& sDateFormat) noexcept {
  std::string result;
  AppendDateWithFormatForFile(result, lMyDate, sDateFormat);
  return result;
}

void ClsUtily::AppendTimeWithFormatForFileHHMMTTT(std::string& out, int32_t lMyTime,
                                                  const std::string& sTimeFormat) noexcept {
  const std::size_t origin = out.size();
  try {
    cells::TimePattern compiled;
    cells::CompileTimePattern(sTimeFormat.data(), sTimeFormat.size(), compiled);
    AppendWritten(out, cells::TimeRoom(compiled), [&](char* p) {
      return cells::WriteTime(p, lMyTime, sTimeFormat.data(), compiled, false);
    });
  } catch (...) {
    try {
      out.resize(origin);
      AppendKeyDigits(out, lMyTime);
    } catch (...) {
      if (out.size() > origin) out.resize(origin);
    }
  }
}

std::string ClsUtily::GetTimeWithFormatForFileHHMMTTT(int32_t lMyTime,
                                                      const std::string& sTimeFormat) noexcept {
  std::string result;
  AppendTimeWithFormatForFileHHMMTTT(result, lMyTime, sTimeFormat);
  return result;
}

int32_t ClsUtily::GetYear(int32_t lLongDate) noexcept {
  return cells::YearOfKey(lLongDate);
}

int32_t ClsUtily::GetMonth(int32_t lLongDate) noexcept {
  return cells::MonthOfKey(lLongDate);
}

int32_t ClsUtily::GetDay(int32_t lLongDate) noexcept {
  return cells::DayOfKey(lLongDate);
}

int32_t ClsUtily::GetHourHHMMTTT(int32_t lLongTime) noexcept {
  return cells::HourOfKey(lLongTime);
}

int32_t ClsUtily::GetMinuteHHMMTTT(int32_t lLongTime) noexcept {
  return cells::MinuteOfKey(lLongTime);
}

int32_t ClsUtily::GetTickHHMMTTT(int32_t lLongTime) noexcept {
  return cells::TickOfKey(lLongTime);
}
