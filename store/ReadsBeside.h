// The reads beside the reading thread: small data files of the held folder, listed just after the
// one being read, opened and read into memory by other threads while the reading thread reads the
// files before them, so that a folder of thousands of small files is read with the cores and the
// device's queue, not one open at a time.
//
// Only what the reading thread posts is read, and only while its lease holds the folder: under the
// flag nobody changes the folder, and a folder read without it has every read checked as the
// reading thread checks its own (the file's stamps before and after, quiet). Before the lease ends,
// moves to another folder or forgets what it read, every read in flight is waited for and every
// read not taken is let go (Drain), so no read runs outside the hold it was posted in. A read is
// only a shortcut: a file read beside is taken by the reading thread when its read succeeded on the
// path the reading would open; anything else (an open refused, a read error, a file too large, a
// file that changed) is read by the reading thread itself, as it would have been, so every outcome
// and every message is the reading's own.
#ifndef PRICEEXPORT_STORE_READSBESIDE_H_
#define PRICEEXPORT_STORE_READSBESIDE_H_

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "common/ThreadSafety.h"
#include "platform/platform.h"

namespace Modma {

class FolderHold;

// A file read beside, as the reading thread takes it.
struct BesideRead {
  platform::OpenedFile opened;  // what its open told: its length and identity
  // Its bytes from the start: all of them, unless the file shrank while it was read (a folder read
  // without its flag then sees its stamps differ).
  std::vector<unsigned char> bytes;
  // Where the folder is read without its flag: the file's stamps just before its open and just
  // after it was closed (bStamped); the reading checks them as it checks its own.
  bool bStamped = false;
  platform::FileStamp before;
  platform::FileStamp after;
  // The completion count (ReadsBeside::Completed) when this read was done.
  std::uint64_t lDone = 0;
};

class ReadsBeside {
 public:
  // Files posted ahead of the one being read, at most.
  static constexpr std::size_t kFilesAhead = 64;
  // Larger files are left to the reading thread: they are read in blocks, and the workers that
  // decode them already keep the cores busy. With kFilesAhead this bounds the memory of the reads
  // beside.
  static constexpr std::int64_t kMostBytesOfOne = std::int64_t{256} << 10;
  // A larger file posted is only opened, and the system asked to read it into its cache
  // (platform::AdviseWillRead) while the files so advised and not yet reached hold at most this
  // many bytes: with a cold cache its reading then finds it there or on its way.
  static constexpr std::int64_t kMostBytesAdvised = std::int64_t{64} << 20;
  // An open and read of a small file from the system's cache takes a few microseconds; one that
  // goes to the device, even a device that has it in a cache of its own, tens at least.
  static constexpr double kDiskWaitSeconds = 0.00002;

  // `listed` holds the run's listed data files at 1..n (element 0 unused), as the reading is given
  // them; it outlives this object.
  explicit ReadsBeside(const std::vector<std::string>& listed) noexcept;
  ~ReadsBeside() { Stop(); }
  ReadsBeside(const ReadsBeside&) = delete;
  ReadsBeside& operator=(const ReadsBeside&) = delete;

  // ---- The reading thread -----------------------------------------------------------------------

  // The reading of listed file i begins.
  void SetCurrent(std::size_t i) noexcept;
  // For the reading of the current file, of the folder `hold` holds, that would open sOpenPath.
  // First posts the price files listed after it in the same folder, up to kFilesAhead ahead,
  // spelled as the hold's names spell them (none where the hold has no names that serve it and
  // the platform needs them), and lets go of the reads of files passed. Then, when the current
  // file was posted as sOpenPath and its read succeeded: true with `read` holding it (its bytes
  // swapped with the ones `read` held, whose memory serves a later read); waits while it is being
  // read. False when it was not posted, was posted under another path, or its read failed: the
  // reading reads it itself.
  bool Take(FolderHold& hold, const std::string& sOpenPath, BesideRead& read) noexcept;
  // Waits for every read in flight and lets every posted read go: the hold is about to end, move
  // or forget what it read.
  void Drain() noexcept;
  // Reads done so far: a read whose lDone is at most a count taken before a moment was done before
  // it.
  std::uint64_t Completed() const noexcept;

