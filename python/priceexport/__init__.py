"""Price data folders (Master/XMaster + F<n>.DAT/F<n>.MWD, Midf3000 + I<n>.IDF) read into pandas
DataFrames, or NumPy structured arrays, by the readers of the priceexport program.

    import priceexport
    priceexport.list_folder("/data/prices")           # one row per data file
    priceexport.read("/data/prices/F12.DAT")          # the bars of one data file
    priceexport.read("/data/prices", symbol="ACME")   # the same, found by its symbol
    priceexport.read_folder("/data/prices", start="2024-01-01")   # every file, one frame
    priceexport.read_folder("/data/prices", symbols="ACME,BETA", changed_since="2024-06-01")

Reading follows the program's rules for data folders: a folder's busy flag is taken where one
exists (never created), a folder without one is read with each reading checked, and the waits are
the program's (30 seconds for a held flag or file). The interpreter is let go while a file is read,
so that threads read side by side.
"""

import datetime as _datetime
import errno as _errno
import os as _os
import re as _re
import threading as _threading
import warnings as _warnings

import numpy as _np

from . import _priceexport

try:
    import pandas as _pd
except ImportError:  # NumPy is the one dependency: frame=False works without pandas
    _pd = None

__all__ = ["list_folder", "read", "read_folder", "StoreError", "BusyError", "COLUMNS",
           "__version__"]

# The program's version, which the module is built with.
__version__ = _priceexport.VERSION

# The value columns of a frame, in their order; a file has those its records hold.
COLUMNS = ("open", "high", "low", "close", "volume", "oi")


class StoreError(Exception):
    """A directory or data file that is damaged or cannot be used. `number` is the program's
    message number (1005: not read, 1009: not available), 0 where none applies."""

    def __init__(self, message, number=0):
        super().__init__(message)
        self.number = number


class BusyError(StoreError):
    """A busy flag, directory or data file that another program held past the store's wait."""


# The kinds of the failures the readers give, as the module defines them.
_NOT_FOUND, _BUSY, _STORE, _VALUE = (_priceexport.FAILURE_NOT_FOUND, _priceexport.FAILURE_BUSY,
                                     _priceexport.FAILURE_STORE, _priceexport.FAILURE_VALUE)


def _raise(failure, path):
    kind, number, words = failure
    if kind == _NOT_FOUND:
        error = FileNotFoundError(_errno.ENOENT, words)
        error.filename = _os.fsdecode(path)
        raise error
    if kind == _BUSY:
        raise BusyError(words, number)
    if kind == _VALUE:
        raise ValueError(words)
    raise StoreError(words, number)


# The directory readings of the folders this process read, each reused while the folder's stamps
# show no change, and the readers' contexts: one memo for every call.
_MEMO = _priceexport.DirectoryMemo()


def _path_bytes(path):
    return _os.fsencode(_os.fspath(path))


# ---- Time bounds ------------------------------------------------------------------------------

# The bars' time stamps are datetime64[ns]: a bound beyond their range is clamped to it, so that a
# start before 1678 takes every bar and one after 2262 none (NaT, -2**63, is no time).
_NS_MIN = -(2**63) + 1
_NS_MAX = 2**63 - 1
_NS_PER = {"W": 7 * 86400 * 10**9, "D": 86400 * 10**9, "h": 3600 * 10**9, "m": 60 * 10**9,
           "s": 10**9, "ms": 10**6, "us": 10**3, "ns": 1}
_BELOW_NS = {"ps": 10**3, "fs": 10**6, "as": 10**9}
# ISO 8601 texts that name a whole year, month or day: as an end, they take all of it.
_WHOLE_PERIOD = _re.compile(r"^\s*[+-]?\d{4,}(-\d{2}(-\d{2})?)?\s*$")


def _nanoseconds(value):
    """Nanoseconds since 1970 of a numpy.datetime64 without time zone, as a Python int of any size
    (no unit conversion of NumPy's, which would wrap beyond the nanoseconds' range)."""
    unit, count = _np.datetime_data(value.dtype)
    if unit in ("Y", "M"):  # calendar units, counted through their first day
        value = value.astype("M8[D]")
        unit, count = "D", 1
    ticks = int(value.astype(_np.int64)) * count
    if unit in _NS_PER:
        return ticks * _NS_PER[unit]
    if unit in _BELOW_NS:
        return ticks // _BELOW_NS[unit]
    raise TypeError("a time bound of unit %r cannot be read (%r)" % (unit, value))


