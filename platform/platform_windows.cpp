// The platform layer for Windows. The program's paths and texts are single-byte strings in the
// system code page; the file functions used here are the wide ("W") ones, which reach paths of any
// length, and every path is converted at this seam (platform_windows.h). The executable's own path
// comes from the system in UTF-16 and is made a code-page path the program can use.
#define WIN32_LEAN_AND_MEAN
#define NOMINMAX
#include <windows.h>

// windows.h maps these names to the A/W functions; the platform operations carry the plain names.
#undef DeleteFile
#undef CopyFile

#include <climits>
#include <cstdint>
#include <cwchar>
#include <string>
#include <utility>
#include <vector>

#include "platform/platform.h"
#include "platform/platform_windows.h"

namespace {

HANDLE ToHandle(platform::FileHandle file) noexcept {
  return reinterpret_cast<HANDLE>(file);
}

platform::FileHandle FromHandle(HANDLE handle) noexcept {
  return reinterpret_cast<platform::FileHandle>(handle);
}

// The system takes a path up to its first NUL: a text holding one would name another file.
bool IsUsablePath(const std::string& sPath) noexcept {
  return !sPath.empty() && sPath.find('\0') == std::string::npos;
}

// Closes a handle of the system on every path out of a scope.
class HandleGuard {
 public:
  explicit HandleGuard(HANDLE handle) noexcept : handle_(handle) {}
  ~HandleGuard() {
    if (handle_ != nullptr && handle_ != INVALID_HANDLE_VALUE) CloseHandle(handle_);
  }
  HandleGuard(const HandleGuard&) = delete;
  HandleGuard& operator=(const HandleGuard&) = delete;

