// The utility object itself and the file-number table behind OpenFile / OpenFileASCII.
#include "util/ClsUtily.h"

#include "common/ThreadSafety.h"

// Hands out small file numbers in place of platform handles. TakeFileNumber stores a handle in the
// lowest free slot, the read, write and length calls look it up through FileOf, and CloseFile
// empties the slot for reuse. filesLock_ covers the table only; the platform calls run after it is
// released, so slow file work does not hold up other threads. The single instance is a local
// static, which C++ initializes once even when threads race to the first call.
ClsUtily& ClsUtily::Instance() noexcept {
  static ClsUtily instance;
  return instance;
}

ClsUtily::ClsUtily() noexcept {
  {
    Moddef::MutexLock held(filesLock_);
    // kNoFile is what marks a slot as free, so every slot must hold it before the first search.
    for (platform::FileHandle& file : files_)
      file = platform::kNoFile;
  }
  // The system separator is kept for its own sake; formatting groups with the session's separator.
  try {
    // The constructor is noexcept, so an exception leaving it would end the program; caught here,
    // it costs only the separator.
    const char sep = platform::GetSystemThousandsSeparator();
    if (sep != '\0') sSysSepMig_.assign(1, sep);
  } catch (...) {
  }
}

int32_t ClsUtily::FindFreeFileNumber() const noexcept {
  // The answer can be out of date once the lock is released; TakeFileNumber therefore searches and
  // records under one lock.
  Moddef::MutexLock held(filesLock_);
  for (int32_t n = 1; n <= kMaxFileNumber; ++n) {
    if (files_[n] == platform::kNoFile) return n;
  }
  return 0;
}

int32_t ClsUtily::TakeFileNumber(platform::FileHandle file) noexcept {
  Moddef::MutexLock held(filesLock_);
  for (int32_t n = 1; n <= kMaxFileNumber; ++n) {
    if (files_[n] == platform::kNoFile) {
      files_[n] = file;
      return n;
    }
  }
  // With all 255 numbers taken, the handle is neither stored nor closed here.
  return 0;
}

platform::FileHandle ClsUtily::FileOf(int32_t lHandle) const noexcept {
  // Also turns away 0, the result of a failed take.
  if (lHandle < 1 || lHandle > kMaxFileNumber) return platform::kNoFile;
  Moddef::MutexLock held(filesLock_);
  return files_[lHandle];
}

// The file is used outside the lock: only the owner of its number closes it, so it stays open
// while the owner reads or writes it.
bool ClsUtily::ReadBytes(int32_t lHandle, void* buffer, std::size_t want,
                         std::size_t& got) noexcept {
  got = 0;
  const platform::FileHandle file = FileOf(lHandle);
  if (file == platform::kNoFile) return false;
  return platform::ReadFile(file, buffer, want, &got);
}

bool ClsUtily::WriteBytes(int32_t lHandle, const void* data, std::size_t size) noexcept {
  const platform::FileHandle file = FileOf(lHandle);
  if (file == platform::kNoFile) return false;
  return platform::WriteFile(file, data, size);
}

bool ClsUtily::GetOpenFileLength(int32_t lHandle, int64_t& lLength) noexcept {
  lLength = 0;
  const platform::FileHandle file = FileOf(lHandle);
  if (file == platform::kNoFile) return false;
  return platform::GetOpenFileLength(file, &lLength);
}

bool ClsUtily::GetOpenFileDataEnd(int32_t lHandle, int64_t& lEnd) noexcept {
  lEnd = 0;
  const platform::FileHandle file = FileOf(lHandle);
  if (file == platform::kNoFile) return false;
  return platform::GetOpenFileDataEnd(file, &lEnd);
}

void ClsUtily::CloseFile(int32_t lHandle) noexcept {
  if (lHandle < 1 || lHandle > kMaxFileNumber) return;
  platform::FileHandle file = platform::kNoFile;
  {
    Moddef::MutexLock held(filesLock_);
    // Reading and clearing the slot under one lock lets only one of two competing calls get the
    // handle.
    file = files_[lHandle];
    files_[lHandle] = platform::kNoFile;
  }
  platform::CloseFile(file);
}

bool ClsUtily::GetFileLength(const std::string& sFileNameWithPath, int64_t& lLength) noexcept {
  lLength = 0;
  return platform::GetFileLength(sFileNameWithPath, &lLength);
}
