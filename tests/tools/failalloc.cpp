// The program with an allocator that fails one allocation: PRICEEXPORT_FAIL_ALLOCATION=n makes the
// n-th allocation after the start of main fail once (operator new throws std::bad_alloc, the
// nothrow forms give null); every other allocation is served. PRICEEXPORT_COUNT_FILE, when set,
// names a file that receives the number of allocations main made, so that a test can sweep every
// one. Not built with a sanitizer: ThreadSanitizer and AddressSanitizer bring their own operator
// new.
#include <atomic>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <new>

#include "run/Modmain.h"

namespace {

std::atomic<bool> gArmed{false};
std::atomic<long> gAllocations{0};
long gFailAt = 0;  // set before arming, read only after

bool FailsNow() noexcept {
  if (!gArmed.load(std::memory_order_relaxed)) return false;
  return gAllocations.fetch_add(1, std::memory_order_relaxed) + 1 == gFailAt;
}

void* Allocate(std::size_t size) noexcept {
  if (FailsNow()) return nullptr;
  return std::malloc(size == 0 ? 1 : size);
}

}  // namespace

void* operator new(std::size_t size) {
  if (void* p = Allocate(size)) return p;
  throw std::bad_alloc();
}
void* operator new[](std::size_t size) {
  if (void* p = Allocate(size)) return p;
  throw std::bad_alloc();
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  return Allocate(size);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
  return Allocate(size);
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
  gArmed = true;
  const int status = Modmain::Main(argc, argv);
  gArmed = false;
  if (const char* countFile = std::getenv("PRICEEXPORT_COUNT_FILE")) {
    if (std::FILE* out = std::fopen(countFile, "w")) {
      std::fprintf(out, "%ld\n", gAllocations.load());
      std::fclose(out);
    }
  }
  return status;
}
