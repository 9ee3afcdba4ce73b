// What keeps a file from being created in a folder, found by looking only (POSIX).
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <string>

#include "platform/platform.h"

namespace platform {

namespace {

void DropTrailingSlashes(std::string& sPath) {
  while (sPath.size() > 1 && sPath.back() == '/')
    sPath.pop_back();
}

}  // namespace

CreateObstacle FindCreateObstacle(const std::string& sFolder, const std::string& sName,
                                  std::string* where) noexcept {
  try {
    where->clear();
    if (sFolder.empty() || sFolder.find('\0') != std::string::npos) return CreateObstacle::kNone;
    // From the folder up to the nearest level that exists: the levels below it are the ones the
    // export makes, and a file there stops them (and the open) at once with ENOTDIR. Each level is
    // taken exactly as written, as mkdir and open take the levels above a last component.
    std::string sLevel = sFolder;
    DropTrailingSlashes(sLevel);
    std::string sExisting;
    for (;;) {
      struct stat st;
      if (::stat(sLevel.c_str(), &st) == 0) {
        if (!S_ISDIR(st.st_mode)) {
          *where = sLevel;
          return CreateObstacle::kFileInPath;
        }
        sExisting = sLevel;
        break;
      }
      // Any other error (a loop of links, a name too long, no right to look) is for the existence
      // test of the export, which reports such a path with 1003.
      if (errno != ENOENT && errno != ENOTDIR) return CreateObstacle::kNone;
      const std::size_t slash = sLevel.find_last_of('/');
      if (slash == std::string::npos) {
        sExisting = ".";
        break;
      }
      sLevel = slash == 0 ? std::string("/") : sLevel.substr(0, slash);
      DropTrailingSlashes(sLevel);
    }
    if (sName.empty()) return CreateObstacle::kNone;
    const std::size_t slash = sName.find_last_of('/');
    const std::string sFile = slash == std::string::npos ? sName : sName.substr(slash + 1);
    // The limit of the file system the folder is made on, which is the nearest existing level's.
    const long lLimit = ::pathconf(sExisting.c_str(), _PC_NAME_MAX);
    if (lLimit > 0 && sFile.size() > static_cast<std::size_t>(lLimit)) {
      return CreateObstacle::kNameTooLong;
    }
    return CreateObstacle::kNone;
  } catch (...) {
    where->clear();
    return CreateObstacle::kNone;
  }
}

bool MayCreateIn(const std::string& sFolder) noexcept {
  try {
    if (sFolder.empty() || sFolder.find('\0') != std::string::npos) return true;
    // The nearest level that exists is where the first entry would be made.
    std::string sLevel = sFolder;
    DropTrailingSlashes(sLevel);
    for (;;) {
      struct stat st;
      if (::stat(sLevel.c_str(), &st) == 0) break;
      if (errno != ENOENT) return true;  // not for this test to tell
      const std::size_t slash = sLevel.find_last_of('/');
      if (slash == std::string::npos) {
        sLevel = ".";
        break;
      }
      sLevel = slash == 0 ? std::string("/") : sLevel.substr(0, slash);
      DropTrailingSlashes(sLevel);
    }
    if (::access(sLevel.c_str(), W_OK | X_OK) == 0) return true;
    return errno != EACCES && errno != EPERM;
  } catch (...) {
    return true;
  }
}

}  // namespace platform
