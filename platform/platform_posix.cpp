// The operating system services of the program on POSIX (Linux).
//
// Exclusive sharing rests on flock(LOCK_EX | LOCK_NB) taken right after the open: cooperating
// programs take the same lock, and two opens inside this process exclude each other because the
// lock belongs to the open file description. Names are looked up the way Windows finds them: when
// no entry has exactly the last component's name, an entry equal to it without regard to ASCII
// letter case is used instead (the folders above are taken as written), so data folders copied from
// Windows are read as they are.
//
// Looking for such an entry means reading the whole folder, and an export asks for a missing name
// (its output file, not there yet) in a folder that grows by one file per exported data file. A
// lookup handed the run's FolderNameMemo asks it first (folder_names_posix.cpp).
#include <dirent.h>
#include <fcntl.h>
#include <langinfo.h>
#include <locale.h>
#include <sched.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "common/Text.h"
#include "platform/folder_names_posix.h"
#include "platform/platform.h"
#include "platform/system_calls_posix.h"

namespace platform {

namespace {

int RealOpen(const char* path, int flags, unsigned mode) {
  return ::open(path, flags, static_cast<mode_t>(mode));
}
long RealWrite(int fd, const void* data, std::size_t size) {
  return static_cast<long>(::write(fd, data, size));
}
int RealFlock(int fd, int operation) {
  return ::flock(fd, operation);
}
int RealClose(int fd) {
  return ::close(fd);
}
int RealFtruncate(int fd, long long length) {
  return ::ftruncate(fd, static_cast<off_t>(length));
}

DIR* RealOpendir(const char* path) {
  return ::opendir(path);
}
int RealNanosleep(const struct timespec* want, struct timespec* rest) {
  return ::nanosleep(want, rest);
}

constexpr SystemCalls kRealCalls = {RealOpen,      RealWrite,   RealFlock,    RealClose,
                                    RealFtruncate, RealOpendir, RealNanosleep};
// The fault seam (system_calls_posix.h): the system's own calls unless a test put others in.
SystemCalls gCalls = kRealCalls;

bool HoldsNul(const std::string& sText) noexcept {
  return sText.find('\0') != std::string::npos;
}

bool EqualIgnoringAsciiCase(const char* a, const std::string& b) noexcept {
  std::size_t i = 0;
  for (; a[i] != '\0'; ++i) {
    if (i >= b.size() || Moddef::UpperAsciiChar(a[i]) != Moddef::UpperAsciiChar(b[i])) return false;
  }
  return i == b.size();
}

// The path without the separators that end it; the root keeps its one "/".
std::string WithoutTrailingSeparators(const std::string& sPath) {
  std::size_t end = sPath.size();
  while (end > 1 && sPath[end - 1] == '/')
    --end;
  return sPath.substr(0, end);
}

// The spelling of sPath to use. When the last component exists exactly as written, or cannot be
// looked up for a reason other than its absence, sPath itself. Otherwise the parent folder (as
// written) is scanned for an entry whose name equals the last component without regard to ASCII
// letter case; when several do, the smallest name in byte order is taken so the choice never
// depends on the order of the folder. Without such an entry, sPath as written (a file created
// through it gets exactly that name). When `exact` is given, it receives the lstat of sPath and
// *bExact tells whether that succeeded, so that a caller need not ask again.
std::string ResolveLastComponent(const std::string& sPath, FolderNameMemo* names = nullptr,
                                 bool* bExact = nullptr, struct stat* exact = nullptr) {
  struct stat own;
  struct stat* st = exact != nullptr ? exact : &own;
  if (bExact != nullptr) *bExact = false;
  if (sPath.empty()) return sPath;
  if (::lstat(sPath.c_str(), st) == 0) {
    if (bExact != nullptr) *bExact = true;
    return sPath;
  }
  if (errno != ENOENT) return sPath;

  const std::size_t slash = sPath.rfind('/');
  const std::string sPrefix =
      (slash == std::string::npos) ? std::string() : sPath.substr(0, slash + 1);
  const std::string sName = (slash == std::string::npos) ? sPath : sPath.substr(slash + 1);
  if (sName.empty()) return sPath;
  if (FolderSurelyLacks(names, sPrefix, sName)) return sPath;

  DIR* dir = gCalls.opendir(sPrefix.empty() ? "." : sPrefix.c_str());
  if (dir == nullptr) return sPath;
  std::string sBest;
  bool bFound = false;
  try {
    for (;;) {
      errno = 0;
      const struct dirent* entry = ::readdir(dir);
      if (entry == nullptr) break;
      if (!EqualIgnoringAsciiCase(entry->d_name, sName)) continue;
      if (!bFound || sBest.compare(entry->d_name) > 0) {
        sBest.assign(entry->d_name);
        bFound = true;
      }
    }
  } catch (...) {
    ::closedir(dir);
    throw;
  }
  ::closedir(dir);
  return bFound ? sPrefix + sBest : sPath;
}

// stat (links followed) of the entry the lookup takes for sPath. The name exactly as written is
// asked first; only when nothing answers to it is the folder looked through.
bool StatLastComponent(const std::string& sPath, struct stat* st) {
  if (::stat(sPath.c_str(), st) == 0) return true;
  if (errno != ENOENT) return false;
  const std::string sUse = ResolveLastComponent(sPath);
  return ::stat(sUse.c_str(), st) == 0;
}

int OpenRetryingOnSignal(const char* path, int flags, mode_t mode) noexcept {
  int fd;
  do {
    fd = gCalls.open(path, flags, static_cast<unsigned>(mode));
  } while (fd < 0 && errno == EINTR);
  return fd;
}

int FlockRetryingOnSignal(int fd, int operation) noexcept {
  int rc;
  do {
    rc = gCalls.flock(fd, operation);
  } while (rc != 0 && errno == EINTR);
  return rc;
}

// The identity of GetFileIdentity: the device and the inode. Throws std::bad_alloc.
std::string IdentityText(const struct stat& st) {
  return std::to_string(static_cast<unsigned long long>(st.st_dev)) + ":" +
         std::to_string(static_cast<unsigned long long>(st.st_ino));
}

// Closes fd while keeping the errno of the failure that made us give it up.
void CloseKeepingErrno(int fd) noexcept {
  const int saved = errno;
  gCalls.close(fd);
  errno = saved;
}

// The start of the hole that runs to the end of a file of `length` bytes, found by halving: `low`
// is always 0 or the end of some data, and no data lies at or after `high`, so the two meet at the
// end of the last data, in about 2 * log2(length) calls. False when the file system does not
// answer, or answers what cannot be (the file changed meanwhile).
bool FindEndOfData(int fd, off_t length, off_t* end) noexcept {
#if defined(SEEK_DATA) && defined(SEEK_HOLE)
  off_t low = 0;
  off_t high = length;
  while (low < high) {
    const off_t probe = low + (high - low) / 2;
    const off_t data = ::lseek(fd, probe, SEEK_DATA);
    if (data < 0) {
      if (errno != ENXIO) return false;
      high = probe;  // nothing but the hole from the probe on
      continue;
    }
    if (data >= high) return false;
    const off_t hole = ::lseek(fd, data, SEEK_HOLE);
    if (hole <= data) return false;
    low = hole < high ? hole : high;
  }
  *end = low;
  return true;
#else
  static_cast<void>(fd);
  static_cast<void>(length);
  static_cast<void>(end);
  return false;
#endif
}

// Failures of an open that stay for as long as the file system stays as it is, so that waiting
// for them cannot help: a pipe nobody reads opened to write (ENXIO), a read-only file system, no
// room for a new file (no free inode or block, or the quota spent), a name too long, a component
// of the path that is no folder, a loop of links, a folder where a file is wanted. A refused access
// (EACCES, EPERM) is not among them: rights can be given while a run waits, and another program's
// hold is no error of the open at all.
bool IsLastingOpenError(int error) noexcept {
  switch (error) {
    case ENXIO:
    case EROFS:
    case ENOSPC:
    case EDQUOT:
    case ENAMETOOLONG:
    case ENOTDIR:
    case ELOOP:
    case EISDIR:
      return true;
    default:
      return false;
  }
}

}  // namespace

void PrepareProcess() noexcept {
  ::signal(SIGXFSZ, SIG_IGN);
  // A closed standard stream would hand its number to the next file opened (a busy flag, an
  // output, the log), and what the run writes to the stream would land in that file.
  for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
    if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    const int opened = ::open("/dev/null", O_RDONLY);
    if (opened >= 0 && opened != fd) {
      ::dup2(opened, fd);
      ::close(opened);
    }
  }
}

