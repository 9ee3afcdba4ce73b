// The readers' context of one call of the module: how it reads the store (an existing busy flag
// only, a folder without one read with each reading checked; the values as the format stores
// them; the long names of EMaster) and the lease of the folder it reads, which it owns. Every
// use the module makes of the folder hold is here, so that how a hold is owned can change in one
// place.
#ifndef PRICEEXPORT_PYTHON_STORESESSION_H_
#define PRICEEXPORT_PYTHON_STORESESSION_H_

#include <string>
#include <vector>

#include "store/Modma.h"

namespace Modpy {

class StoreSession {
 public:
  // A context that creates nothing anywhere: the module reads folders other programs write and
  // may be started in any of them, so it leaves no busy flag behind, as --list does.
  // The values are the export command's: stored years of six-digit dates from 1900, volume and
  // open interest exact, prices the seven-digit value of the stored single, seconds kept.
  StoreSession() noexcept {
    Modma::SetReadingRules(reader_, Modma::ValueRules::kStored, true);
    reader_.bKeepNames = true;
  }
  // Ends the call's lease, for a session kept for the next call (DirectoryMemo), which owes a
  // program waiting for the folder's flag the gap this call's holds owe it.
  void EndCall() noexcept {
    EndLease();
    reader_.vWarnings.clear();
  }
  // Ends the lease now: before the call waits for anything, so that no flag is held meanwhile.
  void EndLease() noexcept { lease_.End(); }
  StoreSession(const StoreSession&) = delete;
  StoreSession& operator=(const StoreSession&) = delete;

  Modma::ReadContext& reader() noexcept { return reader_; }
  // The session's lease of its readings (Modma::FolderLease): begun before each reading, kept
  // from file to file of one folder, ended once it is due and with the call, so that a program
  // waiting for a folder's flag gets it between two holds.
  Modma::FolderLease& lease() noexcept { return lease_; }

  // Before the directories of sFolder are read.
  void BeginListing(const std::string& sFolder) noexcept { lease_.BeginForFolder(sFolder); }
  // Before the data file sDataFile is read.
  void BeginReading(const std::string& sDataFile) noexcept { lease_.BeginForDataFile(sDataFile); }
  // After a file is read and decoded: the lease ends when it has lasted its time.
  void EndReadingWhenDue() noexcept { lease_.EndWhenDue(); }

  // What the readings went on without (a damaged EMaster, ignored), one line each; taken out.
  std::vector<std::string> TakeWarnings() {
    std::vector<std::string> taken;
    taken.swap(reader_.vWarnings);
    return taken;
  }

 private:
  Modma::ReadContext reader_;
  // Made after reader_ and ended before it: the hold of the folder read last ends with the call,
  // never later.
  Modma::FolderLease lease_{reader_};
};

}  // namespace Modpy

#endif  // PRICEEXPORT_PYTHON_STORESESSION_H_
