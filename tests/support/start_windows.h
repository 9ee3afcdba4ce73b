// Starting a child process on Windows for the tests, and the UTF-16 conversions of the texts it
// takes (included by the _windows.cpp files only).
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

// UTF-16 of `text` read in `codePage`: CP_ACP for the tests' single-byte texts (as the ANSI
// functions read them), CP_UTF8 for paths that name what the code page cannot. "" when it cannot
// be read.
inline std::wstring Widen(const std::string& text, UINT codePage) {
  if (text.empty()) return std::wstring();
  const int length = static_cast<int>(text.size());
  const int size = MultiByteToWideChar(codePage, 0, text.data(), length, nullptr, 0);
  if (size <= 0) return std::wstring();
  std::wstring wide(static_cast<std::size_t>(size), L'\0');
  MultiByteToWideChar(codePage, 0, text.data(), length, &wide[0], size);
  return wide;
}

// `text` in UTF-8. "" when it cannot be written.
inline std::string Utf8(const std::wstring& text) {
  if (text.empty()) return std::string();
  const int length = static_cast<int>(text.size());
  const int size =
      WideCharToMultiByte(CP_UTF8, 0, text.data(), length, nullptr, 0, nullptr, nullptr);
  if (size <= 0) return std::string();
  std::string narrow(static_cast<std::size_t>(size), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), length, &narrow[0], size, nullptr, nullptr);
  return narrow;
}

// CreateProcessW of `exe` with the command line `line`, detached from any console (the wide start
// reaches an executable whose path the code page cannot spell, or one longer than MAX_PATH). Under
// Wine on a loaded machine a start now and then fails for a moment; it is tried a few times before
// the test hears of it. True with `info` filled when the child started.
inline bool StartDetached(const std::wstring& exe, std::wstring& line, bool inheritHandles,
                          STARTUPINFOW& startup, PROCESS_INFORMATION& info) {
  for (int attempt = 0; attempt < 5; ++attempt) {
    if (attempt > 0) Sleep(100);
    ZeroMemory(&info, sizeof(info));
    if (CreateProcessW(exe.c_str(), &line[0], nullptr, nullptr, inheritHandles ? TRUE : FALSE,
                       DETACHED_PROCESS, nullptr, nullptr, &startup, &info) != 0) {
      return true;
    }
  }
  return false;
}

}  // namespace detail
}  // namespace support

#endif  // PRICEEXPORT_TESTS_SUPPORT_START_WINDOWS_H_
