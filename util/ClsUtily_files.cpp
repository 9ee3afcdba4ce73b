// Paths, existence tests, folders, deletion and the opens with a bounded wait of ClsUtily.
//
// Waits measure elapsed time with the monotonic clock, so a wait that spans midnight or a clock
// change runs its full length, and pause briefly between attempts instead of spinning on a file
// another program holds.
#include <string>

#include "common/MemoryWatch.h"
#include "common/Text.h"
#include "platform/platform.h"
#include "util/ClsUtily.h"

namespace {

// Pause between two attempts of a wait.
constexpr int kRetryPauseMilliseconds = 5;

using Moddef::IsBlank;

bool IsEitherSlash(char c) noexcept {
  return c == '/' || c == '\\';
}

}  // namespace

std::string ClsUtily::Mettibarra(const std::string& sPath, const std::string& sFileName) noexcept {
  try {
    std::string sResult = sPath;
    if (!sResult.empty() && IsEitherSlash(sResult.back())) sResult.pop_back();
    sResult.push_back(platform::PathSeparator());
    if (!sFileName.empty() && IsEitherSlash(sFileName.front())) {
      sResult.append(sFileName, 1, std::string::npos);
    } else {
      sResult.append(sFileName);
    }
    return sResult;
  } catch (...) {
    return std::string();
  }
}

std::string ClsUtily::GetFileNameFromPath(const std::string& sFileNameWithPath) noexcept {
  try {
    const std::size_t pos = sFileNameWithPath.rfind(platform::PathSeparator());
    if (pos == std::string::npos) return std::string();
    return sFileNameWithPath.substr(pos + 1);
  } catch (...) {
    return std::string();
  }
}

std::string ClsUtily::GetPathFromFileNameWithPath(const std::string& sFileNameWithPath) noexcept {
  try {
    const std::size_t pos = sFileNameWithPath.rfind(platform::PathSeparator());
    if (pos == std::string::npos) return std::string();
    return sFileNameWithPath.substr(0, pos);
  } catch (...) {
    return std::string();
  }
}

bool ClsUtily::IsPathAvailable(const std::string& sPath, std::string* pFound) noexcept {
  try {
    if (pFound != nullptr) *pFound = sPath;
    if (IsBlank(sPath)) return false;
    std::string sFound;
    if (platform::TestEntry(sPath, platform::kFilterFolder, nullptr,
                            pFound != nullptr ? &sFound : nullptr) != platform::EntryTest::kFound) {
      return false;
    }
    if (pFound != nullptr) pFound->swap(sFound);
    return true;
  } catch (...) {
    return false;
  }
}

bool ClsUtily::CheckPath(const std::string& sPath) noexcept {
  try {
    // An empty path would name no folder to make (nor the root to use as one).
    if (sPath.empty()) return false;
    if (platform::TestEntry(sPath, platform::kFilterFolder) == platform::EntryTest::kFound) {
      return true;
    }
    return platform::MakeFolder(sPath);
  } catch (...) {
    return false;
  }
}

bool ClsUtily::CreateDirTree(const std::string& sMyDir) noexcept {
  try {
    if (sMyDir.empty()) return false;
    // A level the system would make under another name (Windows drops the blanks and dots that end
    // the last component of a path) would be a folder the files never reach: nothing is made.
    if (!platform::KeepsFolderNames(sMyDir)) return false;
    const platform::EntryTest first = platform::TestEntry(sMyDir, platform::kFilterFolder);
    if (first == platform::EntryTest::kFound) return true;
    if (first == platform::EntryTest::kError) return false;

    // Each level is made in turn, at every separator the system takes as one ("/" as well as "\"
    // on Windows); one that cannot be made (the empty prefix of an absolute path, a drive, a folder
    // without permission, one that is there) fails silently and the walk goes on. The levels
    // above the last are taken as written, as every lookup takes them: a level found only in
    // another letter case (POSIX) is made as written, since the paths below it are looked up
    // through that spelling.
    for (std::size_t i = 0; i < sMyDir.size(); ++i) {
      if (!platform::IsPathSeparator(sMyDir[i])) continue;
      if (i > 0 && platform::IsPathSeparator(sMyDir[i - 1])) continue;
      if (i > 0) platform::MakeFolder(sMyDir.substr(0, i));
    }
    CheckPath(sMyDir);
    return true;
  } catch (...) {
    return false;
  }
}

