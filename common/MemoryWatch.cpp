// The handler behind FailedAllocations.
#include "common/MemoryWatch.h"

#include <cstdint>
#include <new>

namespace Moddef {

namespace {

// Per thread, and trivially made: reading or counting it never allocates.
thread_local uint64_t tFailedAllocations = 0;

void CountFailedAllocation() {
  ++tFailedAllocations;
  // Nothing can be freed here to let the request succeed: the allocation fails as it would
  // without a handler.
  throw std::bad_alloc();
}

}  // namespace

void WatchAllocations() noexcept {
  std::set_new_handler(&CountFailedAllocation);
}

uint64_t FailedAllocations() noexcept {
  return tFailedAllocations;
}

}  // namespace Moddef
