"""What the module reads: list order, the columns each layout has, the stored values (years from
1900, exact volumes, seconds), names, windows in every form a bound takes, arrays without pandas,
and readings that create nothing and let other threads run."""

import datetime
import fcntl
import os
import shutil
import subprocess
import sys
import threading
import time
import warnings

import numpy as np
import pandas as pd
import pytest

import priceexport
from conftest import FLAG, TOP, copy_folder
from storebytes import emaster_file, price_file, write_price_folder


def stamps(*texts):
    return list(pd.DatetimeIndex(texts))


def daily_rows(days, base=10.0):
    """Rows of a 7-field daily file: stored date, open, high, low, close, volume, open interest."""
    return [[day, base + k, base + k + 1, base + k - 1, base + k + 0.5, 1000.0 + k, 50.0 + k]
            for k, day in enumerate(days)]


@pytest.fixture
def flagged(tmp_path):
    """Writes a price folder byte by byte, with a busy flag (so its readings need not wait for
    freshly written files to be quiet)."""

    def make(securities, name="prices"):
        folder = write_price_folder(tmp_path / name, securities)
        (folder / FLAG).write_bytes(b"")
        return folder

    return make


# ---- Listing and list order ---------------------------------------------------------------------


def test_list_folder_gives_the_directory_order_with_xmaster_then_midf3000(samples, tmp_path):
    both = copy_folder(samples["prices"], tmp_path / "both")
    for name in ("Midf3000", "I1.IDF", "I2.IDF"):
        shutil.copy(samples["intraday"] / name, both / name)
    listed = priceexport.list_folder(both)
    assert list(listed["file"]) == ["F1", "F2", "F3", "F256", "I1", "I2"]
    assert list(listed.columns) == ["file", "symbol", "name", "period", "first", "last", "fields"]
    assert list(listed["symbol"][:4]) == ["ACME", "BETA", "GAMMA", "DELTA"]
    assert list(listed["fields"]) == [7, 5, 6, 7, 8, 8]
    whole = priceexport.read_folder(both)
    assert list(pd.unique(whole["file"])) == ["F1", "F2", "F3", "F256", "I1", "I2"]
    assert list(priceexport.read_folder(both, as_dict=True)) == ["F1", "F2", "F3", "F256", "I1",
                                                                  "I2"]


def test_rows_follow_the_directory_not_the_file_numbers(flagged):
    folder = flagged([(3, "THIRD", "C", "D", 7, daily_rows([1240102])),
                      (1, "FIRST", "A", "D", 7, daily_rows([1240103])),
                      (2, "SECOND", "B", "D", 7, daily_rows([1240104]))])
    assert list(priceexport.list_folder(folder)["file"]) == ["F3", "F1", "F2"]
    whole = priceexport.read_folder(folder)
    assert list(whole["file"]) == ["F3", "F1", "F2"]
    assert list(whole["symbol"]) == ["C", "A", "B"]
    assert list(whole.index) == stamps("2024-01-02", "2024-01-03", "2024-01-04")


# ---- Columns and values -------------------------------------------------------------------------


@pytest.mark.parametrize("path, columns", [
    ("prices/F1.DAT", ["open", "high", "low", "close", "volume", "oi"]),   # daily, 7 fields
    ("prices/F2.DAT", ["high", "low", "close", "volume"]),                 # weekly, 5 fields
    ("prices/F3.DAT", ["high", "low", "close", "volume"]),                 # intraday, 6 fields
    ("intraday/I1.IDF", ["open", "high", "low", "close", "volume", "oi"]),
])
def test_a_file_has_the_columns_its_records_hold(samples, path, columns):
    store, name = path.split("/")
    frame = priceexport.read(samples[store] / name)
    assert list(frame.columns) == columns
    assert (frame.dtypes == np.float64).all()
    assert isinstance(frame.index, pd.DatetimeIndex) and frame.index.name == "datetime"


def test_the_long_frame_has_every_column_and_nan_where_a_file_has_none(samples):
    whole = priceexport.read_folder(samples["prices"])
    assert list(whole.columns) == ["file", "symbol", "name", "period", "open", "high", "low",
                                   "close", "volume", "oi"]
    assert whole[whole["file"] == "F2"]["open"].isna().all()
    assert whole[whole["file"] == "F1"]["open"].notna().all()