bool ClsUtily::ExistFile(const std::string& sPath, const std::string& sFileName,
                         platform::FolderNameMemo* pNames) noexcept {
  try {
    if (IsBlank(sFileName)) return false;
    // Where folders carry no attributes, every folder there is is available: a file found below the
    // path as written tells that its folder is there, and the folder need not be examined first.
    if (platform::HasFileAttributes() ? !IsPathAvailable(sPath) : IsBlank(sPath)) return false;
    const std::string sFull = Mettibarra(sPath, sFileName);
    if (sFull.empty()) return false;
    // A plain file, then a system file, then a hidden one; read-only never matters to the test, so
    // a read-only file is found by the first. A file both hidden and system is admitted by none.
    // When a test finds no entry of that name at all, the other filters cannot find one either.
    static constexpr unsigned kFilters[] = {platform::kFilterPlain, platform::kFilterSystem,
                                            platform::kFilterHidden};
    for (const unsigned filter : kFilters) {
      const platform::EntryTest test = platform::TestEntry(sFull, filter, pNames);
      if (test == platform::EntryTest::kFound) return true;
      if (test == platform::EntryTest::kNotFound) return false;
    }
    return false;
  } catch (...) {
    return false;
  }
}

bool ClsUtily::KillFile(const std::string& sFileNameWithPath, bool bOnce,
                        const std::function<void()>* onWait) noexcept {
  try {
    if (IsBlank(sFileNameWithPath)) return true;
    const double start = platform::MonotonicSeconds();
    const uint64_t before = Moddef::FailedAllocations();
    bool bWaiting = false;
    const std::string sFolder = GetPathFromFileNameWithPath(sFileNameWithPath);
    const std::string sName = GetFileNameFromPath(sFileNameWithPath);
    // Read-only, hidden and system would refuse the deletion; cleared once, before the first try,
    // where files carry them.
    if (platform::HasFileAttributes() && ExistFile(sFolder, sName)) {
      platform::ResetAttributes(sFileNameWithPath);
    }
    for (;;) {
      bool bLasting = false;
      if (platform::DeleteFile(sFileNameWithPath, &bLasting)) return true;
      if (!ExistFile(sFolder, sName)) return true;
      // Refused in a way no wait changes (a read-only file system), or memory ran out, or the
      // caller tries once: the file stays.
      if (bLasting || bOnce || Moddef::FailedAllocations() != before) return false;
      if (platform::MonotonicSeconds() - start >= static_cast<double>(kKillFileSeconds)) {
        return false;
      }
      if (!bWaiting && onWait != nullptr && *onWait) (*onWait)();
      bWaiting = true;
      platform::SleepMilliseconds(kRetryPauseMilliseconds);
    }
  } catch (...) {
    return false;
  }
}

bool ClsUtily::OpenWithWait(const std::string& sPath, platform::OpenKind kind, int32_t& lHandle,
                            int32_t lSecond, platform::FolderNameMemo* pNames,
                            platform::OpenedFile* pOpened,
                            const std::function<void()>* onWait) noexcept {
  try {
    bool bWaiting = false;
    const double start = platform::MonotonicSeconds();
    const uint64_t before = Moddef::FailedAllocations();
    lHandle = FindFreeFileNumber();
    // No path names no file, however long the wait (a path that could not be composed, say).
    if (sPath.empty()) return false;
    for (;;) {
      // Without a free number the number is asked again. The number is taken together with the
      // open file, the lowest free one then: another thread may take numbers meanwhile.
      if (lHandle == 0) lHandle = FindFreeFileNumber();
      if (lHandle != 0) {
        platform::FileHandle file = platform::kNoFile;
        bool bLasting = false;
        if (platform::OpenExclusive(sPath, kind, &file, pNames, &bLasting, pOpened)) {
          lHandle = TakeFileNumber(file);
          if (lHandle != 0) return true;
          platform::CloseFile(file);
        }
        // Another attempt would fail alike (a pipe or a device where a file is expected): the
        // wait could not help. Nor can it when memory ran out: the attempt failed for that, not
        // for a holder that may let go.
        if (bLasting || Moddef::FailedAllocations() != before) return false;
      }
      if (!(platform::MonotonicSeconds() - start < static_cast<double>(lSecond))) return false;
      if (!bWaiting && onWait != nullptr && *onWait) (*onWait)();
      bWaiting = true;
      platform::SleepMilliseconds(kRetryPauseMilliseconds);
    }
  } catch (...) {
    // Nothing was recorded as open; lHandle still names a free number (or none, 0).
    return false;
  }
}

