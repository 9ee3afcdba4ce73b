// The listing of a data folder's directories.
#include "store/FolderEntries.h"

#include <string>
#include <utility>
#include <vector>

#include "common/Moddef.h"
#include "platform/platform.h"
#include "store/Modma.h"
#include "util/ClsUtily.h"

namespace Modma {

namespace {

// A folder path becomes one flat list of entries, those of Master before those of Midf3000, read
// under the caller's lease. ListFolderEntries trims the path, begins the lease, asks which
// directories are there and has AppendDirectory read each into a local list, which reaches the
// caller only when all of that succeeded. A failure comes back as a kind for code and words for
// people. SetReadingRules changes the context the readings go by, so it belongs before the
// listing.
constexpr const char* kMasterName = "Master";
constexpr const char* kMidfName = "Midf3000";

void SetProblem(ListingProblem& problem, ListingFailure kind, std::string sText) {
  problem.kind = kind;
  problem.sText = std::move(sText);
}

// Appends the entries of one of the folder's directories (Master/XMaster, or Midf3000), read under
// the lease. A reading that failed after the store's whole wait was kept out by another program.
bool AppendDirectory(FolderLease& lease, const std::string& sGiven, const std::string& sFolder,
                     bool bIntraday, std::vector<ListedEntry>& listed, ListingProblem& problem) {
  ReadContext& reader = lease.context();
  std::vector<SecurityEntry> entries;
  bool bFolderMissing = false;
  // The clock starts before the lease is begun, so that time spent waiting for the busy flag
  // counts towards kBusy.
  const double asked = platform::MonotonicSeconds();
  // A hold of this folder that is not yet due simply goes on; one that is due lets the flag go and
  // takes it again, which can happen between the two directories.
  lease.BeginForFolder(sFolder);
  const bool bRead = bIntraday ? ReadIntradayDirectory(reader, sFolder, entries, bFolderMissing)
                               : ReadSecurityDirectory(reader, sFolder, entries, bFolderMissing);
  if (!bRead) {
    const bool bWaited = !(platform::MonotonicSeconds() - asked < Moddef::kStoreWaitSeconds);
    std::string sCause = LastReadingProblem(reader);
    if (sCause.empty()) sCause = "unreadable";
    SetProblem(problem, bWaited ? ListingFailure::kBusy : ListingFailure::kUnreadable,
               std::string("cannot read ") + (bIntraday ? "Midf3000" : "Master/XMaster") + " of " +
                   sGiven + ": " + sCause);
    return false;
  }
  // Listing starts at index 1: element 0 of what the readers fill is not handed on as an entry. A
  // vector of size 0 or 1 adds nothing.
  for (std::size_t i = 1; i < entries.size(); ++i)
    listed.push_back({entries[i], bIntraday});
  return true;
}

}  // namespace

std::string FolderForReaders(const std::string& sFolder) {
  std::string out = sFolder;
  // Looks at the path as shortened so far, so the test is made anew before each removal: "/data//"
  // ends as "/data", "//" as "/", and "C:\" stays whole.
  const auto isRoot = [&out]() { return out.size() == 1 || (out.size() == 3 && out[1] == ':'); };
  while (!out.empty() && platform::IsPathSeparator(out.back()) && !isRoot())
    out.pop_back();
  return out;
}

std::string ListedFileName(const ListedEntry& listed) noexcept {
  // The number alone does not tell the file: entry 12 is F12.DAT or I12.IDF depending on the flag.
  return listed.bIntraday ? GetIntradayFileName(listed.entry) : GetPriceFileName(listed.entry);
}

std::string ListedFilePath(const ListedEntry& listed) noexcept {
  return listed.bIntraday ? GetIntradayFilePath(listed.entry) : GetPriceFilePath(listed.entry);
}

void GetListedDates(const SecurityEntry& entry, int32_t& lFirst, int32_t& lLast) noexcept {
  // With firstDate 20 and lastDate 10 this gives 10 and 20; equal dates give the same value twice.
  lFirst = entry.firstDate < entry.lastDate ? entry.firstDate : entry.lastDate;
  lLast = entry.firstDate < entry.lastDate ? entry.lastDate : entry.firstDate;
}

bool ListFolderEntries(FolderLease& lease, const std::string& sGiven,
                       std::vector<ListedEntry>& aListed, ListingProblem& problem) noexcept {
  aListed.clear();
  problem = ListingProblem();
  try {
    ClsUtily& util = ClsUtily::Instance();
    const std::string sFolder = FolderForReaders(sGiven);
    // Begun before the checks so that HasFolderFile can answer from the hold. Its result is not
    // needed here: the checks and readings below find out what failed and word it.
    lease.BeginForFolder(sFolder);
    if (sFolder.empty() || !util.IsPathAvailable(sFolder)) {
      SetProblem(problem, ListingFailure::kNoFolder, "folder not found: " + sGiven);
      return false;
    }
    // Told by the names the lease read: a directory the folder lacks does not read it again.
    const bool bPrice = HasFolderFile(lease.context(), sFolder, kMasterName);
    const bool bIntraday = HasFolderFile(lease.context(), sFolder, kMidfName);
    if (!bPrice && !bIntraday) {
      SetProblem(problem, ListingFailure::kNoDirectory, "no Master and no Midf3000 in " + sGiven);
      return false;
    }
    std::vector<ListedEntry> listed;
    if (bPrice && !AppendDirectory(lease, sGiven, sFolder, false, listed, problem)) return false;
    if (bIntraday && !AppendDirectory(lease, sGiven, sFolder, true, listed, problem)) return false;
    aListed.swap(listed);
    return true;
  } catch (...) {
    aListed.clear();
    // The kind is set before the words, as this assignment needs no memory and so holds even when
    // the text cannot be built.
    problem.kind = ListingFailure::kNoMemory;
    // The words may not be made either: then none.
    try {
      problem.sText = "cannot list " + sGiven + " (no memory)";
    } catch (...) {
      problem.sText.clear();
    }
    return false;
  }
}

void SetReadingRules(ReadContext& context, ValueRules rules, bool bLongNames) noexcept {
  // A folder without a busy flag is then read without one being made in it.
  context.bMayCreateFlags = false;
  context.valueRules = rules;
  context.bLongNames = bLongNames;
}

}  // namespace Modma