def test_the_text_columns_are_categories_in_list_order_and_period_is_the_stored_letter(samples):
    whole = priceexport.read_folder(samples["prices"])
    listed = priceexport.list_folder(samples["prices"])
    for name in ("file", "symbol", "name", "period"):
        assert isinstance(whole[name].dtype, pd.CategoricalDtype), name
        # Each row the text of its file's listing, the categories in their first order.
        by_file = dict(zip(listed["file"], listed[name]))
        assert list(whole[name]) == [by_file[f] for f in whole["file"]]
        assert list(whole[name].cat.categories) == list(dict.fromkeys(listed[name]))
    assert dict(zip(whole["file"], whole["period"])) == {"F1": "D", "F2": "W", "F3": "I",
                                                         "F256": "D"}
    # The arrays without pandas hold the same texts.
    arrays = priceexport.read_folder(samples["prices"], frame=False)
    assert arrays.dtype.names[:5] == ("datetime", "file", "symbol", "name", "period")
    assert list(arrays["period"]) == list(whole["period"])


def test_values_are_the_stored_ones(flagged):
    folder = flagged([
        # Stored dates of six digits count years from 1900; 1220826 is 2022.
        (1, "INDEX", "IDX", "D", 7, [[280103, 1.5, 2, 1, 1.75, 152109408.0, 4556700.5],
                                     [1220826, 0.00968, 516.4, 12.34, 0.1, 7.0, 0.1]]),
        # An intraday layout of 8 fields: date, time (HHMMSS), open ... open interest.
        (2, "MINUTES", "MIN", "I", 8, [[1240115, 170517, 1, 2, 0.5, 1.5, 10, 3]]),
    ])
    index = priceexport.read(folder / "F1.DAT")
    assert list(index.index) == stamps("1928-01-03", "2022-08-26")
    assert list(index["volume"]) == [152109408.0, 7.0]       # exact, not 152109400
    # A fractional single as the shortest decimal that reads back as it, as the export writes it.
    assert list(index["oi"]) == [4556700.5, 0.1]
    assert list(index["open"]) == [1.5, 0.00968]              # the seven-digit value of the single
    assert list(index["high"]) == [2.0, 516.4]
    assert list(index["low"]) == [1.0, 12.34]
    minutes = priceexport.read(folder, file="F2")
    assert list(minutes.index) == stamps("2024-01-15 17:05:17")
    assert list(minutes.columns) == ["open", "high", "low", "close", "volume", "oi"]
    # A window selects on the stored years.
    assert list(priceexport.read(folder, "2022-08-25", file="F1").index) == stamps("2022-08-26")


def test_a_date_that_is_no_date_gives_nat_and_no_window_takes_it(flagged):
    folder = flagged([(1, "ODD", "ODD", "D", 7, daily_rows([1241302, 1240102]))])
    frame = priceexport.read(folder / "F1.DAT")
    assert frame.index.isna().tolist() == [True, False]
    assert len(priceexport.read(folder / "F1.DAT", start="1900-01-01")) == 1


def test_names_and_symbols_are_cp1252_text(flagged):
    folder = flagged([(1, b"IS-pub utilit\xe0", b"SYM\x81", "D", 7, daily_rows([1240102]))])
    listed = priceexport.list_folder(folder)
    assert listed["name"][0] == "IS-pub utilit\u00e0"
    assert listed["symbol"][0] == "SYM\x81"
    assert priceexport.read_folder(folder)["name"].iloc[0] == "IS-pub utilit\u00e0"
    assert len(priceexport.read(folder, symbol="SYM\x81")) == 1