char PathSeparator() noexcept {
  return '/';
}

bool IsPathSeparator(char c) noexcept {
  return c == '/';
}

bool OpenExclusive(const std::string& sPath, OpenKind kind, FileHandle* file, FolderNameMemo* names,
                   bool* lasting, OpenedFile* opened) noexcept {
  bool bLastingOwn = false;
  bool& bLasting = lasting != nullptr ? *lasting : bLastingOwn;
  bLasting = false;
  if (file == nullptr) return false;
  *file = kNoFile;
  try {
    if (sPath.empty() || HoldsNul(sPath)) return false;
    // O_NONBLOCK keeps an open of a FIFO from hanging the run. A pipe or a device opened to read
    // or as a busy flag is refused below; for one opened to write the flag is cleared again.
    // Truncation waits until the lock is ours, so that a file another program holds is never
    // emptied under it.
    int flags = O_CLOEXEC | O_NONBLOCK;
    bool bTruncate = false;
    bool bRegularOnly = false;
    switch (kind) {
      case OpenKind::kReadWriteCreate:
        flags |= O_RDWR | O_CREAT;
        bRegularOnly = true;
        break;
      case OpenKind::kReadExisting:
        flags |= O_RDONLY;
        bRegularOnly = true;
        break;
      case OpenKind::kWriteTruncate:
        flags |= O_WRONLY | O_CREAT | O_NOFOLLOW;
        bTruncate = true;
        break;
      case OpenKind::kAppend:
        flags |= O_WRONLY | O_CREAT | O_APPEND | O_NOFOLLOW;
        break;
      default:
        return false;
    }
    // A file to be written whose folder surely holds no entry of its name in any letter case (the
    // run's memo tells, without reading the folder): the open that makes it is the only one.
    int fd = -1;
    if (names != nullptr && (flags & O_CREAT) != 0) {
      const std::size_t slash = sPath.rfind('/');
      const std::size_t start = slash == std::string::npos ? 0 : slash + 1;
      if (start < sPath.size() &&
          FolderSurelyLacks(names, sPath.substr(0, start), sPath.substr(start))) {
        fd = OpenRetryingOnSignal(sPath.c_str(), flags, 0666);
        if (fd < 0) {
          bLasting = IsLastingOpenError(errno);
          return false;
        }
      }
      // Asked once: where it could not tell, the folder is looked through below, as without one.
      names = nullptr;
    }
    // The name exactly as written is tried first, without creating it: found, it is the one the
    // lookup would take. Only when it is missing is the folder asked for another spelling, and the
    // file created under the name as written when there is none.
    if (fd < 0) fd = OpenRetryingOnSignal(sPath.c_str(), flags & ~O_CREAT, 0666);
    if (fd < 0) {
      if (errno != ENOENT) {
        bLasting = IsLastingOpenError(errno);
        return false;
      }
      // A file that is written anew gets exactly the name asked for: another letter case of it is
      // never taken for it (the caller deletes that one first when it replaces it).
      const std::string sUse =
          kind == OpenKind::kWriteTruncate ? sPath : ResolveLastComponent(sPath, names);
      fd = OpenRetryingOnSignal(sUse.c_str(), flags, 0666);
      if (fd < 0) {
        const int error = errno;
        bLasting = IsLastingOpenError(error);
        // A link whose target is missing, where an existing file is to be read: the entry stays a
        // dangling link however long a caller would wait.
        struct stat link;
        if (error == ENOENT && (flags & O_CREAT) == 0 && ::lstat(sUse.c_str(), &link) == 0 &&
            S_ISLNK(link.st_mode)) {
          bLasting = true;
        }
        errno = error;
        return false;
      }
    }

    // The lock first, then what the file is: the length that tells whether there is anything to
    // empty is the one the file has once nobody else can write it.
    struct stat st;
    if (FlockRetryingOnSignal(fd, LOCK_EX | LOCK_NB) != 0) {
      // Held by another: unless it is no file to be opened this way at all, which no wait changes.
      const int saved = errno;
      if (::fstat(fd, &st) == 0 &&
          (S_ISDIR(st.st_mode) || (bRegularOnly && !S_ISREG(st.st_mode)))) {
        bLasting = bRegularOnly;
      }
      gCalls.close(fd);
      errno = saved;
      return false;
    }
    if (::fstat(fd, &st) != 0) {
      CloseKeepingErrno(fd);
      return false;
    }
    // A pipe, a device or a folder where a file is to be read or held as a busy flag: nothing is
    // read from it (a pipe whose writer stays would keep a read waiting forever, a device may never
    // end), and it stays what it is however long a caller would wait.
    if (S_ISDIR(st.st_mode) || (bRegularOnly && !S_ISREG(st.st_mode))) {
      bLasting = bRegularOnly;
      gCalls.close(fd);
      return false;
    }
    // A regular file ignores O_NONBLOCK, and the two calls it would take are worth saving: a run
    // opens several files for every file it exports.
    if (!S_ISREG(st.st_mode)) {
      const int fl = ::fcntl(fd, F_GETFL);
      if (fl < 0 || ::fcntl(fd, F_SETFL, fl & ~O_NONBLOCK) != 0) {
        CloseKeepingErrno(fd);
        return false;
      }
    }
    // Only a file that holds bytes once it is held is emptied: one the open has just made, or one
    // left empty, has nothing to lose. A truncation to zero is not free on every file system: ext4
    // then writes the file's data back as soon as it is closed (its guard for programs that replace
    // a file by truncating it), and a run that makes thousands of small outputs would wait on the
    // disk for each of them. A file that another run filled in between holds bytes, and is emptied.
    if (bTruncate && S_ISREG(st.st_mode) && st.st_size > 0) {
      int rc;
      do {
        rc = gCalls.ftruncate(fd, 0);
      } while (rc != 0 && errno == EINTR);
      if (rc != 0) {
        CloseKeepingErrno(fd);
        return false;
      }
      st.st_size = 0;
    }
    if (opened != nullptr) {
      opened->length = static_cast<std::int64_t>(st.st_size);
      opened->identity.clear();
      try {
        opened->identity = IdentityText(st);
      } catch (...) {
        // Without it the caller asks for the identity by the path.
      }
    }
    *file = static_cast<FileHandle>(fd);
    return true;
  } catch (...) {
    *file = kNoFile;
    bLasting = false;
    return false;
  }
}

