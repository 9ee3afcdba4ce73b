// Little-endian fields of directory and data files, decoded from bytes the caller has checked are
// there: p must have the field's 2, 4 or 8 bytes readable. Nothing is checked here, so that the
// record loops keep every field in registers. Internal to the store.
#ifndef PRICEEXPORT_STORE_LITTLEENDIAN_H_
#define PRICEEXPORT_STORE_LITTLEENDIAN_H_

#include <cstdint>
#include <cstring>

namespace Modma {

inline int16_t Int16At(const unsigned char* p) noexcept {
  const auto u =
      static_cast<uint16_t>(static_cast<unsigned>(p[0]) | (static_cast<unsigned>(p[1]) << 8));
  return static_cast<int16_t>(u);
}

// The 4 little-endian bytes at p as one 32-bit pattern (byte 0 lowest).
inline uint32_t Bits32At(const unsigned char* p) noexcept {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
         (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

// The same 4 bytes read as a two's complement integer.
inline int32_t Int32At(const unsigned char* p) noexcept {
  return static_cast<int32_t>(Bits32At(p));
}

// An IEEE double of 8 little-endian bytes, its bits as they are (NaN payloads included).
inline double DoubleAt(const unsigned char* p) noexcept {
  uint64_t u = 0;
  for (int i = 7; i >= 0; --i)
    u = (u << 8) | p[i];
  double value = 0;
  std::memcpy(&value, &u, sizeof value);
  return value;
}

// Whether this host keeps its numbers in memory as the files store them, low byte first: a record
// of finished values then has the very bytes of the values it holds.
inline bool IsHostLittleEndian() noexcept {
  const uint32_t one = 1;
  unsigned char first = 0;
  std::memcpy(&first, &one, 1);
  return first == 1;
}

}  // namespace Modma

#endif  // PRICEEXPORT_STORE_LITTLEENDIAN_H_
