// What keeps a file from being created in a folder, found by looking only (Windows).
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <climits>
#include <cstddef>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "platform/platform_windows.h"

namespace platform {

namespace {

bool IsSeparator(char c) noexcept {
  return c == '\\' || c == '/';
}

// A name Windows gives no file or folder: one IsPlainFileName refuses (a device name, a character
// Windows forbids), or one that ends in a blank or a dot, which the system would drop or refuse.
// "." and ".." are steps of the path, not names.
bool IsBadName(const std::string& sName) {
  if (sName == "." || sName == "..") return false;
  if (!IsPlainFileName(sName)) return true;
  return sName.back() == ' ' || sName.back() == '.';
}

// Where the levels of `sPath` begin: after "C:", a \\server\share, or a \\?\ or \\.\ prefix (and
// its drive), none of which is a level of its own.
std::size_t FirstLevel(const std::string& sPath) {
  std::size_t start = 0;
  if (sPath.size() >= 4 && IsSeparator(sPath[0]) && IsSeparator(sPath[1]) &&
      (sPath[2] == '?' || sPath[2] == '.') && IsSeparator(sPath[3])) {
    start = 4;
  } else if (sPath.size() >= 2 && IsSeparator(sPath[0]) && IsSeparator(sPath[1])) {
    std::size_t at = 2;
    for (int part = 0; part < 2; ++part) {
      while (at < sPath.size() && !IsSeparator(sPath[at]))
        ++at;
      while (at < sPath.size() && IsSeparator(sPath[at]))
        ++at;
    }
    return at;
  }
  if (sPath.size() >= start + 2 && sPath[start + 1] == ':') start += 2;
  return start;
}

// The attributes of `sPath`, or INVALID_FILE_ATTRIBUTES when it names nothing there.
DWORD AttributesOf(const std::string& sPath) noexcept {
  std::wstring system;
  if (!windows::ToSystemPath(sPath, &system) || system.empty()) return INVALID_FILE_ATTRIBUTES;
  return GetFileAttributesW(system.c_str());
}

// UTF-16 units of `text` read in the system code page; 0 when it cannot be read.
std::size_t WideLength(const std::string& text) noexcept {
  if (text.empty() || text.size() > static_cast<std::size_t>(INT_MAX)) return 0;
  const int size =
      MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  return size > 0 ? static_cast<std::size_t>(size) : 0;
}

// The longest name NTFS, FAT32 and exFAT take, in UTF-16 units.
constexpr std::size_t kMostNameUnits = 255;

}  // namespace

CreateObstacle FindCreateObstacle(const std::string& sFolder, const std::string& sName,
                                  std::string* where) noexcept {
  try {
    where->clear();
    if (sFolder.empty() || sFolder.find('\0') != std::string::npos) return CreateObstacle::kNone;
    // The ends of the folder's levels, first to last.
    std::vector<std::size_t> ends;
    std::size_t at = FirstLevel(sFolder);
    while (at < sFolder.size()) {
      while (at < sFolder.size() && IsSeparator(sFolder[at]))
        ++at;
      const std::size_t begin = at;
      while (at < sFolder.size() && !IsSeparator(sFolder[at]))
        ++at;
      if (at == begin) break;
      if (IsBadName(sFolder.substr(begin, at - begin))) {
        *where = sFolder.substr(0, at);
        return CreateObstacle::kBadFolderName;
      }
      ends.push_back(at);
    }
    // From the folder up to the nearest level that exists: a file there stops the levels below it.
    for (auto end = ends.rbegin(); end != ends.rend(); ++end) {
      const std::string sLevel = sFolder.substr(0, *end);
      const DWORD attributes = AttributesOf(sLevel);
      if (attributes == INVALID_FILE_ATTRIBUTES) continue;
      if ((attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
        *where = sLevel;
        return CreateObstacle::kFileInPath;
      }
      break;
    }
    if (sName.empty()) return CreateObstacle::kNone;
    std::size_t last = sName.size();
    while (last > 0 && !IsSeparator(sName[last - 1]))
      --last;
    const std::string sFile = sName.substr(last);
    if (IsBadName(sFile)) return CreateObstacle::kBadName;
    if (WideLength(sFile) > kMostNameUnits) return CreateObstacle::kNameTooLong;
    return CreateObstacle::kNone;
  } catch (...) {
    where->clear();
    return CreateObstacle::kNone;
  }
}

namespace {

// Whether the user of this process may add a file and a folder to the folder at `system`, by its
// security and the process token. True where it cannot be told.
bool TokenMayAddTo(const std::wstring& system) {
  constexpr SECURITY_INFORMATION kWhat =
      OWNER_SECURITY_INFORMATION | GROUP_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION;
  DWORD needed = 0;
  GetFileSecurityW(system.c_str(), kWhat, nullptr, 0, &needed);
  if (needed == 0) return true;
  std::vector<unsigned char> descriptor(needed);
  if (!GetFileSecurityW(system.c_str(), kWhat, descriptor.data(), needed, &needed)) return true;
  HANDLE process = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(),
                        TOKEN_IMPERSONATE | TOKEN_QUERY | TOKEN_DUPLICATE | STANDARD_RIGHTS_READ,
                        &process)) {
    return true;
  }
  HANDLE token = nullptr;
  const BOOL bDuplicated = DuplicateToken(process, SecurityImpersonation, &token);
  CloseHandle(process);
  if (!bDuplicated) return true;
  GENERIC_MAPPING mapping = {FILE_GENERIC_READ, FILE_GENERIC_WRITE, FILE_GENERIC_EXECUTE,
                             FILE_ALL_ACCESS};
  DWORD wanted = FILE_ADD_FILE | FILE_ADD_SUBDIRECTORY;
  MapGenericMask(&wanted, &mapping);
  PRIVILEGE_SET privileges;
  DWORD privilegesSize = sizeof privileges;
  DWORD granted = 0;
  BOOL bAllowed = TRUE;
  const BOOL bChecked = AccessCheck(descriptor.data(), token, wanted, &mapping, &privileges,
                                    &privilegesSize, &granted, &bAllowed);
  CloseHandle(token);
  return !bChecked || bAllowed != FALSE;
}

}  // namespace

bool MayCreateIn(const std::string& sFolder) noexcept {
  try {
    if (sFolder.empty()) return true;
    // The nearest level that exists is where the first entry would be made.
    std::string sLevel = sFolder;
    for (;;) {
      while (sLevel.size() > 1 && IsSeparator(sLevel.back()))
        sLevel.pop_back();
      std::wstring system;
      if (!windows::ToSystemPath(sLevel, &system) || system.empty()) return true;
      const DWORD attributes = GetFileAttributesW(system.c_str());
      if (attributes != INVALID_FILE_ATTRIBUTES) {
        if ((attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) return true;  // not for this test
        return TokenMayAddTo(system);
      }
      std::size_t cut = sLevel.size();
      while (cut > 0 && !IsSeparator(sLevel[cut - 1]))
        --cut;
      if (cut <= FirstLevel(sLevel) || cut == 0) return true;
      sLevel.resize(cut);
    }
  } catch (...) {
    return true;
  }
}

}  // namespace platform
