// Everything the operating system does for the program, behind one small interface. Exactly one
// implementation file is built: platform_posix.cpp or platform_windows.cpp (CMake chooses). Nothing
// above this folder includes a system header or tests the platform.
//
// Every operation is one attempt: the retries and waits live in ClsUtily. Paths are the program's
// single-byte texts: POSIX passes them through unchanged; Windows reads them in the system code
// page and reaches them at any length, with relative paths, "." and ".." and either slash meaning
// what they always have there. No operation throws.
#ifndef PRICEEXPORT_PLATFORM_PLATFORM_H_
#define PRICEEXPORT_PLATFORM_PLATFORM_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace platform {

// An open file of the operating system (a descriptor or a handle). kNoFile names none.
using FileHandle = std::intptr_t;
inline constexpr FileHandle kNoFile = -1;

// What a run knows of the names in the folders it creates files in, so that looking for a name
// that is not there (an output file about to be made) does not read the whole folder each time: a
// destination grows by one file per exported data file. Its answers are always those a fresh
// reading of the folder would give; the platform keeps it current with every change, whoever makes
// it. Each run owns one and hands it to the lookups of its output files; a lookup without one reads
// the folder. One object may serve several threads at once. On Windows it holds nothing: the system
// finds a name without regard to letter case by itself.
class FolderNameMemo {
 public:
  FolderNameMemo() noexcept;
  ~FolderNameMemo();
  FolderNameMemo(const FolderNameMemo&) = delete;
  FolderNameMemo& operator=(const FolderNameMemo&) = delete;

  struct Folders;  // the platform's own; null when it could not be made
  Folders* folders() noexcept { return folders_.get(); }

 private:
  std::unique_ptr<Folders> folders_;
};

// Readies the process for the run, once at its start. POSIX: a write beyond a file-size limit
// fails with an error (reported like a full disk) instead of ending the process by a signal, and a
// standard stream the process was started without (a closed descriptor 0, 1 or 2) is taken by a
// read-only open of the null device, so that no file the run opens gets its number: a write to the
// closed stream then fails as it should instead of landing in that file.
void PrepareProcess() noexcept;

// The folder separator of this platform ('\\' on Windows, '/' on POSIX).
char PathSeparator() noexcept;

// True when the system takes `c` for a separator between the folders of a path: "\" and "/" on
// Windows, "/" on POSIX (where "\" is an ordinary character of a name).
bool IsPathSeparator(char c) noexcept;

enum class OpenKind {
  kReadWriteCreate,  // read and write at any position; a missing file is created empty, an
                     // existing one keeps its contents (busy flag files). Only a regular file
                     // (or a symbolic link to one) is opened
  kReadExisting,     // read only; a missing file fails and nothing is created (directory files,
                     // data files, settings files). Only a regular file (or a symbolic link to
                     // one) is opened
  kWriteTruncate,    // write from the start; created when missing, emptied when it holds bytes
                     // once it is held exclusively (a file just made is not emptied again).
                     // POSIX: a symbolic link at the last component is never followed, and only
                     // the name exactly as written is opened or created, never another letter
                     // case of it
  kAppend,           // write after the end; created when missing, kept when present. POSIX: a
                     // symbolic link at the last component is never followed
};

// What an open tells of the file it opened, so that its caller need not ask the file system again.
struct OpenedFile {
  std::int64_t length = 0;  // bytes, as the file is once held (0 for a file just made or emptied)
  std::string identity;     // as GetFileIdentity gives it for the path; empty where the open cannot
                            // tell it (Windows, whose identity is made from the path)
};

