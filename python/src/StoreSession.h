// The readers' context of one call of the module: how it reads the store (an existing busy flag
// only, a folder without one read with each reading checked) and how long it holds a folder. Every
// use the module makes of the folder hold is here, so that how a hold is owned can change in one
// place.
#ifndef PRICEEXPORT_PYTHON_STORESESSION_H_
#define PRICEEXPORT_PYTHON_STORESESSION_H_

#include "store/Modma.h"

namespace Modpy {

class StoreSession {
 public:
  // A context that creates nothing anywhere: the module reads folders other programs write and
  // may be started in any of them, so it leaves no busy flag behind, as --list does.
  StoreSession() noexcept { reader_.bMayCreateFlags = false; }
  // The hold of the folder read last ends with the call, never later.
  ~StoreSession() { Modma::EndFolderHold(reader_); }
  StoreSession(const StoreSession&) = delete;
  StoreSession& operator=(const StoreSession&) = delete;

  Modma::ReadContext& reader() noexcept { return reader_; }

 private:
  Modma::ReadContext reader_;
};

}  // namespace Modpy

#endif  // PRICEEXPORT_PYTHON_STORESESSION_H_