def _iso(text):
    """numpy.datetime64 of an ISO 8601 text, or None when NumPy does not read it as one."""
    try:
        return _np.datetime64(text.strip())
    except ValueError:
        return None


def _stamp_of(value):
    """(numpy.datetime64, whole period or None) of a bound: the period where the bound names a
    whole day, month or year (a date, "2024-01-15", "2024-01", numpy.datetime64 of unit Y, M, W or
    D)."""
    if isinstance(value, (int, float, _np.number)) and not isinstance(value, _np.datetime64):
        raise TypeError("a time bound is a time stamp, not a number (%r): give an ISO 8601 text, "
                        "a date, a datetime or a numpy.datetime64" % (value,))
    if isinstance(value, str) and _WHOLE_PERIOD.match(value):
        stamp = _iso(value)
        if stamp is None:
            raise ValueError("not a date: %r" % (value,))
        return stamp, stamp
    if isinstance(value, _np.datetime64):
        if _np.isnat(value):
            raise ValueError("a time bound cannot be NaT")
        whole = _np.datetime_data(value.dtype)[0] in ("Y", "M", "W", "D")
        return value, (value if whole else None)
    if isinstance(value, _datetime.date) and not isinstance(value, _datetime.datetime):
        stamp = _np.datetime64(value, "D")
        return stamp, stamp
    if isinstance(value, _datetime.datetime) and (_pd is None or not isinstance(value, _pd.Timestamp)):
        if value.tzinfo is not None:
            raise ValueError("the bars carry no time zone: give the bound without one (%r)" % (value,))
        return _np.datetime64(value, "us"), None
    if _pd is not None and isinstance(value, (str, _pd.Timestamp)):
        try:
            stamp = _pd.Timestamp(value)
        except (ValueError, OverflowError):
            # Beyond the range of this pandas' time stamps: an ISO 8601 text is read by NumPy.
            stamp = _iso(value) if isinstance(value, str) else None
            if stamp is None:
                raise
            return stamp, None
        if stamp is _pd.NaT:
            raise ValueError("a time bound cannot be NaT")
        if stamp.tzinfo is not None:
            raise ValueError("the bars carry no time zone: give the bound without one (%r)" % (value,))
        return stamp.to_datetime64(), None
    if isinstance(value, str):
        stamp = _iso(value)  # ISO 8601; anything else needs pandas
        if stamp is None:
            raise ValueError("not an ISO 8601 time stamp: %r (other forms need pandas)" % (value,))
        return stamp, None
    if _pd is not None:
        stamp = _pd.Timestamp(value)
        if stamp is _pd.NaT:
            raise ValueError("a time bound cannot be NaT")
        return _stamp_of(stamp)
    raise TypeError("a time bound is an ISO 8601 text, a date, a datetime or a "
                    "numpy.datetime64 (anything pandas.Timestamp takes, with pandas): %r"
                    % (value,))


def _bound(value, is_end):
    """The nanoseconds of a start or end bound (both included), unclamped. A bound that names a
    whole day, month or year starts at its first instant as a start and ends at its last as an
    end, as the export's --until with a date alone takes its whole day."""
    if value is None:
        return None
    stamp, period = _stamp_of(value)
    if period is not None and is_end:
        unit = _np.datetime_data(period.dtype)[0]
        return _nanoseconds(period + _np.timedelta64(1, unit)) - 1
    return _nanoseconds(stamp)


def _window(start, end):
    first = _bound(start, False)
    last = _bound(end, True)
    if first is not None and last is not None and first > last:
        raise ValueError("start %r lies after end %r" % (start, end))
    if first is None and last is None:
        return False, 0, 0
    first = _NS_MIN if first is None else min(max(first, _NS_MIN), _NS_MAX)
    last = _NS_MAX if last is None else min(max(last, _NS_MIN), _NS_MAX)
    return True, first, last


# ---- The choice of files ----------------------------------------------------------------------