// One attempt to open `sPath` with exclusive sharing: while it stays open no other open of the
// file, by any process or by this one, succeeds. On success returns true, *file holds the open
// file, which the caller closes with CloseFile, and *lasting is false. On failure returns false,
// *file is kNoFile and *lasting tells whether the failure lasts: true when another attempt would
// fail the same way for as long as the entry stays what it is, so that waiting for it cannot help;
// false when the failure may pass (another program holds the file) or is not known to last.
// `names`, when given, spares a reading of the folder when the file is not there yet; `lasting`
// may be null. `opened`, when given, receives on success what the open tells of the file.
//
// Lasting failures: an entry that is no regular file (a pipe or a device; on POSIX a folder too)
// opened to read or as a busy flag, which is refused without a byte read from it, as a read from a
// pipe or a device may wait forever or never end; POSIX: a pipe that nobody reads, opened to write
// (ENXIO).
bool OpenExclusive(const std::string& sPath, OpenKind kind, FileHandle* file,
                   FolderNameMemo* names = nullptr, bool* lasting = nullptr,
                   OpenedFile* opened = nullptr) noexcept;

// How an attempt to take a data folder's busy flag ended.
enum class FlagOpen {
  kTaken,      // *file holds the flag, opened with exclusive sharing
  kHeld,       // not taken now, but it may be later: another program holds it
  kNotNeeded,  // the flag is missing and the medium cannot be written: no program can write the
               // folder, so it is read without a flag
  kAbsent,     // the flag is missing and was not made: not asked to (bCreate false), or no right
               // to make it. Writers of the folder cannot be kept out: its files are read without
               // the flag, each read checked for a change made meanwhile
  kRefused,    // not taken, and waiting cannot change it (no regular file; a lasting failure of
               // the path)
  kLink,       // not taken, and waiting cannot change it: the flag is a symbolic link or junction,
               // which is neither followed nor created
};

// One attempt to take a data folder's busy flag "~flgdt.tmp" at `sPath`: opened for reading and
// writing with exclusive sharing and, with bCreate, created empty when missing, never through a
// symbolic link or junction; a flag that exists but may not be written is opened for reading and
// held exclusively the same way, so that the writers of the folder are still kept out. *file holds
// the open flag with kTaken (the caller closes it with CloseFile) and kNoFile otherwise. With
// bSpelled the last component of sPath is already spelled as the folder's names hold it (or the
// names hold the flag in no spelling): a missing flag is not looked for in another letter case.
FlagOpen OpenFolderFlag(const std::string& sPath, FileHandle* file, bool bCreate = true,
                        bool bSpelled = false) noexcept;

// The names of one folder as one reading of it found them, so that the names a reading asks for
// are spelled the way this platform's lookups find them without the folder being read for each.
// POSIX: a lookup takes an entry that has exactly the name asked for, else the smallest name in
// byte order that equals it without regard to ASCII letter case (platform_posix.cpp); opening the
// spelling found here reaches that entry with no further reading of the folder. Windows: the system
// finds names without regard to letter case by itself; nothing is read and every name is spelled as
// asked. The answers hold for as long as nobody adds, removes or renames an entry of the folder.
class FolderListing {
 public:
  // Reads the names of the folder sFolder (as written; "" is the current folder). True when they
  // were read (Windows: always, nothing to read). False when the folder could not be read: the
  // listing then holds nothing and IsRead is false.
  bool Read(const std::string& sFolder) noexcept;
  // Forgets what was read.
  void Clear() noexcept;
  // True when names are held (POSIX, after a Read that succeeded).
  bool IsRead() const noexcept { return bRead_; }
  // The name under which a lookup of sName in the folder finds its entry: sName itself when an
  // entry has exactly that name, or when nothing was read; else the smallest name in byte order
  // equal to sName without regard to ASCII letter case. *bPresent (may be null) is false only when
  // names were read and none of them is sName in any letter case.
  std::string Spell(const std::string& sName, bool* bPresent) const noexcept;
  // The number of names read.
  std::size_t Size() const noexcept { return names_.size(); }
  // False where reading the names is never needed: the system finds a name without regard to
  // letter case by itself (Windows).
  static bool IsNeeded() noexcept;

