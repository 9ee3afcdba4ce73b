// The platform layer for Windows, on the ANSI ("A") functions of the Win32 API: paths and texts are
// single-byte strings in the system code page and pass through unchanged.
#define WIN32_LEAN_AND_MEAN
#define NOMINMAX
#include <windows.h>

// windows.h maps these names to the A/W functions; the platform operations carry the plain names.
#undef DeleteFile
#undef CopyFile

#include <cstdint>
#include <string>

#include "platform/platform.h"

namespace {

HANDLE ToHandle(platform::FileHandle file) noexcept {
  return reinterpret_cast<HANDLE>(file);
}

platform::FileHandle FromHandle(HANDLE handle) noexcept {
  return reinterpret_cast<platform::FileHandle>(handle);
}

// The A functions take a path up to its first NUL: a text holding one would name another file.
bool IsUsablePath(const std::string& sPath) noexcept {
  return !sPath.empty() && sPath.find('\0') == std::string::npos;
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

// Characters that FindFirstFileA takes as a pattern rather than as part of a name. None of them can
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
    if (GetFileAttributesA(share.c_str()) != INVALID_FILE_ATTRIBUTES) return true;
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

// The full path of the running executable, links resolved where the system can tell the final
// path; "" on failure.
std::string ExecutablePath() {
  std::string module(MAX_PATH, '\0');
  for (;;) {
    const DWORD size = static_cast<DWORD>(module.size());
    const DWORD got = GetModuleFileNameA(nullptr, module.data(), size);
    if (got == 0) return "";
    if (got < size) {
      module.resize(got);
      break;
    }
    if (module.size() >= 32768) return "";
    module.resize(module.size() * 2);
  }

  HANDLE file =
      CreateFileA(module.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                  nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (file == INVALID_HANDLE_VALUE) return module;
  std::string sFinal(MAX_PATH, '\0');
  DWORD got = GetFinalPathNameByHandleA(file, sFinal.data(), static_cast<DWORD>(sFinal.size()),
                                        FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
  if (got >= sFinal.size()) {
    sFinal.resize(got + 1);
    got = GetFinalPathNameByHandleA(file, sFinal.data(), static_cast<DWORD>(sFinal.size()),
                                    FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
  }
  CloseHandle(file);
  if (got == 0 || got >= sFinal.size()) return module;
  sFinal.resize(got);
  // The final path comes in the \\?\ form; the program works with ordinary paths.
  if (sFinal.compare(0, 8, "\\\\?\\UNC\\") == 0) return "\\\\" + sFinal.substr(8);
  if (sFinal.compare(0, 4, "\\\\?\\") == 0) return sFinal.substr(4);
  return sFinal;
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

// 64-bit FNV-1a, to keep long mutex names within the system's limit.
std::uint64_t Fnv1a(const std::string& text) noexcept {
  std::uint64_t hash = 14695981039346656037ull;
  for (char ch : text) {
    hash ^= static_cast<unsigned char>(ch);
    hash *= 1099511628211ull;
  }
  return hash;
}

}  // namespace

namespace platform {

void PrepareProcess() noexcept {}

char PathSeparator() noexcept {
  return '\\';
}

bool OpenExclusive(const std::string& sPath, OpenKind kind, FileHandle* file,
                   FolderNameMemo* /*names*/, bool* lasting) noexcept {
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
    if (!IsUsablePath(sPath)) return false;
    // Share mode 0: no other open of the file, by any process or by this one, while it is held.
    HANDLE handle =
        CreateFileA(sPath.c_str(), access, 0, nullptr, disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return false;
    // A device (CON, NUL, COM1, a pipe) where a file is to be read or held as a busy flag: nothing
    // is read from it, and it stays a device however long a caller would wait.
    if ((kind == OpenKind::kReadExisting || kind == OpenKind::kReadWriteCreate) &&
        GetFileType(handle) != FILE_TYPE_DISK) {
      CloseHandle(handle);
      if (lasting != nullptr) *lasting = true;
      return false;
    }
    if (kind == OpenKind::kWriteTruncate && !SetEndOfFile(handle)) {
      const DWORD error = GetLastError();
      CloseHandle(handle);
      SetLastError(error);
      return false;
    }
    *file = FromHandle(handle);
    return true;
  } catch (...) {
    *file = kNoFile;
    return false;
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

bool GetFileLength(const std::string& sPath, std::int64_t* length) noexcept {
  *length = 0;
  try {
    // Read from the folder entry: works while another process holds the file with no sharing.
    if (!IsUsablePath(sPath)) return false;
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!GetFileAttributesExA(sPath.c_str(), GetFileExInfoStandard, &data)) return false;
    if ((data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return false;
    *length = static_cast<std::int64_t>((static_cast<std::uint64_t>(data.nFileSizeHigh) << 32) |
                                        data.nFileSizeLow);
    return true;
  } catch (...) {
    *length = 0;
    return false;
  }
}

EntryTest TestEntry(const std::string& sPath, unsigned filter, FolderNameMemo* /*names*/) noexcept {
  try {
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
      const DWORD attributes = GetFileAttributesA(sRoot.c_str());
      if (attributes == INVALID_FILE_ATTRIBUTES) {
        return IsNotFoundError(GetLastError()) ? EntryTest::kNotFound : EntryTest::kError;
      }
      return (filter & kFilterFolder) != 0 ? EntryTest::kFound : EntryTest::kFiltered;
    }

    // Names are taken literally: a last component with a pattern character names nothing.
    const std::size_t lastSep = sLookup.find_last_of("\\/:");
    const std::string sLast = lastSep == std::string::npos ? sLookup : sLookup.substr(lastSep + 1);
    if (HoldsPatternCharacter(sLast)) return EntryTest::kNotFound;

    WIN32_FIND_DATAA found;
    HANDLE search = FindFirstFileA(sLookup.c_str(), &found);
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
  return IsUsablePath(sPath) && CreateDirectoryA(sPath.c_str(), nullptr) != 0;
}

bool DeleteFile(const std::string& sPath) noexcept {
  return IsUsablePath(sPath) && ::DeleteFileA(sPath.c_str()) != 0;
}

void ResetAttributes(const std::string& sPath) noexcept {
  if (IsUsablePath(sPath)) SetFileAttributesA(sPath.c_str(), FILE_ATTRIBUTE_ARCHIVE);
}

bool GetFileIdentity(const std::string& sPath, std::string* identity) noexcept {
  try {
    identity->clear();
    if (!IsUsablePath(sPath)) return false;
    std::string full(MAX_PATH, '\0');
    DWORD got =
        GetFullPathNameA(sPath.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
    if (got >= full.size()) {
      full.resize(got + 1);
      got = GetFullPathNameA(sPath.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
    }
    if (got == 0 || got >= full.size()) return false;
    full.resize(got);
    // Windows compares names without regard to letter case: so does the identity.
    *identity = AsciiUpper(full);
    return true;
  } catch (...) {
    identity->clear();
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

bool GetExecutableFolder(std::string* folder) noexcept {
  try {
    folder->clear();
    const std::string path = ExecutablePath();
    const std::size_t pos = path.rfind('\\');
    if (pos == std::string::npos) return false;
    *folder = path.substr(0, pos);
    return true;
  } catch (...) {
    folder->clear();
    return false;
  }
}

bool GetCommandLineText(int argc, char** argv, std::string* text) noexcept {
  (void)argc;
  (void)argv;
  try {
    text->clear();
    const char* line = GetCommandLineA();
    if (line == nullptr) return false;
    const std::string sLine = line;
    // The program's own name: up to the closing quote when it is quoted (a name may hold blanks),
    // else up to the first blank. Quote characters after it belong to the words.
    std::size_t pos = 0;
    if (!sLine.empty() && sLine[0] == '"') {
      const std::size_t close = sLine.find('"', 1);
      pos = close == std::string::npos ? sLine.size() : close + 1;
    } else {
      while (pos < sLine.size() && sLine[pos] != ' ' && sLine[pos] != '\t')
        ++pos;
    }
    while (pos < sLine.size() && (sLine[pos] == ' ' || sLine[pos] == '\t'))
      ++pos;
    *text = sLine.substr(pos);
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
    const std::string path = AsciiUpper(ExecutablePath());
    if (path.empty()) return true;  // nothing to tell instances apart by: let the run go on
    // "\" may appear in a mutex name only after the Global\ or Local\ prefix. Global\ makes the
    // name the same for every session of the machine.
    std::string sKey = path;
    for (char& ch : sKey) {
      if (ch == '\\') ch = '/';
    }
    const std::string sPrefix = "Global\\priceexport-";
    std::string sName = sPrefix + sKey;
    if (sName.size() >= MAX_PATH) {
      char hash[17];
      const std::uint64_t value = Fnv1a(sKey);
      for (int i = 0; i < 16; ++i) {
        hash[i] = "0123456789ABCDEF"[(value >> (60 - 4 * i)) & 0xF];
      }
      hash[16] = '\0';
      const std::size_t room = MAX_PATH - 1 - sPrefix.size() - 17;
      sName = sPrefix + hash + "-" + sKey.substr(sKey.size() - room);
    }
    HANDLE mutex = CreateMutexA(nullptr, FALSE, sName.c_str());
    const DWORD error = GetLastError();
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
  if (text.empty()) return true;
  return WriteAll(handle, text.data(), text.size());
}

// The system finds a name without regard to letter case by itself: there is nothing to remember.
struct FolderNameMemo::Folders {};

FolderNameMemo::FolderNameMemo() noexcept = default;

FolderNameMemo::~FolderNameMemo() = default;

}  // namespace platform
