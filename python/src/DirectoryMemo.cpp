// The module's memo of directory readings and its readers' contexts.
#include "python/src/DirectoryMemo.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "platform/platform.h"
#include "python/src/FolderReading.h"
#include "python/src/StoreSession.h"
#include "util/ClsUtily.h"

namespace Modpy {

namespace {

// Serves a folder's listing from memory while the stamps of the folder and of its directory files
// stay as they were, and reads it again otherwise. List begins the lease, looks up the kept
// listing, compares stamps, and on a change stamps, reads and stamps again before keeping the
// result. The map, its counters and the idle sessions share one mutex, released while files are
// stamped or read.
constexpr const char* kDirectoryNames[] = {"Master", "XMaster", "EMaster", "Midf3000"};

// The folder, then the directory files it holds as it spells them.
bool DirectoryPaths(const std::string& sFolder, std::vector<std::string>& paths) {
  paths.assign(1, sFolder);
  platform::FolderListing names;
  const bool bNamesRead = !platform::FolderListing::IsNeeded() || names.Read(sFolder);
  // False costs only the keeping: List still reads the folder and hands the listing out.
  if (!bNamesRead) return false;
  ClsUtily& util = ClsUtily::Instance();
  for (const char* sName : kDirectoryNames) {
    bool bPresent = true;
    const std::string sSpelled = names.Spell(sName, &bPresent);
    if (bPresent && util.ExistFile(sFolder, sSpelled)) {
      paths.push_back(util.Mettibarra(sFolder, sSpelled));
    }
  }
  return true;
}

bool StampsOf(const std::vector<std::string>& paths, std::vector<platform::FileStamp>& stamps) {
  stamps.assign(paths.size(), platform::FileStamp{});
  for (std::size_t i = 0; i < paths.size(); ++i) {
    if (!platform::GetFileStamp(paths[i], &stamps[i])) return false;
  }
  return true;
}

}  // namespace

// Stamps compare by position, so both lists must follow the order of paths. A failed stamp or
// allocation counts as a change, which leads to a new reading.
bool IsCurrent(const Listing& listing) noexcept {
  try {
    std::vector<platform::FileStamp> now;
    return StampsOf(listing.paths, now) && now == listing.stamps;
  } catch (...) {
    return false;
  }
}

bool DirectoryMemo::List(StoreSession& session, const std::string& sFolder,
                         std::shared_ptr<const Listing>& listing, Failure& failure) noexcept {
  listing.reset();
  try {
    // Under the lease: a folder with a busy flag is held, so no cooperating writer changes what
    // the stamps are compared with.
    session.BeginListing(sFolder);
    // A shared copy keeps the listing alive outside the lock, even if another thread erases its
    // slot meanwhile.
    std::shared_ptr<const Listing> kept;
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      const auto found = folders_.find(sFolder);
      if (found != folders_.end()) {
        kept = found->second.listing;
        found->second.lastUse = ++uses_;
      }
    }
    if (kept && IsCurrent(*kept)) {
      listing = std::move(kept);
      return true;
    }
    auto fresh = std::make_shared<Listing>();
    std::vector<platform::FileStamp> before;
    const bool bStamped = DirectoryPaths(sFolder, fresh->paths) && StampsOf(fresh->paths, before);
    if (!ListFolder(session, sFolder, fresh->files, failure)) {
      // Forget takes the mutex itself, so it must not be called with the lock held.
      Forget(sFolder);
      return false;
    }
    // If the first stamping failed, stamps stays empty while paths holds at least the folder, so
    // IsCurrent is false for this listing.
    const bool bKeep = bStamped && StampsOf(fresh->paths, fresh->stamps) && before == fresh->stamps;
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      ++readings_;
      if (bKeep) {
        // With 64 folders kept, a 65th evicts the one with the smallest lastUse; a new reading of
        // a folder already kept evicts none.
        if (folders_.size() >= kFolders && folders_.find(sFolder) == folders_.end()) {
          auto oldest = folders_.begin();
          for (auto it = folders_.begin(); it != folders_.end(); ++it)
            if (it->second.lastUse < oldest->second.lastUse) oldest = it;
          folders_.erase(oldest);
        }
        Kept& slot = folders_[sFolder];
        slot.listing = fresh;
        slot.lastUse = ++uses_;
      } else {
        // Drops the outdated listing too, so the next List reads afresh; this caller still gets
        // its reading.
        folders_.erase(sFolder);
      }
    }
    listing = std::move(fresh);
    return true;
  } catch (...) {
    listing.reset();
    failure = Failure();
    failure.kind = FailureKind::kStore;
    failure.sText = "cannot list " + sFolder + " (no memory)";
    return false;
  }
}

void DirectoryMemo::Forget(const std::string& sFolder) noexcept {
  try {
    const std::lock_guard<std::mutex> lock(mutex_);
    folders_.erase(sFolder);
  } catch (...) {
  }
}

// Moving the session out of idle_ gives it one owner at a time.
std::unique_ptr<StoreSession> DirectoryMemo::TakeSession() noexcept {
  try {
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      if (!idle_.empty()) {
        std::unique_ptr<StoreSession> session = std::move(idle_.back());
        idle_.pop_back();
        return session;
      }
    }
    return std::make_unique<StoreSession>();
  } catch (...) {
    return nullptr;
  }
}

void DirectoryMemo::ReturnSession(std::unique_ptr<StoreSession> session) noexcept {
  if (!session) return;
  session->EndCall();
  try {
    const std::lock_guard<std::mutex> lock(mutex_);
    // With 8 already idle, the session stays in the parameter and is destroyed on return.
    if (idle_.size() < kIdleSessions) idle_.push_back(std::move(session));
  } catch (...) {
  }
}

uint64_t DirectoryMemo::Readings() noexcept {
  const std::lock_guard<std::mutex> lock(mutex_);
  return readings_;
}

}  // namespace Modpy
