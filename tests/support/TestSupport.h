// Test support: temporary folders, whole-file reads and writes, child processes (the real
// executable, and a second process holding a file the way a cooperating program does), and a
// temporary program folder for end-to-end runs.
#ifndef PRICEEXPORT_TESTS_SUPPORT_TESTSUPPORT_H_
#define PRICEEXPORT_TESTS_SUPPORT_TESTSUPPORT_H_

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "store/Modma.h"
#include "tests/fixture/StoreWriter.h"

namespace support {

// A reader context of its own for one call, as a run would hand it: the temporary lives until the
// end of the statement, e.g. Modma::ReadPriceFile(support::NewReaders(), entry, bars, error).
inline Modma::ReadContext& NewReaders(Modma::ReadContext&& context = Modma::ReadContext()) {
  return context;
}

// A fresh, empty folder under the system's temporary folder, removed with all its contents when the
// object goes. path() has no trailing separator and uses the platform's separator.
class TempFolder {
 public:
  TempFolder();
  ~TempFolder();
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;
  const std::string& path() const { return path_; }
  // path() joined with a relative name ("a/b" is split at '/' and joined with the separator).
  std::string Sub(const std::string& relative) const;

 private:
  std::string path_;
};

// The platform's folder separator as a text.
std::string Sep();
// Joins with the platform separator; `relative` may use '/' between its parts.
std::string Join(const std::string& folder, const std::string& relative);
bool MakeFolders(const std::string& path);
bool WriteText(const std::string& path, const std::string& text);  // bytes as given
std::string ReadText(const std::string& path);                     // "" when missing
bool FileExists(const std::string& path);
bool CopyFile(const std::string& from, const std::string& to);

// Every regular file below `root` with its bytes, by path relative to `root`, except the busy flag
// files the program creates: two snapshots compare equal when no source file was changed.
std::map<std::string, fixture::Bytes> SnapshotFiles(const std::string& root);

// True when this process can open `path` with exclusive sharing at once (lSecond 0), i.e. nothing
// holds it; the file is closed again. Without bReadOnly a missing file is created (a busy flag).
bool CanTakeAtOnce(const std::string& path, bool bReadOnly = false);

// The files of some data folders, remembered before a run, and the checks after it: every source
// byte for byte as it was, and every busy flag free and empty.
class SourceCheck {
 public:
  void Remember(const std::vector<std::string>& dataFolders);
  // Expects the remembered folders unchanged and the busy flag of each of them, and of every folder
  // of `otherFolders` (the program folder, say), free at once and empty.
  void ExpectUnchangedAndFree(const std::vector<std::string>& otherFolders) const;

 private:
  std::vector<std::pair<std::string, std::map<std::string, fixture::Bytes>>> folders_;
};

// Runs `exe` with `args` (each passed as one argument; on Windows joined with single spaces, so an
// argument holding a quote keeps it) and waits. Returns the exit status, or -1 when it could not
// run or did not end within `timeoutSeconds` (it is then killed).
int RunProcess(const std::string& exe, const std::vector<std::string>& args,
               double timeoutSeconds = 120);

// A child process started and left running.
class Child {
 public:
  Child() = default;
  ~Child();  // waits for (and if still running after 60 s, kills) the child
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;
  bool Start(const std::string& exe, const std::vector<std::string>& args);
  // As Start, with `exe` in UTF-8, whose path may then hold characters the Windows system code page
  // lacks (the arguments stay single-byte texts of that code page).
  bool StartUtf8(const std::string& exe, const std::vector<std::string>& args);
  // Waits for the end; the exit status, or -1.
  int Wait(double timeoutSeconds = 120);
  bool Running();

 private:
  long long id_ = 0;  // process id or handle
  bool started_ = false;
  bool waited_ = false;
  int status_ = -1;
};

// Holds `path` open with exclusive sharing in another process (the holdfile tool) until Release()
// or destruction, or until holdMilliseconds have passed. With bCreate the file is created when
// missing (a busy flag); without it the file is opened for reading only and never changed.
class FileHolder {
 public:
  FileHolder() = default;
  ~FileHolder();
  FileHolder(const FileHolder&) = delete;
  FileHolder& operator=(const FileHolder&) = delete;
  // Returns once the other process holds the file; false when it could not take it.
  bool Start(const std::string& path, bool bCreate, int holdMilliseconds = 60000);
  // Asks the holder to let go and waits until it has.
  void Release();

