// Operators' commands: --list FOLDER [--session], --check SESSION [LANGUAGE], export, --version,
// --help, each handed to the procedure that carries it out (FolderListing.cpp, SessionCheck.cpp,
// ExportCommand.cpp). None of them changes anything a host relies on: no run log, no program-folder
// busy flag, no Cfgtmp (only the check reads it), no single-instance claim.
#include "run/OperatorCommands.h"

#include <cstdint>
#include <string>
#include <vector>

#include "common/MemoryWatch.h"
#include "common/Moddef.h"
#include "platform/platform.h"
#include "run/ExportCommand.h"
#include "run/FolderListing.h"
#include "run/Modmain.h"
#include "run/RunSummary.h"
#include "run/SessionCheck.h"

namespace Modmain {

namespace {

// Goes into the version line and the first line of the help. The usage lines further down spell
// the program name out as plain text, so a rename has to change both places.
constexpr const char* kProgramName = "priceexport";
// The macro must expand to a string literal, because it initialises a constexpr pointer and is
// joined to other text as it stands.
constexpr const char* kVersion = PRICEEXPORT_VERSION;

// Console text ends its lines with a bare line feed on every platform: the Windows console shows
// it as a line end, and tools that split lines at LF (cut, awk, PowerShell) would otherwise keep a
// carriage return on the last column.
constexpr const char* kConsoleLineEnd = "\n";

constexpr const char* kOptionList = "--list";
constexpr const char* kOptionVersion = "--version";
constexpr const char* kOptionHelp = "--help";
constexpr const char* kOptionShortHelp = "-h";
// The one command word without a leading dash, so a session of exactly this name cannot be started
// by giving it as the first word. The comparison is case-sensitive: "Export" is still a session
// name.
constexpr const char* kCommandExport = "export";
constexpr const char* kOptionCheck = "--check";

// Reads the second character only when the first is a dash, so "" and "-" stop at their
// terminating zero and give false. A bare "--" gives true and later ends as an unknown option.
bool StartsWithOptionMark(const char* sWord) noexcept {
  return sWord != nullptr && sWord[0] == '-' && sWord[1] == '-';
}

// A failed write becomes status 2, so a script that captures the output can tell lost text from a
// finished command. On this path status 0 only means that the text was written.
int Print(const std::string& sText) noexcept {
  return platform::WriteStandardStream(false, sText) ? kExitAllExported : kExitRunFailed;
}

// Builds the whole text in memory before anything is printed. It may throw when memory runs out;
// the catch in RunOperatorCommand turns that into a refusal.
std::string HelpText() {
  const std::string sep(1, platform::PathSeparator());
  // A std::string rather than the constant itself, because "literal" + n needs one operand of
  // class type; two character pointers cannot be added.
  const std::string n = kConsoleLineEnd;
  std::string t;
  t += std::string(kProgramName) + " " + kVersion +
       ": exports price data folders to delimited text files" + n;
  t += n;
  t += "Usage:" + n;
  t += "  priceexport SESSION [LANGUAGE]        export the data files listed in Cfgtmp" + sep +
       "SESSION.cfg" + n;
  t += "                                        of the program folder; LANGUAGE 2 (default)" + n;
  t += "                                        English log messages, any other number Italian" + n;
  t += "  priceexport --check SESSION [LANGUAGE]" + n;
  t += "                                        tell what a run of SESSION would do and log," + n;
  t += "                                        writing nothing; its exit status is the run's" + n;
  t += "  priceexport export [OPTIONS] PATH...  export data folders or files without a host or" + n;
  t += "                                        a session file (priceexport export --help)" + n;
  t += "  priceexport --list FOLDER             list the securities of a data folder" + n;
  t += "  priceexport --list FOLDER --session   their data files as settings file lines (CRLF)" + n;
  t += "  priceexport --list FOLDER --symbols LIST, --files LIST, --changed-since TIME," + n;
  t += "                    --changed-before TIME  only the files these choose, as export does" + n;
  t += "    --list takes --encoding utf8|cp1252 as export does: names and symbols as UTF-8, or" + n;
  t += "    as the folder's bytes (code page 1252) [utf8; Windows: cp1252]" + n;
  t += "  priceexport --version                 print the version" + n;
  t += "  priceexport --help, -h                print this text" + n;
  // States the test of IsOperatorCommand in words. A single dash with another letter, such as
  // "-x", therefore counts as a session name.
  t += "A first word that starts with \"--\", -h or export is a command; any other is a" + n;
  t += "session name." + n;
  t += n;
  t += "--list reads Master/XMaster and Midf3000 of FOLDER (waiting up to 30 seconds for its" + n;
  t += "busy flag) and prints one tab-separated line per entry after a header line:" + n;
  t += "  path    data file: FOLDER joined with its name as the folder spells it (F14.dat)" + n;
  t += "  file    file number n of F<n>.DAT / F<n>.MWD / I<n>.IDF" + n;
  t += "  symbol, name (EMaster's long name where there is one), period (letter as stored)," + n;
  t += "          code (30 I, 70 D, 80 W, 90 M, 100 Y, else 0)" + n;
  t += "  fields  4-byte fields per price record (8 for I<n>.IDF entries)" + n;
  t += "  first, last  the earlier and the later of the two dates the directory stores" + n;
  t += "          (years of six-digit dates from 1900, as the format stores them)" + n;
  t += "  bars    records the data file holds by its length; \"missing\" without the file," + n;
  t += "          \"?\" when the field count is 0" + n;
  t += "Give FOLDER as the settings file should name it (a full path)." + n;
  t += n;
  t += "--check reads Cfgtmp" + sep + "SESSION.cfg and every listed data file as a run does (data" +
       n;
  t += "folder busy flags included) and prints each fixed settings line as the run reads it (a" + n;
  t += "number whose text is not the number written plainly is marked \"read as\"), then per" + n;
  t += "data file what the run finds and the log line it would write (\"log: \"), then the" + n;
  t += "exit status. No log line, no output file, no folder is written. A file is predicted" + n;
  t += "to be written when nothing but writing it can tell (a full disk, a held output file)." + n;
  t += n;
  // The line numbers follow kFixedSettingsLines (27), which is why the data files start at 28; the
  // text does not follow that constant by itself. By the time formula below, 9:30 with no ticks is
  // 9*100000 + 30*1000 = 930000.
  t += "Session settings file, one value per line (lines end with CRLF, LF or CR):" + n;
  t += "   1     export name: prefix of every output file name" + n;
  t += "   2     destination folder (created when missing)" + n;
  t += "   3, 4  from date yyyymmdd, from time HHMMTTT (hours*100000 + minutes*1000 + ticks)" + n;
  t += "   5, 6  to date, to time (the window includes both ends)" + n;
  t += "   7-16  column positions of <ticker> <date> <time> <per> <open> <high> <low> <close>" + n;
  t += "         <vol> <o/i>; 1-based, 0 or less leaves the column out" + n;
  t += "  17-21  period texts: intraday, daily, weekly, monthly, yearly" + n;
  t += "  22, 23 date pattern (e.g. YYYYMMDD), time pattern (e.g. HHMMSS)" + n;
  t += "  24     field separator" + n;
  t += "  25     text qualifier around the ticker and period cells (may be empty)" + n;
  t += "  26, 27 decimal separator, thousands separator (may be empty)" + n;
  t += "  28...  data files, one full path per line" + n;
  t += n;
  // The numbers repeat the kExit constants of Modmain.h by hand, so a change there has to be made
  // here too.
  t += "Exit status:" + n;
  t += "  0  every listed file was exported (an option: done; --check: the run's status)" + n;
  t += "  1  at least one listed file failed (see logexp.log)" + n;
  t += "  2  the run failed: messages 1000, 1001, 1008, or the program folder's busy flag" + n;
  t += "     not obtained; an option: unknown, a word missing, or a folder that cannot be listed" +
       n;
  t += "  3  another instance of this program is running; nothing was written" + n;
  return t;
}

// Expects the option itself in vWords[0], which the caller has made sure exists. Only the first
// surplus word is named: "--version a b" is refused with "a", and sText is then not printed.
int RunWordless(const std::vector<std::string>& vWords, const std::string& sText) {
  if (vWords.size() > 1) return Refuse(vWords[0] + " takes no words; unexpected: " + vWords[1]);
  return Print(sText);
}

}  // namespace

bool IsOperatorCommand(int argc, char** argv) noexcept {
  // Has to come before the std::string below, which must not be built from a null pointer. Without
  // a first word the answer is false, which leads to a session run.
  if (argc < 2 || argv == nullptr || argv[1] == nullptr) return false;
  const std::string sFirst = argv[1];
  // Any command word that does not begin with "--" has to be listed here as well as in
  // RunOperatorCommand, or it would be taken for a session name and never reach the dispatch.
  return StartsWithOptionMark(argv[1]) || sFirst == kOptionShortHelp || sFirst == kCommandExport;
}

int RunOperatorCommand(int argc, char** argv) noexcept {
  Moddef::WatchAllocations();
  // Kept so that the handler below can compare counts: only failures since this point are put down
  // to this command.
  const uint64_t before = Moddef::FailedAllocations();
  try {
    std::vector<std::string> vWords;
    // Starts at 1 to skip the program's own name, so the option lands in vWords[0]. A null entry
    // becomes an empty word, which keeps the later words in their positions; a null argv leaves
    // the list empty.
    for (int i = 1; i < argc && argv != nullptr; ++i) {
      vWords.push_back(argv[i] != nullptr ? std::string(argv[i]) : std::string());
    }
    if (vWords.empty()) return Refuse("no option given (see --help)");
    const std::string& sOption = vWords[0];
    // The listing gets the words with the option still in front, whereas the check and the export
    // below get only those after it.
    if (sOption == kOptionList) return RunList(vWords);
    if (sOption == kOptionCheck) {
      // begin() + 1 is valid because the list is not empty here. With "--check" alone the
      // procedure receives an empty list and has to deal with the absent session name itself.
      return RunSessionCheck(std::vector<std::string>(vWords.begin() + 1, vWords.end()));
    }
    if (sOption == kOptionVersion) {
      return RunWordless(vWords, std::string(kProgramName) + " " + kVersion + kConsoleLineEnd);
    }
    if (sOption == kOptionHelp || sOption == kOptionShortHelp) {
      return RunWordless(vWords, HelpText());
    }
    if (sOption == kCommandExport) {
      return RunExportCommand(std::vector<std::string>(vWords.begin() + 1, vWords.end()));
    }
    // Reached by words such as "--lst" that pass IsOperatorCommand on their dashes but match no
    // option exactly.
    return Refuse("unknown option: " + sOption + " (see --help)");
  } catch (...) {
    // No exception may leave a noexcept function, as that would end the process. The cause is
    // judged by the allocation count and not by the exception's type: if it went from 0 to 1 since
    // the start, the out-of-memory text is used, whatever was thrown.
    return Refuse(Moddef::FailedAllocations() != before ? Moddef::kOutOfMemory
                                                        : "the command could not be carried out");
  }
}

}  // namespace Modmain
