// Modma: everything that reads a data folder. Stored value conversions, security entries and data
// file names, the directory readers (Master/XMaster, Midf3000), the data-file readers (F<n>.DAT /
// F<n>.MWD, I<n>.IDF) and the resolution of a listed data file to its entry and bars.
//
// Directory and data files are only ever opened for reading; the one file created in a data folder
// is its busy flag file, which is held while a directory or a data file is read and never deleted.
#ifndef PRICEEXPORT_STORE_MODMA_H_
#define PRICEEXPORT_STORE_MODMA_H_

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "common/Messages.h"
#include "common/Moddef.h"
#include "platform/platform.h"
#include "store/ReadsBeside.h"

namespace Modma {

using Moddef::BarArray;
using Moddef::PriceBar;
using Moddef::SecurityEntry;

// The price file reader's memos of converted fields (PriceFile.cpp).
struct PriceDecodeMemos;
// The hold of a data folder's busy flag across readings (FolderHold.h).
class FolderHold;

// The rules a reading turns stored values into bars and entries by. kSession: a host's session,
// exactly as it has always been read (stored years up to 30 count from 2000, every price, volume
// and open interest through the seven-digit step). kStored: the values as the format stores them,
// for the export command and the readers of other programs: stored dates of six digits or fewer
// count their years from 1900 (280103 is 1928-01-03, 50315 is 1905-03-15; 1220826 is 2022-08-26
// under both), the date keys of I<n>.IDF records too; volume and open interest are the exact value
// of the stored single (152109408 stays 152109408, 4556700.5 stays 4556700.5); prices go through
// the seven-digit step as under kSession. Times are read alike under both: the ticks of a time key
// carry the stored seconds (HHMMSS), which a writer may show or not.
enum class ValueRules { kSession, kStored };

// A wait a reading begins, as a value for the run to put in words: what it waits for and for how
// long at most.
struct WaitNotice {
  enum class Kind {
    kBusyFlag,  // the folder's busy flag, held by another program
    kQuiet,     // a folder read without its flag: files changed within the last 2 seconds
  };
  Kind kind = Kind::kBusyFlag;
  std::string sPath;  // the flag, or the folder
  int32_t lSeconds = 0;
  // The same wait was told before (the files of a folder waited for again): nothing new to say,
  // but what the run does before a wait is done again.
  bool bTold = false;
};

// The bar fields a data file may store, as bits (ReadContext::storedFields, GetStoredFields).
inline constexpr unsigned kStoredOpen = 1;
inline constexpr unsigned kStoredHigh = 2;
inline constexpr unsigned kStoredLow = 4;
inline constexpr unsigned kStoredClose = 8;
inline constexpr unsigned kStoredVolume = 16;
inline constexpr unsigned kStoredOpenInterest = 32;
inline constexpr unsigned kStoredAll = 63;

// A price file read and left undecoded (ReadContext::deferred), for another thread to decode
// with DecodeStoredRecords: its records as stored, the header record first.
struct StoredRecords {
  // The last LoadBarsForFile through the context read its price file here, undecoded; it gave
  // true with `bars` empty. False when it read nothing here (the bars were decoded as always).
  bool bHeld = false;
  std::vector<unsigned char> bytes;  // whole records, the header first; its memory kept
  std::size_t records = 0;           // records in `bytes`, the header counted
  std::size_t count = 0;             // bars the file's length promises: the most decoded
  int32_t lLayout = -1;              // the reader's record layout
  ValueRules rules = ValueRules::kSession;
};

// What the readers keep for one run: the language of the messages the data-file readers compose,
// whether a data folder's missing busy flag may be made, the hold of the data folder read last
// (its busy flag, and what its directory files and names said in the hold), the blocks directory
// and data files are read into (sized once, so that reading file after file allocates nothing),
// and the price file reader's memos. The run owns one (a thread that reads has its own), hands it
// to every reading, and begins and ends the lease of each folder it reads through the FolderLease
// (below) it owns on it; only one reading uses it at a time. Nothing in it changes what a reading
// gives.
struct ReadContext {
  int32_t lLanguageCode = Moddef::kEnglishLanguageCode;
  // False for readings that create nothing anywhere (--list, --check): a data folder without a
  // busy flag is then read without one, each reading checked.
  bool bMayCreateFlags = true;
  ValueRules valueRules = ValueRules::kSession;
  // True for the readings that show the securities' long names (the export command, --list): the
  // folder's EMaster is read once per hold with Master and XMaster, and each price entry gets its
  // longName. A session never reads EMaster.
  bool bLongNames = false;
  // What the readings found wrong and went on without (an EMaster that is damaged, and so ignored),
  // one line each without a line end, once per folder and run; the run takes them out and tells
  // them, after the hold they were found in.
  std::vector<std::string> vWarnings;
  // Called as a reading begins a wait (null: nothing is said). The run's own; it is called on the
  // thread that reads.
  std::function<void(const WaitNotice&)> onWait;
  // True for a reader that reads one file per lease (the Python module): the names of a folder
  // read in one hold serve its later holds while the folder's stamp shows no change.
  bool bKeepNames = false;
  std::shared_ptr<FolderHold> hold;  // made by the first lease or reading of a folder
  // The path the last reading of a data file opened it by: the folder joined with the name the
  // platform's lookup finds (the listed spelling may differ in letter case). Empty when the last
  // LoadBarsForFile reached no data file.
  std::string sReadPath;
  // The message number of the text the last LoadBarsForFile, ReadPriceFile or ReadIntradayFile
  // failed with (1009, 1010), so that its caller tells the outcome without reading its text back;
  // 0 when it gave none.
  int32_t lFailure = 0;
  // The identity (platform::GetFileIdentity) of the file the last reading opened, where its open
  // told it; empty otherwise, and when sReadPath is.
  std::string sReadIdentity;
  // The last LoadBarsForFile failed because its data file holds no bar (message 1010).
  bool bNoBars = false;
  // The bar fields the data file of the last LoadBarsForFile that read one stores
  // (GetStoredFields); the others its bars got from those it does.
  unsigned storedFields = kStoredAll;
  // The last LoadBarsForFile failed because the directory of the folder lists its data file and the
  // folder does not hold it: sMissingName and sMissingSymbol are the listing entry's (its long name
  // where the reading asks for those), as stored; sMissingFile the file's name as the folder spells
  // its other data files of the kind (F2.dat where they are F1.dat). All empty otherwise.
  bool bFileMissing = false;
  std::string sMissingName;
  std::string sMissingSymbol;
  std::string sMissingFile;
  // The folder and the spelled name of one of its data files that the last missing file was spelled
  // like, so that the next missing file of the folder need not look for one again.
  std::string sSpellingFolder;
  std::string sSpellingSample;
  std::shared_ptr<PriceDecodeMemos> priceMemos;  // made by the first price file read
  // Where a price file's records go undecoded, when set (StoredRecords): the reading thread then
  // only reads, and the decoding, most of a large file's cost, runs on the thread that formats it.
  // Only a file whose every value surely converts and that holds a bar is left so; any other is
  // decoded at once, so that every failure is the reading's as before. Null: every file decoded.
  StoredRecords* deferred = nullptr;
  // Where the files after the one being read are read beside it, when set (SetReadsBeside): a
  // price file left undecoded (deferred) is then taken from there when its read succeeded, and
  // read here otherwise. The run's, which outlives the readings that use it.
  ReadsBeside* beside = nullptr;
  // The read taken for the reading under way (bBesideTaken), its memory kept from file to file.
  BesideRead besideRead;
  bool bBesideTaken = false;
  std::vector<unsigned char> masterBlock;
  std::vector<unsigned char> xmasterBlock;
  std::vector<unsigned char> emasterBlock;
  std::vector<unsigned char> priceBlock;
};

// The rules of a reading for a person or another program, not a host's session (the export
// command, --list, the Python module): nothing made in a data folder (a folder without a busy flag
// is read with each reading checked), the values by `rules`, and with bLongNames the long names of
// the folder's EMaster.
void SetReadingRules(ReadContext& context, ValueRules rules, bool bLongNames) noexcept;

// Makes `beside` (null: none) the reads beside the context's readings (ReadsBeside.h), from now
// on; what an earlier one read and was not taken is let go first. A run that reads beside sets it
// before its readings and sets null before `beside` goes.
void SetReadsBeside(ReadContext& context, ReadsBeside* beside) noexcept;

// ---- Stored value conversions (pure) ------------------------------------------------------------
//
// The readers do not call these in their record loops: they use the inline forms of SevenDigit.h
// and StoredKeys.h on the 32-bit pattern of each field, which give the same results (the tests
// compare both). SingleToLong and SingleToDouble are built on those forms, and the date and time
// forms take the stored values of 0 and above and hand the negative ones to NormalizeStoredDate and
// NormalizeStoredTime.

// Rewrites the 4 bytes of an MBF single in place as the little-endian IEEE single of the same
// value. Exponent bytes 0, 1 and 2 give positive zero.
void MbfToIeeeSingle(unsigned char* bytes) noexcept;

// The IEEE single held by 4 little-endian bytes.
float SingleFromBytes(const unsigned char* bytes) noexcept;

// Seven-digit step: the exact value of the single rounded to 7 significant decimal digits (a tie
// goes to the even digit). SingleToLong then rounds that decimal to an integer (half to even).
// On success return true with the value in the out-parameter; false (out 0) when the single is not
// finite, lies beyond the range of the decimal step (about 7.9e28), or, for SingleToLong, when the
// integer falls outside the 32-bit range.
bool SingleToLong(float fSingle, int32_t& lResult) noexcept;
bool SingleToDouble(float fSingle, double& dResult) noexcept;

// Stored date (YYYMMDD, YYMMDD or YYYYMMDD) to date key yyyymmdd; floor arithmetic, month and day
// unchecked, the year completed by the rules (Moddef::CompleteYear for kSession,
// Moddef::CompleteYearFrom1900 for kStored). False (out 0) on 32-bit overflow.
bool NormalizeStoredDate(int32_t lStoredDate, int32_t& lDateKey,
                         ValueRules rules = ValueRules::kSession) noexcept;
// Stored time (T HHMMSS, T the hundreds of the tick number) to time key HHMMTTT. False (out 0) on
// 32-bit overflow.
bool NormalizeStoredTime(int32_t lStoredTime, int32_t& lTimeKey) noexcept;

// ---- Security entries and data file names -------------------------------------------------------

// The bar fields a price file of the period code and field count stores, as the bits kStored...:
// the others of its bars are made from them (open, high and low from the close, open interest 0).
// Every field for a layout the readers do not know.
unsigned GetStoredFields(int32_t lPeriodCode, int32_t lFieldCount) noexcept;

// Period code of a period letter (upper-cased, compared whole): I 30, D 70, W 80, M 90, Y 100,
// anything else (Q included) 0.
int32_t GetPeriodCode(const std::string& sPeriod) noexcept;
// Data file kind by the last four characters: 2 for .DAT/.MWD, 4 for .IDF, 0 otherwise.
int32_t GetDataFileKind(const std::string& sDataFile) noexcept;
// A data file's name without its extension: F12 of F12.DAT, I3 of I3.idf; a name without a dot
// as it is. "" on failure.
std::string GetDataFileStem(const std::string& sFileName) noexcept;
// "F" + n + ".DAT" (n up to 255) or ".MWD" (from 256); "" on failure.
std::string GetPriceFileName(const SecurityEntry& entry) noexcept;
// "I" + n + ".IDF"; "" on failure.
std::string GetIntradayFileName(const SecurityEntry& entry) noexcept;
// The entry's folder joined with its file name.
std::string GetPriceFilePath(const SecurityEntry& entry) noexcept;
std::string GetIntradayFilePath(const SecurityEntry& entry) noexcept;

// ---- Directory readers --------------------------------------------------------------------------

// Field count of an XMaster field mask for a period code (intraday 135/159/191/255 -> 4/6/7/8;
// other codes 31/63/127 -> 5/6/7; anything else 0).
int32_t GetFieldCountFromMask(int16_t iFieldMask, int16_t iPeriodCode) noexcept;

// Reads Master (at most 255 used entries) then XMaster (unlimited) of sFolder. aEntries is emptied
// at the start and, on true, holds element 0 (unused) and the entries at 1..n in file order (no
// elements at all when none was used). bFolderMissing is true when the folder is not available or
// holds no Master. With bHoldBusyFlag the folder's busy flag is held for the whole read. False on
// any failure, with aEntries empty and every file closed.
bool ReadSecurityDirectory(const std::string& sFolder, std::vector<SecurityEntry>& aEntries,
                           bool& bFolderMissing, bool bHoldBusyFlag) noexcept;

// Reads Midf3000 of an intraday store. Arguments and results as ReadSecurityDirectory.
bool ReadIntradayDirectory(const std::string& sFolder, std::vector<SecurityEntry>& aEntries,
                           bool& bFolderMissing, bool bHoldBusyFlag) noexcept;

// The same two readings through the context: under its lease of the folder (FolderLease, below), or
// a lease of their own when the context has none of it; a flag is created when missing only with
// context.bMayCreateFlags, and a folder without one is read with each reading checked. The dates
// follow context.valueRules; with context.bLongNames each price entry has the long name of the
// folder's EMaster.
bool ReadSecurityDirectory(ReadContext& context, const std::string& sFolder,
                           std::vector<SecurityEntry>& aEntries, bool& bFolderMissing) noexcept;
bool ReadIntradayDirectory(ReadContext& context, const std::string& sFolder,
                           std::vector<SecurityEntry>& aEntries, bool& bFolderMissing) noexcept;

// Whether the file sName of sFolder exists, and its length (ClsUtily::ExistFile and GetFileLength),
// told under the context's lease of the folder, from the names read there. True
// when the file exists, with lLength its length or -1 when it cannot be read; false (lLength -1)
// when it does not. pSpelledPath, when given, receives on true the folder joined with the name as
// the folder spells it (F14.dat for F14.DAT), the path that opens it.
bool GetDataFileLength(ReadContext& context, const std::string& sFolder, const std::string& sName,
                       int64_t& lLength, std::string* pSpelledPath = nullptr) noexcept;

// ---- The lease of a data folder's busy flag -----------------------------------------------------
//
// Every reading of a data folder runs under a hold of its busy flag (or, where the folder has no
// flag and this user may not make one, under the checks of a folder read without it). The hold is
// a lease of the reading's caller: the caller begins it before it reads and ends it, and the
// readers above only use it. Consecutive readings of one folder share one lease, so the flag is
// not given up between files for nothing and the directory files are read once in it; but the
// caller ends it whenever it is due (it has lasted 100 ms, or a reading brought many bars) and
// before it waits or blocks on anything but reading that folder (an output held by another
// program, a pipe nobody reads, a worker's result), so that no other program waits for the flag
// while this one waits for something else.
//
// The lease is a FolderLease, the one way in: every caller that reads a folder owns one (a run's
// list through its RunLease, --list, --check and --dry-run, the Python module's session, a tool),
// and it ends on every path out of its owner. A caller uses it so:
//
//   Modma::ReadContext context;          // one per thread that reads
//   context.bMayCreateFlags = false;     // a reader that makes nothing: existing flags only
//   Modma::FolderLease lease(context);   // ends the lease on every path out of its scope
//   for (each data file) {
//     lease.BeginForDataFile(sDataFile); // takes the flag, or keeps the lease of its folder
//     Modma::LoadBarsForFile(context, sDataFile, bars, ...);
//     lease.EndWhenDue();                // before the bars are handed on
//   }
//   lease.End();                         // before anything that may wait
//
// A reading made without a lease of its folder (a single reading by a test) takes a lease of its
// own and ends it when it returns.
class FolderLease {
 public:
  explicit FolderLease(ReadContext& context) noexcept : context_(context) {}
  ~FolderLease() { End(); }
  FolderLease(const FolderLease&) = delete;
  FolderLease& operator=(const FolderLease&) = delete;

