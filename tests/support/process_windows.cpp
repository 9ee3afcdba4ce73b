// Child processes for the tests on Windows: CreateProcessW, WaitForSingleObject with a deadline;
// and folders named with characters the system code page lacks, for programs started from them.
#include <algorithm>
#include <cstdlib>
#include <string>

#include "platform/platform_windows.h"
#include "tests/support/TestSupport.h"
#include "tests/support/start_windows.h"

namespace support {

namespace {

HANDLE ToHandle(long long id) {
  return reinterpret_cast<HANDLE>(static_cast<INT_PTR>(id));
}

DWORD ToMilliseconds(double seconds) {
  if (!(seconds > 0)) return 0;
  const double ms = seconds * 1000.0;
  if (ms >= 4000000000.0) return 4000000000u;  // stays below INFINITE
  return static_cast<DWORD>(ms);
}

int ExitStatusOf(HANDLE process) {
  DWORD code = 0;
  if (!GetExitCodeProcess(process, &code)) return -1;
  return static_cast<int>(code);
}

}  // namespace

bool Child::Start(const std::string& exe, const std::vector<std::string>& args) {
  return StartUtf8(detail::Utf8(detail::Widen(exe, CP_ACP)), args);
}

bool Child::StartUtf8(const std::string& exe, const std::vector<std::string>& args) {
  // The command line is the program path in quotes followed by every argument as given, joined
  // with single spaces. No quoting is added around or inside an argument: the program reads its
  // command line as raw text in which quote characters belong to the words, and the end-to-end
  // tests of such words need to hand it those quotes unchanged. An argument holding a blank
  // therefore arrives as two words, exactly as when a host writes that command line itself.
  std::wstring wideExe = detail::Widen(exe, CP_UTF8);
  // CreateProcess takes no program path of MAX_PATH characters or more, whatever its form (Windows
  // neither, Wine neither): such a program is started by its short form, as a host would have to.
  std::wstring shortExe;
  if (wideExe.size() >= MAX_PATH && platform::windows::LookUpShortForm(wideExe, &shortExe)) {
    wideExe = shortExe;
  }
  std::wstring line = L"\"" + wideExe + L"\"";
  for (const std::string& arg : args)
    line += L" " + detail::Widen(arg, CP_ACP);

  STARTUPINFOW startup;
  ZeroMemory(&startup, sizeof(startup));
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION info;
  ZeroMemory(&info, sizeof(info));
  // The children (the program, which is a GUI-subsystem executable, and the file holder) print
  // nothing: they get no console of their own.
  if (!detail::StartDetached(wideExe, line, false, startup, info)) return false;
  CloseHandle(info.hThread);
  id_ = static_cast<long long>(reinterpret_cast<INT_PTR>(info.hProcess));
  started_ = true;
  waited_ = false;
  status_ = -1;
  return true;
}

bool Child::Running() {
  if (!started_ || waited_) return false;
  HANDLE process = ToHandle(id_);
  if (WaitForSingleObject(process, 0) == WAIT_TIMEOUT) return true;
  status_ = ExitStatusOf(process);
  CloseHandle(process);
  waited_ = true;
  return false;
}

int Child::Wait(double timeoutSeconds) {
  if (!started_) return -1;
  if (waited_) return status_;
  HANDLE process = ToHandle(id_);
  const DWORD result = WaitForSingleObject(process, ToMilliseconds(timeoutSeconds));
  if (result == WAIT_OBJECT_0) {
    status_ = ExitStatusOf(process);
  } else {
    // Did not end in time (or the wait failed): it is ended here so no test leaves it behind.
    TerminateProcess(process, 1);
    WaitForSingleObject(process, 10000);
    status_ = -1;
  }
  CloseHandle(process);
  waited_ = true;
  return status_;
}

Child::~Child() {
  if (started_ && !waited_) Wait(60);
}

int RunProcess(const std::string& exe, const std::vector<std::string>& args,
               double timeoutSeconds) {
  Child child;
  if (!child.Start(exe, args)) return -1;
  return child.Wait(timeoutSeconds);
}

bool MakeNamedFolders(const std::string& parent, const std::string& relative, std::string* path,
                      std::string* utf8Path) {
  path->clear();
  utf8Path->clear();
  std::wstring folder = detail::Widen(parent, CP_ACP);
  std::size_t start = 0;
  while (start <= relative.size()) {
    const std::size_t end = std::min(relative.find('/', start), relative.size());
    if (end > start) {
      folder += L"\\" + detail::Widen(relative.substr(start, end - start), CP_UTF8);
      // Named the way the program names its paths, so that a level beyond MAX_PATH is made too.
      std::wstring system;
      if (!platform::windows::SystemFormOf(folder, &system)) return false;
      if (!CreateDirectoryW(system.c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS) {
        return false;
      }
    }
    start = end + 1;
  }
  // The single-byte path is the one the program takes for such a folder when it is its own.
  std::string problem;
  if (!platform::windows::FolderInCodePage(folder, &platform::windows::LookUpShortForm, path,
                                           &problem)) {
    return false;
  }
  *utf8Path = detail::Utf8(folder);
  return true;
}

void SetEnvironment(const std::string& name, const std::string& value) {
  ::_putenv_s(name.c_str(), value.c_str());
}

}  // namespace support
