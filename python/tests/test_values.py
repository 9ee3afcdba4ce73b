"""The module's bars and listings against the program's own: every bar of every data file that
`priceexport export --stdout` writes, and every line of `priceexport --list`, on the bundled samples
and on the real folders when ../shared/samples exists."""

import subprocess

import numpy as np
import pandas as pd
import pytest

import priceexport
from conftest import run_export

EXPORT_COLUMNS = ["date", "time", "open", "high", "low", "close", "volume", "oi"]


def export_help(program):
    return subprocess.run([program, "export", "--help"], stdout=subprocess.PIPE,
                          check=True).stdout.decode()


@pytest.fixture(scope="session")
def stored_values(program):
    """Whether the export writes the stored values (every digit of the seven-digit value, exact
    volumes, seconds, years from 1900), so that the module's values must equal its text exactly;
    otherwise it writes the session's rounded values and they are compared within its rounding."""
    return "--precision" in export_help(program)


def exported_bars(program, data_file, stored_values):
    """The bars the export writes for one data file: datetime (NaT where the date or time is no
    real one) and the value columns, as a DataFrame read from its standard output."""
    words = ["--stdout", "--columns", ",".join(EXPORT_COLUMNS), "--date-format", "YYYYMMDD",
             "--time-format", "HHMMSS"]
    if stored_values:
        words += ["--precision", "auto"]
    lines = run_export(program, *words, str(data_file)).splitlines()[1:]
    cells = [line.split(",") for line in lines if line]
    frame = pd.DataFrame(cells, columns=EXPORT_COLUMNS)
    stamps = pd.to_datetime(frame["date"] + frame["time"].str.zfill(6), format="%Y%m%d%H%M%S",
                            errors="coerce")
    values = frame[EXPORT_COLUMNS[2:]].astype(np.float64)
    values.index = pd.DatetimeIndex(stamps, name="datetime")
    return values


def assert_same_bars(module, exported, stored_values, where):
    assert len(module) == len(exported), where
    stamps = module.index
    if not stored_values:
        stamps = stamps.floor("min")  # the session's times write the seconds as 00
    known = ~np.isnat(stamps.values)
    assert (stamps.values[known] == exported.index.values[known]).all(), where
    for column in module.columns:
        mine = module[column].to_numpy()
        theirs = exported[column].to_numpy()
        if stored_values:
            different = np.flatnonzero(mine != theirs)
            assert different.size == 0, "%s %s: row %d: %r against the export's %r" % (
                where, column, different[0], mine[different[0]], theirs[different[0]])
        elif column in ("volume", "oi"):
            # The seven-digit step, then whole numbers.
            np.testing.assert_allclose(mine, theirs, rtol=1e-6, atol=0.5, err_msg=where)
        else:
            # Four decimals of the seven-digit value.
            np.testing.assert_allclose(mine, theirs, rtol=0, atol=0.5e-4 * (1 + 1e-9),
                                       err_msg="%s %s" % (where, column))


def assert_folder_as_exported(program, folder, stored_values):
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
            assert exported_bars(program, data_file, stored_values).empty
            continue
        assert_same_bars(module, exported_bars(program, data_file, stored_values), stored_values,
                         "%s %s" % (folder.name, file))
        part = whole.iloc[rows:rows + len(module)]
        assert (part["file"] == file).all()
        assert part.index.equals(module.index)
        assert part[list(module.columns)].equals(module)
        rows += len(module)
    assert rows == len(whole)


@pytest.mark.parametrize("store", ["prices", "intraday"])
def test_sample_values_are_the_exports(program, samples, stored_values, store):
    assert_folder_as_exported(program, samples[store], stored_values)


def test_real_folder_values_are_the_exports(program, real_copies, stored_values):
    if not real_copies:
        pytest.skip("no real folders in ../shared/samples")
    for _, folder in real_copies:
        assert_folder_as_exported(program, folder, stored_values)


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
