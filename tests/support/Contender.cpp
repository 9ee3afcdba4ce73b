// A contender for a busy flag, through the platform's own exclusive open.
#include "tests/support/Contender.h"

#include <string>

#include "platform/platform.h"
#include "tests/support/TestSupport.h"

namespace support {

double LongestWaitWhileRunning(Child& run, const std::string& flag, int* asks) {
  double longest = 0.0;
  *asks = 0;
  while (run.Running()) {
    const double asked = platform::MonotonicSeconds();
    platform::FileHandle held = platform::kNoFile;
    while (!platform::OpenExclusive(flag, platform::OpenKind::kReadWriteCreate, &held)) {
      if (!run.Running()) break;
      platform::SleepMilliseconds(5);
    }
    if (held == platform::kNoFile) break;
    const double waited = platform::MonotonicSeconds() - asked;
    if (waited > longest) longest = waited;
    ++*asks;
    platform::SleepMilliseconds(10);
    platform::CloseFile(held);
    platform::SleepMilliseconds(150);
  }
  return longest;
}

}  // namespace support
