// The Python binding: the extension module priceexport._priceexport. It hands paths to the
// readers with the interpreter let go and gives back columns as NumPy arrays that own the
// readers' vectors; the package's Python code makes frames and exceptions of them.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <new>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "python/src/Cp1252.h"
#include "python/src/DirectoryMemo.h"
#include "python/src/FolderReading.h"
#include "python/src/StoreSession.h"
#include "python/src/TimeStamps.h"
#include "store/FileChoice.h"
#include "store/FolderEntries.h"

namespace py = pybind11;

#ifndef PRICEEXPORT_VERSION
#error "PRICEEXPORT_VERSION names the program's version: the build defines it (CMake, setup.py)"
#endif

namespace Modpy {

namespace {

// A NumPy array that takes over the vector's storage: no copy of the bars' columns.
template <typename T>
py::array_t<T> ArrayOf(std::vector<T>&& values) {
  auto* owned = new std::vector<T>(std::move(values));
  py::capsule owner(owned, [](void* p) { delete static_cast<std::vector<T>*>(p); });
  return py::array_t<T>({owned->size()}, {sizeof(T)}, owned->data(), owner);
}

py::str TextOf(const std::string& sStoreText) {
  const std::string sUtf8 = Cp1252ToUtf8(sStoreText);
  return py::str(sUtf8.data(), sUtf8.size());
}

constexpr const char* kColumnNames[kColumnCount] = {"open", "high", "low", "close", "volume", "oi"};

// Words of the program, which may hold bytes that are no UTF-8 (a path's, a cp1252 security
// name's): such a byte is kept as \xNN, so that the words print anywhere and lose nothing.
py::object WordsOf(const std::string& sText) {
  py::object words = py::reinterpret_steal<py::object>(PyUnicode_DecodeUTF8(
      sText.data(), static_cast<Py_ssize_t>(sText.size()), "backslashreplace"));
  if (!words) throw py::error_already_set();
  return words;
}

// None, or (kind, message number, words) of a failure.
py::object FailureOf(const Failure& failure) {
  if (failure.kind == FailureKind::kNone) return py::none();
  return py::make_tuple(static_cast<int>(failure.kind), failure.lNumber, WordsOf(failure.sText));
}

py::bytes PathBytes(const std::string& sPath) {
  return py::bytes(sPath.data(), sPath.size());
}

py::list ListOf(const std::vector<std::string>& aTexts) {
  py::list out;
  for (const std::string& sText : aTexts)
    out.append(WordsOf(sText));
  return out;
}

// The choice of files of symbols= and files= (texts, each item F12, I3 or 12) and of the times
// (nanoseconds since 1970, None for no bound). A file item that names no data file raises
// ValueError.
Modma::FileChoice ChoiceOf(const std::vector<std::string>& symbols,
                           const std::vector<std::string>& files, std::optional<int64_t> since,
                           std::optional<int64_t> before) {
  Modma::FileChoice choice;
  choice.vSymbols = symbols;
  for (const std::string& sFile : files) {
    std::string sProblem;
    // One item each: a comma inside is no separator here.
    if (sFile.find(',') != std::string::npos ||
        !Modma::ParseFileList(sFile, choice.vFiles, sProblem)) {
      throw py::value_error("files: \"" + sFile + "\" is no data file (F12, I3, or 12 for F12)");
    }
  }
  choice.bChangedSince = since.has_value();
  choice.lChangedSince = since.value_or(0);
  choice.bChangedBefore = before.has_value();
  choice.lChangedBefore = before.value_or(0);
  return choice;
}

// The words of the choice's symbols and files that no file of the folder has.
void AddUnfound(const std::string& sFolder, const std::vector<std::string>& unfound,
                std::vector<std::string>& aWarnings) {
  for (const std::string& sWords : unfound)
    aWarnings.push_back("no data file of " + sFolder + " has the " + sWords);
}

// (failure, columns, warnings) of the listing of a folder, of the files the choice takes.
py::tuple List(DirectoryMemo& memo, const std::string& sFolder,
               const std::vector<std::string>& aSymbols, const std::vector<std::string>& aFileNames,
               std::optional<int64_t> since, std::optional<int64_t> before) {
  const Modma::FileChoice choice = ChoiceOf(aSymbols, aFileNames, since, before);
  std::vector<ListedFile> aFiles;
  std::vector<std::string> aWarnings;
  Failure failure;
  bool bListed = false;
  {
    py::gil_scoped_release released;
    MemoSession held(memo);
    if (held.get() == nullptr) throw std::bad_alloc();
    StoreSession& session = *held.get();
    bListed = ListFolder(session, sFolder, aFiles, failure);
    std::vector<std::string> unfound;
    if (bListed && Modma::IsChoosing(choice))
      bListed = ChooseFiles(session, sFolder, choice, aFiles, unfound, failure);
    aWarnings = session.TakeWarnings();
    AddUnfound(sFolder, unfound, aWarnings);
  }
  if (!bListed) return py::make_tuple(FailureOf(failure), py::none(), ListOf(aWarnings));
  py::list files, symbols, names, periods, paths;
  std::vector<int64_t> firsts, lasts;
  std::vector<int32_t> fields;
  std::vector<bool> intraday;
  for (const ListedFile& file : aFiles) {
    const Moddef::SecurityEntry& e = file.entry;
    files.append(py::str(file.sFile));
    symbols.append(TextOf(e.symbol));
    names.append(TextOf(NameOf(file)));
    periods.append(TextOf(e.period));
    paths.append(PathBytes(file.sPath));
    // The dates as --list shows them.
    int32_t lFirstDate = 0;
    int32_t lLastDate = 0;
    Modma::GetListedDates(e, lFirstDate, lLastDate);
    int64_t lFirst = kNotATime;
    int64_t lLast = kNotATime;
    StampOfDate(lFirstDate, lFirst);
    StampOfDate(lLastDate, lLast);
    firsts.push_back(lFirst);
    lasts.push_back(lLast);
    fields.push_back(e.fieldCount);
  }
  py::dict columns;
  columns["file"] = files;
  columns["symbol"] = symbols;
  columns["name"] = names;
  columns["period"] = periods;
  columns["first"] = ArrayOf(std::move(firsts));
  columns["last"] = ArrayOf(std::move(lasts));
  columns["fields"] = ArrayOf(std::move(fields));
  columns["path"] = paths;
  return py::make_tuple(py::none(), columns, ListOf(aWarnings));
}

// (failure, result, warnings) of a reading: by 0 every file of the folder, 1 the file named `text`,
// 2 the one file of symbol `text`; start and end in nanoseconds since 1970 when bounded.
py::tuple Read(DirectoryMemo& memo, const std::string& sPath, int by, const std::string& sText,
               bool bBounded, int64_t lStart, int64_t lEnd, bool bSkipFailed,
               const std::vector<std::string>& aSymbols, const std::vector<std::string>& aFileNames,
               std::optional<int64_t> since, std::optional<int64_t> before) {
  Selection selection;
  selection.choice = ChoiceOf(aSymbols, aFileNames, since, before);
  selection.by = by == 1   ? Selection::By::kName
                 : by == 2 ? Selection::By::kSymbol
                           : Selection::By::kAll;
  selection.sText = sText;
  Window window;
  window.bBounded = bBounded;
  window.lStart = lStart;
  window.lEnd = lEnd;
  BarColumns bars;
  std::vector<std::string> aWarnings;
  Failure failure;
  bool bRead = false;
  {
    py::gil_scoped_release released;
    MemoSession held(memo);
    if (held.get() == nullptr) throw std::bad_alloc();
    StoreSession& session = *held.get();
    bRead = ReadBars(memo, session, sPath, selection, window, bSkipFailed, bars, failure);
    aWarnings = session.TakeWarnings();
    for (const std::string& sWarning : bars.warnings) {
      if (std::find(aWarnings.begin(), aWarnings.end(), sWarning) == aWarnings.end())
        aWarnings.push_back(sWarning);
    }
    AddUnfound(sPath, bars.unfound, aWarnings);
  }
  if (!bRead) return py::make_tuple(FailureOf(failure), py::none(), ListOf(aWarnings));
  py::list files;
  for (std::size_t k = 0; k < bars.files.size(); ++k) {
    const ListedFile& file = bars.files[k];
    py::list columns;
    const unsigned mask = ColumnsOf(file);
    for (unsigned c = 0; c < kColumnCount; ++c)
      if ((mask >> c) & 1u) columns.append(kColumnNames[c]);
    files.append(py::make_tuple(py::str(file.sFile), TextOf(file.entry.symbol),
                                TextOf(NameOf(file)), PathBytes(file.sPath), columns,
                                TextOf(file.entry.period)));
  }
  std::vector<int64_t> offsets(bars.offsets.begin(), bars.offsets.end());
  py::dict values;
  for (unsigned c = 0; c < kColumnCount; ++c)
    if ((bars.columns >> c) & 1u) values[kColumnNames[c]] = ArrayOf(std::move(bars.values[c]));
  py::dict result;
  result["files"] = files;
  result["offsets"] = ArrayOf(std::move(offsets));
  result["stamps"] = ArrayOf(std::move(bars.stamps));
  result["values"] = values;
  result["skipped"] = ListOf(bars.skipped);
  return py::make_tuple(py::none(), result, ListOf(aWarnings));
}

}  // namespace

}  // namespace Modpy

