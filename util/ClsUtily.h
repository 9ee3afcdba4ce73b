// ClsUtily: the program's one utility object, made on first use and shared until the process ends.
// Paths, files with bounded waits, texts and lists, numbers, dates and times. Every operation
// catches its own failures and turns them into its result; none throws.
//
// Paths use the platform's separator ("\" on Windows, "/" on POSIX) wherever folders and names are
// joined or split.
#ifndef PRICEEXPORT_UTIL_CLSUTILY_H_
#define PRICEEXPORT_UTIL_CLSUTILY_H_

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "common/ThreadSafety.h"
#include "platform/platform.h"

class ClsUtily {
 public:
  // Open types of OpenFileASCII.
  static constexpr int32_t kOpenRead = 1;
  static constexpr int32_t kOpenWrite = 2;
  static constexpr int32_t kOpenAppend = 3;
  // File numbers run from 1 to kMaxFileNumber.
  static constexpr int32_t kMaxFileNumber = 255;

  // The one instance, made on first call.
  static ClsUtily& Instance() noexcept;

  ClsUtily(const ClsUtily&) = delete;
  ClsUtily& operator=(const ClsUtily&) = delete;

  // ---- Lists and texts --------------------------------------------------------------------------

  // Upper bound of a list: its last index, or -1 when it has no entries.
  template <typename T>
  static int32_t GetUbound0(const std::vector<T>& vArray) noexcept {
    return vArray.empty() ? -1 : static_cast<int32_t>(vArray.size() - 1);
  }
  // Lower bound of a list: 0 (every list of the program starts at index 0), or -1 without entries.
  template <typename T>
  static int32_t GetLbound0(const std::vector<T>& vArray) noexcept {
    return vArray.empty() ? -1 : 0;
  }

  // Splits sMyStr at every character equal to the one-character sSeparator. Entries are numbered
  // from 0; a trailing empty piece is dropped; an empty text gives no entries.
  std::vector<std::string> GetArrayFromMultiStringWithDelimitator(
      const std::string& sMyStr, const std::string& sSeparator) noexcept;

  // Replaces the character sFind by sCharReplace, everywhere (plain form: letters compared without
  // regard to case) or outside protected zones (zone form: exact comparison). The result is stored
  // into sMyStr and returned.
  std::string MyReplaceStr(std::string& sMyStr, const std::string& sFind,
                           const std::string& sCharReplace, bool bNoReplaceThisZone,
                           const std::string& sStartZone, const std::string& sEndZone) noexcept;

  // The text up to, not including, its first NUL character.
  std::string GetStringUntilNull(const std::string& sMyStr) noexcept;

  // ---- Paths ------------------------------------------------------------------------------------

  // Folder and name joined by exactly one separator: one trailing "/" or "\" of sPath and one
  // leading "/" or "\" of sFileName are dropped. "" on failure.
  std::string Mettibarra(const std::string& sPath, const std::string& sFileName) noexcept;
  // The text after the last separator; "" when there is none.
  std::string GetFileNameFromPath(const std::string& sFileNameWithPath) noexcept;
  // The text before the last separator; "" when there is none.
  std::string GetPathFromFileNameWithPath(const std::string& sFileNameWithPath) noexcept;

  // True when sPath is not blank and names a folder or a file that is neither hidden nor system.
  // pFound, when given: on true, the spelling under which it was found, which the paths made below
  // it take (platform::TestEntry: on POSIX the last level may be another letter case of sPath's);
  // on false, sPath.
  bool IsPathAvailable(const std::string& sPath, std::string* pFound = nullptr) noexcept;
  // Makes the folder sPath (last level only) when nothing of that name exists. True when it exists
  // or was made; false for an empty path.
  bool CheckPath(const std::string& sPath) noexcept;
  // Makes every missing level of sMyDir, the levels split at every separator the system takes as
  // one. False only when the path cannot be examined at all, is empty, or names a level the system
  // would make under another name (platform::KeepsFolderNames; nothing is made then); a level that
  // cannot be made does not make it false.
  bool CreateDirTree(const std::string& sMyDir) noexcept;
  // True when the file sFileName exists in the folder sPath (plain, system, hidden or read-only;
  // never a folder, never a file that is both hidden and system). pNames: the run's memo of folder
  // names, which spares a reading of the folder when no such file is there; null reads it.
  bool ExistFile(const std::string& sPath, const std::string& sFileName,
                 platform::FolderNameMemo* pNames = nullptr) noexcept;
  // Deletes a file, retrying for up to 30 seconds (with bOnce: one attempt), or not at all when the
  // deletion is refused in a way that waiting cannot change (a read-only file system). True when
  // the file is gone (also when it never was there, and for a blank path).
  // onWait (may be null) is called once, as the deletion begins to wait.
  bool KillFile(const std::string& sFileNameWithPath, bool bOnce = false,
                const std::function<void()>* onWait = nullptr) noexcept;
  // How long KillFile keeps trying while the file stays in place, in whole seconds.
  static constexpr int32_t kKillFileSeconds = 30;