 private:
  std::vector<std::string> names_;  // ordered by upper-cased name, then by bytes
  bool bRead_ = false;
};

// What a file is at one moment, as far as a reader without the busy flag needs to know whether it
// changed while being read: which file the path names, its length, and when its content and its
// record last changed (nanoseconds since 1970-01-01 UTC, the epoch of FileTimeNow).
struct FileStamp {
  bool bExists = false;  // false: no such file; the other fields are 0
  std::uint64_t device = 0;
  std::uint64_t index = 0;  // inode (POSIX); file index (Windows)
  std::int64_t size = 0;
  std::int64_t modified = 0;
  std::int64_t changed = 0;  // change of the inode (POSIX); change time (Windows)
  bool bFolder = false;      // the entry is a folder
};

inline bool operator==(const FileStamp& a, const FileStamp& b) noexcept {
  return a.bExists == b.bExists && a.device == b.device && a.index == b.index && a.size == b.size &&
         a.modified == b.modified && a.changed == b.changed && a.bFolder == b.bFolder;
}

// The stamp of the entry at `sPath`, a symbolic link followed (a folder too: its times change when
// an entry is added, removed or renamed). True with *stamp set, bExists false when nothing is
// there; false when the entry cannot be examined (*stamp then all zero), and *lasting then tells
// whether waiting cannot change that (a loop of links, a path too long or not valid, no memory);
// false when it may pass (a refused access). `lasting` may be null.
bool GetFileStamp(const std::string& sPath, FileStamp* stamp, bool* lasting = nullptr) noexcept;
// The stamp of a file the program holds open, as GetFileStamp gives it for its path while the path
// names it. True with *stamp set; false (*stamp all zero) when it cannot be read.
bool GetOpenFileStamp(FileHandle file, FileStamp* stamp) noexcept;

// The time now in nanoseconds since 1970-01-01 UTC, the epoch of the times of FileStamp; 0 when it
// cannot be read.
std::int64_t FileTimeNow() noexcept;

// Reads up to `want` bytes at the current position. On success returns true and *got holds the
// number read (less than `want` only at the end of the file, 0 there). On a read error returns
// false and *got holds 0.
bool ReadFile(FileHandle file, void* buffer, std::size_t want, std::size_t* got) noexcept;

// Writes all `size` bytes at the current position; true only when every byte was written.
bool WriteFile(FileHandle file, const void* data, std::size_t size) noexcept;

// Length in bytes of an open file. On failure returns false and *length holds 0.
bool GetOpenFileLength(FileHandle file, std::int64_t* length) noexcept;

// Where the data of an open file ends: the start of the hole that runs to the end of a sparse file
// (a hole reads as zero bytes and takes no room on disk), else its length; the length too where the
// file system cannot tell its holes (Windows: always) or asking fails. Nothing is read, and the
// file's position is kept. On success returns true with *end from 0 up to the length. On failure
// (the length cannot be taken, or the position could not be put back) returns false and *end holds
// 0.
bool GetOpenFileDataEnd(FileHandle file, std::int64_t* end) noexcept;

// Closes an open file. kNoFile is ignored.
void CloseFile(FileHandle file) noexcept;

// The processors this process may run on (its affinity: `taskset -c 0,1` gives 2), at least 1;
// 0 when the system does not tell.
unsigned GetUsableProcessorCount() noexcept;

// Asks the system to begin reading the regular file at `sPath` (as written, or with its
// extension in lower case, the way folders copied from other systems spell it) into its cache, so
// that a reading of it soon after waits less for the disk. Reads nothing into the program and holds
// nothing afterwards. True with *length the file's length when the advice was given; false (0) when
// the file was not found or the system takes no such advice (Windows: there an open, however
// brief, would keep other programs from the file).
bool AdviseWillRead(const std::string& sPath, std::int64_t* length) noexcept;
// The same for a file the program holds open: true when the advice was given (Windows: never, as
// above).
bool AdviseWillRead(FileHandle file) noexcept;

