// POSIX text conventions: LF line ends, UTF-8 names and terminals.
#include <unistd.h>

#include "platform/platform.h"

namespace platform {

const char* NativeLineEnd() noexcept {
  return "\n";
}

bool NativeTextIsUtf8() noexcept {
  return true;
}

bool IsStandardErrorTerminal() noexcept {
  return ::isatty(STDERR_FILENO) == 1;
}

}  // namespace platform