def test_names_are_the_long_names_of_emaster(flagged):
    folder = flagged([(1, "CRUDE OIL C 198", "CL83", "D", 7, daily_rows([1240102])),
                      (2, "CRUDE OIL C 198", "CL84", "D", 7, daily_rows([1240102])),
                      (3, "GOLD", "GC", "D", 7, daily_rows([1240102]))])
    (folder / "Emaster").write_bytes(emaster_file([
        (1, "CL83", "CRUDE OIL C 198", "Crude Oil C 1983"),
        (2, "CL84", "CRUDE OIL C 198", "Crude Oil C 1984 (utilit\xe0)"),
        (3, "GC", "GOLD", "")]))  # an empty long name means the short one
    names = ["Crude Oil C 1983", "Crude Oil C 1984 (utilit\u00e0)", "GOLD"]
    assert list(priceexport.list_folder(folder)["name"]) == names
    assert list(priceexport.read_folder(folder)["name"]) == names


def test_a_damaged_emaster_is_told_and_the_short_names_kept(flagged):
    folder = flagged([(1, "GOLD", "GC", "D", 7, daily_rows([1240102]))])
    (folder / "EMASTER").write_bytes(b"\x05" + b"\0" * 100)  # shorter than its header
    with pytest.warns(RuntimeWarning, match="EMaster"):
        listed = priceexport.list_folder(folder)
    assert list(listed["name"]) == ["GOLD"]
    # Told once per folder and process: the calls after it, of any kind, are silent.
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        assert len(priceexport.read_folder(folder)) == 1
        for _ in range(3):
            assert len(priceexport.read(folder, file="F1")) == 1
    # Another folder with a damaged EMaster is told about in its turn.
    other = flagged([(1, "GOLD", "GC", "D", 7, daily_rows([1240102]))], name="other")
    (other / "EMASTER").write_bytes(b"\x05" + b"\0" * 100)
    with pytest.warns(RuntimeWarning, match="EMaster.*other"):
        priceexport.read(other, file="F1")
    # A new process tells it again.
    script = ("import warnings, sys, priceexport\n"
              "with warnings.catch_warnings(record=True) as told:\n"
              "    warnings.simplefilter('always')\n"
              "    priceexport.read_folder(sys.argv[1])\n"
              "    priceexport.read_folder(sys.argv[1])\n"
              "print(sum('EMaster' in str(w.message) for w in told))\n")
    done = subprocess.run([sys.executable, "-c", script, str(folder)], stdout=subprocess.PIPE,
                          check=True)
    assert done.stdout.strip() == b"1"


def test_a_file_without_bars_gives_an_empty_frame_and_no_rows(flagged):
    folder = flagged([(1, "EMPTY", "E", "D", 7, []), (2, "FULL", "F", "D", 7,
                                                      daily_rows([1240102]))])
    empty = priceexport.read(folder / "F1.DAT")
    assert empty.empty and list(empty.columns) == ["open", "high", "low", "close", "volume", "oi"]
    assert list(priceexport.read_folder(folder)["file"]) == ["F2"]
    assert priceexport.read_folder(folder, as_dict=True)["F1"].empty


# ---- Directory readings kept from call to call -------------------------------------------------


@pytest.mark.parametrize("with_flag", [True, False])
def test_a_folders_directories_are_read_once_while_their_stamps_show_no_change(tmp_path,
                                                                              with_flag):
    """read(folder, file=...) file after file reads the folder's directories once (a folder of
    thousands of files is read in a loop as fast as at once); any change of them is read."""
    securities = [(n, "SEC %d" % n, "S%d" % n, "D", 7, daily_rows([1240102 + n % 3], n))
                  for n in range(1, 41)]
    folder = write_price_folder(tmp_path / "kept", securities)
    if with_flag:
        (folder / FLAG).write_bytes(b"")
    memo = priceexport._MEMO
    assert len(priceexport.read(folder, file="F1")) == 1
    before = memo.readings()
    for n in range(1, 41):
        assert list(priceexport.read(folder, file="F%d" % n)["close"]) == [n + 0.5]
    assert list(priceexport.read(folder, symbol="S7")["close"]) == [7.5]
    assert len(priceexport.read(folder / "F9.DAT")) == 1
    assert memo.readings() == before
    # A data file rewritten is read as it is now: only the directories are kept.
    (folder / "F3.DAT").write_bytes(price_file(7, daily_rows([1240105, 1240106], 100.0)))
    assert list(priceexport.read(folder, file="F3")["close"]) == [100.5, 101.5]
    assert memo.readings() == before
    # A directory rewritten: read again, the new security found, a removed one gone.
    write_price_folder(folder, securities[1:] + [(41, "NEW", "NEW", "D", 7,
                                                  daily_rows([1240102], 41.0))])
    assert list(priceexport.read(folder, file="F41")["close"]) == [41.5]
    with pytest.raises(ValueError, match="list no data file F1"):
        priceexport.read(folder, file="F1")
    assert memo.readings() == before + 1
    # An EMaster made beside it changes the folder: its long names are read.
    (folder / "EMaster").write_bytes(emaster_file([(41, "NEW", "NEW", "A New Security")]))
    whole = priceexport.read_folder(folder)
    assert list(whole[whole["file"] == "F41"]["name"]) == ["A New Security"]
    assert memo.readings() == before + 2
    assert with_flag == (folder / FLAG).exists()  # nothing made in the folder


