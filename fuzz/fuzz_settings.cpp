// Fuzz target: the session settings load. The input is the whole settings file, written to
// Cfgtmp/s.cfg of a scratch program folder. The record is compared with the file's own lines
// (ending at CRLF, LF or a lone CR): 27 fixed lines, the numbers of lines 3 to 16 through the
// leading-number conversion, the list trimmed of spaces without blank entries; a file that fails
// keeps the fields of the lines read before the failure and leaves the others as they were.
// Afterwards the settings file must be free again and unchanged.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "common/Moddef.h"
#include "fuzz/FuzzSupport.h"
#include "run/Modmain.h"
#include "run/RunContext.h"
#include "util/ClsUtily.h"

namespace {

using Moddef::ExportSettings;

std::vector<std::string> SplitLines(const std::string& text) {
  std::vector<std::string> lines;
  std::string line;
  bool open = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '\r' || c == '\n') {
      lines.push_back(line);
      line.clear();
      open = false;
      if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
      continue;
    }
    line += c;
    open = true;
  }
  if (open) lines.push_back(line);
  return lines;
}

std::string TrimSpaces(const std::string& text) {
  const std::size_t first = text.find_first_not_of(' ');
  if (first == std::string::npos) return std::string();
  return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

// A record whose every field differs from what any line can give, so an unchanged field shows.
ExportSettings Sentinel() {
  ExportSettings s;
  for (std::string* text :
       {&s.sExportName, &s.sDestPath, &s.sPerIntraday, &s.sPerDaily, &s.sPerWeekly, &s.sPerMonthly,
        &s.sPerYearly, &s.sFileDateFormat, &s.sFileTimeFormat, &s.sFieldSep, &s.sTextQualifier,
        &s.sDecimalSep, &s.sThousandsSep}) {
    *text = "\r(unset)\n";  // a line never holds CR or LF
  }
  for (int32_t* number :
       {&s.lFromDate, &s.lFromTime, &s.lToDate, &s.lToTime, &s.lColTicker, &s.lColDate, &s.lColTime,
        &s.lColPer, &s.lColOpen, &s.lColHigh, &s.lColLow, &s.lColClose, &s.lColVol, &s.lColOI}) {
    *number = -123456789;
  }
  s.sDataFiles = {"", "(unset)"};
  return s;
}

// Text lines in file order (1, 2, 17..27) and the number lines (3..16).
std::string ExportSettings::*const kTextFields[] = {
    &ExportSettings::sExportName,     &ExportSettings::sDestPath,
    &ExportSettings::sPerIntraday,    &ExportSettings::sPerDaily,
    &ExportSettings::sPerWeekly,      &ExportSettings::sPerMonthly,
    &ExportSettings::sPerYearly,      &ExportSettings::sFileDateFormat,
    &ExportSettings::sFileTimeFormat, &ExportSettings::sFieldSep,
    &ExportSettings::sTextQualifier,  &ExportSettings::sDecimalSep,
    &ExportSettings::sThousandsSep};
int32_t ExportSettings::*const kNumberFields[] = {
    &ExportSettings::lFromDate, &ExportSettings::lFromTime,  &ExportSettings::lToDate,
    &ExportSettings::lToTime,   &ExportSettings::lColTicker, &ExportSettings::lColDate,
    &ExportSettings::lColTime,  &ExportSettings::lColPer,    &ExportSettings::lColOpen,
    &ExportSettings::lColHigh,  &ExportSettings::lColLow,    &ExportSettings::lColClose,
    &ExportSettings::lColVol,   &ExportSettings::lColOI};

// The line number (1-based) of each text field.
int TextLine(std::size_t k) {
  return k < 2 ? static_cast<int>(k) + 1 : static_cast<int>(k) + 15;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, std::size_t size) {
  static const std::string program = fuzzsupport::ScratchSub("program");
  static const std::string cfgFolder = fuzzsupport::ScratchSub("program/Cfgtmp");
  static const std::string path = fuzzsupport::Join(cfgFolder, "s.cfg");
  Modmain::RunContext run;
  run.sProgramFolder = program;

  const std::string text(reinterpret_cast<const char*>(data), size);
  fuzzsupport::WriteWholeFile(path, text);

  ExportSettings settings = Sentinel();
  const bool ok = Modmain::LoadSessionSettings(run, "s.cfg", settings);

  // Lines read before the load had to stop: every line up to the first that is missing or holds
  // a number out of range.
  const std::vector<std::string> lines = SplitLines(text);
  int readable = static_cast<int>(lines.size() < 27 ? lines.size() : 27);
  std::vector<int32_t> numbers(14, 0);
  for (int line = 3; line <= 16 && line <= readable; ++line) {
    int32_t value = 0;
    if (!Modmain::ConvertLeadingNumber(lines[static_cast<std::size_t>(line - 1)], value)) {
      readable = line - 1;
      break;
    }
    numbers[static_cast<std::size_t>(line - 3)] = value;
  }
  const bool expectOk = readable == 27;
  FUZZ_CHECK(ok == expectOk,
             ok ? "load succeeded on a short or out-of-range file" : "load failed on a good file");

  const ExportSettings unset = Sentinel();
  for (std::size_t k = 0; k < sizeof kTextFields / sizeof kTextFields[0]; ++k) {
    const int line = TextLine(k);
    const std::string& want =
        line <= readable ? lines[static_cast<std::size_t>(line - 1)] : unset.*kTextFields[k];
    FUZZ_CHECK(settings.*kTextFields[k] == want, "line " + std::to_string(line) + " differs");
  }
  for (std::size_t k = 0; k < 14; ++k) {
    const int line = static_cast<int>(k) + 3;
    const int32_t want = line <= readable ? numbers[k] : unset.*kNumberFields[k];
    FUZZ_CHECK(settings.*kNumberFields[k] == want, "line " + std::to_string(line) + " differs");
  }
  if (ok) {
    std::vector<std::string> files;
    for (std::size_t i = 27; i < lines.size(); ++i) {
      const std::string entry = TrimSpaces(lines[i]);
      if (entry.empty()) continue;
      if (files.empty()) files.emplace_back();
      files.push_back(entry);
    }
    FUZZ_CHECK(settings.sDataFiles == files, "list of data files differs");
  }

  ClsUtily& util = ClsUtily::Instance();
  int32_t lHandle = 0;
  FUZZ_CHECK(util.OpenFileASCII(path, lHandle, ClsUtily::kOpenRead, 0), "settings file still held");
  util.CloseFile(lHandle);
  FUZZ_CHECK(fuzzsupport::ReadWholeFile(path) == text, "settings file was changed");
  return 0;
}
