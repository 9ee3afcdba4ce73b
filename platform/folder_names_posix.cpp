// The memo of a folder's names on POSIX: which upper-cased names a folder may hold, kept current by
// the kernel's change notifications, so that looking for a name that is not there does not read the
// whole folder every time.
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
#include "platform/folder_names_posix.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "common/Text.h"
#include "common/ThreadSafety.h"
#include "platform/platform.h"

namespace platform {

namespace {

// A destination that hosts export into day after day holds 100,000 files and more. Eight bytes a
// name (up to twice that while the first reading grows its list): a folder of a million names costs
// 8 to 16 MB; larger folders are read at every lookup.
constexpr std::size_t kMaxMemoNames = std::size_t{1} << 20;
constexpr std::size_t kMaxMemoFolders = 4;

uint64_t NameKey(const char* name, std::size_t length) noexcept {
  uint64_t hash = 14695981039346656037ull;  // FNV-1a of the upper-cased bytes
  for (std::size_t i = 0; i < length; ++i) {
    hash ^= static_cast<unsigned char>(Moddef::UpperAsciiChar(name[i]));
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
        listed_.push_back(NameKey(entry->d_name, std::strlen(entry->d_name)));
        if (listed_.size() > kMaxMemoNames) {
          bRead = false;
          break;
        }
      }
    } catch (...) {
      ::closedir(dir);
      throw;
    }
    ::closedir(dir);
    // Sorted once, so that a lookup is a binary search: cheaper to make for a large folder than a
    // hash table of its names, which is built node by node.
    std::sort(listed_.begin(), listed_.end());
    if (!bRead || !Refresh(/*bFirstReading=*/true)) return Unusable();
    bUsable_ = true;
    return true;
  }

  // Applies the changes reported since the last call. False when the memo can no longer be
  // trusted and must be dropped.
  bool Refresh(bool bFirstReading = false) {
    // Aligned for the events the kernel writes into it; room for many at a time.
    alignas(struct inotify_event) unsigned char buffer[16 * 1024];
    // A read hands over every event queued when it is made, as many as fit: one that left room
    // for another of the longest kind emptied the queue, and a second read would only say so.
    constexpr std::size_t kLongestEvent = sizeof(struct inotify_event) + NAME_MAX + 1;
    for (bool bDrained = false; !bDrained;) {
      const ssize_t n = ::read(notify_, buffer, sizeof buffer);
      if (n < 0) {
        if (errno == EINTR) continue;
        return errno == EAGAIN || errno == EWOULDBLOCK;  // nothing more to apply
      }
      if (n == 0) return false;
      const auto size = static_cast<std::size_t>(n);
      bDrained = sizeof buffer - size >= kLongestEvent;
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
          ++changes_[key];
          if (listed_.size() + changes_.size() > kMaxMemoNames) return false;
        } else if (bRemoved && Count(key) > 0) {
          --changes_[key];
        }
      }
    }
    return true;
  }

  const std::string& folder() const noexcept { return folder_; }
  bool IsIdentified() const noexcept { return bIdentified_; }
  bool IsUsable() const noexcept { return bUsable_; }
  bool IsFolder(const struct stat& st) const noexcept {
    return st.st_dev == dev_ && st.st_ino == ino_;
  }
  bool MayHold(const std::string& sName) const {
    return Count(NameKey(sName.data(), sName.size())) > 0;
  }

  uint64_t lastUse = 0;

 private:
  // Gives up the watch and the names: the folder is read at every lookup. Always false.
  bool Unusable() noexcept {
    if (notify_ >= 0) ::close(notify_);
    notify_ = -1;
    listed_.clear();
    changes_.clear();
    bUsable_ = false;
    return false;
  }

  std::string folder_;
  int notify_ = -1;
  dev_t dev_ = 0;
  ino_t ino_ = 0;
  bool bIdentified_ = false;
  bool bUsable_ = false;
  // How many entries may carry a key: its copies in the first reading's sorted keys, plus the net
  // change the watch reported since.
  int64_t Count(uint64_t key) const {
    const auto range = std::equal_range(listed_.begin(), listed_.end(), key);
    int64_t count = range.second - range.first;
    const auto changed = changes_.find(key);
    if (changed != changes_.end()) count += changed->second;
    return count;
  }

  std::vector<uint64_t> listed_;
  std::unordered_map<uint64_t, int64_t> changes_;
};

}  // namespace

// The memos of the folders one run looks into, the most recently used kept when there are more.
struct FolderNameMemo::Folders {
  Moddef::Mutex lock;
  std::vector<std::unique_ptr<FolderMemo>> memos GUARDED_BY(lock);
  uint64_t clock GUARDED_BY(lock) = 0;
};

bool FolderSurelyLacks(FolderNameMemo* memo, const std::string& sPrefix, const std::string& sName) {
  if (memo == nullptr || memo->folders() == nullptr) return false;
  FolderNameMemo::Folders& all = *memo->folders();
  struct stat st;
  if (::stat(sPrefix.empty() ? "." : sPrefix.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
    return false;
  }
  Moddef::MutexLock guard(all.lock);
  std::size_t k = 0;
  while (k < all.memos.size() && all.memos[k]->folder() != sPrefix)
    ++k;
  if (k < all.memos.size()) {
    FolderMemo& held = *all.memos[k];
    const bool bCurrent = held.IsUsable() ? held.Refresh() && held.IsFolder(st) : held.IsFolder(st);
    if (!bCurrent) {
      all.memos.erase(all.memos.begin() + static_cast<std::ptrdiff_t>(k));
      k = all.memos.size();
    }
  }
  if (k == all.memos.size()) {
    auto made = std::make_unique<FolderMemo>();
    made->Build(sPrefix);
    if (!made->IsIdentified()) return false;
    if (all.memos.size() == kMaxMemoFolders) {
      std::size_t oldest = 0;
      for (std::size_t i = 1; i < all.memos.size(); ++i) {
        if (all.memos[i]->lastUse < all.memos[oldest]->lastUse) oldest = i;
      }
      all.memos.erase(all.memos.begin() + static_cast<std::ptrdiff_t>(oldest));
    }
    all.memos.push_back(std::move(made));
    k = all.memos.size() - 1;
    // The path named another folder when it was looked at: this answer is the reading's to give.
    if (!all.memos[k]->IsFolder(st)) return false;
  }
  all.memos[k]->lastUse = ++all.clock;
  return all.memos[k]->IsUsable() && !all.memos[k]->MayHold(sName);
}

FolderNameMemo::FolderNameMemo() noexcept {
  try {
    folders_ = std::make_unique<Folders>();
  } catch (...) {
    // Without memory for it, every lookup reads its folder: slower, never wrong.
  }
}

FolderNameMemo::~FolderNameMemo() = default;

}  // namespace platform