// Length in bytes of the file at `sPath`, without opening it for the program's use. On failure
// returns false and *length holds 0.
bool GetFileLength(const std::string& sPath, std::int64_t* length) noexcept;

// Attribute filter of the existence test: an entry carrying the hidden, system or folder attribute
// is admitted only when the filter names that attribute; an entry with none of them always is.
// Read-only and archive never matter. POSIX has no hidden or system attributes.
enum EntryFilter : unsigned {
  kFilterPlain = 0,
  kFilterHidden = 1u << 0,
  kFilterSystem = 1u << 1,
  kFilterFolder = 1u << 2,
};

enum class EntryTest {
  kFound,     // an admitted entry of that name exists
  kNotFound,  // no entry of that name at all (including a missing folder on the way)
  kError,     // the path cannot be examined at all (bad drive, loop of links, name too long, ...)
  kFiltered,  // an entry of that name exists but the filter refuses it (POSIX: a folder under a
              // filter without kFilterFolder; Windows: an attribute the filter does not name), so
              // a test with another filter may still find it
};

// The existence test: is there an entry named `sPath` that the filter admits? A path written with
// trailing separators is looked up by its last named component. `sPath` is not blank-checked here.
// `names`, when given, spares a reading of the folder when no such entry is there.
//
// `found` (may be null) receives the spelling under which the entry was found, for the paths made
// below it: every lookup takes the levels above a last component as written, so a path below a
// folder found under another name must spell that folder as it is. With kFound and kFiltered on
// POSIX: sPath with its last named component spelled as the entry found without regard to letter
// case when none has exactly that name, its trailing separators kept. Otherwise, and always on
// Windows (whose lookups find every level without regard to letter case by themselves): sPath. It
// differs from sPath at most in the ASCII letter case of that one component.
EntryTest TestEntry(const std::string& sPath, unsigned filter, FolderNameMemo* names = nullptr,
                    std::string* found = nullptr) noexcept;

// Makes one folder; its parent must exist. True when the folder was made.
bool MakeFolder(const std::string& sPath) noexcept;

// False where files carry no hidden, system or read-only attributes (POSIX): an existence test of a
// folder then admits every folder there is, and nothing need be reset before a deletion.
bool HasFileAttributes() noexcept;

// Deletes one file (never a folder). True when it was deleted, and *lasting is false. A file
// another program holds with exclusive sharing is not deleted (POSIX: its lock is taken first;
// Windows refuses by itself). On failure returns false and *lasting tells whether another attempt
// would fail the same way for as long as the file system stays as it is (a read-only file system or
// write-protected medium, a path that cannot name the file), so that waiting cannot help; false
// when the failure may pass (another program holds the file, access is refused) or is not known to
// last. `lasting` may be null.
bool DeleteFile(const std::string& sPath, bool* lasting = nullptr) noexcept;

// Sets the file's attributes to archive only, clearing read-only, hidden and system so that a
// deletion is not refused for them. No effect on POSIX. The outcome is not reported.
void ResetAttributes(const std::string& sPath) noexcept;

// An identity of the file at `sPath`. POSIX: its device and inode, equal for every spelling of one
// file (links, "." and "..", letter case found by the lookup). Windows: its full path (made
// absolute, "." and ".." resolved, "/" read as "\") upper-cased, so only spellings that differ in
// those ways are equal: a short (8.3) name, a junction, a symbolic link or a second drive letter
// for the same folder gives another identity. On failure returns false and *identity is empty.
bool GetFileIdentity(const std::string& sPath, std::string* identity) noexcept;

// What an entry is, as far as a file to be written there needs to know.
enum class EntryKind {
  kRegularFile,
  kFolder,
  kOther,  // a pipe, a device, a socket: nothing a file's bytes can be appended to and read back
};