  // ---- Files by number --------------------------------------------------------------------------

  // Opens a file for byte access with exclusive sharing, retrying until lSecond seconds have passed
  // (lSecond 0 or less: one attempt). Without bReadOnly the file is opened for reading and writing
  // and created empty when missing (busy flag files); with bReadOnly it is opened for reading only
  // and never created (directory and data files). An entry that is no regular file (a pipe, a
  // device) is never opened, and a failure that lasts (platform::OpenExclusive) ends the wait at
  // once. On success returns true and lHandle holds the file number (1..255), which the caller
  // closes with CloseFile. On failure returns false, nothing is left open, and lHandle holds a
  // number that names no open file. pOpened, when given, receives on success what the open told of
  // the file (platform::OpenExclusive: its length, its identity), so that a reader need not ask.
  bool OpenFile(const std::string& sFileNameWithPath, int32_t& lHandle, int32_t lSecond,
                bool bReadOnly = false, platform::OpenedFile* pOpened = nullptr) noexcept;

  // Takes a data folder's busy flag at sFileNameWithPath (platform::OpenFolderFlag: never through a
  // link, read-only when it may not be written; created when missing only with bCreate), retrying
  // while it is held elsewhere until lSecond seconds have passed. True with lHandle the flag's file
  // number (closed with CloseFile); or with lHandle 0 and bNotNeeded true when the flag is missing
  // on media nobody can write (the folder is then read without one); or, when bAbsent is given,
  // with lHandle 0 and *bAbsent true when the flag is missing and was not made (the folder is then
  // read without one, each read checked). False, with nothing open, when it was not taken in time
  // or cannot be taken at all (no wait then: a link, no regular file), and for a missing flag not
  // made without bAbsent. pOutcome, when given, receives the outcome of the last attempt, which
  // says why a flag was not taken (kHeld: held elsewhere for the whole wait). onWait, when given,
  // is called once as the wait begins (the first attempt found the flag held). bSpelled as
  // platform::OpenFolderFlag's: the name is spelled as the folder's names hold it.
  bool OpenFolderFlag(const std::string& sFileNameWithPath, int32_t& lHandle, int32_t lSecond,
                      bool& bNotNeeded, bool bCreate = true, bool* bAbsent = nullptr,
                      platform::FlagOpen* pOutcome = nullptr,
                      const std::function<void()>* onWait = nullptr,
                      bool bSpelled = false) noexcept;

  // Opens a text file with exclusive sharing and the same wait, which a failure that lasts ends at
  // once. lOpenType 1: read (the file must exist and be a regular file), 2: write (created,
  // emptied), 3: append (created when missing, kept). Any other type: false at once, nothing
  // opened, lHandle holds the free number. Results as OpenFile. pNames as for ExistFile.
  // onWait, when given, is called once as the wait begins (the first attempt failed).
  bool OpenFileASCII(const std::string& sFileNameWithPath, int32_t& lHandle, int32_t lOpenType,
                     int32_t lSecond, platform::FolderNameMemo* pNames = nullptr,
                     const std::function<void()>* onWait = nullptr) noexcept;

  // Reads up to `want` bytes from file number lHandle. True with `got` the number read (less than
  // `want` only at the end of the file); false on a read error or a number that names no open file,
  // with `got` 0.
  bool ReadBytes(int32_t lHandle, void* buffer, std::size_t want, std::size_t& got) noexcept;
  // Writes all bytes to file number lHandle; true only when every byte was written.
  bool WriteBytes(int32_t lHandle, const void* data, std::size_t size) noexcept;
  // Length of the open file lHandle. False (length 0) when it cannot be read.
  bool GetOpenFileLength(int32_t lHandle, int64_t& lLength) noexcept;
  // Where the data of the open file lHandle ends: its length, or the start of a hole that runs to
  // its end (platform::GetOpenFileDataEnd); its position is kept. False (end 0) when it cannot be
  // read.
  bool GetOpenFileDataEnd(int32_t lHandle, int64_t& lEnd) noexcept;
  // Closes file number lHandle and frees the number. A number that names no open file is ignored.
  void CloseFile(int32_t lHandle) noexcept;
  // Length in bytes of the file at the path. False (length 0) when it cannot be read.
  bool GetFileLength(const std::string& sFileNameWithPath, int64_t& lLength) noexcept;

