// The two data folders the fault tests export from, laid out byte by byte: a price data folder with
// ALPHA (F1.DAT, daily, 7 fields, two bars) and BETA (F2.DAT, intraday, 8 fields) in Master and
// GAMMA (F256.MWD) in XMaster; an intraday store with DELTA (I1.IDF), EPSILON (I2.IDF) and LONG
// (I3.IDF, 20,000 bars, far more text than a small file system holds).
#ifndef PRICEEXPORT_TESTS_SUPPORT_FAULTSTORE_H_
#define PRICEEXPORT_TESTS_SUPPORT_FAULTSTORE_H_

#include <string>

namespace support {

// The files of the program and of both folders that a fault test holds from another process.
enum class Held {
  kProgramFlag,
  kPriceFlag,
  kStoreFlag,
  kMaster,
  kXMaster,
  kPriceFile,
  kMidf,
  kBarFile,
  kSettings,
  kOutput,
};

class FaultStore {
 public:
  // Makes both folders below `work` ("prices", "store") and writes every file; false when a file
  // cannot be written.
  bool Write(const std::string& work);

  const std::string& prices() const { return prices_; }
  const std::string& store() const { return store_; }
  std::string Price(const std::string& name) const;
  std::string Store(const std::string& name) const;
  // A file of either folder by its name: the .IDF files and Midf3000 are the store's.
  std::string File(const std::string& name) const;

  // The path of a held file. The program folder's files and the output (ALPHA's, "exp_ALPHA.txt")
  // are found in `program` and `dest`.
  std::string HeldPath(Held which, const std::string& program, const std::string& dest) const;

 private:
  std::string prices_;
  std::string store_;
};

}  // namespace support

#endif  // PRICEEXPORT_TESTS_SUPPORT_FAULTSTORE_H_