def test_what_the_calls_before_learnt_of_a_folder_yields_to_its_changes(tmp_path):
    """The spellings of a folder's names and a busy flag found missing serve the next calls only
    while the folder is unchanged: a data file renamed is found under its new name, and a busy flag
    made since is waited for while another program holds it."""
    folder = write_price_folder(tmp_path / "changing", [
        (1, "ONE", "ONE", "D", 7, daily_rows([1240102])),
        (2, "TWO", "TWO", "D", 7, daily_rows([1240102, 1240103]))])
    time.sleep(2.1)  # a folder without a flag is read once its files are 2 seconds quiet
    assert len(priceexport.read(folder, file="F1")) == 1
    os.rename(folder / "F2.DAT", folder / "f2.dat")
    assert len(priceexport.read(folder, file="F2")) == 2
    os.rename(folder / "f2.dat", folder / "F2.Dat")
    assert len(priceexport.read(folder / "F2.DAT")) == 2
    with open(folder / FLAG, "wb") as flag:
        fcntl.flock(flag, fcntl.LOCK_EX)
        result = {}
        reader = threading.Thread(target=lambda: result.update(
            frame=priceexport.read(folder, file="F1")))
        reader.start()
        reader.join(timeout=0.5)
        assert reader.is_alive()  # waits for the flag it did not see before
        fcntl.flock(flag, fcntl.LOCK_UN)
    reader.join(timeout=25)
    assert not reader.is_alive() and len(result["frame"]) == 1


# ---- Choosing the file ----------------------------------------------------------------------------


@pytest.mark.parametrize("how", [
    {"file": "F256"}, {"file": "f256.mwd"}, {"file": "F256.MWD"}, {"symbol": "DELTA"}])
def test_a_file_is_chosen_by_its_name_or_its_symbol(samples, how):
    frame = priceexport.read(samples["prices"], **how)
    assert frame.equals(priceexport.read(samples["prices"] / "F256.MWD"))


def test_a_path_may_be_text_bytes_or_a_path_object(samples):
    folder = samples["prices"]
    expected = priceexport.read(folder / "F1.DAT")
    assert priceexport.read(str(folder / "F1.DAT")).equals(expected)
    assert priceexport.read(os.fsencode(folder / "F1.DAT")).equals(expected)
    # The data file in another letter case, as a folder copied from Windows may spell it.
    assert priceexport.read(folder / "f1.dat").equals(expected)


@pytest.mark.parametrize("end", ["/", "///"])
def test_a_folder_ending_in_separators_lists_and_reads_as_the_folder(samples, end):
    # One rule for every caller (issue 37): the folder as the readers are given it is the same.
    folder = samples["prices"]
    assert priceexport.list_folder(str(folder) + end).equals(priceexport.list_folder(folder))
    assert priceexport.read_folder(str(folder) + end).equals(priceexport.read_folder(folder))


# ---- Windows ---------------------------------------------------------------------------------------


@pytest.fixture
def minutes(samples):
    """The sample's 5-minute file: 12 bars of 2024-01-15 from 09:30 on."""
    return samples["prices"] / "F3.DAT"


