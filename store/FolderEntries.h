// The listing of a data folder: the entries of its directories (Master and XMaster, then
// Midf3000) in directory order, the one listing of every caller that lists a folder (the export
// command's FOLDER, --list, the Python module), with one rule for how the folder is spelled to the
// readers and one set of words for what keeps it from being listed.
#ifndef PRICEEXPORT_STORE_FOLDERENTRIES_H_
#define PRICEEXPORT_STORE_FOLDERENTRIES_H_

#include <cstdint>
#include <string>
#include <vector>

#include "common/Moddef.h"
#include "store/Modma.h"

namespace Modma {

// One entry of a folder's directories.
struct ListedEntry {
  SecurityEntry entry;
  bool bIntraday = false;  // an I<n>.IDF of Midf3000, else an F<n>.DAT / F<n>.MWD of Master/XMaster
};

// What kept a folder from being listed, as a value.
enum class ListingFailure {
  kNone,
  kNoFolder,     // no such folder
  kNoDirectory,  // the folder holds no Master and no Midf3000
  kBusy,         // a directory (or the folder's flag) stayed held past the store's whole wait
  kUnreadable,   // a directory that cannot be read: damaged, no regular file, no right to read it
  kNoMemory,     // memory ran out
};

struct ListingProblem {
  ListingFailure kind = ListingFailure::kNone;
  std::string sText;  // the words for a person, the folder in them as given; "" with kNone
};

// sFolder as the readers are given it: without its trailing separators (a separator that is all
// of a root, "/" or "C:\", stays), so that the path of each listed file, split into folder and
// name, names the folder the entry was read from. Throws std::bad_alloc.
std::string FolderForReaders(const std::string& sFolder);

// The listed entry's data file name (F12.DAT, I3.IDF) and path (its folder joined with that name);
// "" on failure.
std::string ListedFileName(const ListedEntry& listed) noexcept;
std::string ListedFilePath(const ListedEntry& listed) noexcept;

// The first and the last date of an entry as a listing shows them: the earlier and the later of
// its two dates. The readers keep the dates in the fields the export relies on, and a real Master
// holds the earlier one where the reader takes the last date from, so the fields as they are would
// put "first" after "last"; ordered here, it holds for every directory kind.
void GetListedDates(const SecurityEntry& entry, int32_t& lFirst, int32_t& lLast) noexcept;

// Lists the folder sFolder under `lease` (begun for it here, and left to the caller to end): every
// directory the folder holds is read, by the rules of the lease's context, with an existing flag
// only unless the context may create one. True with aListed the entries in directory order (empty
// when the directories list none); false with aListed empty and `problem` saying why. Nothing is
// handed back unless every present directory was read.
bool ListFolderEntries(FolderLease& lease, const std::string& sFolder,
                       std::vector<ListedEntry>& aListed, ListingProblem& problem) noexcept;

}  // namespace Modma

#endif  // PRICEEXPORT_STORE_FOLDERENTRIES_H_
