"""The export command's stream as the readers of delimited text take it (issue 36): names that hold
the separator, a quote or a line end come back whole, in exactly the bars the export counts, through
pandas, Python's csv module and sqlite3's .import; and the README's pandas line runs as it is on the
bundled and the real folders."""

import csv
import io
import pathlib
import re
import shutil
import sqlite3
import subprocess

import pandas as pd
import pytest

from conftest import TOP
from storebytes import write_price_folder

# Sixteen bytes of Master name each: a comma, quotes and a CR, a quote at the end.
NAMES = ["Light, Sweet Cru", 'Say "Hi"\rthere', 'Plain name "', "utilit\xe0 S.p.A."]


def daily(count, fields):
    rows = []
    for day in range(count):
        row = [1240102 + day, 10.0 + day, 11.0 + day, 9.0 + day, 10.5 + day, 1000.0 + day, 7.0]
        if fields == 5:  # date, high, low, close, volume
            row = [row[0], row[2], row[3], row[4], row[5]]
        rows.append(row[:fields])
    return rows


@pytest.fixture
def named(tmp_path):
    securities = [(k + 1, name, "S%d" % (k + 1), "D", (7, 5, 6, 7)[k], daily(3 + k, (7, 5, 6, 7)[k]))
                  for k, name in enumerate(NAMES)]
    folder = write_price_folder(tmp_path / "named", securities)
    (folder / "~flgdt.tmp").write_bytes(b"")
    return folder


def export(program, *words):
    done = subprocess.run([program, "export", *words], stdout=subprocess.PIPE,
                          stderr=subprocess.PIPE, check=False)
    assert done.returncode == 0, done.stderr.decode(errors="replace")
    return done.stdout, done.stderr.decode(errors="replace")


def exported_files(err):
    """The files the export's log lines say it exported."""
    return len(re.findall(r"^File Export correctly completed - ", err, re.M))


def test_names_come_back_whole_through_every_reader(program, named, tmp_path):
    out, err = export(program, "--stdout", "--columns", "name,file,ticker,date,open,close,oi",
                      str(named))
    assert exported_files(err) == len(NAMES)
    bars = 3 + 4 + 5 + 6
    names = [name for k, name in enumerate(NAMES) for _ in range(3 + k)]

    frame = pd.read_csv(io.BytesIO(out), dtype={"date": str}, keep_default_na=False)
    assert list(frame.columns) == ["name", "file", "ticker", "date", "open", "close", "oi"]
    assert len(frame) == bars
    assert list(frame["name"]) == names
    assert list(frame["file"]) == ["F%d" % (k + 1) for k in range(4) for _ in range(3 + k)]

    rows = list(csv.reader(io.StringIO(out.decode("utf-8"), newline="")))
    assert rows[0][0] == "name" and len(rows) == bars + 1
    assert all(len(row) == 7 for row in rows)
    assert [row[0] for row in rows[1:]] == names

    # sqlite3's own reader of CSV, where the command is installed; Python's sqlite3 module holds
    # what it loaded.
    if shutil.which("sqlite3"):
        stream = tmp_path / "bars.csv"
        stream.write_bytes(out)
        database = tmp_path / "bars.db"
        done = subprocess.run(["sqlite3", str(database), ".import --csv %s bars" % stream],
                              stdout=subprocess.PIPE, stderr=subprocess.PIPE, check=False)
        assert done.returncode == 0 and not done.stderr, done.stderr.decode(errors="replace")
        with sqlite3.connect(str(database)) as db:
            loaded = [row[0] for row in db.execute("SELECT name FROM bars ORDER BY rowid")]
        assert loaded == names