@pytest.mark.parametrize("start, end, first, last", [
    (None, None, "2024-01-15 09:30", "2024-01-15 10:25"),
    ("2024-01-15T09:45", "2024-01-15T10:00", "2024-01-15 09:45", "2024-01-15 10:00"),
    # A date alone as an end takes its whole day, as the export's --until does.
    ("2024-01-15", "2024-01-15", "2024-01-15 09:30", "2024-01-15 10:25"),
    (datetime.date(2024, 1, 15), datetime.date(2024, 1, 15), "2024-01-15 09:30",
     "2024-01-15 10:25"),
    (np.datetime64("2024-01-15"), np.datetime64("2024-01-15"), "2024-01-15 09:30",
     "2024-01-15 10:25"),
    ("2024-01", "2024-01", "2024-01-15 09:30", "2024-01-15 10:25"),
    # A time stamp is the instant it names.
    (pd.Timestamp("2024-01-15 10:00"), None, "2024-01-15 10:00", "2024-01-15 10:25"),
    (None, np.datetime64("2024-01-15T09:40"), "2024-01-15 09:30", "2024-01-15 09:40"),
    (datetime.datetime(2024, 1, 15, 9, 31), "Jan 15 2024 09:39", "2024-01-15 09:35",
     "2024-01-15 09:35"),
])
def test_windows_include_both_bounds(minutes, start, end, first, last):
    frame = priceexport.read(minutes, start, end)
    assert frame.index[0] == pd.Timestamp(first) and frame.index[-1] == pd.Timestamp(last)
    assert frame.index.is_monotonic_increasing


def test_an_end_at_midnight_keeps_no_bar_of_that_day(minutes):
    assert priceexport.read(minutes, end=pd.Timestamp("2024-01-15")).empty
    assert priceexport.read(minutes, end="2024-01-14").empty
    assert priceexport.read(minutes, start="2024-01-16").empty


def test_windows_of_a_whole_folder(samples):
    whole = priceexport.read_folder(samples["prices"], "2024-01-09", "2024-01-10")
    assert set(whole.index) == set(stamps("2024-01-09", "2024-01-10"))
    assert list(pd.unique(whole["file"])) == ["F1", "F256"]
    parts = priceexport.read_folder(samples["prices"], "2024-01-09", "2024-01-10", as_dict=True)
    assert [len(part) for part in parts.values()] == [2, 0, 0, 2]


@pytest.mark.parametrize("start, end, error", [
    ("2024-02-01", "2024-01-01", ValueError),
    (pd.Timestamp("2024-01-01", tz="UTC"), None, ValueError),
    (np.datetime64("NaT"), None, ValueError),
    (3.5, None, TypeError),  # a number says no unit
    (None, 1705312800, TypeError),
    ("no date", None, ValueError),
])
def test_bounds_that_are_refused(minutes, start, end, error):
    with pytest.raises(error):
        priceexport.read(minutes, start, end)


@pytest.mark.parametrize("start, end, rows", [
    # Beyond the nanosecond range of the index (1677-09-21 to 2262-04-11): clamped to it, never
    # wrapped round into it.
    (None, "2300-01-01", "all"),
    ("1600-01-01", None, "all"),
    ("1600-01-01", "2300-01-01", "all"),
    ("0001-01-01", "9999-12-31", "all"),
    (np.datetime64("1200-01-01"), np.datetime64("2900-01-01T10:00"), "all"),
    (datetime.date(1, 1, 1), datetime.datetime(9999, 12, 31, 23, 59), "all"),
    ("1600-01-01T10:00", "2300-06-30T12:00:00", "all"),
    ("9999-12-31", None, "none"),
    ("2263", None, "none"),
    (None, "1677", "none"),
    (None, datetime.date(1000, 1, 1), "none"),
    (np.datetime64("2500-01-01", "Y"), np.datetime64("2600", "Y"), "none"),
])
def test_bounds_beyond_the_index_range_are_clamped(samples, start, end, rows):
    for folder in samples.values():
        every = priceexport.read_folder(folder)
        bounded = priceexport.read_folder(folder, start, end)
        assert len(bounded) == (len(every) if rows == "all" else 0)


def test_a_start_after_the_end_beyond_the_range_is_refused(minutes):
    with pytest.raises(ValueError, match="lies after"):
        priceexport.read(minutes, "2300-01-02", "2300-01-01")
    with pytest.raises(ValueError, match="lies after"):
        priceexport.read(minutes, "1600-01-02", "1500-01-01")


