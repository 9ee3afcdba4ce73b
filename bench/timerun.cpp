// timerun [--chdir DIR] [--stdout FILE] -- PROGRAM [ARGS...]
//
// Runs one child process (its standard output sent to FILE when given) and prints, on one line,
//   wall_s=<seconds> user_s=<seconds> sys_s=<seconds> maxrss_kb=<KiB> status=<exit status>
// The wall time runs from just before the spawn to the return of wait4; the CPU times and the peak
// resident set are those wait4 reports for that child alone. status is the child's exit status, or
// 128 + the signal that ended it. timerun's own exit status is 0 when it could run the child.
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>

extern char** environ;

namespace {

double Seconds(const timeval& tv) {
  return static_cast<double>(tv.tv_sec) + static_cast<double>(tv.tv_usec) / 1e6;
}

double Now() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

int Usage() {
  std::fprintf(stderr, "usage: timerun [--chdir DIR] [--stdout FILE] -- PROGRAM [ARGS...]\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  int i = 1;
  const char* dir = nullptr;
  const char* out = nullptr;
  while (i < argc && std::strcmp(argv[i], "--") != 0) {
    if (std::strcmp(argv[i], "--chdir") == 0 && i + 1 < argc) {
      dir = argv[i + 1];
      i += 2;
    } else if (std::strcmp(argv[i], "--stdout") == 0 && i + 1 < argc) {
      out = argv[i + 1];
      i += 2;
    } else {
      return Usage();
    }
  }
  if (i + 1 >= argc) return Usage();
  char** childArgv = argv + i + 1;

  // The child inherits the working folder.
  if (dir != nullptr && chdir(dir) != 0) {
    std::fprintf(stderr, "timerun: cannot enter %s: %s\n", dir, std::strerror(errno));
    return 1;
  }

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (out != nullptr) {
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, out, O_WRONLY | O_CREAT | O_TRUNC,
                                     0644);
  }
  pid_t pid = 0;
  const double start = Now();
  const int rc = posix_spawn(&pid, childArgv[0], &actions, nullptr, childArgv, environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) {
    std::fprintf(stderr, "timerun: cannot start %s: %s\n", childArgv[0], std::strerror(rc));
    return 1;
  }
  int wstatus = 0;
  rusage usage{};
  pid_t done = 0;
  do {
    done = wait4(pid, &wstatus, 0, &usage);
  } while (done < 0 && errno == EINTR);
  const double wall = Now() - start;
  if (done != pid) {
    std::fprintf(stderr, "timerun: wait4 failed: %s\n", std::strerror(errno));
    return 1;
  }
  int status = 0;
  if (WIFEXITED(wstatus)) {
    status = WEXITSTATUS(wstatus);
  } else if (WIFSIGNALED(wstatus)) {
    status = 128 + WTERMSIG(wstatus);
  }
  // ru_maxrss is in KiB on Linux.
  std::printf("wall_s=%.6f user_s=%.6f sys_s=%.6f maxrss_kb=%ld status=%d\n", wall,
              Seconds(usage.ru_utime), Seconds(usage.ru_stime), static_cast<long>(usage.ru_maxrss),
              status);
  return 0;
}