// The key of the entry at `sPath` as the file system knows it, links followed: equal for every path
// that reaches the same file or folder (another spelling, a symbolic link, a hard link, a
// junction). POSIX: its device and inode (the identity of GetFileIdentity). Windows: the volume's
// serial number and the file index. On success returns true, *key holds it and *kind (may be null)
// what the entry is; on failure (no such entry, or it cannot be examined) returns false and *key is
// empty.
bool GetEntryKey(const std::string& sPath, std::string* key, EntryKind* kind = nullptr) noexcept;

// The keys (GetEntryKey) of the folder `sFolder` and of every folder that holds it, up to the root
// of its volume, as the file system links them: a folder reached through a link is held by the
// folders that hold its target. On success returns true and *keys holds them, the folder's first;
// on failure (sFolder is no folder that can be examined) returns false and *keys is empty.
bool GetHoldingFolderKeys(const std::string& sFolder, std::vector<std::string>* keys) noexcept;

// The name of the running executable file (its last component, links resolved: "priceexport",
// "priceexport.exe"). On failure returns false and *name is empty.
bool GetExecutableName(std::string* name) noexcept;

// The key (GetEntryKey) of the running executable file. On failure returns false and *key is
// empty.
bool GetExecutableKey(std::string* key) noexcept;

// True when `sName` can be the last component of a file created in a folder: it holds no separator
// of this platform, no control character (0x00-0x1F, 0x7F) and on Windows none of the characters it
// forbids in file names, so the file cannot land outside its folder or in a stream of another file,
// and its name is one line.
bool IsPlainFileName(const std::string& sName) noexcept;

// What keeps a file named `sName` from being created in the folder `sFolder`, whatever the wait, as
// far as looking tells: the folder's missing levels are taken as made first (the export makes
// them), and nothing is created, opened or changed. `sName` may be empty: the folder alone is
// examined.
enum class CreateObstacle {
  kNone,           // nothing found; creating may still fail for what only trying shows (rights,
                   // room, a file another program holds, a path that cannot be examined at all)
  kFileInPath,     // *where, the folder itself or a level above it, exists and is no folder
  kBadFolderName,  // Windows: *where, a level of the folder, is a name no folder may have: a device
                   // name (NUL, CON, COM1, ...), a character Windows forbids, a trailing blank or
                   // dot
  kBadName,        // Windows: `sName` is a name no file may have, for the same reasons
  kNameTooLong,    // `sName` is longer than the file system takes for one name
};

// On kFileInPath and kBadFolderName *where holds the level concerned (a leading part of `sFolder`
// as written); otherwise it is empty.
CreateObstacle FindCreateObstacle(const std::string& sFolder, const std::string& sName,
                                  std::string* where) noexcept;

// True unless this user may not create entries in the folder sFolder (or, where it is missing, in
// its nearest level that exists, where the missing levels would be made): POSIX access(W_OK|X_OK)
// of that folder; Windows the user's effective rights on it (adding a file and a folder). A folder
// that refuses them refuses every file of a run, whatever the wait. Makes and opens nothing; true
// where it cannot be told.
bool MayCreateIn(const std::string& sFolder) noexcept;

// True when the system takes the last component of `sPath` (what follows its last separator) for a
// device rather than a file of its folder: on Windows CON, PRN, AUX, NUL, COM1 to COM9, LPT1 to
// LPT9, CONIN$ and CONOUT$, in any letter case, alone or followed by blanks or by an extension
// ("NUL.txt", "con .x_A.txt"); a file of such a name can be neither made nor opened. Never on
// POSIX, where such a name is a file like any other.
bool IsDeviceFileName(const std::string& sPath) noexcept;

// True when each folder of the path `sPath` is, as the last component of a path, the folder it is
// inside a longer one: a folder made or found for it is then the one the files made inside it go
// to. False on Windows where a level ends in blanks or dots that the system drops from the last
// component of a path but keeps inside a longer one: "D:\out " is made and found as "D:\out",
// while "D:\out \F.txt" is looked for in a folder "out " that is not there. Always true on POSIX.
bool KeepsFolderNames(const std::string& sPath) noexcept;