PYBIND11_MODULE(_priceexport, m) {
  m.doc() = "The store readers of priceexport; use the package priceexport, not this module.";
  // The process's memo of directory readings: the package makes one and hands it to every call.
  py::class_<Modpy::DirectoryMemo>(m, "DirectoryMemo")
      .def(py::init<>())
      .def("readings", &Modpy::DirectoryMemo::Readings);
  m.def("list_folder", &Modpy::List, py::arg("memo"), py::arg("folder"), py::arg("symbols"),
        py::arg("files"), py::arg("changed_since"), py::arg("changed_before"));
  m.def("read", &Modpy::Read, py::arg("memo"), py::arg("path"), py::arg("by"), py::arg("text"),
        py::arg("bounded"), py::arg("start"), py::arg("end"), py::arg("skip_failed"),
        py::arg("symbols"), py::arg("files"), py::arg("changed_since"), py::arg("changed_before"));
  m.attr("NOT_A_TIME") = Modpy::kNotATime;
  // The kinds of a failure's (kind, number, words), which the package raises as its exceptions.
  m.attr("FAILURE_NOT_FOUND") = static_cast<int>(Modpy::FailureKind::kNotFound);
  m.attr("FAILURE_BUSY") = static_cast<int>(Modpy::FailureKind::kBusy);
  m.attr("FAILURE_STORE") = static_cast<int>(Modpy::FailureKind::kStore);
  m.attr("FAILURE_VALUE") = static_cast<int>(Modpy::FailureKind::kValue);
  m.attr("VERSION") = PRICEEXPORT_VERSION;
}
