// The listing and the bars of a data folder on the store's readers.
#include "python/src/FolderReading.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "common/Messages.h"
#include "common/Moddef.h"
#include "common/Text.h"
#include "platform/platform.h"
#include "python/src/Cp1252.h"
#include "python/src/DirectoryMemo.h"
#include "python/src/StoreSession.h"
#include "python/src/TimeStamps.h"
#include "store/FolderEntries.h"
#include "store/Modma.h"
#include "util/ClsUtily.h"
#include "util/StoredNumberCell.h"

namespace Modpy {

namespace {

using Moddef::SecurityEntry;

// A folder without a busy flag of at least this many files is read by several readers, at most
// kMaxReaders, each taking at least 4 files.
constexpr std::size_t kFilesForReaders = 16;
constexpr unsigned kMaxReaders = 4;

void Fail(Failure& failure, FailureKind kind, int32_t lNumber, const std::string& sText) {
  failure.kind = kind;
  failure.lNumber = lNumber;
  failure.sText = sText;
}

// The files of aFiles that `selection` takes, as indexes. False with failure when it takes none
// or, by symbol, several.
bool SelectFiles(const std::vector<ListedFile>& aFiles, const std::string& sFolder,
                 const Selection& selection, std::vector<std::size_t>& aChosen, Failure& failure) {
  aChosen.clear();
  if (selection.by == Selection::By::kAll) {
    for (std::size_t i = 0; i < aFiles.size(); ++i)
      aChosen.push_back(i);
    return true;
  }
  if (selection.by == Selection::By::kName) {
    const std::string sWanted = Moddef::UpperAscii(selection.sText);
    for (std::size_t i = 0; i < aFiles.size(); ++i) {
      // The first entry that names a file is the one the readers take, as an export does.
      if (Moddef::UpperAscii(Modma::ListedFileName(aFiles[i])) == sWanted ||
          Moddef::UpperAscii(aFiles[i].sFile) == sWanted) {
        aChosen.push_back(i);
        return true;
      }
    }
    Fail(failure, FailureKind::kValue, 0,
         "the directories of " + sFolder + " list no data file " + selection.sText);
    return false;
  }
  std::string sFiles;
  for (std::size_t i = 0; i < aFiles.size(); ++i) {
    if (Cp1252ToUtf8(aFiles[i].entry.symbol) != selection.sText) continue;
    aChosen.push_back(i);
    sFiles += (sFiles.empty() ? "" : ", ") + aFiles[i].sFile;
  }
  if (aChosen.size() == 1) return true;
  Fail(failure, FailureKind::kValue, 0,
       aChosen.empty() ? "no security of symbol \"" + selection.sText + "\" in " + sFolder
                       : "the symbol \"" + selection.sText + "\" is shared by " + sFiles + " of " +
                             sFolder + ": read one of them by its file");
  aChosen.clear();
  return false;
}

// Why the readers gave no bars for `file`: nothing when the file holds none (bEmpty), else the
// failure, in the program's words. bWaited: the reading took the store's whole wait, so a file
// not available was held by another program (busy); one refused sooner is a file that cannot be
// used at all (a pipe, a device, no right to read it), which waiting does not change.
void ExplainFailedRead(StoreSession& session, const ListedFile& file, const std::string& sLoader,
                       bool bWaited, bool& bEmpty, Failure& failure) {
  const int32_t lLanguage = session.reader().lLanguageCode;
  const int32_t lNumber = session.reader().lFailure;
  bEmpty = lNumber == Moddef::kMsgDataEmpty;
  if (bEmpty) return;
  if (lNumber == Moddef::kMsgDataNotAvailable) {
    // The intraday reader gives the bare message text when the file itself cannot be opened.
    const std::string sText =
        sLoader.find(" - Error ") == std::string::npos
            ? Moddef::ComposeFailure(Moddef::kMsgDataNotAvailable, lLanguage, file.sPath)
            : sLoader;
    if (bWaited) {
      Fail(failure, FailureKind::kBusy, lNumber,
           sText + " (the data file or its folder's busy flag stayed held by another program for " +
               std::to_string(Moddef::kStoreWaitSeconds) + " seconds)");
    } else {
      Fail(failure, FailureKind::kStore, lNumber,
           sText + " (the data file or its folder's busy flag cannot be used: no regular file (a " +
               "pipe, a device), or no right to read it)");
    }
    return;
  }
  if (lNumber != 0) {
    Fail(failure, FailureKind::kStore, lNumber, sLoader);
    return;
  }
  const std::string sText = Moddef::ComposeFailure(Moddef::kMsgReadingData, lLanguage, file.sPath);
  if (!ClsUtily::Instance().ExistFile(file.entry.folder, Modma::ListedFileName(file))) {
    Fail(failure, FailureKind::kNotFound, Moddef::kMsgReadingData,
         sText + " (the data file is missing: the directory lists it for " +
             Cp1252ToUtf8(NameOf(file)) + " / " + Cp1252ToUtf8(file.entry.symbol) + ")");
    return;
  }
  Fail(failure, FailureKind::kStore, Moddef::kMsgReadingData,
       sText + " (the data file cannot be read: damaged, or of a layout the readers do not know)");
}

// Appends the bars of `bars` inside `window` to the columns.
void AppendBars(const Moddef::BarArray& bars, unsigned columns, const Window& window,
                BarColumns& out) {
  constexpr double kMissing = std::numeric_limits<double>::quiet_NaN();
  const std::size_t n = bars.size();
  // Room grows by doubling, not file by file: a folder of many small files is copied a few times,
  // not once per file.
  const std::size_t wanted = out.stamps.size() + n;
  if (wanted > out.stamps.capacity()) {
    const std::size_t room = std::max(wanted, 2 * out.stamps.capacity());
    out.stamps.reserve(room);
    for (auto& column : out.values)
      column.reserve(room);
  }
  for (std::size_t i = 1; i < n; ++i) {
    const Moddef::PriceBar& bar = bars[i];
    int64_t lStamp = kNotATime;
    const bool bStamped = StampOfKeys(bar.date, bar.time, lStamp);
    if (window.bBounded && (!bStamped || lStamp < window.lStart || lStamp > window.lEnd)) continue;
    out.stamps.push_back(lStamp);
    // Volume and open interest as the export writes them: a fractional single as its shortest
    // decimal (whole ones, nearly all of them, are exact as they are).
    const double fields[kColumnCount] = {bar.open,
                                         bar.high,
                                         bar.low,
                                         bar.close,
                                         ClsUtilyCells::StoredQuantityValue(bar.volume),
                                         ClsUtilyCells::StoredQuantityValue(bar.openInterest)};
    for (unsigned c = 0; c < kColumnCount; ++c)
      out.values[c].push_back((columns >> c) & 1u ? fields[c] : kMissing);
  }
}

// Reads the files aChosen[first..last) of aFiles into `part`: its files, the first row of each, its
// rows. A file without bars gives no rows. False with failure at the first file that fails, unless
// bSkipFailed, which passes over it (its words in part.skipped). bByEntry: each file is read by
// its entry of aFiles, which the caller knows to be its directory's; else the readers find the
// entry in the directory, read in the hold.
bool ReadChosen(StoreSession& session, const std::vector<ListedFile>& aFiles,
                const std::vector<std::size_t>& aChosen, std::size_t first, std::size_t last,
                const Window& window, bool bSkipFailed, bool bByEntry, BarColumns& part,
                Failure& failure) noexcept {
  try {
    Moddef::BarArray bars;
    for (std::size_t i = first; i < last; ++i) {
      const ListedFile& file = aFiles[aChosen[i]];
      int32_t lPeriodCode = 0;
      std::string sSymbol;
      std::string sName;
      std::string sLoader;
      const double asked = platform::MonotonicSeconds();
      session.BeginReading(file.sPath);
      Modma::ReadContext& reader = session.reader();
      const bool bRead = !bByEntry ? Modma::LoadBarsForFile(reader, file.sPath, bars, lPeriodCode,
                                                            sSymbol, sName, sLoader)
                         : file.bIntraday
                             ? Modma::ReadIntradayFile(reader, file.entry, bars, sLoader)
                             : Modma::ReadPriceFile(reader, file.entry, bars, sLoader);
      if (!bRead) {
        bool bEmpty = false;
        Failure fileFailure;
        const bool bWaited = !(platform::MonotonicSeconds() - asked < Moddef::kStoreWaitSeconds);
        ExplainFailedRead(session, file, sLoader, bWaited, bEmpty, fileFailure);
        if (!bEmpty) {
          if (!bSkipFailed) {
            failure = fileFailure;
            return false;
          }
          part.skipped.push_back(fileFailure.sText);
          continue;
        }
        bars.assign(1, Moddef::PriceBar{});
      }
      const unsigned columns = ColumnsOf(file);
      part.files.push_back(file);
      part.offsets.push_back(part.stamps.size());
      part.columns |= columns;
      AppendBars(bars, columns, window, part);
      session.EndReadingWhenDue();
    }
    return true;
  } catch (...) {
    Fail(failure, FailureKind::kStore, 0, "cannot read the data files (no memory)");
    return false;
  }
}

// Appends the files and rows of `part` to `out` (whose offsets end without the count of rows).
void AppendPart(BarColumns& part, BarColumns& out) {
  if (out.files.empty()) {
    // Nothing to copy into: the part's columns become the whole.
    const std::vector<std::string> skipped = std::move(out.skipped);
    const std::vector<std::string> warnings = std::move(out.warnings);
    out = std::move(part);
    out.skipped.insert(out.skipped.begin(), skipped.begin(), skipped.end());
    out.warnings.insert(out.warnings.begin(), warnings.begin(), warnings.end());
    return;
  }
  const std::size_t base = out.stamps.size();
  out.files.insert(out.files.end(), part.files.begin(), part.files.end());
  for (const std::size_t offset : part.offsets)
    out.offsets.push_back(base + offset);
  out.stamps.insert(out.stamps.end(), part.stamps.begin(), part.stamps.end());
  for (unsigned c = 0; c < kColumnCount; ++c)
    out.values[c].insert(out.values[c].end(), part.values[c].begin(), part.values[c].end());
  out.columns |= part.columns;
  out.skipped.insert(out.skipped.end(), part.skipped.begin(), part.skipped.end());
}

}  // namespace

unsigned ColumnsOf(const ListedFile& file) noexcept {
  constexpr unsigned kO = 1u << kOpen, kH = 1u << kHigh, kL = 1u << kLow, kC = 1u << kClose,
                     kV = 1u << kVolume, kI = 1u << kInterest;
  if (file.bIntraday) return kO | kH | kL | kC | kV | kI;
  // The fields after the date, and for an intraday layout the time: the values of a record.
  const bool bTimed = Modma::GetPeriodCode(file.entry.period) == Moddef::kPeriodIntraday;
  switch (file.entry.fieldCount - (bTimed ? 2 : 1)) {
    case 2:
      return bTimed ? kC | kV : 0u;
    case 4:
      return kH | kL | kC | kV;
    case 5:
      return kO | kH | kL | kC | kV;
    case 6:
      return kO | kH | kL | kC | kV | kI;
    default:
      return 0u;  // a layout the readers do not know: they read no bar of it
  }
}

const std::string& NameOf(const ListedFile& file) noexcept {
  return file.entry.longName.empty() ? file.entry.securityName : file.entry.longName;
}

bool ListFolder(StoreSession& session, const std::string& sFolder, std::vector<ListedFile>& aFiles,
                Failure& failure) noexcept {
  try {
    aFiles.clear();
    failure = Failure();
    std::vector<Modma::ListedEntry> aListed;
    Modma::ListingProblem problem;
    if (!Modma::ListFolderEntries(session.lease(), sFolder, aListed, problem)) {
      // A directory that could not be read is one the program's export would not read (1005).
      switch (problem.kind) {
        case Modma::ListingFailure::kNoFolder:
        case Modma::ListingFailure::kNoDirectory:
          Fail(failure, FailureKind::kNotFound, 0, problem.sText);
          break;
        case Modma::ListingFailure::kBusy:
          Fail(failure, FailureKind::kBusy, Moddef::kMsgReadingData, problem.sText);
          break;
        case Modma::ListingFailure::kUnreadable:
          Fail(failure, FailureKind::kStore, Moddef::kMsgReadingData, problem.sText);
          break;
        default:
          Fail(failure, FailureKind::kStore, 0, problem.sText);
          break;
      }
      return false;
    }
    std::vector<ListedFile> listed;
    listed.reserve(aListed.size());
    for (Modma::ListedEntry& entry : aListed) {
      ListedFile file;
      static_cast<Modma::ListedEntry&>(file) = std::move(entry);
      file.sFile = Modma::GetDataFileStem(Modma::ListedFileName(file));
      file.sPath = Modma::ListedFilePath(file);
      listed.push_back(std::move(file));
    }
    aFiles.swap(listed);
    return true;
  } catch (...) {
    aFiles.clear();
    Fail(failure, FailureKind::kStore, 0, "cannot list " + sFolder + " (no memory)");
    return false;
  }
}

bool ChooseFiles(StoreSession& session, const std::string& sFolder, const Modma::FileChoice& choice,
                 std::vector<ListedFile>& aFiles, std::vector<std::string>& unfound,
                 Failure& failure) noexcept {
  try {
    unfound.clear();
    Modma::ChoiceTally tally;
    std::vector<ListedFile> kept;
    for (ListedFile& file : aFiles) {
      session.BeginListing(file.entry.folder);
      if (Modma::TakesEntry(session.reader(), choice, file.entry, file.bIntraday, tally))
        kept.push_back(std::move(file));
    }
    aFiles.swap(kept);
    unfound = Modma::UnfoundChoices(choice, tally);
    if (Modma::ChoosesByName(choice) && tally.lNamed == 0) {
      aFiles.clear();
      Fail(failure, FailureKind::kValue, 0,
           "no data file of " + sFolder + " has a symbol or file of symbols= and files=");
      return false;
    }
    return true;
  } catch (...) {
    aFiles.clear();
    Fail(failure, FailureKind::kStore, 0, "cannot choose the files of " + sFolder + " (no memory)");
    return false;
  }
}

bool ReadBars(DirectoryMemo& memo, StoreSession& session, const std::string& sPath,
              const Selection& selection, const Window& window, bool bSkipFailed, BarColumns& out,
              Failure& failure) noexcept {
  try {
    out = BarColumns();
    failure = Failure();
    ClsUtily& util = ClsUtily::Instance();
    const std::string sGiven = Modma::FolderForReaders(sPath);
    std::string sFolder = sGiven;
    Selection chosen = selection;
    bool bDataFilePath = false;
    // An entry that is not a folder: the folder attribute is the one the filter leaves out.
    const unsigned fileFilter =
        platform::kFilterPlain | platform::kFilterHidden | platform::kFilterSystem;
    if (sGiven.empty() || !util.IsPathAvailable(sGiven) ||
        platform::TestEntry(sGiven, fileFilter) == platform::EntryTest::kFound) {
      // A data file: its folder's directories say what it is.
      sFolder = util.GetPathFromFileNameWithPath(sGiven);
      const std::string sName = util.GetFileNameFromPath(sGiven);
      if (sFolder.empty() || sName.empty() || !util.IsPathAvailable(sFolder) ||
          !util.ExistFile(sFolder, sName)) {
        Fail(failure, FailureKind::kNotFound, 0, "no data folder or data file " + sPath);
        return false;
      }
      if (Modma::GetDataFileKind(sName) == Moddef::kKindNone) {
        Fail(failure, FailureKind::kValue, 0,
             "not a data file (F<n>.DAT, F<n>.MWD or I<n>.IDF): " + sPath);
        return false;
      }
      chosen.by = Selection::By::kName;
      chosen.sText = sName;
      bDataFilePath = true;
    }

    std::shared_ptr<const Listing> listing;
    std::vector<std::size_t> aChosen;
    const double started = platform::MonotonicSeconds();
    for (;;) {
      if (!memo.List(session, sFolder, listing, failure)) return false;
      if (!SelectFiles(listing->files, sFolder, chosen, aChosen, failure)) {
        if (bDataFilePath) {
          // What an export of the file logs: its folder's directories do not list it.
          Fail(failure, FailureKind::kStore, Moddef::kMsgReadingData,
               Moddef::ComposeFailure(Moddef::kMsgReadingData, session.reader().lLanguageCode,
                                      sPath) +
                   " (the directories of its folder list no " + chosen.sText + ")");
        }
        return false;
      }
      if (chosen.by == Selection::By::kAll) break;
      // One file: read by its entry of the listing, whose directories are not read again. The
      // bars are that entry's when the directories are still as the listing found them (a folder
      // without a busy flag may be written meanwhile); else all of it is read again, within the
      // store's wait.
      BarColumns part;
      const bool bRead = ReadChosen(session, listing->files, aChosen, 0, aChosen.size(), window,
                                    bSkipFailed, true, part, failure);
      if (IsCurrent(*listing)) {
        if (!bRead) return false;
        AppendPart(part, out);
        out.offsets.push_back(out.stamps.size());
        return true;
      }
      memo.Forget(sFolder);
      if (!(platform::MonotonicSeconds() - started < Moddef::kStoreWaitSeconds)) {
        Fail(failure, FailureKind::kBusy, Moddef::kMsgDataNotAvailable,
             "the directories of " + sFolder + " kept changing while " + chosen.sText +
                 " was read, for " + std::to_string(Moddef::kStoreWaitSeconds) + " seconds");
        return false;
      }
      failure = Failure();
      session.EndLease();  // no flag held while it waits
      platform::SleepMilliseconds(50);
    }
    // The files symbols=, files= and the times choose, out of the listing (kept as it was read for
    // the calls after this one).
    std::vector<ListedFile> aChoice;
    const bool bChoosing = Modma::IsChoosing(chosen.choice);
    if (bChoosing) {
      aChoice = listing->files;
      if (!ChooseFiles(session, sFolder, chosen.choice, aChoice, out.unfound, failure))
        return false;
      aChosen.resize(aChoice.size());
      for (std::size_t k = 0; k < aChoice.size(); ++k)
        aChosen[k] = k;
    }
    const std::vector<ListedFile>& aFiles = bChoosing ? aChoice : listing->files;

    // A folder without a busy flag keeps no writer out, whoever reads it: each reading is checked
    // on its own, so a folder of many files is read by several readers side by side, each with
    // its own session, each taking a run of files in list order. A folder with a flag is read by
    // one, which holds the flag for its readings as the program does.
    unsigned readers = 1;
    if (aChosen.size() >= kFilesForReaders && !util.ExistFile(sFolder, Moddef::kBusyFlagFileName)) {
      readers = std::max(1u, std::min(kMaxReaders, std::thread::hardware_concurrency()));
      readers = std::min<unsigned>(readers, static_cast<unsigned>(aChosen.size() / 4));
    }
    std::vector<BarColumns> parts(readers);
    std::vector<Failure> failures(readers);
    std::vector<char> done(readers, 0);
    std::vector<std::unique_ptr<StoreSession>> sessions(readers);
    const auto runOf = [&](unsigned r) {
      const std::size_t first = aChosen.size() * r / readers;
      const std::size_t last = aChosen.size() * (r + 1) / readers;
      StoreSession& own = r == 0 ? session : *sessions[r];
      done[r] = ReadChosen(own, aFiles, aChosen, first, last, window, bSkipFailed, false, parts[r],
                           failures[r])
                    ? 1
                    : 0;
    };
    // Joined on every path out of here, a failed allocation's too.
    struct Joined {
      std::vector<std::thread> threads;
      ~Joined() {
        for (std::thread& thread : threads)
          if (thread.joinable()) thread.join();
      }
    } joined;
    std::vector<std::thread>& threads = joined.threads;
    threads.reserve(readers);
    for (unsigned r = 1; r < readers; ++r) {
      sessions[r] = std::make_unique<StoreSession>();
      try {
        threads.emplace_back(runOf, r);
      } catch (...) {
        runOf(r);  // no thread to be had: this one reads that run too
      }
    }
    runOf(0);
    for (std::thread& thread : threads)
      thread.join();
    for (unsigned r = 1; r < readers; ++r) {
      for (std::string& sWarning : sessions[r]->TakeWarnings()) {
        if (std::find(out.warnings.begin(), out.warnings.end(), sWarning) == out.warnings.end())
          out.warnings.push_back(std::move(sWarning));
      }
    }
    for (unsigned r = 0; r < readers; ++r) {
      if (!done[r]) {
        failure = failures[r];  // the first run that failed holds the first file that did
        return false;
      }
    }
    std::vector<std::string> unfound = std::move(out.unfound);
    for (BarColumns& part : parts)
      AppendPart(part, out);
    out.unfound = std::move(unfound);
    out.offsets.push_back(out.stamps.size());
    return true;
  } catch (...) {
    out = BarColumns();
    Fail(failure, FailureKind::kStore, 0, "cannot read " + sPath + " (no memory)");
    return false;
  }
}

}  // namespace Modpy
