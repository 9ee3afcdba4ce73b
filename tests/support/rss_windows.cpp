// Peak working set of a child on Windows: CreateProcessW, then GetProcessMemoryInfo while it runs
// and once more when it has ended, before its handle is closed.
#define WIN32_LEAN_AND_MEAN
#define NOMINMAX
// The kernel32 form of GetProcessMemoryInfo, so that nothing more needs linking.
#define PSAPI_VERSION 2
#include <windows.h>
// psapi.h needs the types of windows.h.
#include <psapi.h>

#include "tests/support/Rss.h"
#include "tests/support/start_windows.h"

namespace support {

MeasuredRun RunProcessMeasured(const std::string& exe, const std::vector<std::string>& args,
                               double timeoutSeconds) {
  MeasuredRun run;
  // The command line as Child::Start makes it: the program in quotes, then the arguments as given.
  std::string line = "\"" + exe + "\"";
  for (const std::string& arg : args)
    line += " " + arg;
  std::wstring wideLine = detail::Widen(line, CP_ACP);
  STARTUPINFOW startup;
  ZeroMemory(&startup, sizeof(startup));
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION info;
  if (!detail::StartDetached(detail::Widen(exe, CP_ACP), wideLine, false, startup, info))
    return run;
  CloseHandle(info.hThread);
  // The peak is read while the child runs as well as once it has ended: Windows keeps the counters
  // of an ended process while a handle to it is open, Wine only those of a running one.
  long long peak = 0;
  const auto sample = [&info, &peak]() {
    PROCESS_MEMORY_COUNTERS counters;
    ZeroMemory(&counters, sizeof(counters));
    if (GetProcessMemoryInfo(info.hProcess, &counters, sizeof(counters))) {
      const auto seen = static_cast<long long>(counters.PeakWorkingSetSize);
      if (seen > peak) peak = seen;
    }
  };
  const ULONGLONG deadline =
      GetTickCount64() + static_cast<ULONGLONG>(timeoutSeconds > 0 ? timeoutSeconds * 1000.0 : 0.0);
  bool ended = false;
  for (;;) {
    sample();
    if (WaitForSingleObject(info.hProcess, 2) == WAIT_OBJECT_0) {
      ended = true;
      break;
    }
    if (GetTickCount64() > deadline) break;
  }
  if (ended) {
    sample();
    DWORD code = 0;
    if (GetExitCodeProcess(info.hProcess, &code)) run.status = static_cast<int>(code);
    if (peak > 0) run.peakRssBytes = peak;
  } else {
    TerminateProcess(info.hProcess, 1);
    WaitForSingleObject(info.hProcess, 10000);
  }
  CloseHandle(info.hProcess);
  return run;
}

}  // namespace support
