// Child processes for the tests on POSIX: posix_spawn, waitpid with a deadline; and folders with
// names in UTF-8, for programs started from them.
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <thread>

#include "tests/support/TestSupport.h"

// Starts child processes and follows each one until it has been reaped. Start records the process
// id, and Running and Wait both poll it without blocking; whichever sees the end first stores the
// status and sets waited_. From then on the id is not used again, because the system may give it
// to another process. RunProcess is Start and Wait on a local Child.
extern char** environ;

namespace support {

namespace {

// An exit with code 3 gives 3, while a child ended by a signal has no exit code and gives -1.
int DecodeStatus(int status) {
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  return -1;
}

}  // namespace

bool Child::Start(const std::string& exe, const std::vector<std::string>& args) {
  std::vector<std::string> words;
  words.push_back(exe);
  words.insert(words.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& word : words)
    argv.push_back(word.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  if (posix_spawn(&pid, exe.c_str(), nullptr, nullptr, argv.data(), environ) != 0) return false;
  id_ = pid;
  started_ = true;
  waited_ = false;
  return true;
}

bool Child::StartUtf8(const std::string& exe, const std::vector<std::string>& args) {
  // A POSIX path is bytes: UTF-8 names need nothing of their own.
  return Start(exe, args);
}

// Not a pure query: the call that finds the child ended also reaps it, so the status is kept here
// for a later Wait.
bool Child::Running() {
  if (!started_ || waited_) return false;
  int status = 0;
  const pid_t got = waitpid(static_cast<pid_t>(id_), &status, WNOHANG);
  if (got == 0) return true;
  waited_ = true;
  status_ = got > 0 ? DecodeStatus(status) : -1;
  return false;
}

int Child::Wait(double timeoutSeconds) {
  if (!started_) return -1;
  if (waited_) return status_;
  // The deadline uses the steady clock, so changes to the system time do not move it; 0.5 seconds
  // becomes 500 ms.
  const auto deadline = std::chrono::steady_clock::now() +
                        std::chrono::milliseconds(static_cast<long long>(timeoutSeconds * 1000));
  for (;;) {
    int status = 0;
    const pid_t got = waitpid(static_cast<pid_t>(id_), &status, WNOHANG);
    if (got == static_cast<pid_t>(id_)) {
      waited_ = true;
      status_ = DecodeStatus(status);
      return status_;
    }
    if (got < 0 && errno != EINTR) {
      waited_ = true;
      status_ = -1;
      return status_;
    }
    if (std::chrono::steady_clock::now() > deadline) {
      kill(static_cast<pid_t>(id_), SIGKILL);
      // Collects the killed child before waited_ is set, so no zombie is left; its status is
      // dropped in favour of -1.
      waitpid(static_cast<pid_t>(id_), &status, 0);
      waited_ = true;
      status_ = -1;
      return status_;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

Child::~Child() {
  if (started_ && !waited_) Wait(60);
}

int RunProcess(const std::string& exe, const std::vector<std::string>& args,
               double timeoutSeconds) {
  Child child;
  if (!child.Start(exe, args)) return -1;
  return child.Wait(timeoutSeconds);
}

bool MakeNamedFolders(const std::string& parent, const std::string& relative, std::string* path,
                      std::string* utf8Path) {
  path->clear();
  utf8Path->clear();
  const std::string folder = Join(parent, relative);
  if (!MakeFolders(folder)) return false;
  *path = folder;
  *utf8Path = folder;
  return true;
}

// The 1 replaces an existing value. Children started earlier keep their old environment, since
// environ is handed over at the spawn.
void SetEnvironment(const std::string& name, const std::string& value) {
  ::setenv(name.c_str(), value.c_str(), 1);
}

}  // namespace support