  // ---- The threads that read ------------------------------------------------------------------

  // Without bAdvise, no advice is given (PRICEEXPORT_READ_AHEAD=0).
  void SetAdvice(bool bAdvise) noexcept;
  // True while the reads beside wait for the disk: most of the recent ones took longer than a
  // read from the system's cache does (kDiskWaitSeconds), not just one now and then, as a thread
  // put aside for a moment by others makes it. Any thread may ask.
  bool WaitsForDisk() const noexcept {
    return diskScore_.load(std::memory_order_relaxed) >= kDiskScore;
  }
  // The reading thread read a file of `bytes` itself in `seconds`: a file no larger than those
  // read beside counts as a read beside does.
  void NoteOwnRead(double seconds, std::size_t bytes) noexcept {
    if (bytes <= static_cast<std::size_t>(kMostBytesOfOne)) Score(!(seconds < kDiskWaitSeconds));
  }
  // Reads posted files until Stop.
  void Serve() noexcept;
  // Ends Serve on every thread (reads in flight finish first).
  void Stop() noexcept;

 private:
  enum class State { kFree, kPosted, kReading, kRead, kFailed };
  struct Slot {
    State state = State::kFree;
    std::size_t index = 0;  // in the list
    std::string sPath;
    bool bChecked = false;      // stamp it before and after
    std::int64_t lAdvised = 0;  // the bytes its advice asked for, counted in advisedAhead_
    BesideRead read;
  };
  // Of Take, with the lock held: posts the files ahead (true when one was posted; throws
  // std::bad_alloc), and lets the reads of files before the current one go.
  bool PostAhead(FolderHold& hold) REQUIRES(lock_);
  void LetPassedGo() REQUIRES(lock_);
  // Reads slot's file at sPath into `read`; false when the reading thread is to read it itself.
  // A file too large to be read is advised with bAdvise, lAdvised its length then (else 0).
  static bool ReadOne(const std::string& sPath, bool bChecked, bool bAdvise, BesideRead& read,
                      std::int64_t& lAdvised) noexcept;
  // The slot is reached or let go: its advice no longer counts.
  void Forget(Slot& slot) REQUIRES(lock_);

  const std::vector<std::string>& listed_;
  mutable Moddef::Mutex lock_;
  std::condition_variable posted_;             // a read was posted, or Stop
  std::condition_variable done_;               // a read was done
  std::vector<Slot> slots_ GUARDED_BY(lock_);  // by list index modulo kFilesAhead
  // The reading thread's own.
  std::size_t current_ = 0;
  std::size_t postedUpTo_ = 0;                       // the last list index posted in this hold
  std::size_t passedFrom_ = 0;                       // the files before it are let go (LetPassedGo)
  std::size_t waitingPosted_ GUARDED_BY(lock_) = 0;  // slots posted and not yet being read
  std::size_t reading_ GUARDED_BY(lock_) = 0;        // slots being read
  std::uint64_t completed_ GUARDED_BY(lock_) = 0;
  bool bTakerWaits_ GUARDED_BY(lock_) = false;
  bool bStop_ GUARDED_BY(lock_) = false;
  bool bAdvise_ GUARDED_BY(lock_) = true;
  // Rises by kDiskStep with each read that waited for the disk, up to kMostDiskScore, and falls
  // by one with each that did not: the disk is waited for from kDiskScore on.
  static constexpr int kDiskStep = 4;
  static constexpr int kDiskScore = 16;
  static constexpr int kMostDiskScore = 64;
  std::atomic<int> diskScore_{0};
  void Score(bool bWaited) noexcept;
  std::int64_t advisedAhead_ GUARDED_BY(lock_) = 0;
};

}  // namespace Modma

#endif  // PRICEEXPORT_STORE_READSBESIDE_H_