# A local time as the export's --changed-since takes it.
_LOCAL_TIME = _re.compile(r"^\d{4}-\d{2}-\d{2}(T\d{2}:\d{2}(:\d{2})?)?$")
_LOCAL_FORMATS = {10: "%Y-%m-%d", 16: "%Y-%m-%dT%H:%M", 19: "%Y-%m-%dT%H:%M:%S"}


def _items(value, what):
    """The items of symbols= or files=: a comma-separated text as the export's --symbols and
    --files take it, or an iterable of items (numbers too, for files); blanks around each removed,
    empty ones passed over."""
    if value is None:
        return []
    if isinstance(value, str):
        value = value.split(",")
    elif isinstance(value, (int, _np.integer)):
        value = [value]
    items = []
    for item in value:
        if isinstance(item, (int, _np.integer)) and not isinstance(item, bool):
            item = str(int(item))
        if not isinstance(item, str):
            raise TypeError("%s: an item is a text%s, not %r"
                            % (what, " or a number" if what == "files" else "", item))
        item = item.strip(" \t")
        if item:
            items.append(item)
    if not items:
        raise ValueError("%s: no item in %r" % (what, value))
    return items


def _moment(value, what):
    """Nanoseconds since 1970 of a time of change: an ISO 8601 text as the export's --changed-since
    takes it, a datetime, a date (its midnight), a pandas.Timestamp or a numpy.datetime64; without
    a time zone it is local time, as the export reads it."""
    if value is None:
        return None
    if isinstance(value, str):
        text = value.strip()
        if not _LOCAL_TIME.match(text):
            raise ValueError("%s: %r is not a local time YYYY-MM-DD, optionally with THH:MM or "
                             "THH:MM:SS" % (what, value))
        value = _datetime.datetime.strptime(text, _LOCAL_FORMATS[len(text)])
    elif _pd is not None and isinstance(value, _pd.Timestamp):
        if value is _pd.NaT:
            raise ValueError("%s cannot be NaT" % what)
        value = value.to_pydatetime()
    elif isinstance(value, _np.datetime64):
        if _np.isnat(value):
            raise ValueError("%s cannot be NaT" % what)
        value = value.astype("M8[us]").item()
    if isinstance(value, _datetime.date) and not isinstance(value, _datetime.datetime):
        value = _datetime.datetime.combine(value, _datetime.time())
    if not isinstance(value, _datetime.datetime):
        raise TypeError("%s is an ISO 8601 text, a date, a datetime, a pandas.Timestamp or a "
                        "numpy.datetime64, not %r" % (what, value))
    # A naive datetime's timestamp() is its local time's, as the export takes it.
    return int(value.replace(microsecond=0).timestamp()) * 10**9 + value.microsecond * 1000


def _choice(symbols, files, changed_since, changed_before):
    """The choice of files for the readers: (symbols, files, since, before)."""
    since = _moment(changed_since, "changed_since")
    before = _moment(changed_before, "changed_before")
    if since is not None and before is not None and since >= before:
        raise ValueError("changed_since %r is not earlier than changed_before %r"
                         % (changed_since, changed_before))
    return _items(symbols, "symbols"), _items(files, "files"), since, before


# ---- Frames and arrays --------------------------------------------------------------------------


def _want_frame(frame):
    if frame and _pd is None:
        raise ImportError("pandas is not installed: pass frame=False for NumPy structured arrays")
    return frame


def _text_dtype(texts):
    return "U%d" % max([1] + [len(t) for t in texts])


def _index(stamps):
    return _pd.DatetimeIndex(stamps.view("M8[ns]"), name="datetime")


def _frame_of(stamps, columns):
    """A DataFrame indexed by datetime with the columns of the dict `columns`, in its order."""
    return _pd.DataFrame(columns, index=_index(stamps), copy=False)


def _array_of(stamps, columns):
    """A structured array: datetime, then the columns of the dict `columns`."""
    fields = [("datetime", "M8[ns]")]
    for name, values in columns.items():
        fields.append((name, values.dtype if values.dtype.kind != "O" else _text_dtype(values)))
    out = _np.empty(len(stamps), dtype=fields)
    out["datetime"] = stamps.view("M8[ns]")
    for name, values in columns.items():
        out[name] = values
    return out


# What the readers said about a folder (an EMaster ignored), told once per process: a loop that
# reads a folder file by file hears it once, not once per call.
_TOLD = set()
_TOLD_LOCK = _threading.Lock()


