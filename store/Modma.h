// Modma: everything that reads a data folder. Stored value conversions, security entries and data
// file names, the directory readers (Master/XMaster, Midf3000), the data-file readers (F<n>.DAT /
// F<n>.MWD, I<n>.IDF) and the resolution of a listed data file to its entry and bars.
//
// Directory and data files are only ever opened for reading; the one file created in a data folder
// is its busy flag file, which is held while a directory or a data file is read and never deleted.
#ifndef PRICEEXPORT_STORE_MODMA_H_
#define PRICEEXPORT_STORE_MODMA_H_

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "common/Messages.h"
#include "common/Moddef.h"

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

// What the readers keep for one run: the language of the messages the data-file readers compose,
// whether a data folder's missing busy flag may be made, the hold of the data folder read last
// (its busy flag, and what its directory files and names said in the hold), the blocks directory
// and data files are read into (sized once, so that reading file after file allocates nothing),
// and the price file reader's memos. The run owns one (a thread that reads has its own), hands it
// to every reading, and ends its hold with EndFolderHold when its list ends; only one reading uses
// it at a time. Nothing in it changes what a reading gives.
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
  std::shared_ptr<FolderHold> hold;  // made by the first reading of a folder
  // The path the last reading of a data file opened it by: the folder joined with the name the
  // platform's lookup finds (the listed spelling may differ in letter case). Empty when the last
  // LoadBarsForFile reached no data file.
  std::string sReadPath;
  std::shared_ptr<PriceDecodeMemos> priceMemos;  // made by the first price file read
  std::vector<unsigned char> masterBlock;
  std::vector<unsigned char> xmasterBlock;
  std::vector<unsigned char> emasterBlock;
  std::vector<unsigned char> priceBlock;
};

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

// Period code of a period letter (upper-cased, compared whole): I 30, D 70, W 80, M 90, Y 100,
// anything else (Q included) 0.
int32_t GetPeriodCode(const std::string& sPeriod) noexcept;
// Data file kind by the last four characters: 2 for .DAT/.MWD, 4 for .IDF, 0 otherwise.
int32_t GetDataFileKind(const std::string& sDataFile) noexcept;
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

// The same two readings through the context: under its hold of the folder's busy flag, taken when
// the context does not hold the folder yet and kept afterwards (until EndFolderHold, a reading of
// another folder, or its time limit); created when missing only with context.bMayCreateFlags, and
// a folder without one read with each reading checked. The dates follow context.valueRules; with
// context.bLongNames each price entry has the long name of the folder's EMaster.
bool ReadSecurityDirectory(ReadContext& context, const std::string& sFolder,
                           std::vector<SecurityEntry>& aEntries, bool& bFolderMissing) noexcept;
bool ReadIntradayDirectory(ReadContext& context, const std::string& sFolder,
                           std::vector<SecurityEntry>& aEntries, bool& bFolderMissing) noexcept;

// Whether the file sName of sFolder exists, and its length (ClsUtily::ExistFile and GetFileLength),
// told under the context's hold of the folder where it holds it, from the names read there. True
// when the file exists, with lLength its length or -1 when it cannot be read; false (lLength -1)
// when it does not. pSpelledPath, when given, receives on true the folder joined with the name as
// the folder spells it (F14.dat for F14.DAT), the path that opens it.
bool GetDataFileLength(ReadContext& context, const std::string& sFolder, const std::string& sName,
                       int64_t& lLength, std::string* pSpelledPath = nullptr) noexcept;

// Ends the context's hold of a data folder: its busy flag released, what was read in it forgotten.
// The run calls it when its list ends; nothing is held when none is.
void EndFolderHold(ReadContext& context) noexcept;
// Ends the hold only once it has lasted its time (100 ms). A reader that waits between two
// readings (for room to hand its files over) calls it before each wait, so that the wait does not
// keep other programs out of the folder.
void EndFolderHoldWhenDue(ReadContext& context) noexcept;

// Why the last reading of a folder through the context found no directory: the cause, in words for
// a person ("its busy flag stayed held by another program for 30 seconds", ...); empty when the
// reading succeeded or no cause is known.
std::string LastReadingProblem(const ReadContext& context);

// ---- Data-file readers --------------------------------------------------------------------------

// Reads the entry's F<n>.DAT / F<n>.MWD under the folder's busy flag. On true `bars` holds element
// 0 (all zero) and the bars at 1..n, n >= 1. On false `bars` is not to be used; sErrorText holds
// the composed message 1009 or 1010 where one applies and is left as passed otherwise.
bool ReadPriceFile(ReadContext& context, const SecurityEntry& entry, BarArray& bars,
                   std::string& sErrorText) noexcept;

// Reads the entry's I<n>.IDF under the folder's busy flag; results as ReadPriceFile (the bare text
// of message 1009 when the bar file itself cannot be opened).
bool ReadIntradayFile(ReadContext& context, const SecurityEntry& entry, BarArray& bars,
                      std::string& sErrorText) noexcept;

// ---- Source resolution --------------------------------------------------------------------------

// Resolves one listed data file: the store by extension, the directory of its folder read afresh,
// the first entry whose trimmed, upper-cased path equals the listed one, and that entry's reader.
// On true: bars filled, lPeriodCode, sSymbol and sName set from the entry (sName its long name
// where context.bLongNames and EMaster gives one, else its security name). On false: lPeriodCode 0,
// sSymbol and sName untouched, sErrorText empty or the reader's message.
bool LoadBarsForFile(ReadContext& context, const std::string& sDataFile, BarArray& bars,
                     int32_t& lPeriodCode, std::string& sSymbol, std::string& sName,
                     std::string& sErrorText) noexcept;

}  // namespace Modma

#endif  // PRICEEXPORT_STORE_MODMA_H_
