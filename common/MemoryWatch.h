// Whether an allocation failed, told by the allocator itself rather than guessed from what failed
// after it. Every operation of the program catches its own failures and turns them into its result,
// so a step that ran out of memory reports false like a step that met a missing file or a held
// flag; a run that asks "did an allocation of this thread fail since the step began?" can then say
// "out of memory" instead of a reason the step never met.
//
// The standard allocator calls the installed handler each time it cannot serve a request, on the
// thread that asked; the handler counts the failure for that thread and throws std::bad_alloc, as
// an allocator without a handler does. The count of each thread is its own, so a worker's failure
// is never taken for the calling thread's.
#ifndef PRICEEXPORT_COMMON_MEMORYWATCH_H_
#define PRICEEXPORT_COMMON_MEMORYWATCH_H_

#include <cstdint>

namespace Moddef {

// Installs the handler that counts failed allocations, once at the start of a process (a second
// call changes nothing).
void WatchAllocations() noexcept;

// Allocations that failed on the calling thread since it started: a step compares the count before
// and after itself. Always 0 without WatchAllocations.
uint64_t FailedAllocations() noexcept;

// The words a run says for a step that ran out of memory.
inline constexpr const char* kOutOfMemory = "out of memory";

}  // namespace Moddef

#endif  // PRICEEXPORT_COMMON_MEMORYWATCH_H_
