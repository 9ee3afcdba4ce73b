"""The module's bars and listings against the program's own: every bar of every data file that
`priceexport export --stdout --precision auto` writes (the very numbers of its text), and every
line of `priceexport --list`, on the bundled samples and on the real folders when
../shared/samples exists."""

import subprocess

import numpy as np
import pandas as pd
import pytest

import priceexport
from conftest import run_export

EXPORT_COLUMNS = ["date", "time", "open", "high", "low", "close", "volume", "oi"]


def exported_bars(program, data_file):
    """The bars the export writes for one data file with every digit (--precision auto): datetime
    (NaT where the date or time is no real one) and the value columns, read from its stream."""
    words = ["--stdout", "--precision", "auto", "--columns", ",".join(EXPORT_COLUMNS),
             "--date-format", "YYYYMMDD", "--time-format", "HHMMSS"]
    lines = run_export(program, *words, str(data_file)).splitlines()[1:]
    cells = [line.split(",") for line in lines if line]
    frame = pd.DataFrame(cells, columns=EXPORT_COLUMNS)
    stamps = pd.to_datetime(frame["date"] + frame["time"].str.zfill(6), format="%Y%m%d%H%M%S",
                            errors="coerce")
    # A field the data file does not store is an empty cell.
    values = frame[EXPORT_COLUMNS[2:]].replace("", np.nan).astype(np.float64)
    values.index = pd.DatetimeIndex(stamps, name="datetime")
    return values


def assert_same_bars(module, exported, where):
    """The same bars, each value the very number the export's text gives."""
    assert len(module) == len(exported), where
    known = ~np.isnat(module.index.values)
    assert (module.index.values[known] == exported.index.values[known]).all(), where
    for column in module.columns:
        mine = module[column].to_numpy()
        theirs = exported[column].to_numpy()
        different = np.flatnonzero(mine != theirs)
        assert different.size == 0, "%s %s: row %d: %r against the export's %r" % (
            where, column, different[0], mine[different[0]], theirs[different[0]])


def assert_folder_as_exported(program, folder):
    listed = priceexport.list_folder(folder)
    assert len(listed) > 0
    whole = priceexport.read_folder(folder, errors="warn")
    rows = 0
    for file in listed["file"]:
        data_file = next(path for path in folder.iterdir()
                         if path.name.upper().split(".")[0] == file)
        try:
            module = priceexport.read(folder, file=file)
        except (priceexport.StoreError, FileNotFoundError):
            assert exported_bars(program, data_file).empty
            continue
        assert_same_bars(module, exported_bars(program, data_file), "%s %s" % (folder.name, file))
        part = whole.iloc[rows:rows + len(module)]
        assert (part["file"] == file).all()
        assert part.index.equals(module.index)
        assert part[list(module.columns)].equals(module)
        rows += len(module)
    assert rows == len(whole)


@pytest.mark.parametrize("store", ["prices", "intraday"])
def test_sample_values_are_the_exports(program, samples, store):
    assert_folder_as_exported(program, samples[store])


def test_real_folder_values_are_the_exports(program, real_copies):
    if not real_copies:
        pytest.skip("no real folders in ../shared/samples")
    for _, folder in real_copies:
        assert_folder_as_exported(program, folder)


def listing_of_program(program, folder):
    done = subprocess.run([program, "--list", str(folder)], stdout=subprocess.PIPE, check=True)
    try:
        text = done.stdout.decode("utf-8")
    except UnicodeDecodeError:
        text = done.stdout.decode("cp1252")
    lines = [line.split("\t") for line in text.split("\n")[1:] if line]
    return pd.DataFrame(lines, columns=["path", "number", "symbol", "name", "period", "code",
                                        "fields", "first", "last", "bars"])


def assert_listing_as_program(program, folder):
    mine = priceexport.list_folder(folder)
    theirs = listing_of_program(program, folder)
    assert len(mine) == len(theirs)
    assert list(mine["file"]) == [path.rsplit("/", 1)[1].upper().split(".")[0]
                                  for path in theirs["path"]]
    assert list(mine["symbol"]) == list(theirs["symbol"])
    assert list(mine["name"]) == list(theirs["name"])
    assert list(mine["period"]) == list(theirs["period"])
    assert list(mine["fields"]) == [int(n) for n in theirs["fields"]]
    for column in ("first", "last"):
        keys = pd.to_datetime(theirs[column], format="%Y%m%d", errors="coerce")
        assert (mine[column].values == keys.values)[~np.isnat(keys.values)].all()


@pytest.mark.parametrize("store", ["prices", "intraday"])
def test_sample_listing_is_the_programs(program, samples, store):
    assert_listing_as_program(program, samples[store])


def test_real_folder_listings_are_the_programs(program, real_copies):
    if not real_copies:
        pytest.skip("no real folders in ../shared/samples")
    for _, folder in real_copies:
        assert_listing_as_program(program, folder)
