// Starting a child process on Windows for the tests (included by the _windows.cpp files only).
#ifndef PRICEEXPORT_TESTS_SUPPORT_START_WINDOWS_H_
#define PRICEEXPORT_TESTS_SUPPORT_START_WINDOWS_H_

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <string>

namespace support {
namespace detail {

// CreateProcessA of `exe` with the command line `line`, detached from any console. Under Wine on a
// loaded machine a start now and then fails for a moment; it is tried a few times before the test
// hears of it. True with `info` filled when the child started.
inline bool StartDetached(const std::string& exe, std::string& line, bool inheritHandles,
                          STARTUPINFOA& startup, PROCESS_INFORMATION& info) {
  for (int attempt = 0; attempt < 5; ++attempt) {
    if (attempt > 0) Sleep(100);
    ZeroMemory(&info, sizeof(info));
    if (CreateProcessA(exe.c_str(), line.data(), nullptr, nullptr, inheritHandles ? TRUE : FALSE,
                       DETACHED_PROCESS, nullptr, nullptr, &startup, &info) != 0) {
      return true;
    }
  }
  return false;
}

}  // namespace detail
}  // namespace support

#endif  // PRICEEXPORT_TESTS_SUPPORT_START_WINDOWS_H_