FlagOpen OpenFolderFlag(const std::string& sPath, FileHandle* file, bool bCreate,
                        bool bSpelled) noexcept {
  if (file == nullptr) return FlagOpen::kRefused;
  *file = kNoFile;
  try {
    if (sPath.empty() || HoldsNul(sPath)) return FlagOpen::kRefused;
    // Never through a link: a flag that is one would create or open a file outside the folder.
    // O_NOFOLLOW makes the open of a link, dangling or not, fail with ELOOP.
    constexpr int kFlags = O_CLOEXEC | O_NONBLOCK | O_NOFOLLOW;
    std::string sUse = sPath;
    int fd = OpenRetryingOnSignal(sPath.c_str(), kFlags | O_RDWR, 0);
    if (fd < 0 && errno == ENOENT) {
      if (!bSpelled) sUse = ResolveLastComponent(sPath);
      const bool bOtherSpelling = sUse != sPath;
      if (!bOtherSpelling && !bCreate) return FlagOpen::kAbsent;
      fd = OpenRetryingOnSignal(sUse.c_str(), kFlags | O_RDWR | (bOtherSpelling ? 0 : O_CREAT),
                                0666);
      if (fd < 0 && !bOtherSpelling) {
        // Missing, and nobody can make it: on a read-only file system no program writes the
        // folder, so there is nothing to exclude. Without the right to make it, the folder belongs
        // to writers this run cannot keep out: it is read without the flag, each read checked.
        if (errno == EROFS) return FlagOpen::kNotNeeded;
        if (errno == EACCES || errno == EPERM) return FlagOpen::kAbsent;
        if (errno == ELOOP) return FlagOpen::kLink;
        return IsLastingOpenError(errno) ? FlagOpen::kRefused : FlagOpen::kHeld;
      }
    }
    if (fd < 0 && (errno == EACCES || errno == EPERM || errno == EROFS)) {
      // It is there but may not be written: held for reading the same way, it still keeps the
      // writers out while the folder is read, and waits for them as before.
      fd = OpenRetryingOnSignal(sUse.c_str(), kFlags | O_RDONLY, 0);
    }
    if (fd < 0) {
      // A link is a flag this run cannot take, whatever the wait.
      if (errno == ELOOP) return FlagOpen::kLink;
      return IsLastingOpenError(errno) ? FlagOpen::kRefused : FlagOpen::kHeld;
    }
    struct stat st;
    if (::fstat(fd, &st) != 0) {
      gCalls.close(fd);
      return FlagOpen::kHeld;
    }
    if (!S_ISREG(st.st_mode)) {
      gCalls.close(fd);
      return FlagOpen::kRefused;
    }
    if (FlockRetryingOnSignal(fd, LOCK_EX | LOCK_NB) != 0) {
      gCalls.close(fd);
      return FlagOpen::kHeld;
    }
    *file = static_cast<FileHandle>(fd);
    return FlagOpen::kTaken;
  } catch (...) {
    *file = kNoFile;
    return FlagOpen::kHeld;
  }
}

