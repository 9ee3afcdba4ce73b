// Capture on Windows: CreateProcessW with inheritable handles of the two stream files handed to the
// child as its standard output and standard error, then WaitForSingleObject with a deadline.
#include "tests/support/Capture.h"
#include "tests/support/start_windows.h"

namespace support {
namespace detail {

namespace {

DWORD ToMilliseconds(double seconds) {
  if (!(seconds > 0)) return 0;
  const double ms = seconds * 1000.0;
  if (ms >= 4000000000.0) return 4000000000u;  // stays below INFINITE
  return static_cast<DWORD>(ms);
}

// One argument as the C runtime splits the command line back into words: left alone when it holds
// no blank and no quote, else in quotes with its quotes and the backslashes before them escaped.
void AppendQuoted(std::string& line, const std::string& arg) {
  if (!arg.empty() && arg.find_first_of(" \t\n\v\"") == std::string::npos) {
    line += arg;
    return;
  }
  line += '"';
  std::size_t backslashes = 0;
  for (const char c : arg) {
    if (c == '\\') {
      ++backslashes;
      continue;
    }
    if (c == '"') {
      line.append(backslashes * 2 + 1, '\\');
    } else {
      line.append(backslashes, '\\');
    }
    backslashes = 0;
    line += c;
  }
  line.append(backslashes * 2, '\\');
  line += '"';
}

// Closes a handle on every path out of a scope.
class HandleGuard {
 public:
  explicit HandleGuard(HANDLE handle) : handle_(handle) {}
  ~HandleGuard() {
    if (handle_ != nullptr && handle_ != INVALID_HANDLE_VALUE) CloseHandle(handle_);
  }
  HandleGuard(const HandleGuard&) = delete;
  HandleGuard& operator=(const HandleGuard&) = delete;
  HANDLE get() const { return handle_; }
  bool valid() const { return handle_ != nullptr && handle_ != INVALID_HANDLE_VALUE; }

 private:
  HANDLE handle_;
};

HANDLE OpenInheritable(const std::string& path, DWORD access, DWORD disposition) {
  SECURITY_ATTRIBUTES security;
  ZeroMemory(&security, sizeof(security));
  security.nLength = sizeof(security);
  security.bInheritHandle = TRUE;
  return CreateFileA(path.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                     &security, disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
}

}  // namespace

int SpawnRedirected(const std::string& exe, const std::vector<std::string>& args,
                    const std::string& outPath, const std::string& errPath, double timeoutSeconds) {
  HandleGuard in(OpenInheritable("NUL", GENERIC_READ, OPEN_EXISTING));
  HandleGuard out(OpenInheritable(outPath, GENERIC_WRITE, CREATE_ALWAYS));
  HandleGuard err(OpenInheritable(errPath, GENERIC_WRITE, CREATE_ALWAYS));
  if (!out.valid() || !err.valid()) return -1;

  std::string line = "\"" + exe + "\"";
  for (const std::string& arg : args) {
    line += ' ';
    AppendQuoted(line, arg);
  }

  STARTUPINFOW startup;
  ZeroMemory(&startup, sizeof(startup));
  startup.cb = sizeof(startup);
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = in.valid() ? in.get() : nullptr;
  startup.hStdOutput = out.get();
  startup.hStdError = err.get();
  PROCESS_INFORMATION info;
  ZeroMemory(&info, sizeof(info));
  std::wstring wideLine = Widen(line, CP_ACP);
  if (!StartDetached(Widen(exe, CP_ACP), wideLine, true, startup, info)) return -1;
  CloseHandle(info.hThread);
  HandleGuard process(info.hProcess);

  int status = -1;
  if (WaitForSingleObject(process.get(), ToMilliseconds(timeoutSeconds)) == WAIT_OBJECT_0) {
    DWORD code = 0;
    if (GetExitCodeProcess(process.get(), &code)) status = static_cast<int>(code);
  } else {
    // Did not end in time (or the wait failed): it is ended here so no test leaves it behind.
    TerminateProcess(process.get(), 1);
    WaitForSingleObject(process.get(), 10000);
  }
  return status;
}

}  // namespace detail
}  // namespace support
