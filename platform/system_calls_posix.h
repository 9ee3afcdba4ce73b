// The fault seam of the POSIX platform: the system calls that open, write, lock, empty and close
// files, list folders and sleep go through this table, so that a test can put its own in their
// place (a write that fails with ENOSPC at the n-th write of the n-th file, say) and see what the
// program makes of it, in one process, with any number of threads, without mounts or rights. The
// program itself never changes it.
//
// A test changes entries only while no other thread is inside the platform (before a run starts its
// workers, after it has stopped them), and puts the system's own back (GetRealSystemCalls) after.
#ifndef PRICEEXPORT_PLATFORM_SYSTEM_CALLS_POSIX_H_
#define PRICEEXPORT_PLATFORM_SYSTEM_CALLS_POSIX_H_

#include <dirent.h>
#include <time.h>

#include <cstddef>

namespace platform {

struct SystemCalls {
  // open(2): flags and mode as the system takes them; a descriptor, or -1 with errno set.
  int (*open)(const char* path, int flags, unsigned mode);
  // write(2): the bytes written, or -1 with errno set.
  long (*write)(int fd, const void* data, std::size_t size);
  // flock(2): 0, or -1 with errno set.
  int (*flock)(int fd, int operation);
  // close(2): 0, or -1 with errno set; the descriptor is released either way.
  int (*close)(int fd);
  // ftruncate(2): 0, or -1 with errno set.
  int (*ftruncate)(int fd, long long length);
  // opendir(3), the start of every listing of a folder's names: the stream, or null with errno set.
  DIR* (*opendir)(const char* path);
  // nanosleep(2), every pause of the platform: 0, or -1 with errno set (*rest then what is left).
  int (*nanosleep)(const struct timespec* want, struct timespec* rest);
};

// The table every open, write, lock, truncation and close of the platform's files, every listing
// of a folder and every pause goes through (standard output and standard error written too).
SystemCalls& GetSystemCalls() noexcept;

// The system's own calls, to put back.
const SystemCalls& GetRealSystemCalls() noexcept;

}  // namespace platform

#endif  // PRICEEXPORT_PLATFORM_SYSTEM_CALLS_POSIX_H_