def _tell(warnings, once=False):
    """The readers' words of what they went on without, as warnings of the caller's call; with
    `once`, each that this process told before is left out."""
    for words in warnings:
        if once:
            with _TOLD_LOCK:
                if words in _TOLD:
                    continue
                _TOLD.add(words)
        _warnings.warn("priceexport: " + words, RuntimeWarning, stacklevel=4)


def _read(path, by, text, window, skip_failed, choice=([], [], None, None)):
    bounded, first, last = window
    failure, result, warnings = _priceexport.read(_MEMO, _path_bytes(path), by,
                                                  text.encode("utf-8"), bounded, first, last,
                                                  skip_failed, *choice)
    _tell(warnings, once=True)
    if failure is not None:
        _raise(failure, path)
    _tell(["a data file passed over: " + words for words in result["skipped"]])
    return result


def _file_part(result, k, names):
    """The rows of file k of a reading, with the columns `names`."""
    offsets = result["offsets"]
    rows = slice(int(offsets[k]), int(offsets[k + 1]))
    values = result["values"]
    return result["stamps"][rows], {name: values[name][rows] for name in names}


def list_folder(path, frame=True, *, symbols=None, files=None, changed_since=None,
                changed_before=None):
    """The data files of a folder, one row each, in list order (Master and XMaster, then Midf3000):
    file (F12, I1), symbol, name (the long name where the folder has one), period (the letter as
    stored), first and last (the directory's dates), fields (4-byte fields per price record; 8 for
    I<n>.IDF). frame=False gives a NumPy structured array. symbols=, files=, changed_since= and
    changed_before= list only the files they choose, as read_folder reads them."""
    frame = _want_frame(frame)
    choice = _choice(symbols, files, changed_since, changed_before)
    failure, listed, warnings = _priceexport.list_folder(_MEMO, _path_bytes(path), *choice)
    _tell(warnings, once=True)
    if failure is not None:
        _raise(failure, path)
    columns = {
        "file": listed["file"],
        "symbol": listed["symbol"],
        "name": listed["name"],
        "period": listed["period"],
        "first": listed["first"].view("M8[ns]"),
        "last": listed["last"].view("M8[ns]"),
        "fields": listed["fields"],
    }
    if frame:
        return _pd.DataFrame(columns)
    out = _np.empty(len(columns["file"]), dtype=[
        ("file", _text_dtype(columns["file"])), ("symbol", _text_dtype(columns["symbol"])),
        ("name", _text_dtype(columns["name"])), ("period", _text_dtype(columns["period"])),
        ("first", "M8[ns]"), ("last", "M8[ns]"), ("fields", "i4")])
    for name, values in columns.items():
        out[name] = values
    return out


def read(path, start=None, end=None, *, file=None, symbol=None, frame=True):
    """The bars of one data file: `path` a data file (F12.DAT, F12.MWD, I1.IDF), or a folder and
    file= (its name, F12 or F12.DAT) or symbol= (a symbol several files share raises ValueError
    naming them). Bars from start to end, both included (None: no bound). A DataFrame indexed by a
    DatetimeIndex named datetime, with the columns of COLUMNS the file has, float64; frame=False
    gives a NumPy structured array (datetime, then those columns)."""
    frame = _want_frame(frame)
    if file is not None and symbol is not None:
        raise ValueError("give file= or symbol=, not both")
    by, text = (1, str(file)) if file is not None else (2, symbol) if symbol is not None else (0, "")
    if by == 0 and _os.path.isdir(_os.fspath(path)):
        raise ValueError("%s is a folder: say which data file with file= or symbol= "
                         "(read_folder reads all of them)" % (_os.fsdecode(_os.fspath(path)),))
    if by == 0:
        by = 1  # the path names its data file
    result = _read(path, by, text, _window(start, end), False)
    names = result["files"][0][4]
    stamps, columns = _file_part(result, 0, names)
    return _frame_of(stamps, columns) if frame else _array_of(stamps, columns)


def _is_one_path(path):
    return isinstance(path, (str, bytes, _os.PathLike))


