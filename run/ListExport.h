// The export of a run's listed files, one log line each in list order: one at a time, or with the
// writing of the output files on worker threads beside the reading.
//
// What other programs observe and what the run's rules decide stays on the calling thread, in list
// order: each data folder's busy flag taken and released around the reading of its directory and
// price file, the output name settled (the first listed file keeps its output; a later different
// data file with the same output name fails with 1006; the same data file listed again replaces its
// output only once the earlier one is written) and each file's log line, with the text a
// one-at-a-time run writes. Workers replace and write the output files side by side, from bars
// already read; a failure there is logged on its file's line. A price file whose every value
// surely converts is only read on the calling thread, its records as stored, and decoded by the
// worker that writes it (Modma::StoredRecords); any other is decoded as it is read, so that every
// failure of a reading is met where one thread meets it.
// Output files, log and exit status are those of a one-at-a-time run, but for a destination that
// fills up: which files then fail with 1002 may differ, and every file logged as exported is
// complete.
// A stream (standard output) is read the same way; workers decode and format the files' texts side
// by side and one writer thread writes them in list order, so the stream, the log and the exit
// status are byte for byte those of one thread. While the readings wait for the disk, the next
// listed files are advised to the system (platform::AdviseWillRead) so that their reads are in
// flight meanwhile.
#ifndef PRICEEXPORT_RUN_LISTEXPORT_H_
#define PRICEEXPORT_RUN_LISTEXPORT_H_

#include <cstddef>
#include <cstdint>
#include <string>

#include "common/Moddef.h"
#include "run/RunContext.h"

namespace Modmain {

// The most bytes of memory of bars and undecoded records read and not yet written (and of spare
// arrays kept for later files), beyond the file being read and the file each worker decodes: the
// reading waits while more are held. It bounds the memory
// of a run, not its speed (bench/README.md).
inline constexpr std::size_t kMostBarMemoryAhead = std::size_t{64} << 20;

// The most bytes of a stream's text formatted by the workers and not yet written to standard
// output, beside one chunk per worker: a worker waits while more are held (bench/README.md). Room
// for about four files of 250,000 bars ahead of the one being written: a file is formatted by one
// worker, so on a folder of large files the workers side by side need that much.
inline constexpr std::size_t kMostStreamBytesAhead = std::size_t{64} << 20;

// Threads a run exports with: PRICEEXPORT_THREADS when it holds a whole number from 1 to 64 (1: one
// file at a time, the reading and the writing on the calling thread), otherwise as many as the
// processors the process may run on (its affinity), at most 8. pProblem, when given, receives ""
// or, for a value that is set but not such a number, a clause saying so and what is used instead
// (for standard error).
int32_t GetExportThreadCount(std::string* pProblem = nullptr) noexcept;

// Exports settings.sDataFiles[1..] with lThreads threads and writes each file's log line.
// bAnyFailed is true when at least one file failed (its line is the failure), false when every file
// was exported. Every listed file gets its line, whatever fails on the way: a file whose export or
// line could not be made for want of memory gets the 1002 line.
void ExportListedFiles(RunContext& run, const Moddef::ExportSettings& settings, int32_t lThreads,
                       bool& bAnyFailed) noexcept;

}  // namespace Modmain

#endif  // PRICEEXPORT_RUN_LISTEXPORT_H_
