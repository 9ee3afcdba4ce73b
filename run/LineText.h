// The text of one line of the run's log (and of its echo on standard error), handed on in pieces
// from the stack, so that writing a line allocates nothing.
#ifndef PRICEEXPORT_RUN_LINETEXT_H_
#define PRICEEXPORT_RUN_LINETEXT_H_

#include <cstddef>
#include <initializer_list>
#include <string_view>

namespace Modmain {

// The parts a line is made of, in order.
using LineParts = std::initializer_list<std::string_view>;

// Bytes of a line handed on at a time: the line passes through this much of the stack.
constexpr std::size_t kLineChunk = 512;

// Hands the line made of `parts`, every control byte (0x00-0x1F, 0x7F) written as "?", then sEnd,
// to put(data, size) in chunks of at most kLineChunk bytes. False as soon as put fails.
template <typename Put>
bool PutLine(LineParts parts, const char* sEnd, const Put& put) {
  char chunk[kLineChunk];
  std::size_t used = 0;
  const auto add = [&](char c) {
    chunk[used++] = c;
    if (used < kLineChunk) return true;
    used = 0;
    return put(chunk, kLineChunk);
  };
  for (const std::string_view part : parts) {
    for (const char c : part) {
      // Every line stays one line: a security name or symbol read from a data folder may hold a
      // line break or another control byte, and a host reads the log line by line.
      const auto byte = static_cast<unsigned char>(c);
      if (!add(byte < 0x20 || byte == 0x7F ? '?' : c)) return false;
    }
  }
  for (const char* end = sEnd; *end != '\0'; ++end) {
    if (!add(*end)) return false;
  }
  return used == 0 || put(chunk, used);
}

}  // namespace Modmain

#endif  // PRICEEXPORT_RUN_LINETEXT_H_