  // Begins the lease of the folder of the listed data file sDataFile (a price file's folder when
  // it holds Master, an intraday file's when it holds Midf3000), or keeps the lease of that folder
  // when it is not due; a lease of another folder is ended first, a due one cut and taken anew
  // (after a pause that lets a waiting program in). True when the folder is held; false when
  // nothing is held (no such data folder, a file of no store, or the flag was not taken in the
  // store's 30-second wait: LastReadingProblem says why), and the readings then fail as they
  // would without it.
  bool BeginForDataFile(const std::string& sDataFile) noexcept;
  // The same for a listing of the folder sFolder: held when it holds Master or Midf3000.
  bool BeginForFolder(const std::string& sFolder) noexcept;
  // True when the hold has lasted its time or a reading brought more bars than a hold may serve.
  bool IsDue() const noexcept;
  // Ends the lease when it is due.
  void EndWhenDue() noexcept;
  // Ends the lease: the flag released (closed, never deleted), what was read in it forgotten.
  void End() noexcept;
  // True while a busy flag file is held open: other programs that want it wait.
  bool HoldsFlag() const noexcept;
  // True when BeginForDataFile of sDataFile would keep the lease as it is: it holds the file's
  // folder and is not due.
  bool Keeps(const std::string& sDataFile) const noexcept;
  // The seconds a hold lasts before it is due: 0.1 unless set. For tests, so that what one hold
  // serves does not hang on the machine's speed.
  void SetLimit(double seconds) noexcept;
  // The context whose readings the lease holds the folder for.
  ReadContext& context() const noexcept { return context_; }