# ---- Several folders --------------------------------------------------------------------------------


def test_a_list_of_folders_reads_them_in_order_with_a_folder_column(samples):
    prices, intraday = samples["prices"], samples["intraday"]
    each = [priceexport.read_folder(prices), priceexport.read_folder(intraday)]
    both = priceexport.read_folder([prices, str(intraday)])
    assert list(both.columns) == ["folder"] + list(each[0].columns)
    assert isinstance(both["folder"].dtype, pd.CategoricalDtype)
    # Each folder as given, its rows in its own order, after the rows of the folders before it.
    assert list(both["folder"]) == [str(prices)] * len(each[0]) + [str(intraday)] * len(each[1])
    for k, folder in enumerate((prices, intraday)):
        part = both[both["folder"] == str(folder)].drop(columns="folder")
        for name in ("file", "symbol", "name", "period"):
            part[name] = part[name].astype(str)
            each[k][name] = each[k][name].astype(str)
        assert part.equals(each[k])
    # The same order in the other order of the list, and as a tuple or any iterable.
    swapped = priceexport.read_folder((f for f in (intraday, prices)), "2024-01-15", "2024-01-15")
    assert list(pd.unique(swapped["folder"])) == [str(intraday), str(prices)]
    # The value columns of any folder; NaN for the files without them.
    assert both[both["file"] == "F2"]["open"].isna().all()
    assert both[both["file"] == "I1"]["open"].notna().all()
    # A list of one folder has the column too; an empty list gives an empty frame.
    assert list(priceexport.read_folder([prices]).columns) == list(both.columns)
    assert priceexport.read_folder([]).empty
    parts = priceexport.read_folder([prices, intraday], as_dict=True)
    assert list(parts) == [(str(prices), f) for f in ("F1", "F2", "F3", "F256")] + [
        (str(intraday), f) for f in ("I1", "I2")]
    assert parts[(str(intraday), "I1")].equals(priceexport.read(intraday, file="I1"))
    arrays = priceexport.read_folder([prices, intraday], frame=False)
    assert arrays.dtype.names[:2] == ("datetime", "folder")
    assert list(np.unique(arrays["folder"])) == sorted([str(prices), str(intraday)])


def test_a_list_of_folders_fails_as_its_first_failing_folder(samples, tmp_path):
    with pytest.raises(FileNotFoundError, match="no data folder"):
        priceexport.read_folder([samples["prices"], tmp_path / "nothing"])
    with pytest.raises(TypeError):
        priceexport.read_folder([samples["prices"], 12])


# ---- Arrays, and NumPy without pandas ------------------------------------------------------------


def test_frame_false_gives_structured_arrays(samples):
    one = priceexport.read(samples["prices"] / "F2.DAT", frame=False)
    assert one.dtype.names == ("datetime", "high", "low", "close", "volume")
    assert one.dtype["datetime"] == np.dtype("M8[ns]")
    frame = priceexport.read(samples["prices"] / "F2.DAT")
    assert (one["close"] == frame["close"].to_numpy()).all()
    whole = priceexport.read_folder(samples["prices"], frame=False)
    assert whole.dtype.names[:5] == ("datetime", "file", "symbol", "name", "period")
    assert list(np.unique(whole["file"])) == ["F1", "F2", "F256", "F3"]
    listed = priceexport.list_folder(samples["prices"], frame=False)
    assert list(listed["file"]) == ["F1", "F2", "F3", "F256"]
    parts = priceexport.read_folder(samples["prices"], as_dict=True, frame=False)
    assert parts["F1"].dtype.names[0] == "datetime"


def test_without_pandas_the_arrays_and_iso_or_numpy_bounds_work(samples):
    script = """
import sys
sys.modules["pandas"] = None  # as if pandas were not installed
import numpy as np
import priceexport
folder = sys.argv[1]
bars = priceexport.read(folder + "/F3.DAT", "2024-01-15T09:45", np.datetime64("2024-01-15T10:00"),
                        frame=False)
assert len(bars) == 4, bars
assert bars["datetime"][0] == np.datetime64("2024-01-15T09:45")
assert len(priceexport.read_folder(folder, end="2024-01-15", frame=False)) > 0
assert len(priceexport.list_folder(folder, frame=False)) == 4
try:
    priceexport.read(folder + "/F3.DAT")
except ImportError as error:
    assert "frame=False" in str(error)
else:
    raise AssertionError("a frame without pandas")
"""
    done = subprocess.run([sys.executable, "-c", script, str(samples["prices"])],
                          stderr=subprocess.PIPE, check=False)
    assert done.returncode == 0, done.stderr.decode()