def test_fields_the_file_does_not_store_are_empty(program, named):
    out, _ = export(program, "--stdout", "--columns", "file,open,close,oi", str(named))
    frame = pd.read_csv(io.BytesIO(out))
    by_file = {name: group for name, group in frame.groupby("file")}
    assert by_file["F1"]["open"].notna().all() and by_file["F1"]["oi"].notna().all()
    assert by_file["F2"]["open"].isna().all() and by_file["F2"]["oi"].isna().all()  # 5 fields
    assert by_file["F3"]["open"].notna().all() and by_file["F3"]["oi"].isna().all()  # 6 fields
    # A host's session's values keep their forms: open is the close, open interest 0.
    out, _ = export(program, "--stdout", "--values", "session", "--columns", "file,open,close,oi",
                    str(named))
    frame = pd.read_csv(io.BytesIO(out))
    f2 = frame[frame["file"] == "F2"]
    assert (f2["open"] == f2["close"]).all() and (f2["oi"] == 0).all()


@pytest.mark.parametrize("words, read", [
    # A qualifier wraps every text cell, with itself doubled inside.
    (["--qualifier", "'"], dict(quotechar="'")),
    # A decimal comma beside another separator (a comma as both is refused: lines would not split).
    (["--separator", ";", "--decimal", ","], dict(delimiter=";")),
    (["--separator", "tab"], dict(delimiter="\t")),
])
def test_other_separators_and_qualifiers(program, named, words, read):
    out, _ = export(program, "--stdout", *words, "--columns", "ticker,name,date,close,volume",
                    str(named))
    rows = list(csv.reader(io.StringIO(out.decode("utf-8"), newline=""), **read))
    assert len(rows) == 1 + 3 + 4 + 5 + 6
    assert all(len(row) == 5 for row in rows)
    assert sorted(set(row[1] for row in rows[1:])) == sorted(NAMES)
    decimal = "," if "--decimal" in words else "."
    assert rows[1][3] == "10" + decimal + "5"


def test_the_folder_column_names_the_path_given(program, named, tmp_path):
    other = tmp_path / "second"
    shutil.copytree(named, other)
    out, _ = export(program, "--stdout", "--columns", "folder,file,date", str(named),
                    str(other / "F2.DAT"))
    frame = pd.read_csv(io.BytesIO(out), dtype=str)
    assert set(frame["folder"][frame["file"] == "F1"]) == {str(named)}
    assert list(frame["folder"])[-4:] == [str(other)] * 4


def readme_pandas_line():
    """The README's pandas line, as it stands there."""
    readme = (TOP / "README.md").read_text(encoding="utf-8")
    for line in readme.splitlines():
        if line.startswith("df = pd.read_csv("):
            return line
    pytest.fail("the README has no pandas line")


def run_readme_line(program, folder):
    line = readme_pandas_line().replace('"build/priceexport"', repr(str(program)))
    line = line.replace('"sample/prices"', repr(str(folder)))
    scope = {"io": io, "subprocess": subprocess, "pd": pd}
    exec(line, scope)  # pylint: disable=exec-used
    return scope["df"]


def test_the_readme_pandas_line_reads_every_folder(program, samples, real_copies, tmp_path):
    folders = [samples["prices"], samples["intraday"]] + [folder for _, folder in real_copies]
    for folder in folders:
        frame = run_readme_line(program, folder)
        listed = subprocess.run([program, "--list", str(folder)], stdout=subprocess.PIPE,
                                check=True).stdout.decode("utf-8").splitlines()[1:]
        bars = sum(int(line.split("\t")[9]) for line in listed
                   if line.split("\t")[9].isdigit())
        assert len(frame) == bars, folder
        assert list(frame.columns) == ["name", "file", "ticker", "date", "close", "volume"]
        assert frame["name"].notna().all()
    # The same line through a file, as the README gives it.
    bars_csv = tmp_path / "bars.csv"
    with open(bars_csv, "wb") as out:
        subprocess.run([program, "export", "--stdout", "--columns", "name,file,date,close",
                        str(samples["prices"])], stdout=out, check=True)
    assert len(pd.read_csv(bars_csv)) > 0