 private:
  ReadContext& context_;
};

// The context `owner`'s lease lent to `borrower` for its readings while this object lives: a
// listing that reads with rules of its own (its values, no long names) under the lease of the run
// that reads the files it lists, so that what the lease read of the folder (its names) serves the
// run after it. The borrower's own lease, if any, is ended first; when the loan cannot be made
// (memory ran out) the borrower reads under its own. The lease is the owner's afterwards, as the
// borrower left it.
class LentFolderLease {
 public:
  LentFolderLease(ReadContext& owner, ReadContext& borrower) noexcept;
  ~LentFolderLease();
  LentFolderLease(const LentFolderLease&) = delete;
  LentFolderLease& operator=(const LentFolderLease&) = delete;

 private:
  ReadContext& owner_;
  ReadContext& borrower_;
  bool bLent_ = false;
};

// Whether the folder sFolder has the file sName (ClsUtily::ExistFile), told by the names the
// context's lease read where it holds sFolder, so that a name missing in every spelling does not
// read the folder again; looked up afresh otherwise.
bool HasFolderFile(ReadContext& context, const std::string& sFolder,
                   const std::string& sName) noexcept;

// True with `names` a copy of the names of sFolder its lease read and keeps for its readings,
// where the context's lease holds sFolder; false (names untouched) when it holds another folder
// or none, or read no names that serve it.
bool CopyLeasedFolderNames(const ReadContext& context, const std::string& sFolder,
                           platform::FolderListing& names) noexcept;

// Why the last reading of a folder through the context found no directory: the cause, in words for
// a person ("its busy flag stayed held by another program for 30 seconds", ...); empty when the
// reading succeeded or no cause is known.
std::string LastReadingProblem(const ReadContext& context);

// ---- Data-file readers --------------------------------------------------------------------------

// Reads the entry's F<n>.DAT / F<n>.MWD under the folder's busy flag. On true `bars` holds element
// 0 (all zero) and the bars at 1..n, n >= 1. On false `bars` is not to be used; sErrorText holds
// the composed message 1009 or 1010 where one applies and is left as passed otherwise, and
// context.lFailure holds its number (0 where none applies).
bool ReadPriceFile(ReadContext& context, const SecurityEntry& entry, BarArray& bars,
                   std::string& sErrorText) noexcept;

// Reads the entry's I<n>.IDF under the folder's busy flag; results as ReadPriceFile (the bare text
// of message 1009 when the bar file itself cannot be opened).
bool ReadIntradayFile(ReadContext& context, const SecurityEntry& entry, BarArray& bars,
                      std::string& sErrorText) noexcept;

// Decodes the records a reading left in `stored` into `bars` (element 0 all zero, the bars at
// 1..n), through `memos` (made when null; one thread at a time uses them): the bars the reading
// would have given. False only when memory ran out.
bool DecodeStoredRecords(std::shared_ptr<PriceDecodeMemos>& memos, const StoredRecords& stored,
                         BarArray& bars) noexcept;

// ---- Source resolution --------------------------------------------------------------------------

// Resolves one listed data file: the store by extension, the directory of its folder read afresh,
// the first entry whose trimmed, upper-cased path equals the listed one, and that entry's reader.
// On true: bars filled, lPeriodCode, sSymbol and sName set from the entry (sName its long name
// where context.bLongNames and EMaster gives one, else its security name). On false: lPeriodCode 0,
// sSymbol and sName untouched, sErrorText empty or the reader's message, and context.lFailure its
// number (0 with sErrorText empty).
bool LoadBarsForFile(ReadContext& context, const std::string& sDataFile, BarArray& bars,
                     int32_t& lPeriodCode, std::string& sSymbol, std::string& sName,
                     std::string& sErrorText) noexcept;

}  // namespace Modma

#endif  // PRICEEXPORT_STORE_MODMA_H_
