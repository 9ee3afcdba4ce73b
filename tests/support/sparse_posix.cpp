// Sparse files on POSIX: truncate makes the hole, and st_blocks tells whether the file system kept
// it.
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include "tests/support/Sparse.h"

namespace support {

bool ExtendWithHole(const std::string& path, std::uintmax_t length) {
  struct stat before;
  if (::stat(path.c_str(), &before) != 0 || static_cast<std::uintmax_t>(before.st_size) > length) {
    return false;
  }
  if (::truncate(path.c_str(), static_cast<off_t>(length)) != 0) return false;
  struct stat after;
  // st_blocks counts units of 512 bytes; a file system without holes holds every byte.
  const bool kept = ::stat(path.c_str(), &after) == 0 &&
                    static_cast<std::uintmax_t>(after.st_blocks) * 512u < length / 2;
  if (!kept) {
    const int restored = ::truncate(path.c_str(), before.st_size);
    static_cast<void>(restored);
  }
  return kept;
}

}  // namespace support
