// Sparse files, for the tests of reading a file only up to the end of its data: a file made longer
// without a byte written, its new part a hole that reads as zero bytes and takes no room on disk.
#ifndef PRICEEXPORT_TESTS_SUPPORT_SPARSE_H_
#define PRICEEXPORT_TESTS_SUPPORT_SPARSE_H_

#include <cstdint>
#include <string>

namespace support {

// Makes the file at `path` `length` bytes long by a hole after its bytes. True only when the file
// system keeps the hole (the file then takes far less room than its length); false when the file
// cannot be made longer or would take the room of its whole length, and it is then left as it was.
// Windows: always false, nothing changed (a file there is not sparse unless marked so, and the
// program reads it up to its length).
bool ExtendWithHole(const std::string& path, std::uintmax_t length);

}  // namespace support

#endif  // PRICEEXPORT_TESTS_SUPPORT_SPARSE_H_
