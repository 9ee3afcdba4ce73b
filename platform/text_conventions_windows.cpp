// Windows text conventions: CRLF line ends, names in the system code page.
#include <windows.h>

#include "platform/platform.h"

namespace platform {

const char* NativeLineEnd() noexcept {
  return "\r\n";
}

bool NativeTextIsUtf8() noexcept {
  return false;
}

bool IsStandardErrorTerminal() noexcept {
  // A console answers GetConsoleMode; a file or a pipe does not.
  HANDLE handle = GetStdHandle(STD_ERROR_HANDLE);
  if (handle == nullptr || handle == INVALID_HANDLE_VALUE) return false;
  DWORD mode = 0;
  return GetConsoleMode(handle, &mode) != 0;
}

}  // namespace platform
