// The program with an allocator that fails: PRICEEXPORT_FAIL_ALLOCATION=n makes the n-th allocation
// after the start of main fail (operator new throws std::bad_alloc, the nothrow forms give null);
// by default that one only, every other allocation is served. PRICEEXPORT_FAIL_PERSISTENT=1 makes
// every allocation from the n-th on fail, as when memory has run out for good. The words are those
// of the program itself: a session run, or an operator's command such as `export`.
// PRICEEXPORT_COUNT_FILE, when set, names a file that receives the number of allocations main
// made, so that a test can sweep every one. Not built with a sanitizer: ThreadSanitizer and
// AddressSanitizer bring their own operator new.
#include <atomic>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <new>

#include "run/Modmain.h"
#include "run/OperatorCommands.h"

namespace {

std::atomic<bool> gArmed{false};
std::atomic<long> gAllocations{0};
long gFailAt = 0;          // set before arming, read only after
bool gPersistent = false;  // likewise

bool FailsNow() noexcept {
  if (!gArmed.load(std::memory_order_relaxed)) return false;
  const long n = gAllocations.fetch_add(1, std::memory_order_relaxed) + 1;
  if (gFailAt <= 0) return false;
  return gPersistent ? n >= gFailAt : n == gFailAt;
}

void* Allocate(std::size_t size) noexcept {
  if (FailsNow()) return nullptr;
  return std::malloc(size == 0 ? 1 : size);
}

// As the standard allocator does: a request it cannot serve calls the installed handler (the
// program's counts the failure and throws), or throws std::bad_alloc without one.
void* AllocateOrThrow(std::size_t size) {
  for (;;) {
    if (void* p = Allocate(size)) return p;
    const std::new_handler handler = std::get_new_handler();
    if (handler == nullptr) throw std::bad_alloc();
    handler();
  }
}

void* AllocateOrNull(std::size_t size) noexcept {
  try {
    return AllocateOrThrow(size);
  } catch (...) {
    return nullptr;
  }
}

}  // namespace

void* operator new(std::size_t size) {
  return AllocateOrThrow(size);
}
void* operator new[](std::size_t size) {
  return AllocateOrThrow(size);
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  return AllocateOrNull(size);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
  return AllocateOrNull(size);
}
void operator delete(void* p) noexcept {
  std::free(p);
}
void operator delete[](void* p) noexcept {
  std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
  std::free(p);
}
void operator delete[](void* p, std::size_t) noexcept {
  std::free(p);
}

int main(int argc, char** argv) {
  const char* failAt = std::getenv("PRICEEXPORT_FAIL_ALLOCATION");
  gFailAt = failAt != nullptr ? std::atol(failAt) : 0;
  const char* persistent = std::getenv("PRICEEXPORT_FAIL_PERSISTENT");
  gPersistent = persistent != nullptr && persistent[0] == '1';
  gArmed = true;
  // As the program's own entry decides (run/ProcessEntry.cpp).
  const int status = Modmain::IsOperatorCommand(argc, argv)
                         ? Modmain::RunOperatorCommand(argc, argv)
                         : Modmain::Main(argc, argv);
  gArmed = false;
  if (const char* countFile = std::getenv("PRICEEXPORT_COUNT_FILE")) {
    if (std::FILE* out = std::fopen(countFile, "w")) {
      std::fprintf(out, "%ld\n", gAllocations.load());
      std::fclose(out);
    }
  }
  return status;
}
