// Sparse files on Windows: not made (see Sparse.h).
#include "tests/support/Sparse.h"

namespace support {

bool ExtendWithHole(const std::string& /*path*/, std::uintmax_t /*length*/) {
  return false;
}

}  // namespace support