  // ---- Numbers, dates, times --------------------------------------------------------------------

  // A number with its whole digits grouped in threes by sSepMig and, when it is not whole, sSepDec
  // and exactly four decimals (half to even, carried into the whole part).
  std::string GetNumberWithFormat(double dMyNum, const std::string& sSepDec,
                                  const std::string& sSepMig) noexcept;
  // The date key written by the pattern (first DD, MM and YYYY/YYY/YY replaced); the key's digits
  // when the pattern lacks a token.
  std::string GetDateWithFormatForFile(int32_t lMyDate, const std::string& sDateFormat) noexcept;
  // The time key written by the pattern (first HH and MM replaced, first SS written "00"); the
  // key's digits when HH or MM is missing.
  std::string GetTimeWithFormatForFileHHMMTTT(int32_t lMyTime,
                                              const std::string& sTimeFormat) noexcept;

  // The same three, appending to `out` instead of returning a new text, with nothing allocated when
  // `out` has room; the three above are built on them. The export does not use them: its data lines
  // call the cell writers (NumberCell.h, DateTimeCell.h) with patterns compiled once per file.
  void AppendNumberWithFormat(std::string& out, double dMyNum, const std::string& sSepDec,
                              const std::string& sSepMig) noexcept;
  void AppendDateWithFormatForFile(std::string& out, int32_t lMyDate,
                                   const std::string& sDateFormat) noexcept;
  void AppendTimeWithFormatForFileHHMMTTT(std::string& out, int32_t lMyTime,
                                          const std::string& sTimeFormat) noexcept;

  static int32_t GetYear(int32_t lLongDate) noexcept;
  static int32_t GetMonth(int32_t lLongDate) noexcept;
  static int32_t GetDay(int32_t lLongDate) noexcept;
  static int32_t GetHourHHMMTTT(int32_t lLongTime) noexcept;
  static int32_t GetMinuteHHMMTTT(int32_t lLongTime) noexcept;
  static int32_t GetTickHHMMTTT(int32_t lLongTime) noexcept;

  // The system thousands separator read when the object was made ("" when none could be read).
  const std::string& GetSysSepMig() const noexcept { return sSysSepMig_; }

 private:
  ClsUtily() noexcept;

  // Lowest file number not in use, or 0 when all are taken.
  int32_t FindFreeFileNumber() const noexcept EXCLUDES(filesLock_);
  // Records `file` under the lowest free number and returns it; 0 (nothing recorded) when all are
  // taken.
  int32_t TakeFileNumber(platform::FileHandle file) noexcept EXCLUDES(filesLock_);
  // The open file recorded under lHandle; kNoFile for a number out of range or not in use.
  platform::FileHandle FileOf(int32_t lHandle) const noexcept EXCLUDES(filesLock_);
  // Shared retry loop of OpenFile and OpenFileASCII.
  bool OpenWithWait(const std::string& sPath, platform::OpenKind kind, int32_t& lHandle,
                    int32_t lSecond, platform::FolderNameMemo* pNames,
                    platform::OpenedFile* pOpened = nullptr,
                    const std::function<void()>* onWait = nullptr) noexcept;

  std::string sSysSepMig_;
  // Numbers are taken, looked up and given back under filesLock_, so that threads exporting side by
  // side may open and close files; a number is used only by the code that took it (or the thread
  // it handed its file to).
  mutable Moddef::Mutex filesLock_;
  platform::FileHandle files_[kMaxFileNumber + 1] GUARDED_BY(filesLock_);  // index 0 unused
};

// Closes a file number on every path out of a scope, unless released. Procedures still report their
// outcome through Boolean results; the guard only makes sure nothing stays open.
class FileNumberGuard {
 public:
  FileNumberGuard() noexcept = default;
  explicit FileNumberGuard(int32_t lHandle) noexcept : lHandle_(lHandle) {}
  ~FileNumberGuard() { Close(); }
  FileNumberGuard(const FileNumberGuard&) = delete;
  FileNumberGuard& operator=(const FileNumberGuard&) = delete;

  void Reset(int32_t lHandle) noexcept {
    Close();
    lHandle_ = lHandle;
  }
  int32_t Get() const noexcept { return lHandle_; }
  bool IsOpen() const noexcept { return lHandle_ > 0; }
  void Close() noexcept {
    if (lHandle_ > 0) ClsUtily::Instance().CloseFile(lHandle_);
    lHandle_ = 0;
  }

 private:
  int32_t lHandle_ = 0;
};

#endif  // PRICEEXPORT_UTIL_CLSUTILY_H_