# ---- The folder's busy flag, and threads ------------------------------------------------------------


def test_a_folder_without_a_flag_is_read_and_left_without_one(tmp_path):
    folder = copy_folder(TOP / "sample" / "prices", tmp_path / "prices", flag=False)
    # Copied a moment ago: the checked reading waits until the files are 2 seconds quiet.
    frame = priceexport.read_folder(folder)
    assert len(frame) == 37
    assert not (folder / FLAG).exists()
    assert sorted(os.listdir(folder)) == sorted(os.listdir(TOP / "sample" / "prices"))


def test_a_held_flag_is_waited_for_with_other_threads_running(samples):
    """While a reading waits for the folder's busy flag, the interpreter is free: the main thread
    goes on counting, then lets the flag go and the reading ends with the bars."""
    folder = samples["prices"]
    expected = priceexport.read_folder(folder)
    with open(folder / FLAG, "rb") as flag:
        fcntl.flock(flag, fcntl.LOCK_EX)
        result = {}
        reader = threading.Thread(target=lambda: result.update(frame=priceexport.read_folder(
            folder)))
        reader.start()
        counted = 0
        until = time.monotonic() + 0.5
        while time.monotonic() < until:
            counted += 1
        assert reader.is_alive()
        fcntl.flock(flag, fcntl.LOCK_UN)
    reader.join(timeout=25)
    assert not reader.is_alive()
    assert counted > 1000
    assert result["frame"].equals(expected)


def test_threads_read_side_by_side(samples):
    expected = {name: priceexport.read_folder(folder) for name, folder in samples.items()}
    results = []

    def work(name):
        for _ in range(5):
            results.append(priceexport.read_folder(samples[name]).equals(expected[name]))

    threads = [threading.Thread(target=work, args=(name,)) for name in ["prices", "intraday"] * 4]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()
    assert results == [True] * 40


def test_a_folder_of_many_files_without_a_flag_reads_in_list_order(tmp_path):
    """Such a folder is read by several readers side by side: the rows, the files passed over and
    the first failure are those of list order all the same."""
    numbers = list(range(60, 0, -1))  # the directory lists them from F60 down
    folder = write_price_folder(tmp_path / "many", [
        (n, "SEC %d" % n, "S%d" % n, "D", 7, daily_rows([1240102 + k for k in range(n % 5)], n))
        for n in numbers])
    for n in (45, 12):
        (folder / ("F%d.DAT" % n)).unlink()
    with pytest.raises(FileNotFoundError, match=r"F45\.DAT"):
        priceexport.read_folder(folder)
    with pytest.warns(RuntimeWarning) as told:
        whole = priceexport.read_folder(folder, errors="warn")
    assert ["F45.DAT" in str(w.message) for w in told] == [True, False]
    kept = [n for n in numbers if n not in (45, 12)]
    assert list(pd.unique(whole["file"])) == ["F%d" % n for n in kept if n % 5]
    assert list(whole["close"]) == [n + k + 0.5 for n in kept for k in range(n % 5)]
    with pytest.warns(RuntimeWarning):
        parts = priceexport.read_folder(folder, as_dict=True, errors="warn")
    assert list(parts) == ["F%d" % n for n in kept]
    assert not (folder / FLAG).exists()


# ---- The version --------------------------------------------------------------------------------


def test_the_version_is_the_programs(program):
    done = subprocess.run([program, "--version"], stdout=subprocess.PIPE, check=True)
    assert done.stdout.decode().split()[:2] == ["priceexport", priceexport.__version__]
    project = (TOP / "CMakeLists.txt").read_text(encoding="utf-8")
    assert "project(priceexport VERSION %s " % priceexport.__version__ in project
