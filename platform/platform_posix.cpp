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
// (its output file, not there yet) in a folder that grows by one file per exported data file. On
// local file systems the upper-cased names of a folder are therefore kept in a memo that the
// kernel's change notifications keep current (see FolderMemo); elsewhere the folder is read at
// every such lookup.
#include <dirent.h>
#include <fcntl.h>
#include <langinfo.h>
#include <locale.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/vfs.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/platform.h"

namespace platform {

namespace {

bool HoldsNul(const std::string& sText) noexcept {
  return sText.find('\0') != std::string::npos;
}

char AsciiUpper(char c) noexcept {
  return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

bool EqualIgnoringAsciiCase(const char* a, const std::string& b) noexcept {
  std::size_t i = 0;
  for (; a[i] != '\0'; ++i) {
    if (i >= b.size() || AsciiUpper(a[i]) != AsciiUpper(b[i])) return false;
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

// ---- Memo of the names of a folder ------------------------------------------------------------
//
// What a memo answers: "does this folder surely hold no entry whose name equals N without regard
// to ASCII letter case?" It holds, per upper-cased name (by a 64-bit hash), how many entries may
// carry it. It is made by one reading of the folder, with an inotify watch on the folder put in
// place before that reading, and is brought up to date from the watch before every answer. The
// kernel queues the event of an entry created, removed or renamed in the folder, by any program,
// before the call that made the change returns, so every change that completed before an answer
// is in the memo by then; a queue overflow, the folder itself removed, renamed or unmounted, or
// the path naming another folder drops the memo and the folder is read again.
//
// The counts only err upwards, which costs a reading of the folder and never a wrong answer: a
// hash shared by two names, and every change reported while the first reading was under way
// (which that reading may or may not have seen), add one; after that, creations add one and
// removals take one away from a count that already held the entry.
//
// Only file systems whose every change passes through this kernel qualify: on a network or FUSE
// file system, or an overlay whose lower or upper folder can change beneath it, a change made
// elsewhere sends no event, so those folders are read at every lookup as before. A timestamp of
// the folder cannot take the watch's place: it has the granularity of the kernel's clock tick, so
// a case variant made by another program in the same tick as a change of ours would go unseen.
constexpr std::size_t kMaxMemoNames = 1u << 16;  // larger folders are read at every lookup
constexpr std::size_t kMaxMemoFolders = 4;

uint64_t NameKey(const char* name, std::size_t length) noexcept {
  uint64_t hash = 14695981039346656037ull;  // FNV-1a of the upper-cased bytes
  for (std::size_t i = 0; i < length; ++i) {
    hash ^= static_cast<unsigned char>(AsciiUpper(name[i]));
    hash *= 1099511628211ull;
  }
  return hash;
}

bool IsLocalFileSystem(uint32_t type) noexcept {
  switch (type) {
    case 0xEF53u:      // ext2, ext3, ext4
    case 0x58465342u:  // xfs
    case 0x9123683Eu:  // btrfs
    case 0x01021994u:  // tmpfs
      return true;
    default:
      return false;
  }
}

class FolderMemo {
 public:
  FolderMemo() = default;
  ~FolderMemo() {
    if (notify_ >= 0) ::close(notify_);
  }
  FolderMemo(const FolderMemo&) = delete;
  FolderMemo& operator=(const FolderMemo&) = delete;

  // Watches and reads the folder sFolder ("" for the current folder). False when no memo can be
  // kept for it (another kind of file system, no watch to be had, too many names, a failed read);
  // when the folder could be identified, the memo then stays as a mark that the folder is read at
  // every lookup (IsUsable false), so that it is not read twice for each of them.
  bool Build(const std::string& sFolder) {
    folder_ = sFolder;
    const int dirFd =
        ::open(sFolder.empty() ? "." : sFolder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd < 0) return false;
    struct statfs fs;
    struct stat st;
    if (::fstat(dirFd, &st) != 0) {
      ::close(dirFd);
      return false;
    }
    dev_ = st.st_dev;
    ino_ = st.st_ino;
    bIdentified_ = true;
    if (::fstatfs(dirFd, &fs) != 0 || !IsLocalFileSystem(static_cast<uint32_t>(fs.f_type))) {
      ::close(dirFd);
      return false;
    }
    notify_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    // The watch goes on the folder just opened, whatever its path names by now.
    const std::string sWatch = "/proc/self/fd/" + std::to_string(dirFd);
    if (notify_ < 0 || ::inotify_add_watch(notify_, sWatch.c_str(),
                                           IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO |
                                               IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR) < 0) {
      ::close(dirFd);
      return Unusable();
    }
    DIR* dir = ::fdopendir(dirFd);
    if (dir == nullptr) {
      ::close(dirFd);
      return Unusable();
    }
    bool bRead = true;
    try {
      for (;;) {
        errno = 0;
        const struct dirent* entry = ::readdir(dir);
        if (entry == nullptr) {
          bRead = errno == 0;
          break;
        }
        ++counts_[NameKey(entry->d_name, std::strlen(entry->d_name))];
        if (counts_.size() > kMaxMemoNames) {
          bRead = false;
          break;
        }
      }
    } catch (...) {
      ::closedir(dir);
      throw;
    }
    ::closedir(dir);
    if (!bRead || !Refresh(/*bFirstReading=*/true)) return Unusable();
    bUsable_ = true;
    return true;
  }

  // Applies the changes reported since the last call. False when the memo can no longer be
  // trusted and must be dropped.
  bool Refresh(bool bFirstReading = false) {
    // Aligned for the events the kernel writes into it; room for many at a time.
    alignas(struct inotify_event) unsigned char buffer[16 * 1024];
    for (;;) {
      const ssize_t n = ::read(notify_, buffer, sizeof buffer);
      if (n < 0) {
        if (errno == EINTR) continue;
        return errno == EAGAIN || errno == EWOULDBLOCK;  // nothing more to apply
      }
      if (n == 0) return false;
      const auto size = static_cast<std::size_t>(n);
      std::size_t pos = 0;
      while (pos < size) {
        struct inotify_event event;
        if (size - pos < sizeof event) return false;
        std::memcpy(&event, buffer + pos, sizeof event);
        const char* name = reinterpret_cast<const char*>(buffer + pos + sizeof event);
        if (size - pos - sizeof event < event.len) return false;
        pos += sizeof event + event.len;
        if ((event.mask &
             (IN_Q_OVERFLOW | IN_IGNORED | IN_DELETE_SELF | IN_MOVE_SELF | IN_UNMOUNT)) != 0) {
          return false;
        }
        if (event.len == 0) continue;
        const uint64_t key = NameKey(name, ::strnlen(name, event.len));
        const bool bAdded = (event.mask & (IN_CREATE | IN_MOVED_TO)) != 0;
        const bool bRemoved = (event.mask & (IN_DELETE | IN_MOVED_FROM)) != 0;
        if (bAdded || (bRemoved && bFirstReading)) {
          ++counts_[key];
          if (counts_.size() > kMaxMemoNames) return false;
        } else if (bRemoved) {
          const auto found = counts_.find(key);
          if (found != counts_.end() && --found->second == 0) counts_.erase(found);
        }
      }
    }
  }

  const std::string& folder() const noexcept { return folder_; }
  bool IsIdentified() const noexcept { return bIdentified_; }
  bool IsUsable() const noexcept { return bUsable_; }
  bool IsFolder(const struct stat& st) const noexcept {
    return st.st_dev == dev_ && st.st_ino == ino_;
  }
  bool MayHold(const std::string& sName) const {
    return counts_.count(NameKey(sName.data(), sName.size())) != 0;
  }

  uint64_t lastUse = 0;

 private:
  // Gives up the watch and the names: the folder is read at every lookup. Always false.
  bool Unusable() noexcept {
    if (notify_ >= 0) ::close(notify_);
    notify_ = -1;
    counts_.clear();
    bUsable_ = false;
    return false;
  }

  std::string folder_;
  int notify_ = -1;
  dev_t dev_ = 0;
  ino_t ino_ = 0;
  bool bIdentified_ = false;
  bool bUsable_ = false;
  std::unordered_map<uint64_t, uint32_t> counts_;
};

struct FolderMemos {
  std::mutex lock;
  std::vector<std::unique_ptr<FolderMemo>> memos;
  uint64_t clock = 0;
};

FolderMemos& Memos() {
  static FolderMemos memos;
  return memos;
}

// True when the folder sPrefix ("" for the current folder) surely holds no entry whose name equals
// sName without regard to ASCII letter case. False when it may hold one, or when no memo can tell.
bool FolderSurelyLacks(const std::string& sPrefix, const std::string& sName) {
  struct stat st;
  if (::stat(sPrefix.empty() ? "." : sPrefix.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
    return false;
  }
  FolderMemos& all = Memos();
  std::lock_guard<std::mutex> guard(all.lock);
  std::size_t k = 0;
  while (k < all.memos.size() && all.memos[k]->folder() != sPrefix)
    ++k;
  if (k < all.memos.size()) {
    FolderMemo& memo = *all.memos[k];
    const bool bCurrent = memo.IsUsable() ? memo.Refresh() && memo.IsFolder(st) : memo.IsFolder(st);
    if (!bCurrent) {
      all.memos.erase(all.memos.begin() + static_cast<std::ptrdiff_t>(k));
      k = all.memos.size();
    }
  }
  if (k == all.memos.size()) {
    auto memo = std::make_unique<FolderMemo>();
    memo->Build(sPrefix);
    if (!memo->IsIdentified()) return false;
    if (all.memos.size() == kMaxMemoFolders) {
      std::size_t oldest = 0;
      for (std::size_t i = 1; i < all.memos.size(); ++i) {
        if (all.memos[i]->lastUse < all.memos[oldest]->lastUse) oldest = i;
      }
      all.memos.erase(all.memos.begin() + static_cast<std::ptrdiff_t>(oldest));
    }
    all.memos.push_back(std::move(memo));
    k = all.memos.size() - 1;
    // The path named another folder when it was looked at: this answer is the reading's to give.
    if (!all.memos[k]->IsFolder(st)) return false;
  }
  all.memos[k]->lastUse = ++all.clock;
  return all.memos[k]->IsUsable() && !all.memos[k]->MayHold(sName);
}

// The spelling of sPath to use. When the last component exists exactly as written, or cannot be
// looked up for a reason other than its absence, sPath itself. Otherwise the parent folder (as
// written) is scanned for an entry whose name equals the last component without regard to ASCII
// letter case; when several do, the smallest name in byte order is taken so the choice never
// depends on the order of the folder. Without such an entry, sPath as written (a file created
// through it gets exactly that name). When `exact` is given, it receives the lstat of sPath and
// *bExact tells whether that succeeded, so that a caller need not ask again.
std::string ResolveLastComponent(const std::string& sPath, bool* bExact = nullptr,
                                 struct stat* exact = nullptr) {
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
  if (FolderSurelyLacks(sPrefix, sName)) return sPath;

  DIR* dir = ::opendir(sPrefix.empty() ? "." : sPrefix.c_str());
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
    fd = ::open(path, flags, mode);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

int FlockRetryingOnSignal(int fd, int operation) noexcept {
  int rc;
  do {
    rc = ::flock(fd, operation);
  } while (rc != 0 && errno == EINTR);
  return rc;
}

// Closes fd while keeping the errno of the failure that made us give it up.
void CloseKeepingErrno(int fd) noexcept {
  const int saved = errno;
  ::close(fd);
  errno = saved;
}

}  // namespace

void PrepareProcess() noexcept {
  ::signal(SIGXFSZ, SIG_IGN);
}

char PathSeparator() noexcept {
  return '/';
}

bool OpenExclusive(const std::string& sPath, OpenKind kind, FileHandle* file) noexcept {
  if (file == nullptr) return false;
  *file = kNoFile;
  try {
    if (sPath.empty() || HoldsNul(sPath)) return false;
    // O_NONBLOCK keeps an open of a FIFO from hanging the run; it is cleared again below for
    // anything but a regular file.
    // Truncation waits until the lock is ours, so that a file another program holds is never
    // emptied under it.
    int flags = O_CLOEXEC | O_NONBLOCK;
    bool bTruncate = false;
    switch (kind) {
      case OpenKind::kReadWriteCreate:
        flags |= O_RDWR | O_CREAT;
        break;
      case OpenKind::kReadExisting:
        flags |= O_RDONLY;
        break;
      case OpenKind::kWriteTruncate:
        flags |= O_WRONLY | O_CREAT;
        bTruncate = true;
        break;
      case OpenKind::kAppend:
        flags |= O_WRONLY | O_CREAT | O_APPEND | O_NOFOLLOW;
        break;
      default:
        return false;
    }
    // The name exactly as written is tried first, without creating it: found, it is the one the
    // lookup would take. Only when it is missing is the folder asked for another spelling, and the
    // file created under the name as written when there is none.
    int fd = OpenRetryingOnSignal(sPath.c_str(), flags & ~O_CREAT, 0666);
    if (fd < 0) {
      if (errno != ENOENT) return false;
      const std::string sUse = ResolveLastComponent(sPath);
      fd = OpenRetryingOnSignal(sUse.c_str(), flags, 0666);
      if (fd < 0) return false;
    }

    struct stat st;
    if (::fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
      CloseKeepingErrno(fd);
      return false;
    }
    if (FlockRetryingOnSignal(fd, LOCK_EX | LOCK_NB) != 0) {
      CloseKeepingErrno(fd);
      return false;
    }
    // A regular file ignores O_NONBLOCK, and the two calls it would take are worth saving: a run
    // opens seven files for every file it exports.
    if (!S_ISREG(st.st_mode)) {
      const int fl = ::fcntl(fd, F_GETFL);
      if (fl < 0 || ::fcntl(fd, F_SETFL, fl & ~O_NONBLOCK) != 0) {
        CloseKeepingErrno(fd);
        return false;
      }
    }
    if (bTruncate && S_ISREG(st.st_mode)) {
      int rc;
      do {
        rc = ::ftruncate(fd, 0);
      } while (rc != 0 && errno == EINTR);
      if (rc != 0) {
        CloseKeepingErrno(fd);
        return false;
      }
    }
    *file = static_cast<FileHandle>(fd);
    return true;
  } catch (...) {
    *file = kNoFile;
    return false;
  }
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
    const ssize_t n = ::write(fd, in + done, size - done);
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

void CloseFile(FileHandle file) noexcept {
  if (file < 0 || file > INT_MAX) return;
  // Never retried: on Linux the descriptor is released even when close reports EINTR.
  ::close(static_cast<int>(file));
}

bool GetFileLength(const std::string& sPath, std::int64_t* length) noexcept {
  if (length == nullptr) return false;
  *length = 0;
  try {
    if (sPath.empty() || HoldsNul(sPath)) return false;
    struct stat st;
    if (!StatLastComponent(sPath, &st) || S_ISDIR(st.st_mode)) return false;
    *length = static_cast<std::int64_t>(st.st_size);
    return true;
  } catch (...) {
    *length = 0;
    return false;
  }
}

EntryTest TestEntry(const std::string& sPath, unsigned filter) noexcept {
  try {
    if (HoldsNul(sPath)) return EntryTest::kError;
    const std::string sLookup = WithoutTrailingSeparators(sPath);
    if (sLookup.empty()) return EntryTest::kNotFound;
    // lstat: a symbolic link is the entry it is, even when it leads nowhere.
    struct stat st;
    bool bExact = false;
    const std::string sUse = ResolveLastComponent(sLookup, &bExact, &st);
    if (!bExact && ::lstat(sUse.c_str(), &st) != 0) {
      return (errno == ENOENT || errno == ENOTDIR) ? EntryTest::kNotFound : EntryTest::kError;
    }
    if ((filter & kFilterFolder) != 0) return EntryTest::kFound;
    return S_ISDIR(st.st_mode) ? EntryTest::kFiltered : EntryTest::kFound;
  } catch (...) {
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

bool DeleteFile(const std::string& sPath) noexcept {
  try {
    if (sPath.empty() || HoldsNul(sPath)) return false;
    struct stat st;
    bool bExact = false;
    const std::string sUse = ResolveLastComponent(sPath, &bExact, &st);
    if (!bExact && ::lstat(sUse.c_str(), &st) != 0) return false;
    if (S_ISDIR(st.st_mode)) return false;
    if (!S_ISREG(st.st_mode)) return ::unlink(sUse.c_str()) == 0;  // a link goes, never its target
    // unlink ignores flock, so a file another program holds would vanish under it: take its lock
    // first, the way an exclusive open would, and delete while holding it.
    const int fd =
        OpenRetryingOnSignal(sUse.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0);
    if (fd < 0) {
      // A file that cannot be opened for reading cannot be held open by a reader either.
      return errno == EACCES && ::unlink(sUse.c_str()) == 0;
    }
    if (FlockRetryingOnSignal(fd, LOCK_EX | LOCK_NB) != 0) {
      ::close(fd);
      return false;
    }
    const bool bDeleted = ::unlink(sUse.c_str()) == 0;
    ::close(fd);
    return bDeleted;
  } catch (...) {
    return false;
  }
}

void ResetAttributes(const std::string& /*sPath*/) noexcept {}

bool GetFileIdentity(const std::string& sPath, std::string* identity) noexcept {
  if (identity == nullptr) return false;
  try {
    identity->clear();
    if (sPath.empty() || HoldsNul(sPath)) return false;
    struct stat st;
    if (!StatLastComponent(sPath, &st)) return false;
    *identity = std::to_string(static_cast<unsigned long long>(st.st_dev)) + ":" +
                std::to_string(static_cast<unsigned long long>(st.st_ino));
    return true;
  } catch (...) {
    try {
      identity->clear();
    } catch (...) {
    }
    return false;
  }
}

bool IsPlainFileName(const std::string& sName) noexcept {
  // "." and ".." name folders, never a file of the folder.
  if (sName.empty() || sName == "." || sName == "..") return false;
  for (const char c : sName) {
    if (c == '/' || c == '\0') return false;
  }
  return true;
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
  while (::nanosleep(&want, &rest) != 0 && errno == EINTR)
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

bool ClaimSingleInstance() noexcept {
  // The descriptor stays open, and its lock held, until the process ends.
  static bool bClaimed = false;
  if (bClaimed) return true;
  const int fd = OpenRetryingOnSignal("/proc/self/exe", O_RDONLY | O_CLOEXEC, 0);
  if (fd < 0) return true;  // never refuse a run because the executable cannot be opened
  if (FlockRetryingOnSignal(fd, LOCK_EX | LOCK_NB) != 0) {
    const bool bHeld = (errno == EWOULDBLOCK);
    ::close(fd);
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
  const int fd = bError ? STDERR_FILENO : STDOUT_FILENO;
  std::size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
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
