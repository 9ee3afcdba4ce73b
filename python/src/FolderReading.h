// What the module reads of a data folder, on the store's readers: the listing of its data files and
// the bars of some of them as columns, every failure a value the binding raises as an exception.
// Plain C++ on store/: no Python here, so that all of it runs with the interpreter let go.
#ifndef PRICEEXPORT_PYTHON_FOLDERREADING_H_
#define PRICEEXPORT_PYTHON_FOLDERREADING_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "common/Moddef.h"
#include "python/src/StoreSession.h"
#include "store/FileChoice.h"
#include "store/FolderEntries.h"

namespace Modpy {

class DirectoryMemo;

// The exception a failure becomes; the package takes these numbers from the module
// (FAILURE_NOT_FOUND, ...).
enum class FailureKind : int32_t {
  kNone = 0,
  kNotFound = 1,  // FileNotFoundError: no such folder or data file
  kBusy = 2,      // BusyError: a busy flag, directory or data file held past the store's wait
  kStore = 3,     // StoreError: a damaged or unusable directory or data file
  kValue = 4,     // ValueError: a file or symbol the folder does not hold, or holds twice
};

struct Failure {
  FailureKind kind = FailureKind::kNone;
  int32_t lNumber = 0;  // the program's message number (1005, 1009), 0 where none applies
  std::string sText;    // the program's words, the path in them as given
};

// One data file of a folder's directories: its entry as the folder's listing gives it, and its
// names.
struct ListedFile : Modma::ListedEntry {
  std::string sFile;  // the data file's own name without extension: F12, I1
  std::string sPath;  // the path the readers take it by: the folder joined with its name
};

// The bar fields a file can have, as bits of a column mask, in the frame's column order.
enum Column : unsigned { kOpen, kHigh, kLow, kClose, kVolume, kInterest, kColumnCount };

// The columns the file's records hold (a price file of 5 fields has no open, ...).
unsigned ColumnsOf(const ListedFile& file) noexcept;

// The security's name: the long name where the folder gives one, else the directory's.
const std::string& NameOf(const ListedFile& file) noexcept;

// Reads the data files that the directories of sFolder list (Master and XMaster, then Midf3000),
// in that order, under the session's hold. On true aFiles holds them (empty for a folder whose
// directories list none); on false aFiles is empty and failure says why.
bool ListFolder(StoreSession& session, const std::string& sFolder, std::vector<ListedFile>& aFiles,
                Failure& failure) noexcept;

// Which files of a folder a reading takes.
struct Selection {
  enum class By { kAll, kName, kSymbol } by = By::kAll;
  // The data file's name (F12, F12.DAT, in any letter case), or the symbol as UTF-8.
  std::string sText;
  // With kAll, only the files the choice takes (symbols=, files=, changed_since=,
  // changed_before=), chosen as the export command chooses them: every one when it chooses none.
  Modma::FileChoice choice;
};

// The bars inside [start, end] (nanoseconds since 1970, both included; kNotATime-free bars only
// when a bound is set).
struct Window {
  bool bBounded = false;
  int64_t lStart = INT64_MIN;
  int64_t lEnd = INT64_MAX;
};

// The bars of the files read, as columns, file after file.
struct BarColumns {
  std::vector<ListedFile> files;     // the files read, in list order
  std::vector<std::size_t> offsets;  // the first row of each file, then the number of rows
  std::vector<int64_t> stamps;       // nanoseconds since 1970, kNotATime where the date is no date
  std::vector<double> values[kColumnCount];  // NaN where the file has no such field
  unsigned columns = 0;                      // the columns any file read has
  std::vector<std::string> skipped;  // with bSkipFailed: the failures of the files passed over
  // What the readers that read beside the caller's session went on without (a damaged EMaster),
  // each told once; the caller's session keeps its own.
  std::vector<std::string> warnings;
  // The symbols and files of the selection's choice that no file of the folder has ("symbol X").
  std::vector<std::string> unfound;
};

// Keeps the files of aFiles (the listing of sFolder, read under the session's hold) that `choice`
// takes, in their order, from the directories and the file system's times alone: no data file is
// opened. unfound receives the choice's symbols and files that no file has ("symbol X", "file F9").
// True when a file is left, or when none is because none changed inside the choice's times; false
// with failure (a ValueError) when its names take none, aFiles then empty.
bool ChooseFiles(StoreSession& session, const std::string& sFolder, const Modma::FileChoice& choice,
                 std::vector<ListedFile>& aFiles, std::vector<std::string>& unfound,
                 Failure& failure) noexcept;

// Resolves sPath (a data folder, or a data file of one) and sSelection to files of the folder, and
// reads their bars inside `window` into `out`, under the session's hold (a folder of many files
// without a busy flag: several sessions' side by side). The folder's listing is the memo's while
// the folder's stamps show no change; one file chosen by name or symbol is read by its entry of
// that listing, without its directories read again (again from the start, should they change
// while it is read). A file without bars gives no rows. With bSkipFailed, a file that fails is
// passed over (its failure's words in out.skipped) instead of failing the reading. On false,
// failure says why and out is not to be used.
bool ReadBars(DirectoryMemo& memo, StoreSession& session, const std::string& sPath,
              const Selection& selection, const Window& window, bool bSkipFailed, BarColumns& out,
              Failure& failure) noexcept;

}  // namespace Modpy

#endif  // PRICEEXPORT_PYTHON_FOLDERREADING_H_