bool ClsUtily::OpenFolderFlag(const std::string& sFileNameWithPath, int32_t& lHandle,
                              int32_t lSecond, bool& bNotNeeded, bool bCreate, bool* bAbsent,
                              platform::FlagOpen* pOutcome, const std::function<void()>* onWait,
                              bool bSpelled) noexcept {
  lHandle = 0;
  bool bWaiting = false;
  bNotNeeded = false;
  if (bAbsent != nullptr) *bAbsent = false;
  platform::FlagOpen local = platform::FlagOpen::kRefused;
  platform::FlagOpen& outcome = pOutcome != nullptr ? *pOutcome : local;
  outcome = platform::FlagOpen::kRefused;
  try {
    if (sFileNameWithPath.empty()) return false;  // no flag to wait for
    const double start = platform::MonotonicSeconds();
    const uint64_t before = Moddef::FailedAllocations();
    for (;;) {
      platform::FileHandle file = platform::kNoFile;
      outcome = platform::OpenFolderFlag(sFileNameWithPath, &file, bCreate, bSpelled);
      switch (outcome) {
        case platform::FlagOpen::kTaken:
          lHandle = TakeFileNumber(file);
          if (lHandle != 0) return true;
          platform::CloseFile(file);
          break;
        case platform::FlagOpen::kNotNeeded:
          bNotNeeded = true;
          return true;
        case platform::FlagOpen::kAbsent:
          if (bAbsent == nullptr) return false;
          *bAbsent = true;
          return true;
        case platform::FlagOpen::kRefused:
        case platform::FlagOpen::kLink:
          return false;
        case platform::FlagOpen::kHeld:
          break;
      }
      // An attempt that ran out of memory tells nothing of a holder: no wait.
      if (Moddef::FailedAllocations() != before) return false;
      if (!(platform::MonotonicSeconds() - start < static_cast<double>(lSecond))) return false;
      if (!bWaiting && onWait != nullptr && *onWait) (*onWait)();
      bWaiting = true;
      platform::SleepMilliseconds(kRetryPauseMilliseconds);
    }
  } catch (...) {
    lHandle = 0;
    return false;
  }
}

bool ClsUtily::OpenFile(const std::string& sFileNameWithPath, int32_t& lHandle, int32_t lSecond,
                        bool bReadOnly, platform::OpenedFile* pOpened) noexcept {
  const platform::OpenKind kind =
      bReadOnly ? platform::OpenKind::kReadExisting : platform::OpenKind::kReadWriteCreate;
  return OpenWithWait(sFileNameWithPath, kind, lHandle, lSecond, nullptr, pOpened);
}

bool ClsUtily::OpenFileASCII(const std::string& sFileNameWithPath, int32_t& lHandle,
                             int32_t lOpenType, int32_t lSecond, platform::FolderNameMemo* pNames,
                             const std::function<void()>* onWait) noexcept {
  platform::OpenKind kind;
  switch (lOpenType) {
    case kOpenRead:
      kind = platform::OpenKind::kReadExisting;
      break;
    case kOpenWrite:
      kind = platform::OpenKind::kWriteTruncate;
      break;
    case kOpenAppend:
      kind = platform::OpenKind::kAppend;
      break;
    default:
      lHandle = FindFreeFileNumber();
      return false;
  }
  return OpenWithWait(sFileNameWithPath, kind, lHandle, lSecond, pNames, nullptr, onWait);
}