// Monotonic clock in seconds, with a fractional part; unaffected by midnight or clock changes.
double MonotonicSeconds() noexcept;

// Seconds of processor time the calling thread has used; 0 when the system does not tell.
double ThreadCpuSeconds() noexcept;

// Pauses the thread for about `milliseconds`.
void SleepMilliseconds(int milliseconds) noexcept;

struct LocalDateTime {
  int year = 0;
  int month = 0;
  int day = 0;
  int hour = 0;
  int minute = 0;
  int second = 0;
};

// The current local date and time. On failure returns false and *now is all zero.
bool GetLocalDateTime(LocalDateTime* now) noexcept;

// The moment a local date and time names, in nanoseconds since 1970-01-01 UTC (the epoch of
// FileStamp), by the system's rules of its time zone; a time that a change of the clock skips or
// passes twice is taken as the system takes it. On failure (no such moment can be told) returns
// false and *moment holds 0.
bool LocalDateTimeToFileTime(const LocalDateTime& local, std::int64_t* moment) noexcept;

// When the content of the file at `sPath` last changed, in nanoseconds since 1970-01-01 UTC (the
// epoch of FileStamp), told by the file system without the file being opened (POSIX: stat, a
// symbolic link followed; Windows: the attributes its folder keeps), so that choosing files by it
// reads none of them and stands in nobody's way. The last component is looked up as an open looks
// it up. On failure (no such file, a folder, or one that cannot be examined) returns false and
// *modified holds 0.
bool GetFileModifiedTime(const std::string& sPath, std::int64_t* modified) noexcept;

// The folder of the running executable, symbolic links resolved, without a trailing separator. On
// Windows a path in the system code page: where the code page cannot spell the folder's path, its
// short (8.3) form, and a failure where that cannot be spelled either (or the volume makes no short
// names). On success returns true, *folder holds the folder and *problem is empty. On failure
// returns false, *folder is empty and *problem holds why, an English clause for a one-line message.
bool GetExecutableFolder(std::string* folder, std::string* problem) noexcept;

// The command-line text the program walks word by word. POSIX: the arguments after the program
// name joined with single spaces. Windows: the process command line after the program's own name
// and the blanks behind it (argc and argv are not used there). On failure returns false and *text
// is empty.
bool GetCommandLineText(int argc, char** argv, std::string* text) noexcept;

// Claims the single-instance token of this executable file for the rest of the process (copies of
// the executable in other folders have their own). Creates no file. Returns false when another
// running process already holds it.
bool ClaimSingleInstance() noexcept;

// The first character of the system default locale's thousands separator; '\0' when it cannot be
// read. The output of the program never depends on it.
char GetSystemThousandsSeparator() noexcept;

// Writes `text` unchanged to standard output (bError false) or standard error (bError true). On
// Windows the program has no console of its own: the text goes to the console it was started from,
// or to the redirected stream. True when every byte was written.
bool WriteStandardStream(bool bError, const std::string& text) noexcept;
// The same for `size` bytes at `data`; allocates nothing, so it serves where memory has run out.
bool WriteStandardStream(bool bError, const char* data, std::size_t size) noexcept;

// The conventions of text files on this platform, for outputs that follow them rather than a
// host's: the line end of its own text files ("\n" on POSIX, "\r\n" on Windows), and whether its
// file names and terminals take text as UTF-8 (POSIX) rather than as the single-byte system code
// page (Windows, where the program's names are code page text).
const char* NativeLineEnd() noexcept;
bool NativeTextIsUtf8() noexcept;

// True when standard error is a terminal (a console on Windows) that a person reads as it is
// written, where a line may be rewritten in place; false for a file or a pipe.
bool IsStandardErrorTerminal() noexcept;

}  // namespace platform

#endif  // PRICEEXPORT_PLATFORM_PLATFORM_H_
