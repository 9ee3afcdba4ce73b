// The state a lock guards, said in the code so that Clang checks it (-Wthread-safety, an error in
// the build of .ci/thread-safety): a member marked GUARDED_BY(lock_) read or written without lock_
// held fails that build. The macros expand to nothing for other compilers. The std::mutex of
// libstdc++, the library both builds use, carries no such marks (libc++ adds them only on request),
// so every lock of the program is the small Mutex below, and MutexLock holds one for a scope.
#ifndef PRICEEXPORT_COMMON_THREADSAFETY_H_
#define PRICEEXPORT_COMMON_THREADSAFETY_H_

#include <chrono>
#include <condition_variable>
#include <mutex>

#if defined(__clang__)
#define PE_THREAD_ATTRIBUTE(x) __attribute__((x))
#else
#define PE_THREAD_ATTRIBUTE(x)
#endif

#define CAPABILITY(x) PE_THREAD_ATTRIBUTE(capability(x))
#define SCOPED_CAPABILITY PE_THREAD_ATTRIBUTE(scoped_lockable)
#define GUARDED_BY(x) PE_THREAD_ATTRIBUTE(guarded_by(x))
#define PT_GUARDED_BY(x) PE_THREAD_ATTRIBUTE(pt_guarded_by(x))
#define REQUIRES(...) PE_THREAD_ATTRIBUTE(requires_capability(__VA_ARGS__))
#define EXCLUDES(...) PE_THREAD_ATTRIBUTE(locks_excluded(__VA_ARGS__))
#define ACQUIRE(...) PE_THREAD_ATTRIBUTE(acquire_capability(__VA_ARGS__))
#define RELEASE(...) PE_THREAD_ATTRIBUTE(release_capability(__VA_ARGS__))
#define NO_THREAD_SAFETY_ANALYSIS PE_THREAD_ATTRIBUTE(no_thread_safety_analysis)

namespace Moddef {

// A mutex the analysis knows. Waits on it go through Wait, with the lock held.
class CAPABILITY("mutex") Mutex {
 public:
  Mutex() = default;
  Mutex(const Mutex&) = delete;
  Mutex& operator=(const Mutex&) = delete;

  void lock() ACQUIRE() { mutex_.lock(); }
  void unlock() RELEASE() { mutex_.unlock(); }

  // Waits once on `wake`: the lock is held on entry and on return, released while waiting. Callers
  // test what they wait for around it (while (!ready) lock.Wait(wake);), where the analysis sees
  // the lock held.
  void Wait(std::condition_variable& wake) REQUIRES(this) {
    std::unique_lock<std::mutex> held(mutex_, std::adopt_lock);
    wake.wait(held);
    held.release();  // still held: the scope that took it lets it go
  }
  // The same, waiting at most `milliseconds`.
  void WaitFor(std::condition_variable& wake, int milliseconds) REQUIRES(this) {
    std::unique_lock<std::mutex> held(mutex_, std::adopt_lock);
    wake.wait_for(held, std::chrono::milliseconds(milliseconds));
    held.release();
  }

 private:
  std::mutex mutex_;
};

// Holds a Mutex for the rest of a scope.
class SCOPED_CAPABILITY MutexLock {
 public:
  explicit MutexLock(Mutex& mutex) ACQUIRE(mutex) : mutex_(mutex) { mutex_.lock(); }
  ~MutexLock() RELEASE() { mutex_.unlock(); }
  MutexLock(const MutexLock&) = delete;
  MutexLock& operator=(const MutexLock&) = delete;

 private:
  Mutex& mutex_;
};

}  // namespace Moddef

#endif  // PRICEEXPORT_COMMON_THREADSAFETY_H_
