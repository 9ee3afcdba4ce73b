// The peak memory of a child process: the executable is started, waited for like RunProcess, and
// its peak resident set (on Windows, its peak working set) is read from the system when it ends.
#ifndef PRICEEXPORT_TESTS_SUPPORT_RSS_H_
#define PRICEEXPORT_TESTS_SUPPORT_RSS_H_

#include <string>
#include <vector>

namespace support {

struct MeasuredRun {
  int status = -1;              // exit status; -1 when it could not run or did not end in time
  long long peakRssBytes = -1;  // -1 when the system did not say
};

// Runs `exe` with `args` (passed as RunProcess passes them) and waits up to timeoutSeconds; a child
// still running then is killed and reported with status -1.
MeasuredRun RunProcessMeasured(const std::string& exe, const std::vector<std::string>& args,
                               double timeoutSeconds = 120);

}  // namespace support

#endif  // PRICEEXPORT_TESTS_SUPPORT_RSS_H_
