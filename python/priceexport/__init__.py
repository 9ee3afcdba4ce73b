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
import warnings as _warnings

import numpy as _np

from . import _priceexport

try:
    import pandas as _pd
except ImportError:  # NumPy is the one dependency: frame=False works without pandas
    _pd = None

__all__ = ["list_folder", "read", "read_folder", "StoreError", "BusyError", "COLUMNS"]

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


_NOT_FOUND, _BUSY, _STORE, _VALUE = 1, 2, 3, 4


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


def _path_bytes(path):
    return _os.fsencode(_os.fspath(path))


# ---- Time bounds ------------------------------------------------------------------------------

_NS_PER_DAY = 86400 * 10**9
# ISO 8601 texts that name a whole year, month or day: as an end, they take all of it.
_WHOLE_PERIOD = _re.compile(r"^\s*\d{4}(-\d{2}(-\d{2})?)?\s*$")


def _nanoseconds(value):
    """Nanoseconds since 1970 of a numpy.datetime64 without time zone."""
    return int(_np.datetime64(value, "ns").astype(_np.int64))


def _bound(value, is_end):
    """The nanoseconds of a start or end bound (both included). A bound that names a whole day,
    month or year (a date, "2024-01-15", "2024-01", numpy.datetime64 of unit D, M or Y) starts at
    its first instant as a start and ends at its last as an end, as the export's --until with a
    date alone takes its whole day."""
    if value is None:
        return None
    period = None
    if isinstance(value, (int, float, _np.number)) and not isinstance(value, _np.datetime64):
        raise TypeError("a time bound is a time stamp, not a number (%r): give an ISO 8601 text, "
                        "a date, a datetime or a numpy.datetime64" % (value,))
    if isinstance(value, str) and _WHOLE_PERIOD.match(value):
        stamp = _np.datetime64(value.strip())
        period = stamp
    elif isinstance(value, _np.datetime64):
        unit = _np.datetime_data(value.dtype)[0]
        if _np.isnat(value):
            raise ValueError("a time bound cannot be NaT")
        if unit in ("Y", "M", "W", "D"):
            period = value
        stamp = value
    elif isinstance(value, _datetime.date) and not isinstance(value, _datetime.datetime):
        stamp = _np.datetime64(value, "D")
        period = stamp
    elif _pd is not None:
        stamp = _pd.Timestamp(value)
        if stamp is _pd.NaT:
            raise ValueError("a time bound cannot be NaT")
        if stamp.tzinfo is not None:
            raise ValueError("the bars carry no time zone: give the bound without one (%r)" % (value,))
        return int(stamp.value)
    elif isinstance(value, _datetime.datetime):
        if value.tzinfo is not None:
            raise ValueError("the bars carry no time zone: give the bound without one (%r)" % (value,))
        stamp = _np.datetime64(value, "ns")
    elif isinstance(value, str):
        stamp = _np.datetime64(value.strip())  # ISO 8601; anything else needs pandas
    else:
        raise TypeError("a time bound is an ISO 8601 text, a date, a datetime or a "
                        "numpy.datetime64 (anything pandas.Timestamp takes, with pandas): %r"
                        % (value,))
    if period is not None and is_end:
        return _nanoseconds(period + _np.timedelta64(1, _np.datetime_data(period.dtype)[0])) - 1
    return _nanoseconds(stamp)


def _window(start, end):
    first = _bound(start, False)
    last = _bound(end, True)
    if first is not None and last is not None and first > last:
        raise ValueError("start %r lies after end %r" % (start, end))
    if first is None and last is None:
        return False, 0, 0
    return True, (-(2**63) + 1 if first is None else first), (2**63 - 1 if last is None else last)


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


def _tell(warnings):
    """The readers' words of what they went on without, as warnings of the caller's call."""
    for words in warnings:
        _warnings.warn("priceexport: " + words, RuntimeWarning, stacklevel=4)


def _read(path, by, text, start, end, skip_failed, choice=([], [], None, None)):
    bounded, first, last = _window(start, end)
    failure, result, warnings = _priceexport.read(_path_bytes(path), by, text.encode("utf-8"),
                                                  bounded, first, last, skip_failed, *choice)
    _tell(warnings)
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
    failure, listed, warnings = _priceexport.list_folder(_path_bytes(path), *choice)
    _tell(warnings)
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
    result = _read(path, by, text, start, end, False)
    names = result["files"][0][4]
    stamps, columns = _file_part(result, 0, names)
    return _frame_of(stamps, columns) if frame else _array_of(stamps, columns)


def read_folder(path, start=None, end=None, as_dict=False, *, frame=True, errors="raise",
                symbols=None, files=None, changed_since=None, changed_before=None):
    """Every data file of a folder, in list order: one DataFrame (indexed by datetime) with the
    columns file, symbol and name, then the value columns any file has (NaN in the rows of a file
    without that field); as_dict=True gives one frame per file instead, keyed by file (F12). A file
    without bars gives no rows. errors="warn" passes over a data file that fails (missing, held,
    damaged) with a RuntimeWarning instead of raising. frame=False gives NumPy structured
    arrays.

    Only some files, as the export's --symbols, --files, --changed-since and --changed-before
    choose them, in list order: symbols= ("ACME,BETA" or a list, compared exactly) and files=
    ("F12,I3", 12 for F12, or a list) take a file either names; a symbol or file the folder lacks
    is warned of, and ValueError raised when they name no file at all. changed_since= and
    changed_before= (an ISO 8601 text, in local time, a date or a datetime) take only the files
    whose modification time is later, or earlier; no file is read that the choice leaves out."""
    frame = _want_frame(frame)
    if errors not in ("raise", "warn"):
        raise ValueError("errors is 'raise' or 'warn', not %r" % (errors,))
    choice = _choice(symbols, files, changed_since, changed_before)
    result = _read(path, 0, "", start, end, errors == "warn", choice)
    files = result["files"]
    if as_dict:
        out = {}
        for k, described in enumerate(files):
            if described[0] in out:
                continue  # a file the directories list twice: the readers read the first entry
            stamps, columns = _file_part(result, k, described[4])
            out[described[0]] = (_frame_of(stamps, columns) if frame
                                 else _array_of(stamps, columns))
        return out
    counts = _np.diff(result["offsets"])
    columns = {}
    for position, name in enumerate(("file", "symbol", "name")):
        texts = _np.array([described[position] for described in files] or [""], dtype=object)
        columns[name] = _np.repeat(texts[: len(files)], counts)
    columns.update(result["values"])
    stamps = result["stamps"]
    return _frame_of(stamps, columns) if frame else _array_of(stamps, columns)
