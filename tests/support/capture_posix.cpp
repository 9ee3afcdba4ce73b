// Capture on POSIX: posix_spawn with file actions that open the two stream files as descriptors 1
// and 2 (and /dev/null as 0), then waitpid with a deadline.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <thread>

#include "tests/support/Capture.h"

// Runs a program to its end with its standard streams redirected, and returns its exit status. The
// redirections are collected first in a file actions object, the spawn applies them in the child,
// and a polling loop then reaps the child or kills it at the deadline. A result of -1 covers a
// failed start, a death by signal and a timeout alike.
extern char** environ;

namespace support {
namespace detail {

namespace {

int DecodeStatus(int status) {
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Owns the file actions object so that every path out of the spawn destroys it.
class FileActions {
 public:
  // When init fails, ok_ stays false: Open then refuses, and the destructor skips the destroy,
  // which needs an initialised object.
  FileActions() { ok_ = posix_spawn_file_actions_init(&actions_) == 0; }
  ~FileActions() {
    if (ok_) posix_spawn_file_actions_destroy(&actions_);
  }
  FileActions(const FileActions&) = delete;
  FileActions& operator=(const FileActions&) = delete;
  // Only records the open, which the child performs during the spawn; the mode 0600 matters just
  // when O_CREAT makes the file.
  bool Open(int fd, const std::string& path, int flags) {
    return ok_ && posix_spawn_file_actions_addopen(&actions_, fd, path.c_str(), flags, 0600) == 0;
  }
  const posix_spawn_file_actions_t* get() const { return &actions_; }

 private:
  posix_spawn_file_actions_t actions_;
  bool ok_ = false;
};

}  // namespace

int SpawnRedirected(const std::string& exe, const std::vector<std::string>& args,
                    const std::string& outPath, const std::string& errPath, double timeoutSeconds) {
  FileActions actions;
  const int writeFlags = O_WRONLY | O_CREAT | O_TRUNC;
  if (!actions.Open(STDIN_FILENO, "/dev/null", O_RDONLY) ||
      !actions.Open(STDOUT_FILENO, outPath, writeFlags) ||
      !actions.Open(STDERR_FILENO, errPath, writeFlags)) {
    return -1;
  }

  std::vector<std::string> words;
  words.push_back(exe);
  words.insert(words.end(), args.begin(), args.end());
  // These pointers lead into the strings of words, so words must stay unchanged until the spawn
  // returns.
  std::vector<char*> argv;
  for (std::string& word : words)
    argv.push_back(word.data());
  argv.push_back(nullptr);

  pid_t pid = 0;
  if (posix_spawn(&pid, exe.c_str(), actions.get(), nullptr, argv.data(), environ) != 0) {
    return -1;
  }

  const auto deadline = std::chrono::steady_clock::now() +
                        std::chrono::milliseconds(static_cast<long long>(timeoutSeconds * 1000));
  for (;;) {
    int status = 0;
    const pid_t got = waitpid(pid, &status, WNOHANG);
    if (got == pid) return DecodeStatus(status);
    if (got < 0 && errno != EINTR) return -1;
    if (std::chrono::steady_clock::now() > deadline) {
      kill(pid, SIGKILL);
      // SIGKILL cannot be caught, so this blocking wait ends soon; it reaps the child, which would
      // otherwise remain a zombie.
      waitpid(pid, &status, 0);
      return -1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

}  // namespace detail
}  // namespace support