namespace {

// The order of FolderListing's names: by upper-cased bytes, then by the bytes themselves, so that
// the names equal without regard to letter case lie together, the smallest first.
int CompareUpper(const std::string& a, const std::string& b) noexcept {
  const std::size_t n = a.size() < b.size() ? a.size() : b.size();
  for (std::size_t i = 0; i < n; ++i) {
    const auto ca = static_cast<unsigned char>(Moddef::UpperAsciiChar(a[i]));
    const auto cb = static_cast<unsigned char>(Moddef::UpperAsciiChar(b[i]));
    if (ca != cb) return ca < cb ? -1 : 1;
  }
  if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
  return 0;
}

bool ListedBefore(const std::string& a, const std::string& b) noexcept {
  const int upper = CompareUpper(a, b);
  return upper != 0 ? upper < 0 : a.compare(b) < 0;
}

}  // namespace

bool FolderListing::Read(const std::string& sFolder) noexcept {
  Clear();
  try {
    if (HoldsNul(sFolder)) return false;
    DIR* dir = gCalls.opendir(sFolder.empty() ? "." : sFolder.c_str());
    if (dir == nullptr) return false;
    bool bRead = true;
    try {
      for (;;) {
        errno = 0;
        const struct dirent* entry = ::readdir(dir);
        if (entry == nullptr) {
          bRead = errno == 0;
          break;
        }
        names_.emplace_back(entry->d_name);
      }
    } catch (...) {
      bRead = false;
    }
    ::closedir(dir);
    if (!bRead) {
      Clear();
      return false;
    }
    std::sort(names_.begin(), names_.end(), ListedBefore);
    bRead_ = true;
    return true;
  } catch (...) {
    Clear();
    return false;
  }
}

bool FolderListing::IsNeeded() noexcept {
  return true;
}

void FolderListing::Clear() noexcept {
  names_.clear();
  bRead_ = false;
}

std::string FolderListing::Spell(const std::string& sName, bool* bPresent) const noexcept {
  if (bPresent != nullptr) *bPresent = true;
  try {
    if (!bRead_) return sName;
    auto it = std::lower_bound(names_.begin(), names_.end(), sName,
                               [](const std::string& listed, const std::string& wanted) {
                                 return CompareUpper(listed, wanted) < 0;
                               });
    if (it == names_.end() || CompareUpper(*it, sName) != 0) {
      if (bPresent != nullptr) *bPresent = false;
      return sName;
    }
    // The smallest of the names equal to sName comes first; the exact name wins where it is there.
    for (auto exact = it; exact != names_.end() && CompareUpper(*exact, sName) == 0; ++exact) {
      if (*exact == sName) return sName;
    }
    return *it;
  } catch (...) {
    return sName;
  }
}