def _categories(texts, counts):
    """A pandas Categorical of the rows: texts[k] repeated counts[k] times, its categories the
    distinct texts in their first order."""
    categories = list(dict.fromkeys(texts))
    code_of = {text: code for code, text in enumerate(categories)}
    kind = _np.int8 if len(categories) < 2**7 else _np.int16 if len(categories) < 2**15 else _np.int32
    codes = _np.repeat(_np.array([code_of[text] for text in texts], dtype=kind), counts)
    return _pd.Categorical.from_codes(codes, categories=categories)


def read_folder(path, start=None, end=None, as_dict=False, *, frame=True, errors="raise",
                symbols=None, files=None, changed_since=None, changed_before=None):
    """Every data file of a folder, in list order: one DataFrame (indexed by datetime) with the
    categorical columns file, symbol, name and period, then the value columns any file has (NaN in
    the rows of a file without that field). `path` may be a list of folders: they are read in its
    order into one frame, with a first categorical column folder (each folder as given).
    as_dict=True gives one frame per file instead, keyed by file (F12), by (folder, file) for a
    list. A file without bars gives no rows. errors="warn" passes over a data file that fails
    (missing, held, damaged) with a RuntimeWarning instead of raising. frame=False gives NumPy
    structured arrays (text columns as fixed-width strings).

    Only some files, as the export's --symbols, --files, --changed-since and --changed-before
    choose them, in list order: symbols= ("ACME,BETA" or a list, compared exactly) and files=
    ("F12,I3", 12 for F12, or a list) take a file either names; a symbol or file the folder lacks
    is warned of, and ValueError raised when they name no file at all. changed_since= and
    changed_before= (an ISO 8601 text, in local time, a date or a datetime) take only the files
    whose modification time is later, or earlier; no file is read that the choice leaves out."""
    frame = _want_frame(frame)
    if errors not in ("raise", "warn"):
        raise ValueError("errors is 'raise' or 'warn', not %r" % (errors,))
    several = not _is_one_path(path)
    folders = list(path) if several else [path]
    for folder in folders:
        if not _is_one_path(folder):
            raise TypeError("a folder is a str, bytes or os.PathLike path, not %r" % (folder,))
    choice = _choice(symbols, files, changed_since, changed_before)
    window = _window(start, end)
    results = [_read(folder, 0, "", window, errors == "warn", choice) for folder in folders]
    given = [_os.fsdecode(_os.fspath(folder)) for folder in folders]
    if as_dict:
        out = {}
        for folder, result in zip(given, results):
            for k, described in enumerate(result["files"]):
                key = (folder, described[0]) if several else described[0]
                if key in out:
                    continue  # a file the directories list twice: the readers read the first entry
                stamps, columns = _file_part(result, k, described[4])
                out[key] = _frame_of(stamps, columns) if frame else _array_of(stamps, columns)
        return out
    # The files of every folder, in order, and how many rows each gave.
    texts = {"folder": [], "file": [], "symbol": [], "name": [], "period": []}
    counts = []
    for folder, result in zip(given, results):
        for described in result["files"]:
            texts["folder"].append(folder)
            for position, name in enumerate(("file", "symbol", "name", "period")):
                texts[name].append(described[position] if name != "period" else described[5])
        counts.append(_np.diff(result["offsets"]))
    counts = _np.concatenate(counts) if counts else _np.zeros(0, dtype=_np.int64)
    if not several:
        del texts["folder"]
    columns = {}
    for name, per_file in texts.items():
        if frame:
            columns[name] = _categories(per_file, counts)
        else:
            columns[name] = _np.repeat(_np.array(per_file or [""], dtype=object)[: len(per_file)],
                                       counts)
    rows = [len(result["stamps"]) for result in results]
    for name in COLUMNS:
        if len(results) == 1 and name in results[0]["values"]:
            columns[name] = results[0]["values"][name]  # one folder: its columns as they are
        elif any(name in result["values"] for result in results):
            columns[name] = _np.concatenate(
                [result["values"].get(name, _np.full(n, _np.nan)) for result, n in
                 zip(results, rows)] or [_np.zeros(0)])
    stamps = (results[0]["stamps"] if len(results) == 1 else
              _np.concatenate([result["stamps"] for result in results] or
                              [_np.zeros(0, dtype=_np.int64)]))
    return _frame_of(stamps, columns) if frame else _array_of(stamps, columns)
