// The forms of the export command's outputs. `priceexport export` serves people and data tools, not
// a host: where a session's conventions would lose or alter data for them, its outputs follow the
// tools' instead. A session's run keeps the default form, under which nothing here applies.
#ifndef PRICEEXPORT_RUN_EXPORTFORM_H_
#define PRICEEXPORT_RUN_EXPORTFORM_H_

#include <cstdint>
#include <string>

namespace Modmain {

struct ExportForm {
  // False for a session's run: its line ends, header, names and failures are a host's, byte for
  // byte. True for the export command, with the rules below:
  // - the stream (--stdout) takes no rule of output file names: every file with bars is in it;
  // - a per-file output whose name an earlier output of the run has gets the data file's own name
  //   added, then a number; characters a file name cannot hold become "_"; an empty prefix adds
  //   no "_"; an empty name part is the data file's own name;
  // - a data file without bars is reported, not failed, unless bStrict.
  bool bActive = false;
  std::string sLineEnd = "\r\n";  // of every output line and of the --log file's lines
  bool bHeader = true;            // a header line before the data lines
  // Store text (names, symbols) written as UTF-8 instead of the bytes of the data folder (code page
  // 1252), in the cells, the output file names and the log lines.
  bool bUtf8 = false;
  std::string sExtension = ".txt";  // of the per-file outputs
  bool bStrict = false;             // a data file without bars fails the run
  // Standard error is a terminal: the lines of exported files give way to one progress line,
  // rewritten in place; failures keep their lines.
  bool bProgress = false;
};

}  // namespace Modmain

#endif  // PRICEEXPORT_RUN_EXPORTFORM_H_