 private:
  HANDLE handle_;
};

constexpr const wchar_t* kLongPrefix = L"\\\\?\\";
constexpr const wchar_t* kLongUncPrefix = L"\\\\?\\UNC\\";
constexpr const wchar_t* kDevicePrefix = L"\\\\.\\";

// Full paths this long or longer are given to the system in the \\?\ form. The plain form stops at
// MAX_PATH characters, CreateDirectory already at MAX_PATH - 12 (room for an 8.3 name inside the
// folder it makes); below this bound every path keeps the plain form it has always had.
constexpr std::size_t kPlainPathLimit = MAX_PATH - 12;

// The longest path the wide functions take, in UTF-16 units.
constexpr std::size_t kLongestPath = 32767;

// The longest name of one folder or file that a Windows volume (NTFS, FAT, exFAT, ReFS) keeps.
constexpr std::size_t kLongestName = 255;

// True when a component of `path` is longer than any volume keeps: such a path names no entry that
// can exist, and cannot be examined (as the ANSI functions, limited to MAX_PATH, always reported).
bool HoldsOverlongName(const std::wstring& path) noexcept {
  std::size_t length = 0;
  for (const wchar_t ch : path) {
    length = (ch == L'\\' || ch == L'/') ? 0 : length + 1;
    if (length > kLongestName) return true;
  }
  return false;
}

bool StartsWith(const std::wstring& text, const wchar_t* prefix) noexcept {
  return text.compare(0, std::wcslen(prefix), prefix) == 0;
}

// A path of the system in the ordinary form the program works with: \\?\UNC\server\share as
// \\server\share, \\?\C:\... as C:\... (the \\?\ form comes back from the functions that report
// final or short paths).
std::wstring OrdinaryForm(const std::wstring& path) {
  if (StartsWith(path, kLongUncPrefix)) return L"\\\\" + path.substr(std::wcslen(kLongUncPrefix));
  if (StartsWith(path, kLongPrefix)) return path.substr(std::wcslen(kLongPrefix));
  return path;
}

// Calls `fill(buffer, size)`, a system function that writes a text into a buffer and returns its
// length, or the size it needs (NUL included) when the buffer is too small, or 0 on failure, and
// gives it a larger buffer until the text fits (the text may grow between two calls). On success
// returns true and *text holds the text; on failure returns false and leaves *text as it was.
template <typename Fill>
bool FillText(Fill fill, std::wstring* text) {
  std::wstring buffer(MAX_PATH, L'\0');
  for (int attempt = 0; attempt < 4; ++attempt) {
    const DWORD got = fill(&buffer[0], static_cast<DWORD>(buffer.size()));
    if (got == 0) return false;
    if (got < buffer.size()) {
      buffer.resize(got);
      *text = std::move(buffer);
      return true;
    }
    if (got > kLongestPath + 1) return false;
    buffer.resize(static_cast<std::size_t>(got) + 1);
  }
  return false;
}

// UTF-16 of `text` in the system code page, read byte by byte as the ANSI functions read their
// arguments (a byte the code page does not define still gives a character, as there). On success
// returns true and *wide holds it; on failure returns false and *wide is empty.
bool WidenCodePage(const std::string& text, std::wstring* wide) {
  wide->clear();
  if (text.empty()) return true;
  if (text.size() > static_cast<std::size_t>(INT_MAX)) return false;
  const int length = static_cast<int>(text.size());
  const int size = MultiByteToWideChar(CP_ACP, 0, text.data(), length, nullptr, 0);
  if (size <= 0) return false;
  wide->resize(static_cast<std::size_t>(size));
  if (MultiByteToWideChar(CP_ACP, 0, text.data(), length, &(*wide)[0], size) != size) {
    wide->clear();
    return false;
  }
  return true;
}

// `text` in the system code page the way the system itself converts for the ANSI functions: a
// missing character becomes its best-fit look-alike or "?". For texts the program only compares or
// reads as words. On success returns true and *narrow holds it; on failure false, *narrow empty.
bool NarrowToCodePage(const std::wstring& text, std::string* narrow) {
  narrow->clear();
  if (text.empty()) return true;
  if (text.size() > static_cast<std::size_t>(INT_MAX)) return false;
  const int length = static_cast<int>(text.size());
  const int size =
      WideCharToMultiByte(CP_ACP, 0, text.data(), length, nullptr, 0, nullptr, nullptr);
  if (size <= 0) return false;
  narrow->resize(static_cast<std::size_t>(size));
  if (WideCharToMultiByte(CP_ACP, 0, text.data(), length, &(*narrow)[0], size, nullptr, nullptr) !=
      size) {
    narrow->clear();
    return false;
  }
  return true;
}

// The full form of `path` (GetFullPathNameW: made absolute against the current folder, "." and ".."
// resolved, "/" made "\"). On success returns true and *full holds it; false when the system cannot
// form it.
bool FullPathOf(const std::wstring& path, std::wstring* full) {
  if (path.empty()) return false;
  return FillText(
      [&path](wchar_t* buffer, DWORD size) {
        return GetFullPathNameW(path.c_str(), size, buffer, nullptr);
      },
      full);
}

// The wide path for a code-page path given to a file function of this layer: an empty result means
// the path cannot name a file at all (empty, holding a NUL, or no memory to convert it).
std::wstring SystemPath(const std::string& sPath) {
  std::wstring system;
  if (!IsUsablePath(sPath) || !platform::windows::ToSystemPath(sPath, &system)) return L"";
  return system;
}

// Upper-cases ASCII letters only, as AsciiUpper does for single-byte texts.
std::wstring AsciiUpperWide(std::wstring text) {
  for (wchar_t& ch : text) {
    if (ch >= L'a' && ch <= L'z') ch = static_cast<wchar_t>(ch - L'a' + L'A');
  }
  return text;
}

bool IsSeparator(char ch) noexcept {
  return ch == '\\' || ch == '/';
}

bool IsAsciiLetter(char ch) noexcept {
  return (ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z');
}

// Upper-cases ASCII letters only: bytes of the system code page above 127 stay as they are.
std::string AsciiUpper(std::string text) {
  for (char& ch : text) {
    if (ch >= 'a' && ch <= 'z') ch = static_cast<char>(ch - 'a' + 'A');
  }
  return text;
}

// Reads and writes move at most this many bytes per call (the Win32 counts are 32-bit).
constexpr std::size_t kMaxChunk = 1u << 30;

// Characters that FindFirstFileW takes as a pattern rather than as part of a name. None of them can
// stand in a Windows file name, so a name holding one names no entry.
bool HoldsPatternCharacter(const std::string& sName) noexcept {
  return sName.find_first_of("*?<>\"") != std::string::npos;
}

// True when `sPath` (trailing separators already removed) is a root that FindFirstFileA cannot
// report: "" (left of a path written as "\"), "X:", or "\\server\share". `sRoot` is then the form
// GetFileAttributesA takes.
bool IsRootPath(const std::string& sPath, bool bHadSeparator, std::string* sRoot) {
  if (sPath.empty()) {
    if (!bHadSeparator) return false;
    *sRoot = "\\";
    return true;
  }
  if (sPath.size() == 2 && IsAsciiLetter(sPath[0]) && sPath[1] == ':') {
    *sRoot = sPath + "\\";
    return true;
  }
  if (sPath.size() > 2 && IsSeparator(sPath[0]) && IsSeparator(sPath[1])) {
    // \\server\share: exactly two named components after the leading pair.
    const std::size_t serverEnd = sPath.find_first_of("\\/", 2);
    if (serverEnd == std::string::npos || serverEnd == 2) return false;
    std::size_t shareStart = serverEnd;
    while (shareStart < sPath.size() && IsSeparator(sPath[shareStart]))
      ++shareStart;
    if (shareStart >= sPath.size()) return false;
    if (sPath.find_first_of("\\/", shareStart) != std::string::npos) return false;
    *sRoot = sPath + "\\";
    return true;
  }
  return false;
}

// "No such entry" (or a folder on the way missing) as opposed to a path that cannot be examined.
bool IsNotFoundError(DWORD error) noexcept {
  return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ||
         error == ERROR_NO_MORE_FILES;
}

// The volume a path lies on can be reached: a drive letter names a drive that exists, a
// \\server\share path a share that answers. A path on a missing drive or server cannot be examined
// at all, which differs from a missing folder on a volume that is there.
bool VolumeOfPathReachable(const std::string& sPath) {
  if (sPath.size() >= 2 && IsAsciiLetter(sPath[0]) && sPath[1] == ':') {
    const char root[4] = {sPath[0], ':', '\\', '\0'};
    const UINT type = GetDriveTypeA(root);
    return type != DRIVE_NO_ROOT_DIR && type != DRIVE_UNKNOWN;
  }
  if (sPath.size() > 2 && IsSeparator(sPath[0]) && IsSeparator(sPath[1]) && sPath[2] != '?' &&
      sPath[2] != '.') {
    const std::size_t serverEnd = sPath.find_first_of("\\/", 2);
    if (serverEnd == std::string::npos) return true;  // a bare server name: left to the lookup
    const std::size_t shareEnd = sPath.find_first_of("\\/", serverEnd + 1);
    const std::string share =
        (shareEnd == std::string::npos ? sPath : sPath.substr(0, shareEnd)) + "\\";
    const std::wstring system = SystemPath(share);
    if (system.empty()) return false;
    if (GetFileAttributesW(system.c_str()) != INVALID_FILE_ATTRIBUTES) return true;
    return IsNotFoundError(GetLastError());
  }
  return true;
}

bool Admitted(DWORD attributes, unsigned filter) noexcept {
  if ((attributes & FILE_ATTRIBUTE_HIDDEN) != 0 && (filter & platform::kFilterHidden) == 0) {
    return false;
  }
  if ((attributes & FILE_ATTRIBUTE_SYSTEM) != 0 && (filter & platform::kFilterSystem) == 0) {
    return false;
  }
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 && (filter & platform::kFilterFolder) == 0) {
    return false;
  }
  return true;
}

// The full path of the running executable in the ordinary form, links resolved where the system
// can tell the final path. On success returns true and *path holds it; on failure returns false,
// *path is empty and *error holds the system's error code.
bool ExecutablePath(std::wstring* path, DWORD* error) {
  path->clear();
  *error = 0;
  std::wstring module(MAX_PATH, L'\0');
  for (;;) {
    const DWORD size = static_cast<DWORD>(module.size());
    const DWORD got = GetModuleFileNameW(nullptr, &module[0], size);
    if (got == 0) {
      *error = GetLastError();
      return false;
    }
    if (got < size) {
      module.resize(got);
      break;
    }
    // Cut short to the buffer: asked again with a larger one, up to the longest path there is.
    if (module.size() > kLongestPath) {
      *error = ERROR_INSUFFICIENT_BUFFER;
      return false;
    }
    module.resize(module.size() * 2);
  }
  module = OrdinaryForm(module);

  std::wstring system;
  if (!platform::windows::SystemFormOf(module, &system)) system = module;
  HANDLE file =
      CreateFileW(system.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                  nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    *path = std::move(module);
    return true;
  }
  HandleGuard guard(file);
  std::wstring final;
  const bool bFinal = FillText(
      [file](wchar_t* buffer, DWORD size) {
        return GetFinalPathNameByHandleW(file, buffer, size,
                                         FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
      },
      &final);
  // The final path comes in the \\?\ form; the program works with ordinary paths.
  *path = bFinal && !final.empty() ? OrdinaryForm(final) : std::move(module);
  return true;
}

bool WriteAll(HANDLE handle, const void* data, std::size_t size) noexcept {
  const char* bytes = static_cast<const char*>(data);
  while (size > 0) {
    const DWORD chunk = static_cast<DWORD>(size < kMaxChunk ? size : kMaxChunk);
    DWORD written = 0;
    if (!::WriteFile(handle, bytes, chunk, &written, nullptr) || written == 0) return false;
    bytes += written;
    size -= written;
  }
  return true;
}

bool IsUsableHandle(HANDLE handle) noexcept {
  return handle != nullptr && handle != INVALID_HANDLE_VALUE;
}

// True when Windows takes `sName` for a device rather than a file of the folder: CON, PRN, AUX,
// NUL, COM1 to COM9, LPT1 to LPT9, CONIN$ and CONOUT$, in any letter case, alone or followed by an
// extension or by blanks (as in "NUL.txt" or "con .cfg").
bool IsDeviceName(const std::string& sName) {
  std::string base = sName.substr(0, sName.find('.'));
  while (!base.empty() && base.back() == ' ')
    base.pop_back();
  base = AsciiUpper(base);
  if (base == "CON" || base == "PRN" || base == "AUX" || base == "NUL" || base == "CONIN$" ||
      base == "CONOUT$") {
    return true;
  }
  return base.size() == 4 && (base.compare(0, 3, "COM") == 0 || base.compare(0, 3, "LPT") == 0) &&
         base[3] >= '1' && base[3] <= '9';
}

// 64-bit FNV-1a over the bytes of the UTF-16 units, to keep long mutex names within the system's
// limit.
std::uint64_t Fnv1a(const std::wstring& text) noexcept {
  std::uint64_t hash = 14695981039346656037ull;
  for (wchar_t ch : text) {
    const unsigned unit = static_cast<unsigned>(ch) & 0xFFFFu;
    for (const unsigned byte : {unit & 0xFFu, unit >> 8}) {
      hash ^= byte;
      hash *= 1099511628211ull;
    }
  }
  return hash;
}

}  // namespace

namespace platform {
namespace windows {

bool SystemFormOf(const std::wstring& path, std::wstring* system) noexcept {
  try {
    system->clear();
    // Already in the \\?\ form: the system takes it as written, at any length.
    if (StartsWith(path, kLongPrefix)) {
      *system = path;
      return true;
    }
    std::wstring full;
    if (!FullPathOf(path, &full) || full.size() < kPlainPathLimit) {
      // Short enough (or not to be formed at all): the system normalises the plain form itself and
      // gives the same answer as ever.
      *system = path;
      return true;
    }
    if (StartsWith(full, kLongPrefix)) {
      *system = std::move(full);
    } else if (StartsWith(full, kDevicePrefix)) {
      *system = kLongPrefix + full.substr(std::wcslen(kDevicePrefix));
    } else if (full.size() > 2 && full[0] == L'\\' && full[1] == L'\\') {
      *system = kLongUncPrefix + full.substr(2);
    } else {
      *system = kLongPrefix + full;
    }
    return true;
  } catch (...) {
    system->clear();
    return false;
  }
}

bool ToSystemPath(const std::string& sPath, std::wstring* system) noexcept {
  try {
    system->clear();
    std::wstring wide;
    if (!WidenCodePage(sPath, &wide)) return false;
    return SystemFormOf(wide, system);
  } catch (...) {
    system->clear();
    return false;
  }
}

bool SpellInCodePage(const std::wstring& text, std::string* narrow) noexcept {
  try {
    narrow->clear();
    if (text.empty()) return true;
    if (text.size() > static_cast<std::size_t>(INT_MAX)) return false;
    const int length = static_cast<int>(text.size());
    // UTF-8 as the system code page spells every character but an unpaired surrogate; it takes
    // neither the best-fit flag nor the report of a default character.
    const bool bUtf8 = GetACP() == CP_UTF8;
    const DWORD flags = bUtf8 ? WC_ERR_INVALID_CHARS : WC_NO_BEST_FIT_CHARS;
    BOOL usedDefault = FALSE;
    BOOL* pUsedDefault = bUtf8 ? nullptr : &usedDefault;
    const int size =
        WideCharToMultiByte(CP_ACP, flags, text.data(), length, nullptr, 0, nullptr, pUsedDefault);
    if (size <= 0 || usedDefault) return false;
    std::string out(static_cast<std::size_t>(size), '\0');
    if (WideCharToMultiByte(CP_ACP, flags, text.data(), length, &out[0], size, nullptr,
                            pUsedDefault) != size ||
        usedDefault) {
      return false;
    }
    *narrow = std::move(out);
    return true;
  } catch (...) {
    narrow->clear();
    return false;
  }
}

bool LookUpShortForm(const std::wstring& path, std::wstring* shortForm) noexcept {
  try {
    shortForm->clear();
    std::wstring system;
    if (path.empty() || !SystemFormOf(path, &system)) return false;
    std::wstring found;
    if (!FillText([&system](wchar_t* buffer,
                            DWORD size) { return GetShortPathNameW(system.c_str(), buffer, size); },
                  &found)) {
      return false;
    }
    *shortForm = OrdinaryForm(found);
    return true;
  } catch (...) {
    shortForm->clear();
    return false;
  }
}

bool FolderInCodePage(const std::wstring& folder, ShortFormLookup lookup, std::string* sFolder,
                      std::string* sProblem) noexcept {
  try {
    sFolder->clear();
    sProblem->clear();
    if (folder.empty()) {
      *sProblem = "the system gave an empty program folder";
      return false;
    }
    if (SpellInCodePage(folder, sFolder)) return true;
    // The short form is made of 8.3 names, which are ASCII; it names the same folder.
    std::wstring shortForm;
    if (lookup == nullptr || !lookup(folder, &shortForm) || shortForm.empty() ||
        shortForm == folder) {
      *sProblem =
          "its path holds characters the system code page lacks, and the volume gives it no short "
          "(8.3) name";
      return false;
    }
    if (!SpellInCodePage(shortForm, sFolder)) {
      *sProblem =
          "its path holds characters the system code page lacks, and so does its short (8.3) form";
      return false;
    }
    return true;
  } catch (...) {
    sFolder->clear();
    try {
      *sProblem = "out of memory";
    } catch (...) {
    }
    return false;
  }
}

}  // namespace windows

void PrepareProcess() noexcept {}

char PathSeparator() noexcept {
  return '\\';
}

bool IsPathSeparator(char c) noexcept {
  return IsSeparator(c);
}

namespace {

// Failures of an open that stay for as long as the file system stays as it is, so that waiting
// for them cannot help: write-protected media, no room for a new file on the volume, a folder of
// the path that is missing or a file, a name too long or not valid, a folder where a file is
// wanted, a loop of links. A refused access is not among them: on Windows a pending delete or a
// scanner holding the file gives it too, and passes.
bool IsLastingOpenError(DWORD error) noexcept {
  switch (error) {
    case ERROR_WRITE_PROTECT:
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
    case ERROR_PATH_NOT_FOUND:  // a folder on the way is missing or is a file
    case ERROR_FILENAME_EXCED_RANGE:
    case ERROR_INVALID_NAME:
    case ERROR_DIRECTORY:
    case ERROR_CANT_RESOLVE_FILENAME:
      return true;
    default:
      return false;
  }
}

}  // namespace

bool OpenExclusive(const std::string& sPath, OpenKind kind, FileHandle* file,
                   FolderNameMemo* /*names*/, bool* lasting, OpenedFile* opened) noexcept {
  if (lasting != nullptr) *lasting = false;
  *file = kNoFile;
  try {
    DWORD access = 0;
    DWORD disposition = 0;
    switch (kind) {
      case OpenKind::kReadWriteCreate:
        access = GENERIC_READ | GENERIC_WRITE;
        disposition = OPEN_ALWAYS;
        break;
      case OpenKind::kReadExisting:
        access = GENERIC_READ;
        disposition = OPEN_EXISTING;
        break;
      case OpenKind::kWriteTruncate:
        // Opened as it is and emptied once held: CREATE_ALWAYS would refuse a hidden or system
        // file that stayed.
        access = GENERIC_WRITE;
        disposition = OPEN_ALWAYS;
        break;
      case OpenKind::kAppend:
        // Append-only access: the system puts every write at the end of the file.
        access = FILE_APPEND_DATA;
        disposition = OPEN_ALWAYS;
        break;
      default:
        return false;
    }
    const std::wstring system = SystemPath(sPath);
    if (system.empty()) return false;
    // Share mode 0: no other open of the file, by any process or by this one, while it is held.
    HANDLE handle = CreateFileW(system.c_str(), access, 0, nullptr, disposition,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
      const DWORD error = GetLastError();
      bool bLasting = IsLastingOpenError(error);
      // A symbolic link whose target is missing, where an existing file is to be read: the entry
      // stays a dangling link however long a caller would wait.
      if (kind == OpenKind::kReadExisting && IsNotFoundError(error)) {
        const DWORD attributes = GetFileAttributesW(system.c_str());
        bLasting = attributes != INVALID_FILE_ATTRIBUTES &&
                   (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
      }
      if (lasting != nullptr) *lasting = bLasting;
      SetLastError(error);
      return false;
    }
    // OPEN_ALWAYS tells whether the file was there: one the open made is empty, and is not emptied
    // again. The share mode holds the file from the open on, so nobody wrote it since.
    const bool bExisted = GetLastError() == ERROR_ALREADY_EXISTS;
    // A device (CON, NUL, COM1, a pipe) where a file is to be read or held as a busy flag: nothing
    // is read from it, and it stays a device however long a caller would wait.
    if ((kind == OpenKind::kReadExisting || kind == OpenKind::kReadWriteCreate) &&
        GetFileType(handle) != FILE_TYPE_DISK) {
      CloseHandle(handle);
      if (lasting != nullptr) *lasting = true;
      return false;
    }
    if (kind == OpenKind::kWriteTruncate && bExisted && !SetEndOfFile(handle)) {
      const DWORD error = GetLastError();
      CloseHandle(handle);
      SetLastError(error);
      return false;
    }
    if (opened != nullptr) {
      opened->identity.clear();
      LARGE_INTEGER size;
      if (!GetFileSizeEx(handle, &size)) {
        const DWORD error = GetLastError();
        CloseHandle(handle);
        SetLastError(error);
        return false;
      }
      opened->length = static_cast<std::int64_t>(size.QuadPart);
    }
    *file = FromHandle(handle);
    return true;
  } catch (...) {
    *file = kNoFile;
    return false;
  }
}

FlagOpen OpenFolderFlag(const std::string& sPath, FileHandle* file, bool bCreate,
                        bool /*bSpelled: the system finds every spelling itself*/) noexcept {
  if (file == nullptr) return FlagOpen::kRefused;
  *file = kNoFile;
  try {
    const std::wstring system = SystemPath(sPath);
    if (system.empty()) return FlagOpen::kRefused;
    // The reparse point itself is opened, never what it leads to: a flag that is a symbolic link or
    // a junction is found so below, and neither it nor its target is created or held.
    constexpr DWORD kOwn = FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT;
    HANDLE handle = CreateFileW(system.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                bCreate ? OPEN_ALWAYS : OPEN_EXISTING, kOwn, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
      const DWORD error = GetLastError();
      const DWORD attributes = GetFileAttributesW(system.c_str());
      const bool bMissing = attributes == INVALID_FILE_ATTRIBUTES;
      // Missing on write-protected media: no program writes the folder, nothing to exclude.
      if (bMissing && error == ERROR_WRITE_PROTECT) return FlagOpen::kNotNeeded;
      // Missing and not to be made (not asked to, or no right to): the folder is read without
      // the flag, each read checked.
      if (bMissing && !bCreate && IsNotFoundError(error)) return FlagOpen::kAbsent;
      if (bMissing && bCreate && error == ERROR_ACCESS_DENIED) return FlagOpen::kAbsent;
      if (!bMissing && (error == ERROR_ACCESS_DENIED || error == ERROR_WRITE_PROTECT) &&
          (attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0) {
        // There but not to be written: a read handle that shares nothing keeps the writers out.
        handle =
            CreateFileW(system.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, kOwn, nullptr);
      }
      if (handle == INVALID_HANDLE_VALUE) {
        return IsLastingOpenError(error) ? FlagOpen::kRefused : FlagOpen::kHeld;
      }
    }
    BY_HANDLE_FILE_INFORMATION info;
    if (!GetFileInformationByHandle(handle, &info)) {
      CloseHandle(handle);
      return FlagOpen::kHeld;
    }
    if ((info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
      CloseHandle(handle);
      return FlagOpen::kLink;  // a link: a flag this run cannot take, whatever the wait
    }
    if (GetFileType(handle) != FILE_TYPE_DISK ||
        (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
      CloseHandle(handle);
      return FlagOpen::kRefused;
    }
    *file = FromHandle(handle);
    return FlagOpen::kTaken;
  } catch (...) {
    *file = kNoFile;
    return FlagOpen::kHeld;
  }
}

bool ReadFile(FileHandle file, void* buffer, std::size_t want, std::size_t* got) noexcept {
  *got = 0;
  if (file == kNoFile) return false;
  char* bytes = static_cast<char*>(buffer);
  std::size_t total = 0;
  while (total < want) {
    const std::size_t rest = want - total;
    const DWORD chunk = static_cast<DWORD>(rest < kMaxChunk ? rest : kMaxChunk);
    DWORD read = 0;
    if (!::ReadFile(ToHandle(file), bytes + total, chunk, &read, nullptr)) {
      if (GetLastError() == ERROR_HANDLE_EOF) break;
      *got = 0;
      return false;
    }
    if (read == 0) break;  // end of the file
    total += read;
  }
  *got = total;
  return true;
}

bool WriteFile(FileHandle file, const void* data, std::size_t size) noexcept {
  if (file == kNoFile) return false;
  return WriteAll(ToHandle(file), data, size);
}

bool GetOpenFileLength(FileHandle file, std::int64_t* length) noexcept {
  *length = 0;
  if (file == kNoFile) return false;
  LARGE_INTEGER size;
  if (!GetFileSizeEx(ToHandle(file), &size)) return false;
  *length = static_cast<std::int64_t>(size.QuadPart);
  return true;
}

bool GetOpenFileDataEnd(FileHandle file, std::int64_t* end) noexcept {
  // Holes are not looked for: the data is taken to run to the length.
  return GetOpenFileLength(file, end);
}

void CloseFile(FileHandle file) noexcept {
  if (file == kNoFile) return;
  CloseHandle(ToHandle(file));
}

unsigned GetUsableProcessorCount() noexcept {
  DWORD_PTR process = 0;
  DWORD_PTR system = 0;
  if (!::GetProcessAffinityMask(::GetCurrentProcess(), &process, &system)) return 0;
  unsigned count = 0;
  for (; process != 0; process &= process - 1)
    ++count;
  return count;
}

bool AdviseWillRead(FileHandle /*file*/) noexcept {
  return false;  // as for a path: no advice here
}

bool AdviseWillRead(const std::string& /*sPath*/, std::int64_t* length) noexcept {
  // An open here takes the file from other programs for as long as it lasts: no advice.
  *length = 0;
  return false;
}

bool GetFileLength(const std::string& sPath, std::int64_t* length) noexcept {
  *length = 0;
  try {
    // Read from the folder entry: works while another process holds the file with no sharing.
    const std::wstring system = SystemPath(sPath);
    if (system.empty()) return false;
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!GetFileAttributesExW(system.c_str(), GetFileExInfoStandard, &data)) return false;
    if ((data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return false;
    *length = static_cast<std::int64_t>((static_cast<std::uint64_t>(data.nFileSizeHigh) << 32) |
                                        data.nFileSizeLow);
    return true;
  } catch (...) {
    *length = 0;
    return false;
  }
}

EntryTest TestEntry(const std::string& sPath, unsigned filter, FolderNameMemo* /*names*/,
                    std::string* spelled) noexcept {
  try {
    // The system finds every level of a path without regard to letter case: a path below the
    // entry reaches it as written.
    if (spelled != nullptr) *spelled = sPath;
    if (sPath.find('\0') != std::string::npos) return EntryTest::kError;
    // A folder written with trailing separators is looked up by its last named component.
    std::string sLookup = sPath;
    bool bHadSeparator = false;
    while (!sLookup.empty() && IsSeparator(sLookup.back())) {
      sLookup.pop_back();
      bHadSeparator = true;
    }
    if (sLookup.empty() && !bHadSeparator) return EntryTest::kNotFound;

    if (!VolumeOfPathReachable(sLookup)) return EntryTest::kError;

    // Roots have no folder entry of their own: they are asked for their attributes instead. A root
    // is a folder, whatever attributes the volume gives it.
    std::string sRoot;
    if (IsRootPath(sLookup, bHadSeparator, &sRoot)) {
      const std::wstring system = SystemPath(sRoot);
      if (system.empty()) return EntryTest::kError;
      const DWORD attributes = GetFileAttributesW(system.c_str());
      if (attributes == INVALID_FILE_ATTRIBUTES) {
        return IsNotFoundError(GetLastError()) ? EntryTest::kNotFound : EntryTest::kError;
      }
      return (filter & kFilterFolder) != 0 ? EntryTest::kFound : EntryTest::kFiltered;
    }

    // Names are taken literally: a last component with a pattern character names nothing. (The
    // \\?\ form, too, leaves the patterns of the last component to the search.)
    const std::size_t lastSep = sLookup.find_last_of("\\/:");
    const std::string sLast = lastSep == std::string::npos ? sLookup : sLookup.substr(lastSep + 1);
    if (HoldsPatternCharacter(sLast)) return EntryTest::kNotFound;

    const std::wstring system = SystemPath(sLookup);
    if (system.empty() || HoldsOverlongName(system)) return EntryTest::kError;
    WIN32_FIND_DATAW found;
    HANDLE search = FindFirstFileW(system.c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) {
      return IsNotFoundError(GetLastError()) ? EntryTest::kNotFound : EntryTest::kError;
    }
    FindClose(search);
    return Admitted(found.dwFileAttributes, filter) ? EntryTest::kFound : EntryTest::kFiltered;
  } catch (...) {
    return EntryTest::kError;
  }
}

bool MakeFolder(const std::string& sPath) noexcept {
  try {
    const std::wstring system = SystemPath(sPath);
    return !system.empty() && CreateDirectoryW(system.c_str(), nullptr) != 0;
  } catch (...) {
    return false;
  }
}

bool DeleteFile(const std::string& sPath, bool* lasting) noexcept {
  if (lasting != nullptr) *lasting = false;
  try {
    const std::wstring system = SystemPath(sPath);
    if (system.empty()) return false;
    if (::DeleteFileW(system.c_str()) != 0) return true;
    // Write-protected media, or a path that cannot name the file: no wait changes it. A refused
    // access may be a pending delete or a scanner holding the file, which passes.
    if (lasting != nullptr) *lasting = IsLastingOpenError(GetLastError());
    return false;
  } catch (...) {
    if (lasting != nullptr) *lasting = false;
    return false;
  }
}

void ResetAttributes(const std::string& sPath) noexcept {
  try {
    const std::wstring system = SystemPath(sPath);
    if (!system.empty()) SetFileAttributesW(system.c_str(), FILE_ATTRIBUTE_ARCHIVE);
  } catch (...) {
  }
}

bool HasFileAttributes() noexcept {
  return true;
}

bool GetFileIdentity(const std::string& sPath, std::string* identity) noexcept {
  try {
    identity->clear();
    if (!IsUsablePath(sPath)) return false;
    std::wstring wide;
    std::wstring full;
    if (!WidenCodePage(sPath, &wide) || !FullPathOf(wide, &full)) return false;
    // Windows compares names without regard to letter case: so does the identity. Upper-cased
    // while still UTF-16, so that no byte of a double-byte character is taken for a letter.
    if (!NarrowToCodePage(AsciiUpperWide(full), identity)) {
      identity->clear();
      return false;
    }
    return true;
  } catch (...) {
    identity->clear();
    return false;
  }
}

namespace {

// The key of GetEntryKey of an open handle: the volume's serial number and the file index.
bool KeyOfHandle(HANDLE handle, std::string* key, EntryKind* kind) {
  BY_HANDLE_FILE_INFORMATION info;
  if (GetFileInformationByHandle(handle, &info) == 0) return false;
  const unsigned long long index =
      (static_cast<unsigned long long>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
  *key = std::to_string(static_cast<unsigned long long>(info.dwVolumeSerialNumber)) + ":" +
         std::to_string(index);
  if (kind != nullptr) {
    *kind = (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? EntryKind::kFolder
            : GetFileType(handle) == FILE_TYPE_DISK                 ? EntryKind::kRegularFile
                                                                    : EntryKind::kOther;
  }
  return true;
}

// Opens `system` (a wide path) for its attributes only, sharing everything, links followed; a
// folder too.
HANDLE OpenForKey(const std::wstring& system) {
  return CreateFileW(system.c_str(), FILE_READ_ATTRIBUTES,
                     FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                     FILE_FLAG_BACKUP_SEMANTICS, nullptr);
}

bool KeyOfWidePath(const std::wstring& system, std::string* key, EntryKind* kind) {
  if (system.empty()) return false;
  HANDLE handle = OpenForKey(system);
  if (handle == INVALID_HANDLE_VALUE) return false;
  const bool bKey = KeyOfHandle(handle, key, kind);
  CloseHandle(handle);
  return bKey;
}

}  // namespace

bool GetEntryKey(const std::string& sPath, std::string* key, EntryKind* kind) noexcept {
  if (key == nullptr) return false;
  try {
    key->clear();
    if (!KeyOfWidePath(SystemPath(sPath), key, kind)) {
      key->clear();
      return false;
    }
    return true;
  } catch (...) {
    key->clear();
    return false;
  }
}

bool GetHoldingFolderKeys(const std::string& sFolder, std::vector<std::string>* keys) noexcept {
  if (keys == nullptr) return false;
  try {
    keys->clear();
    const std::wstring system = SystemPath(sFolder);
    if (system.empty()) return false;
    HANDLE handle = OpenForKey(system);
    if (handle == INVALID_HANDLE_VALUE) return false;
    // The folder's sFinal path, links and junctions resolved ("\\?\C:\a\b"); each folder that
    // holds it is a leading part of that path.
    std::wstring sFinal(MAX_PATH, L'\0');
    DWORD got = GetFinalPathNameByHandleW(handle, &sFinal[0], static_cast<DWORD>(sFinal.size()),
                                          FILE_NAME_NORMALIZED);
    if (got >= sFinal.size()) {
      sFinal.resize(got + 1);
      got = GetFinalPathNameByHandleW(handle, &sFinal[0], static_cast<DWORD>(sFinal.size()),
                                      FILE_NAME_NORMALIZED);
    }
    std::string sKey;
    EntryKind kind = EntryKind::kOther;
    const bool bOwn = KeyOfHandle(handle, &sKey, &kind);
    CloseHandle(handle);
    if (!bOwn || kind != EntryKind::kFolder || got == 0 || got >= sFinal.size()) return false;
    sFinal.resize(got);
    keys->push_back(sKey);
    // Past the prefix and the root ("\\?\C:\" or "\\?\UNC\server\share\"), each separator
    // ends a holding folder.
    while (!sFinal.empty() && sFinal.back() == L'\\')
      sFinal.pop_back();
    for (std::size_t end = sFinal.rfind(L'\\'); end != std::wstring::npos && end > 4;
         end = sFinal.rfind(L'\\', end - 1)) {
      std::wstring holder = sFinal.substr(0, end);
      if (holder.size() == 6 && holder[5] == L':') holder.push_back(L'\\');  // "\\?\C:\"
      if (KeyOfWidePath(holder, &sKey, nullptr) && sKey != keys->back()) keys->push_back(sKey);
    }
    return true;
  } catch (...) {
    keys->clear();
    return false;
  }
}

bool GetExecutableName(std::string* name) noexcept {
  if (name == nullptr) return false;
  try {
    name->clear();
    std::wstring path;
    DWORD error = 0;
    if (!ExecutablePath(&path, &error)) return false;
    const std::size_t slash = path.find_last_of(L"\\/");
    const std::wstring sName = slash == std::wstring::npos ? path : path.substr(slash + 1);
    if (sName.empty() || !NarrowToCodePage(sName, name)) {
      name->clear();
      return false;
    }
    return true;
  } catch (...) {
    name->clear();
    return false;
  }
}

bool GetExecutableKey(std::string* key) noexcept {
  if (key == nullptr) return false;
  try {
    key->clear();
    std::wstring path;
    DWORD error = 0;
    if (!ExecutablePath(&path, &error)) return false;
    std::wstring system;
    if (!platform::windows::SystemFormOf(path, &system) || !KeyOfWidePath(system, key, nullptr)) {
      key->clear();
      return false;
    }
    return true;
  } catch (...) {
    key->clear();
    return false;
  }
}

bool IsPlainFileName(const std::string& sName) noexcept {
  if (sName.empty()) return false;
  for (char ch : sName) {
    const unsigned char byte = static_cast<unsigned char>(ch);
    if (byte < 32 || byte == 0x7F) return false;
    switch (ch) {
      case '\\':
      case '/':
      case ':':
      case '*':
      case '?':
      case '"':
      case '<':
      case '>':
      case '|':
        return false;
      default:
        break;
    }
  }
  try {
    return !IsDeviceName(sName);
  } catch (...) {
    return false;
  }
}

bool IsDeviceFileName(const std::string& sPath) noexcept {
  try {
    // ":" too ends what precedes the name: "NUL:x" is the device as well.
    const std::size_t lastSep = sPath.find_last_of("\\/:");
    return IsDeviceName(lastSep == std::string::npos ? sPath : sPath.substr(lastSep + 1));
  } catch (...) {
    return false;
  }
}

bool KeepsFolderNames(const std::string& sPath) noexcept {
  try {
    // The \\?\ form is taken exactly as written, at the end of a path as inside one.
    if (!IsUsablePath(sPath) || sPath.compare(0, 4, "\\\\?\\") == 0) return true;
    // Each level: the text before every separator that does not follow another, and the whole
    // path when no separator ends it. Only a level that ends in a blank or a dot can be named one
    // way alone and another way inside a longer path; whether it is, the system's own making of
    // full paths tells, so that every rule it has for such names (a single dot dropped inside a
    // path too, "." and "..", what a version of it drops) is the one applied.
    std::size_t start = 0;
    for (std::size_t i = 0; i <= sPath.size(); ++i) {
      const bool bEnd = i == sPath.size();
      if (!bEnd && !IsSeparator(sPath[i])) continue;
      if (i > start) {
        const char last = sPath[i - 1];
        if (last == ' ' || last == '.') {
          std::wstring level;
          std::wstring alone;
          std::wstring inside;
          if (!WidenCodePage(sPath.substr(0, i), &level) || !FullPathOf(level, &alone) ||
              !FullPathOf(level + L"\\x", &inside)) {
            return true;  // not to be formed at all: the other tests of the path tell
          }
          if (alone.empty() || alone.back() != L'\\') alone.push_back(L'\\');
          if (alone + L"x" != inside) return false;
        }
      }
      start = i + 1;
    }
    return true;
  } catch (...) {
    return true;
  }
}

double ThreadCpuSeconds() noexcept {
  FILETIME created;
  FILETIME ended;
  FILETIME kernel;
  FILETIME user;
  if (!::GetThreadTimes(::GetCurrentThread(), &created, &ended, &kernel, &user)) return 0;
  const auto ticks = [](const FILETIME& t) {
    return (static_cast<unsigned long long>(t.dwHighDateTime) << 32) | t.dwLowDateTime;
  };
  return static_cast<double>(ticks(kernel) + ticks(user)) / 1e7;  // 100 ns ticks
}

double MonotonicSeconds() noexcept {
  static const double frequency = [] {
    LARGE_INTEGER value;
    return QueryPerformanceFrequency(&value) && value.QuadPart > 0
               ? static_cast<double>(value.QuadPart)
               : 0.0;
  }();
  if (frequency > 0.0) {
    LARGE_INTEGER counter;
    if (QueryPerformanceCounter(&counter)) return static_cast<double>(counter.QuadPart) / frequency;
  }
  return static_cast<double>(GetTickCount64()) / 1000.0;
}

void SleepMilliseconds(int milliseconds) noexcept {
  Sleep(milliseconds > 0 ? static_cast<DWORD>(milliseconds) : 0);
}

bool GetLocalDateTime(LocalDateTime* now) noexcept {
  *now = LocalDateTime{};
  SYSTEMTIME time;
  GetLocalTime(&time);
  now->year = time.wYear;
  now->month = time.wMonth;
  now->day = time.wDay;
  now->hour = time.wHour;
  now->minute = time.wMinute;
  now->second = time.wSecond;
  return true;
}

bool GetExecutableFolder(std::string* folder, std::string* problem) noexcept {
  try {
    folder->clear();
    problem->clear();
    std::wstring path;
    DWORD error = 0;
    if (!ExecutablePath(&path, &error)) {
      *problem = "the system does not tell the path of the executable (error " +
                 std::to_string(error) + ")";
      return false;
    }
    const std::size_t pos = path.rfind(L'\\');
    if (pos == std::wstring::npos) {
      *problem = "the path of the executable names no folder";
      return false;
    }
    return platform::windows::FolderInCodePage(
        path.substr(0, pos), &platform::windows::LookUpShortForm, folder, problem);
  } catch (...) {
    folder->clear();
    try {
      *problem = "out of memory";
    } catch (...) {
    }
    return false;
  }
}

bool GetCommandLineText(int argc, char** argv, std::string* text) noexcept {
  (void)argc;
  (void)argv;
  try {
    text->clear();
    // The wide command line: the program's own name is found in it as it was written, even where
    // the code page has no character of the program's path (the ANSI line would hold a best-fit
    // look-alike there, a quote or a blank among them).
    const wchar_t* line = GetCommandLineW();
    if (line == nullptr) return false;
    const std::wstring sLine = line;
    // The program's own name: up to the closing quote when it is quoted (a name may hold blanks),
    // else up to the first blank. Quote characters after it belong to the words.
    std::size_t pos = 0;
    if (!sLine.empty() && sLine[0] == L'"') {
      const std::size_t close = sLine.find(L'"', 1);
      pos = close == std::wstring::npos ? sLine.size() : close + 1;
    } else {
      while (pos < sLine.size() && sLine[pos] != L' ' && sLine[pos] != L'\t')
        ++pos;
    }
    while (pos < sLine.size() && (sLine[pos] == L' ' || sLine[pos] == L'\t'))
      ++pos;
    // The words, converted the way the system converts the ANSI command line.
    if (!NarrowToCodePage(sLine.substr(pos), text)) {
      text->clear();
      return false;
    }
    return true;
  } catch (...) {
    text->clear();
    return false;
  }
}

bool ClaimSingleInstance() noexcept {
  static HANDLE held = nullptr;
  try {
    if (held != nullptr) return true;
    std::wstring path;
    DWORD error = 0;
    // Nothing to tell instances apart by: let the run go on.
    if (!ExecutablePath(&path, &error) || path.empty()) return true;
    // "\" may appear in a mutex name only after the Global\ or Local\ prefix. Global\ makes the
    // name the same for every session of the machine.
    std::wstring sKey = AsciiUpperWide(path);
    for (wchar_t& ch : sKey) {
      if (ch == L'\\') ch = L'/';
    }
    const std::wstring sPrefix = L"Global\\priceexport-";
    std::wstring sName = sPrefix + sKey;
    if (sName.size() >= MAX_PATH) {
      wchar_t hash[17];
      const std::uint64_t value = Fnv1a(sKey);
      for (int i = 0; i < 16; ++i) {
        hash[i] = L"0123456789ABCDEF"[(value >> (60 - 4 * i)) & 0xF];
      }
      hash[16] = L'\0';
      const std::size_t room = MAX_PATH - 1 - sPrefix.size() - 17;
      sName = sPrefix + hash + L"-" + sKey.substr(sKey.size() - room);
    }
    HANDLE mutex = CreateMutexW(nullptr, FALSE, sName.c_str());
    error = GetLastError();
    if (mutex == nullptr) {
      // Held by a process of another user, whose mutex this one may not open.
      return error != ERROR_ACCESS_DENIED;
    }
    if (error == ERROR_ALREADY_EXISTS) {
      CloseHandle(mutex);
      return false;
    }
    held = mutex;  // kept open for the rest of the process; the system closes it at the end
    return true;
  } catch (...) {
    return true;
  }
}

char GetSystemThousandsSeparator() noexcept {
  char buffer[8] = {};
  const int got = GetLocaleInfoA(GetSystemDefaultLCID(), LOCALE_STHOUSAND, buffer,
                                 static_cast<int>(sizeof(buffer)));
  if (got <= 0) return '\0';
  return buffer[0];
}

bool WriteStandardStream(bool bError, const std::string& text) noexcept {
  return WriteStandardStream(bError, text.data(), text.size());
}

bool WriteStandardStream(bool bError, const char* data, std::size_t size) noexcept {
  const DWORD which = bError ? STD_ERROR_HANDLE : STD_OUTPUT_HANDLE;
  HANDLE handle = GetStdHandle(which);
  if (!IsUsableHandle(handle)) {
    // A GUI-subsystem program gets no console: borrow the one it was started from, if any.
    static bool attached = false;
    if (!attached) {
      attached = true;
      AttachConsole(ATTACH_PARENT_PROCESS);
    }
    handle = GetStdHandle(which);
    if (!IsUsableHandle(handle)) {
      static HANDLE console = INVALID_HANDLE_VALUE;
      if (console == INVALID_HANDLE_VALUE) {
        console =
            CreateFileA("CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                        nullptr, OPEN_EXISTING, 0, nullptr);
      }
      handle = console;
    }
  }
  if (!IsUsableHandle(handle)) return false;
  if (size == 0) return true;
  return WriteAll(handle, data, size);
}

// The system finds a name without regard to letter case by itself: there is nothing to remember.
struct FolderNameMemo::Folders {};

// Nothing to read: every name is spelled as asked, and the system finds it.
bool FolderListing::Read(const std::string& /*sFolder*/) noexcept {
  Clear();
  return true;
}

bool FolderListing::IsNeeded() noexcept {
  return false;
}

void FolderListing::Clear() noexcept {
  names_.clear();
  bRead_ = false;
}

std::string FolderListing::Spell(const std::string& sName, bool* bPresent) const noexcept {
  if (bPresent != nullptr) *bPresent = true;
  try {
    return sName;
  } catch (...) {
    return std::string();
  }
}

namespace {

// 100-nanosecond intervals from 1601-01-01 to 1970-01-01.
constexpr std::int64_t kUnixEpochInFileTime = 116444736000000000;

std::int64_t UnixNanoseconds(std::int64_t fileTime) noexcept {
  return (fileTime - kUnixEpochInFileTime) * 100;
}

std::int64_t FileTimeValue(const FILETIME& time) noexcept {
  return static_cast<std::int64_t>((static_cast<std::uint64_t>(time.dwHighDateTime) << 32) |
                                   time.dwLowDateTime);
}

}  // namespace

namespace {

// The stamp of the open file or folder `handle`; false (*stamp untouched) when it cannot be read.
bool StampOfHandle(HANDLE handle, FileStamp* stamp) noexcept {
  BY_HANDLE_FILE_INFORMATION info;
  if (GetFileInformationByHandle(handle, &info) == 0) return false;
  FILE_BASIC_INFO basic;
  const bool bBasic =
      GetFileInformationByHandleEx(handle, FileBasicInfo, &basic, sizeof basic) != 0;
  stamp->bExists = true;
  stamp->device = info.dwVolumeSerialNumber;
  stamp->index = (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
  stamp->size = static_cast<std::int64_t>((static_cast<std::uint64_t>(info.nFileSizeHigh) << 32) |
                                          info.nFileSizeLow);
  stamp->modified = UnixNanoseconds(FileTimeValue(info.ftLastWriteTime));
  stamp->changed = bBasic ? UnixNanoseconds(static_cast<std::int64_t>(basic.ChangeTime.QuadPart))
                          : stamp->modified;
  stamp->bFolder = (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  return true;
}

}  // namespace

bool GetOpenFileStamp(FileHandle file, FileStamp* stamp) noexcept {
  if (stamp == nullptr) return false;
  *stamp = FileStamp{};
  return file != kNoFile && StampOfHandle(ToHandle(file), stamp);
}

bool GetFileStamp(const std::string& sPath, FileStamp* stamp, bool* lasting) noexcept {
  bool bLastingOwn = false;
  bool& bLasting = lasting != nullptr ? *lasting : bLastingOwn;
  bLasting = true;
  if (stamp == nullptr) return false;
  *stamp = FileStamp{};
  try {
    const std::wstring system = SystemPath(sPath);
    if (system.empty()) return false;
    // Attributes only, sharing everything: a stamp never stands in another program's way. A
    // folder is opened as one (backup semantics).
    HANDLE handle = CreateFileW(system.c_str(), FILE_READ_ATTRIBUTES,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
      const DWORD error = GetLastError();
      if (IsNotFoundError(error)) {
        bLasting = false;
        return true;
      }
      bLasting = error == ERROR_CANT_RESOLVE_FILENAME || error == ERROR_FILENAME_EXCED_RANGE ||
                 error == ERROR_INVALID_NAME || error == ERROR_NOT_ENOUGH_MEMORY ||
                 error == ERROR_OUTOFMEMORY;
      return false;
    }
    bLasting = false;
    const bool bStamped = StampOfHandle(handle, stamp);
    CloseHandle(handle);
    return bStamped;
  } catch (...) {
    *stamp = FileStamp{};
    bLasting = true;  // no memory for the path
    return false;
  }
}

bool LocalDateTimeToFileTime(const LocalDateTime& local, std::int64_t* moment) noexcept {
  if (moment == nullptr) return false;
  *moment = 0;
  SYSTEMTIME parts{};
  parts.wYear = static_cast<WORD>(local.year);
  parts.wMonth = static_cast<WORD>(local.month);
  parts.wDay = static_cast<WORD>(local.day);
  parts.wHour = static_cast<WORD>(local.hour);
  parts.wMinute = static_cast<WORD>(local.minute);
  parts.wSecond = static_cast<WORD>(local.second);
  SYSTEMTIME universal{};
  FILETIME time;
  if (TzSpecificLocalTimeToSystemTime(nullptr, &parts, &universal) == 0 ||
      SystemTimeToFileTime(&universal, &time) == 0) {
    return false;
  }
  *moment = UnixNanoseconds(FileTimeValue(time));
  return true;
}

bool GetFileModifiedTime(const std::string& sPath, std::int64_t* modified) noexcept {
  if (modified == nullptr) return false;
  *modified = 0;
  try {
    const std::wstring system = SystemPath(sPath);
    if (system.empty()) return false;
    // The attributes the folder keeps: the file is not opened.
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (GetFileAttributesExW(system.c_str(), GetFileExInfoStandard, &data) == 0) return false;
    if ((data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return false;
    *modified = UnixNanoseconds(FileTimeValue(data.ftLastWriteTime));
    return true;
  } catch (...) {
    *modified = 0;
    return false;
  }
}

std::int64_t FileTimeNow() noexcept {
  FILETIME now;
  GetSystemTimeAsFileTime(&now);
  return UnixNanoseconds(FileTimeValue(now));
}

FolderNameMemo::FolderNameMemo() noexcept = default;

FolderNameMemo::~FolderNameMemo() = default;

}  // namespace platform
