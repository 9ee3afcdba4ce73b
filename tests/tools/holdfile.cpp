// holdfile PATH CREATE HOLD_MS READY_FILE RELEASE_FILE
//
// Holds PATH open with exclusive sharing, the way a cooperating program holds a busy flag or a data
// file: CREATE 1 opens for reading and writing and creates a missing file, CREATE 0 opens an
// existing file for reading only. Once the file is held, READY_FILE is created; the file is let go
// when RELEASE_FILE appears or HOLD_MS milliseconds have passed. Exit status 0 after a hold, 1 when
// the file could not be taken within 10 seconds, 2 on bad arguments.
#include <cstdlib>
#include <string>

#include "platform/platform.h"

int main(int argc, char** argv) {
  if (argc != 6) return 2;
  const std::string path = argv[1];
  const bool create = std::string(argv[2]) == "1";
  const double holdSeconds = std::atof(argv[3]) / 1000.0;
  const std::string readyFile = argv[4];
  const std::string releaseFile = argv[5];

  platform::FileHandle held = platform::kNoFile;
  const platform::OpenKind kind =
      create ? platform::OpenKind::kReadWriteCreate : platform::OpenKind::kReadExisting;
  const double start = platform::MonotonicSeconds();
  while (!platform::OpenExclusive(path, kind, &held)) {
    if (platform::MonotonicSeconds() - start > 10.0) return 1;
    platform::SleepMilliseconds(5);
  }
  platform::FileHandle ready = platform::kNoFile;
  if (platform::OpenExclusive(readyFile, platform::OpenKind::kReadWriteCreate, &ready)) {
    platform::CloseFile(ready);
  }
  const double heldAt = platform::MonotonicSeconds();
  while (platform::MonotonicSeconds() - heldAt < holdSeconds) {
    if (platform::TestEntry(releaseFile, platform::kFilterPlain) == platform::EntryTest::kFound) {
      break;
    }
    platform::SleepMilliseconds(5);
  }
  platform::CloseFile(held);
  return 0;
}
