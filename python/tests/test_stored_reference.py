"""The module's values against a reference decoded here from the bytes of each price file, on the
bundled samples and the real folders when ../shared/samples exists: every record a bar, every price
the seven-significant-digit value of its stored single, every volume and open interest the single's
value (a fractional one as its shortest decimal), years of six-digit dates from 1900, seconds kept.
Independent of the export, so exact whatever the export writes."""

import numpy as np
import pandas as pd
import pytest

import priceexport

# The values of a record after its date (and time), by layout: (intraday, fields) -> columns.
LAYOUTS = {
    (False, 5): ["high", "low", "close", "volume"],
    (False, 6): ["open", "high", "low", "close", "volume"],
    (False, 7): ["open", "high", "low", "close", "volume", "oi"],
    (True, 4): ["close", "volume"],
    (True, 6): ["high", "low", "close", "volume"],
    (True, 7): ["open", "high", "low", "close", "volume"],
    (True, 8): ["open", "high", "low", "close", "volume", "oi"],
}


def singles(records):
    """The IEEE singles of MBF fields: records is an (n, fields, 4) array of bytes."""
    b = records.astype(np.uint32)
    exponent = b[..., 3]
    bits = ((b[..., 2] & 0x80) << 24) | ((exponent - 2) << 23) | ((b[..., 2] & 0x7F) << 16) | \
        (b[..., 1] << 8) | b[..., 0]
    bits = np.where(exponent <= 2, 0, bits).astype(np.uint32)
    return bits.view(np.float32).astype(np.float64)


def seven_digits(values):
    return np.array([float("%.7g" % v) for v in values])


def shortest(values):
    return np.array([v if v == np.floor(v) else float(repr(np.float32(v))) for v in values])


def reference(path, fields, intraday):
    data = np.frombuffer(path.read_bytes(), dtype=np.uint8)
    length = 4 * fields
    count = data.size // length - 1
    records = singles(data[length:length * (count + 1)].reshape(count, fields, 4))
    dates = records[:, 0].astype(np.int64)
    years = dates // 10000
    years = np.where(years < 200, years + 1900, np.where(years < 1000, years + 1000, years))
    keys = years * 10000 + dates % 10000
    text = pd.Series(keys.astype(str))
    if intraday:
        times = records[:, 1].astype(np.int64)
        text = text + pd.Series(["%06d" % (t % 1000000) for t in times])
        stamps = pd.to_datetime(text, format="%Y%m%d%H%M%S", errors="coerce")
    else:
        stamps = pd.to_datetime(text, format="%Y%m%d", errors="coerce")
    columns = LAYOUTS[(intraday, fields)]
    first = 2 if intraday else 1
    out = {}
    for k, name in enumerate(columns):
        values = records[:, first + k]
        out[name] = shortest(values) if name in ("volume", "oi") else seven_digits(values)
    return pd.DataFrame(out, index=pd.DatetimeIndex(stamps, name="datetime"))


def assert_folder_as_stored(folder):
    listed = priceexport.list_folder(folder)
    names = {path.name.upper(): path for path in folder.iterdir()}
    checked = 0
    for row in listed.itertuples():
        if row.file.startswith("I"):
            continue  # I<n>.IDF records hold the bars' doubles as they are
        path = names.get(row.file + ".DAT") or names.get(row.file + ".MWD")
        intraday = row.period.upper() == "I"
        if path is None or (intraday, row.fields) not in LAYOUTS:
            continue
        mine = priceexport.read(folder, file=row.file)
        theirs = reference(path, row.fields, intraday)
        assert len(mine) == len(theirs), row.file
        assert mine.index.equals(theirs.index), row.file
        for column in theirs.columns:
            different = np.flatnonzero(mine[column].to_numpy() != theirs[column].to_numpy())
            assert different.size == 0, "%s %s row %d: %r, stored %r" % (
                row.file, column, different[0], mine[column].iloc[different[0]],
                theirs[column].iloc[different[0]])
        checked += 1
    assert checked > 0


def test_sample_values_are_the_stored_ones(samples):
    assert_folder_as_stored(samples["prices"])


def test_real_folder_values_are_the_stored_ones(real_copies):
    if not real_copies:
        pytest.skip("no real folders in ../shared/samples")
    for _, folder in real_copies:
        assert_folder_as_stored(folder)