 private:
  Child child_;
  std::string releaseFile_;
  std::string readyFile_;
  bool holding_ = false;
};

// Makes the folder `relative` with every missing level under `parent`, which exists. `relative` is
// UTF-8 with "/" between its levels; its names may hold characters the Windows system code page
// lacks. On success returns true, *path holds a path of the folder that the tests' single-byte file
// functions take (POSIX: the folder's path; Windows: the same where the system code page spells it,
// else its short 8.3 form, as the program names such a program folder) and *utf8Path the folder's
// path spelled with its names, in UTF-8. On failure returns false and both are empty.
bool MakeNamedFolders(const std::string& parent, const std::string& relative, std::string* path,
                      std::string* utf8Path);

// A temporary program folder with a copy of the real executable, for end-to-end runs.
class ProgramFolder {
 public:
  ProgramFolder();
  // The program folder is made as `relative` (MakeNamedFolders) inside a fresh temporary folder,
  // and the program is started through the path spelled with its names; path(), Sub() and exe()
  // give the single-byte path. path() is empty when the folder could not be made.
  explicit ProgramFolder(const std::string& relative);
  const std::string& path() const { return path_; }
  std::string Sub(const std::string& relative) const { return Join(path_, relative); }
  const std::string& exe() const { return exe_; }
  // Writes Cfgtmp/<session>.cfg: the given lines joined with `lineEnd` (and one after the last).
  bool WriteSession(const std::string& session, const std::vector<std::string>& lines,
                    const std::string& lineEnd = "\r\n");
  // Runs the program with the given arguments; the exit status.
  int Run(const std::vector<std::string>& args, double timeoutSeconds = 120);
  // The log's lines (split at CRLF; the text after the last CRLF, if any, as a last line).
  std::vector<std::string> LogLines() const;
  // The log lines of the last run between its Start line and its End line (to the end of the log
  // when it has no End line).
  std::vector<std::string> RunLines() const;
  std::string LogText() const;

 private:
  TempFolder folder_;
  std::string path_;
  std::string exe_;
  std::string utf8Exe_;  // the executable's path spelled with the names of a named folder; else ""
};

// The log lines a check's report (--check, export --dry-run) predicts: the text after "log: " at
// the start of an indented line, in order.
std::vector<std::string> PredictedLogLines(const std::string& report);

// The 27 fixed lines of a settings file for a destination and a window, with the usual layout
// (ticker 1, per 2, date 3, time 4, open 5, high 6, low 7, close 8, vol 9, o/i 10), "," separated,
// no qualifier, "." decimals, no thousands separator, YYYYMMDD dates and HHMMSS times.
std::vector<std::string> StandardSettings(const std::string& exportName, const std::string& dest,
                                          int fromDate = 19000101, int fromTime = 0,
                                          int toDate = 29991231, int toTime = 2359999);

// A tmpfs mounted over a folder for the life of the object, where the system lets this user mount
// (POSIX, as root); mounted() tells whether it is.
class TmpfsMount {
 public:
  TmpfsMount(const std::string& folder, const std::string& options);
  ~TmpfsMount();
  TmpfsMount(const TmpfsMount&) = delete;
  TmpfsMount& operator=(const TmpfsMount&) = delete;
  bool mounted() const { return mounted_; }

 private:
  std::string folder_;
  bool mounted_ = false;
};

// Sets an environment variable of this process, which the programs it starts inherit.
void SetEnvironment(const std::string& name, const std::string& value);

// What a run of a session gave, for comparing two runs: the exit status, the log lines between the
// Start and End lines with the run's own folder written as "<work>", and the bytes of every file
// below <work>/out by relative path.
struct SessionOutcome {
  int status = -1;
  std::vector<std::string> lines;
  std::map<std::string, fixture::Bytes> outputs;
};

// Runs session "s" in a new program folder with PRICEEXPORT_THREADS set to `threads`. `make` writes
// the session's data below the folder it is given and returns the session's lines (destination
// <folder>/out).
SessionOutcome RunSessionWithThreads(
    const std::string& threads,
    const std::function<std::vector<std::string>(const std::string& folder)>& make);

}  // namespace support

#endif  // PRICEEXPORT_TESTS_SUPPORT_TESTSUPPORT_H_
