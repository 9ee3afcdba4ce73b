// What the module keeps from call to call for its process: the listings of the folders it read,
// each serving while the stamps of the folder and of its directory files are those it was read
// under, and the readers' contexts, so that the spellings of a folder's names found in one call
// serve the next. A loop of read(folder, file=...) over a folder of thousands of files then reads
// its directories once, as an export does within a lease, not once per call.
#ifndef PRICEEXPORT_PYTHON_DIRECTORYMEMO_H_
#define PRICEEXPORT_PYTHON_DIRECTORYMEMO_H_

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "python/src/FolderReading.h"
#include "python/src/StoreSession.h"

namespace Modpy {

// The data files of one folder as one reading of its directories found them.
struct Listing {
  std::vector<ListedFile> files;  // as ListFolder gives them
  // The folder, then each directory file it holds as it spells it (MASTER, xmaster, EMaster,
  // Midf3000), and their stamps when the listing was read: a directory file made, removed or
  // renamed changes the folder's stamp, one rewritten its own.
  std::vector<std::string> paths;
  std::vector<platform::FileStamp> stamps;
};

// True when the folder and the directory files of `listing` are as it was read under.
bool IsCurrent(const Listing& listing) noexcept;

class DirectoryMemo {
 public:
  DirectoryMemo() = default;
  DirectoryMemo(const DirectoryMemo&) = delete;
  DirectoryMemo& operator=(const DirectoryMemo&) = delete;

  // The listing of sFolder (as FolderReading's FolderOf gives it), under the session's lease of
  // the folder: the kept one while it is current, else read afresh (ListFolder) and kept when the
  // folder and its directory files did not change while it was read. On true `listing` holds it;
  // on false it is null and failure says why, as ListFolder's.
  bool List(StoreSession& session, const std::string& sFolder,
            std::shared_ptr<const Listing>& listing, Failure& failure) noexcept;
  // Forgets the listing of sFolder, so that the next List reads it afresh.
  void Forget(const std::string& sFolder) noexcept;

  // A context for one call, its lease begun by the call and ended by ReturnSession; null when no
  // memory. Contexts are kept for the calls after (at most a few idle ones).
  std::unique_ptr<StoreSession> TakeSession() noexcept;
  void ReturnSession(std::unique_ptr<StoreSession> session) noexcept;

  // The number of directory readings List made, for the tests of the memo.
  uint64_t Readings() noexcept;

 private:
  static constexpr std::size_t kFolders = 64;  // listings kept at most, the least used forgotten
  static constexpr std::size_t kIdleSessions = 8;
  struct Kept {
    std::shared_ptr<const Listing> listing;
    uint64_t lastUse = 0;
  };
  std::mutex mutex_;  // held only to look up, keep and take, never across a reading
  std::map<std::string, Kept> folders_;
  uint64_t uses_ = 0;
  uint64_t readings_ = 0;
  std::vector<std::unique_ptr<StoreSession>> idle_;
};

// A session of the memo, given back on every path out of its scope.
class MemoSession {
 public:
  explicit MemoSession(DirectoryMemo& memo) noexcept : memo_(memo), session_(memo.TakeSession()) {}
  ~MemoSession() { memo_.ReturnSession(std::move(session_)); }
  MemoSession(const MemoSession&) = delete;
  MemoSession& operator=(const MemoSession&) = delete;
  // Null when no context could be made.
  StoreSession* get() noexcept { return session_.get(); }

 private:
  DirectoryMemo& memo_;
  std::unique_ptr<StoreSession> session_;
};

}  // namespace Modpy

#endif  // PRICEEXPORT_PYTHON_DIRECTORYMEMO_H_
