// Peak resident set of a child on POSIX: posix_spawn, then wait4, whose resource usage holds the
// child's largest resident set (in kilobytes on Linux).
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/types.h>
#include <sys/wait.h>

#include <cerrno>
#include <chrono>
#include <thread>

#include "tests/support/Rss.h"

// Runs one program to its end and reports its exit status with its peak memory. The child is
// polled every millisecond, and both figures are filled in only when it is reaped before the
// deadline kill; on a failed start, a wait error or a timeout the result goes back as it was
// constructed.
extern char** environ;

namespace support {

MeasuredRun RunProcessMeasured(const std::string& exe, const std::vector<std::string>& args,
                               double timeoutSeconds) {
  MeasuredRun run;
  std::vector<std::string> words;
  words.push_back(exe);
  words.insert(words.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& word : words)
    argv.push_back(word.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  if (posix_spawn(&pid, exe.c_str(), nullptr, nullptr, argv.data(), environ) != 0) return run;

  const auto deadline = std::chrono::steady_clock::now() +
                        std::chrono::milliseconds(static_cast<long long>(timeoutSeconds * 1000));
  for (;;) {
    int status = 0;
    struct rusage usage {};
    // The usage comes with the reaping of this very child, so earlier children of the test process
    // do not affect the peak.
    const pid_t got = wait4(pid, &status, WNOHANG, &usage);
    if (got == pid) {
      run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
      // Kilobytes to bytes: 2048 becomes 2097152.
      run.peakRssBytes = static_cast<long long>(usage.ru_maxrss) * 1024;
      return run;
    }
    if (got < 0 && errno != EINTR) return run;
    if (std::chrono::steady_clock::now() > deadline) {
      kill(pid, SIGKILL);
      wait4(pid, &status, 0, &usage);
      return run;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

}  // namespace support