namespace {

// Nanoseconds since 1970-01-01 UTC.
std::int64_t Nanoseconds(const struct timespec& ts) noexcept {
  return static_cast<std::int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

void StampFromStat(const struct stat& st, FileStamp* stamp) noexcept {
  stamp->bExists = true;
  stamp->device = static_cast<std::uint64_t>(st.st_dev);
  stamp->index = static_cast<std::uint64_t>(st.st_ino);
  stamp->size = static_cast<std::int64_t>(st.st_size);
  stamp->modified = Nanoseconds(st.st_mtim);
  stamp->changed = Nanoseconds(st.st_ctim);
  stamp->bFolder = S_ISDIR(st.st_mode);
}

}  // namespace

bool GetFileStamp(const std::string& sPath, FileStamp* stamp, bool* lasting) noexcept {
  bool bLastingOwn = false;
  bool& bLasting = lasting != nullptr ? *lasting : bLastingOwn;
  bLasting = true;
  if (stamp == nullptr) return false;
  *stamp = FileStamp{};
  if (sPath.empty() || HoldsNul(sPath)) return false;
  struct stat st;
  if (::stat(sPath.c_str(), &st) != 0) {
    const int error = errno;
    bLasting = error == ELOOP || error == ENAMETOOLONG || error == ENOMEM || error == EOVERFLOW;
    return error == ENOENT || error == ENOTDIR;
  }
  bLasting = false;
  StampFromStat(st, stamp);
  return true;
}

bool GetOpenFileStamp(FileHandle file, FileStamp* stamp) noexcept {
  if (stamp == nullptr) return false;
  *stamp = FileStamp{};
  struct stat st;
  if (file < 0 || file > INT_MAX || ::fstat(static_cast<int>(file), &st) != 0) return false;
  StampFromStat(st, stamp);
  return true;
}

std::int64_t FileTimeNow() noexcept {
  struct timespec ts;
  if (::clock_gettime(CLOCK_REALTIME, &ts) != 0) return 0;
  return Nanoseconds(ts);
}

bool ReadFile(FileHandle file, void* buffer, std::size_t want, std::size_t* got) noexcept {
  if (got == nullptr) return false;
  *got = 0;
  if (file < 0 || file > INT_MAX || (buffer == nullptr && want > 0)) return false;
  const int fd = static_cast<int>(file);
  char* out = static_cast<char*>(buffer);
  std::size_t done = 0;
  while (done < want) {
    const ssize_t n = ::read(fd, out + done, want - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (n == 0) break;
    done += static_cast<std::size_t>(n);
  }
  *got = done;
  return true;
}

bool WriteFile(FileHandle file, const void* data, std::size_t size) noexcept {
  if (file < 0 || file > INT_MAX || (data == nullptr && size > 0)) return false;
  const int fd = static_cast<int>(file);
  const char* in = static_cast<const char*>(data);
  std::size_t done = 0;
  while (done < size) {
    const long n = gCalls.write(fd, in + done, size - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (n == 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

bool GetOpenFileLength(FileHandle file, std::int64_t* length) noexcept {
  if (length == nullptr) return false;
  *length = 0;
  if (file < 0 || file > INT_MAX) return false;
  struct stat st;
  if (::fstat(static_cast<int>(file), &st) != 0) return false;
  *length = static_cast<std::int64_t>(st.st_size);
  return true;
}

bool GetOpenFileDataEnd(FileHandle file, std::int64_t* end) noexcept {
  if (end == nullptr) return false;
  *end = 0;
  if (file < 0 || file > INT_MAX) return false;
  const int fd = static_cast<int>(file);
  struct stat st;
  if (::fstat(fd, &st) != 0) return false;
  // A file that takes the room of its length holds no hole worth looking for: nearly every file,
  // told without a further call.
  if (!S_ISREG(st.st_mode) || st.st_size <= 0 ||
      static_cast<std::int64_t>(st.st_blocks) * 512 >= static_cast<std::int64_t>(st.st_size)) {
    *end = static_cast<std::int64_t>(st.st_size);
    return true;
  }
  const off_t position = ::lseek(fd, 0, SEEK_CUR);
  if (position < 0) {
    *end = static_cast<std::int64_t>(st.st_size);
    return true;
  }
  off_t dataEnd = st.st_size;
  if (!FindEndOfData(fd, st.st_size, &dataEnd)) dataEnd = st.st_size;
  // The searching moved the position; the reader goes on from where it was.
  if (::lseek(fd, position, SEEK_SET) != position) return false;
  *end = static_cast<std::int64_t>(dataEnd);
  return true;
}

void CloseFile(FileHandle file) noexcept {
  if (file < 0 || file > INT_MAX) return;
  // Never retried: on Linux the descriptor is released even when close reports EINTR.
  gCalls.close(static_cast<int>(file));
}

unsigned GetUsableProcessorCount() noexcept {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (::sched_getaffinity(0, sizeof(set), &set) != 0) return 0;
  const int count = CPU_COUNT(&set);
  return count > 0 ? static_cast<unsigned>(count) : 0;
}

bool AdviseWillRead(FileHandle file) noexcept {
  if (file < 0 || file > INT_MAX) return false;
  return ::posix_fadvise(static_cast<int>(file), 0, 0, POSIX_FADV_WILLNEED) == 0;
}

bool AdviseWillRead(const std::string& sPath, std::int64_t* length) noexcept {
  *length = 0;
  try {
    int fd = ::open(sPath.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0 && errno == ENOENT) {
      const std::size_t dot = sPath.rfind('.');
      const std::size_t slash = sPath.rfind('/');
      if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return false;
      std::string sLower = sPath;
      for (std::size_t k = dot + 1; k < sLower.size(); ++k) {
        if (sLower[k] >= 'A' && sLower[k] <= 'Z') sLower[k] = static_cast<char>(sLower[k] + 32);
      }
      if (sLower == sPath) return false;
      fd = ::open(sLower.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    }
    if (fd < 0) return false;
    struct stat st;
    bool bGiven = false;
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
      bGiven = ::posix_fadvise(fd, 0, 0, POSIX_FADV_WILLNEED) == 0;
      if (bGiven) *length = static_cast<std::int64_t>(st.st_size);
    }
    ::close(fd);
    return bGiven;
  } catch (...) {
    return false;
  }
}

namespace {

// The entry sPath names, as a lookup finds its last component; false for a folder, a path that
// cannot be one, or an entry that cannot be examined. Throws std::bad_alloc.
bool StatNonFolder(const std::string& sPath, struct stat* st) {
  if (sPath.empty() || HoldsNul(sPath)) return false;
  return StatLastComponent(sPath, st) && !S_ISDIR(st->st_mode);
}

}  // namespace

bool GetFileLength(const std::string& sPath, std::int64_t* length) noexcept {
  if (length == nullptr) return false;
  *length = 0;
  try {
    struct stat st;
    if (!StatNonFolder(sPath, &st)) return false;
    *length = static_cast<std::int64_t>(st.st_size);
    return true;
  } catch (...) {
    *length = 0;
    return false;
  }
}

EntryTest TestEntry(const std::string& sPath, unsigned filter, FolderNameMemo* names,
                    std::string* found) noexcept {
  try {
    if (found != nullptr) *found = sPath;
    if (HoldsNul(sPath)) return EntryTest::kError;
    const std::string sLookup = WithoutTrailingSeparators(sPath);
    if (sLookup.empty()) return EntryTest::kNotFound;
    // lstat: a symbolic link is the entry it is, even when it leads nowhere.
    struct stat st;
    bool bExact = false;
    const std::string sUse = ResolveLastComponent(sLookup, names, &bExact, &st);
    if (!bExact && ::lstat(sUse.c_str(), &st) != 0) {
      return (errno == ENOENT || errno == ENOTDIR) ? EntryTest::kNotFound : EntryTest::kError;
    }
    // The other spelling has the length of the one asked for: only letter case differs.
    if (found != nullptr && !bExact) found->replace(0, sUse.size(), sUse);
    if ((filter & kFilterFolder) != 0) return EntryTest::kFound;
    return S_ISDIR(st.st_mode) ? EntryTest::kFiltered : EntryTest::kFound;
  } catch (...) {
    if (found != nullptr) {
      try {
        *found = sPath;
      } catch (...) {
      }
    }
    return EntryTest::kError;
  }
}

bool MakeFolder(const std::string& sPath) noexcept {
  try {
    if (sPath.empty() || HoldsNul(sPath)) return false;
    return ::mkdir(sPath.c_str(), 0777) == 0;
  } catch (...) {
    return false;
  }
}

bool DeleteFile(const std::string& sPath, bool* lasting) noexcept {
  bool bLastingOwn = false;
  bool& bLasting = lasting != nullptr ? *lasting : bLastingOwn;
  bLasting = false;
  try {
    if (sPath.empty() || HoldsNul(sPath)) return false;
    struct stat st;
    bool bExact = false;
    const std::string sUse = ResolveLastComponent(sPath, nullptr, &bExact, &st);
    if (!bExact && ::lstat(sUse.c_str(), &st) != 0) {
      bLasting = IsLastingOpenError(errno);
      return false;
    }
    if (S_ISDIR(st.st_mode)) {
      bLasting = true;  // a folder is never deleted as a file
      return false;
    }
    // A refusal of the unlink itself that waiting cannot change: a read-only file system.
    const auto unlinkNoting = [&bLasting](const char* path) {
      if (::unlink(path) == 0) return true;
      bLasting = IsLastingOpenError(errno);
      return false;
    };
    if (!S_ISREG(st.st_mode)) return unlinkNoting(sUse.c_str());  // a link goes, never its target
    // unlink ignores flock, so a file another program holds would vanish under it: take its lock
    // first, the way an exclusive open would, and delete while holding it.
    const int fd =
        OpenRetryingOnSignal(sUse.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0);
    if (fd < 0) {
      // A file that cannot be opened for reading cannot be held open by a reader either.
      if (errno == EACCES) return unlinkNoting(sUse.c_str());
      bLasting = IsLastingOpenError(errno);
      return false;
    }
    if (FlockRetryingOnSignal(fd, LOCK_EX | LOCK_NB) != 0) {
      gCalls.close(fd);
      return false;
    }
    const bool bDeleted = unlinkNoting(sUse.c_str());
    gCalls.close(fd);
    return bDeleted;
  } catch (...) {
    bLasting = false;
    return false;
  }
}

void ResetAttributes(const std::string& /*sPath*/) noexcept {}

bool HasFileAttributes() noexcept {
  return false;
}

bool GetFileIdentity(const std::string& sPath, std::string* identity) noexcept {
  if (identity == nullptr) return false;
  try {
    identity->clear();
    if (sPath.empty() || HoldsNul(sPath)) return false;
    struct stat st;
    if (!StatLastComponent(sPath, &st)) return false;
    *identity = IdentityText(st);
    return true;
  } catch (...) {
    try {
      identity->clear();
    } catch (...) {
    }
    return false;
  }
}

bool GetEntryKey(const std::string& sPath, std::string* key, EntryKind* kind) noexcept {
  if (key == nullptr) return false;
  try {
    key->clear();
    if (sPath.empty() || HoldsNul(sPath)) return false;
    struct stat st;
    if (!StatLastComponent(sPath, &st)) return false;
    *key = IdentityText(st);
    if (kind != nullptr) {
      *kind = S_ISREG(st.st_mode)   ? EntryKind::kRegularFile
              : S_ISDIR(st.st_mode) ? EntryKind::kFolder
                                    : EntryKind::kOther;
    }
    return true;
  } catch (...) {
    key->clear();
    return false;
  }
}

bool GetHoldingFolderKeys(const std::string& sFolder, std::vector<std::string>* keys) noexcept {
  if (keys == nullptr) return false;
  int fd = -1;
  try {
    keys->clear();
    if (sFolder.empty() || HoldsNul(sFolder)) return false;
    std::string sUse = sFolder;
    struct stat st;
    if (::stat(sUse.c_str(), &st) != 0) sUse = ResolveLastComponent(sFolder);
    fd = OpenRetryingOnSignal(sUse.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
    if (fd < 0) return false;
    // Each ".." is the parent the file system links, whatever links the path went through; the
    // root is its own parent.
    for (int depth = 0; depth < 4096; ++depth) {
      if (::fstat(fd, &st) != 0) break;
      const std::string sKey = IdentityText(st);
      if (!keys->empty() && keys->back() == sKey) break;
      keys->push_back(sKey);
      const int parent = ::openat(fd, "..", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
      ::close(fd);
      fd = parent;
      if (fd < 0) break;
    }
    if (fd >= 0) ::close(fd);
    return !keys->empty();
  } catch (...) {
    if (fd >= 0) ::close(fd);
    keys->clear();
    return false;
  }
}

bool GetExecutableName(std::string* name) noexcept {
  if (name == nullptr) return false;
  try {
    name->clear();
    std::string sPath(PATH_MAX, '\0');
    const ssize_t n = ::readlink("/proc/self/exe", &sPath[0], sPath.size());
    if (n <= 0 || static_cast<std::size_t>(n) >= sPath.size()) return false;
    sPath.resize(static_cast<std::size_t>(n));
    *name = sPath.substr(sPath.rfind('/') + 1);
    return !name->empty();
  } catch (...) {
    name->clear();
    return false;
  }
}

bool GetExecutableKey(std::string* key) noexcept {
  return GetEntryKey("/proc/self/exe", key);
}

bool IsPlainFileName(const std::string& sName) noexcept {
  // "." and ".." name folders, never a file of the folder.
  if (sName.empty() || sName == "." || sName == "..") return false;
  // A control byte would make a name with a line break in it, which breaks every script that lists
  // the folder: refused here as on Windows.
  for (const char c : sName) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '/' || byte < 0x20 || byte == 0x7F) return false;
  }
  return true;
}

bool IsDeviceFileName(const std::string& /*sPath*/) noexcept {
  return false;
}

bool KeepsFolderNames(const std::string& /*sPath*/) noexcept {
  return true;
}

double ThreadCpuSeconds() noexcept {
  struct timespec ts;
  if (::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts) != 0) return 0;
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

double MonotonicSeconds() noexcept {
  struct timespec ts;
  if (::clock_gettime(CLOCK_MONOTONIC, &ts) != 0) return 0.0;
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

void SleepMilliseconds(int milliseconds) noexcept {
  if (milliseconds <= 0) return;
  struct timespec want;
  want.tv_sec = static_cast<time_t>(milliseconds / 1000);
  want.tv_nsec = static_cast<long>(milliseconds % 1000) * 1000000L;
  struct timespec rest;
  while (gCalls.nanosleep(&want, &rest) != 0 && errno == EINTR)
    want = rest;
}

bool GetLocalDateTime(LocalDateTime* now) noexcept {
  if (now == nullptr) return false;
  *now = LocalDateTime{};
  const time_t t = ::time(nullptr);
  if (t == static_cast<time_t>(-1)) return false;
  struct tm parts;
  if (::localtime_r(&t, &parts) == nullptr) return false;
  now->year = parts.tm_year + 1900;
  now->month = parts.tm_mon + 1;
  now->day = parts.tm_mday;
  now->hour = parts.tm_hour;
  now->minute = parts.tm_min;
  now->second = parts.tm_sec;
  return true;
}

bool LocalDateTimeToFileTime(const LocalDateTime& local, std::int64_t* moment) noexcept {
  if (moment == nullptr) return false;
  *moment = 0;
  struct tm parts {};
  parts.tm_year = local.year - 1900;
  parts.tm_mon = local.month - 1;
  parts.tm_mday = local.day;
  parts.tm_hour = local.hour;
  parts.tm_min = local.minute;
  parts.tm_sec = local.second;
  parts.tm_isdst = -1;  // the zone's rules say whether summer time applies
  errno = 0;
  const time_t t = ::mktime(&parts);
  // -1 is also the second before 1970 began, told apart by errno.
  if (t == static_cast<time_t>(-1) && errno != 0) return false;
  *moment = static_cast<std::int64_t>(t) * 1000000000;
  return true;
}

bool GetFileModifiedTime(const std::string& sPath, std::int64_t* modified) noexcept {
  if (modified == nullptr) return false;
  *modified = 0;
  try {
    struct stat st;
    if (!StatNonFolder(sPath, &st)) return false;
    *modified = Nanoseconds(st.st_mtim);
    return true;
  } catch (...) {
    *modified = 0;
    return false;
  }
}

bool GetExecutableFolder(std::string* folder, std::string* problem) noexcept {
  if (folder == nullptr || problem == nullptr) return false;
  try {
    folder->clear();
    problem->clear();
    std::string sBuffer(256, '\0');
    for (;;) {
      const ssize_t n = ::readlink("/proc/self/exe", &sBuffer[0], sBuffer.size());
      if (n < 0) {
        const int error = errno;
        *problem = std::string("the system does not tell the path of the executable (") +
                   std::strerror(error) + ")";
        return false;
      }
      if (static_cast<std::size_t>(n) < sBuffer.size()) {
        sBuffer.resize(static_cast<std::size_t>(n));
        break;
      }
      if (sBuffer.size() > (1u << 20)) {
        *problem = "the path of the executable is too long";
        return false;
      }
      sBuffer.resize(sBuffer.size() * 2);
    }
    const std::size_t slash = sBuffer.rfind('/');
    if (slash == std::string::npos) {
      *problem = "the path of the executable names no folder";
      return false;
    }
    // The root is the one folder whose name is its separator.
    *folder = (slash == 0) ? std::string("/") : sBuffer.substr(0, slash);
    return true;
  } catch (...) {
    try {
      folder->clear();
      *problem = "out of memory";
    } catch (...) {
    }
    return false;
  }
}

bool GetCommandLineText(int argc, char** argv, std::string* text) noexcept {
  if (text == nullptr) return false;
  try {
    text->clear();
    if (argc > 1 && argv == nullptr) return false;
    for (int i = 1; i < argc; ++i) {
      if (argv[i] == nullptr) break;
      if (i > 1) text->push_back(' ');
      text->append(argv[i]);
    }
    return true;
  } catch (...) {
    try {
      text->clear();
    } catch (...) {
    }
    return false;
  }
}

SystemCalls& GetSystemCalls() noexcept {
  return gCalls;
}

const SystemCalls& GetRealSystemCalls() noexcept {
  return kRealCalls;
}

bool ClaimSingleInstance() noexcept {
  // The descriptor stays open, and its lock held, until the process ends.
  static bool bClaimed = false;
  if (bClaimed) return true;
  const int fd = OpenRetryingOnSignal("/proc/self/exe", O_RDONLY | O_CLOEXEC, 0);
  if (fd < 0) return true;  // never refuse a run because the executable cannot be opened
  if (FlockRetryingOnSignal(fd, LOCK_EX | LOCK_NB) != 0) {
    const bool bHeld = (errno == EWOULDBLOCK);
    gCalls.close(fd);
    if (bHeld) return false;
    return true;
  }
  bClaimed = true;
  return true;
}

char GetSystemThousandsSeparator() noexcept {
  // A locale object of its own: the process-wide C locale stays untouched.
  locale_t loc = ::newlocale(LC_NUMERIC_MASK, "", static_cast<locale_t>(0));
  if (loc == static_cast<locale_t>(0)) return '\0';
  char sep = '\0';
  const char* text = ::nl_langinfo_l(THOUSEP, loc);
  // Only a one-byte character is a character of the program's single-byte text.
  if (text != nullptr && static_cast<unsigned char>(text[0]) < 0x80) sep = text[0];
  ::freelocale(loc);
  return sep;
}

bool WriteStandardStream(bool bError, const std::string& text) noexcept {
  return WriteStandardStream(bError, text.data(), text.size());
}

bool WriteStandardStream(bool bError, const char* data, std::size_t size) noexcept {
  const int fd = bError ? STDERR_FILENO : STDOUT_FILENO;
  std::size_t done = 0;
  while (done < size) {
    const long n = gCalls.write(fd, data + done, size - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (n == 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace platform
