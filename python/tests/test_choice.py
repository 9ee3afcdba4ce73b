"""The module's choice of files (issue 39): symbols=, files=, changed_since= and changed_before= of
read_folder and list_folder take the files the export's --symbols, --files, --changed-since and
--changed-before take, with the same bars; what the folder lacks is warned of; a choice whose names
take nothing raises ValueError, one whose times take nothing gives no rows."""

import datetime
import os
import time

import numpy as np
import pandas as pd
import pytest

import priceexport
from conftest import copy_folder, run_export, TOP

DAY = 86400
# Days since each data file of the bundled price sample last changed.
AGES = {"F1.DAT": 1, "F2.DAT": 10, "F3.DAT": 20, "F256.MWD": 3}


@pytest.fixture
def aged(tmp_path):
    """A copy of the bundled price sample, its data files changed AGES days ago."""
    folder = copy_folder(TOP / "sample" / "prices", tmp_path / "prices")
    now = time.time()
    for name, days in AGES.items():
        os.utime(folder / name, (now - days * DAY, now - days * DAY))
    return folder


def local_days_ago(days):
    return time.strftime("%Y-%m-%dT%H:%M:%S", time.localtime(time.time() - days * DAY))


def exported(program, folder, *choice):
    """(file, close) of each line the export writes with the choice, in order."""
    text = run_export(program, "--stdout", "--no-header", "--precision", "auto", "--columns",
                      "file,close", *choice, str(folder))
    return [(cells[0], float(cells[1])) for cells in
            (line.split(",") for line in text.splitlines() if line)]


CASES = [
    ("symbols", dict(symbols="DELTA, ACME"), ["--symbols", "DELTA,ACME"]),
    ("symbols as a list", dict(symbols=["BETA"]), ["--symbols", "BETA"]),
    ("files", dict(files=[256, "f2"]), ["--files", "256,F2"]),
    ("both", dict(symbols="GAMMA", files="F1"), ["--symbols", "GAMMA", "--files", "F1"]),
    ("changed since", dict(changed_since=5), ["--changed-since", 5]),
    ("changed before", dict(changed_before=5), ["--changed-before", 5]),
    ("between", dict(changed_since=15, changed_before=2),
     ["--changed-since", 15, "--changed-before", 2]),
]


@pytest.mark.parametrize("name, keywords, words", CASES, ids=[case[0] for case in CASES])
def test_the_module_chooses_the_bars_the_export_chooses(program, aged, name, keywords, words):
    keywords = {key: local_days_ago(value) if key.startswith("changed") else value
                for key, value in keywords.items()}
    words = [local_days_ago(word) if isinstance(word, int) else word for word in words]
    frame = priceexport.read_folder(aged, **keywords)
    mine = list(zip(frame["file"], frame["close"]))
    theirs = exported(program, aged, *words)
    assert mine == theirs
    assert len(mine) > 0
    listed = priceexport.list_folder(aged, **keywords)
    assert list(listed["file"]) == list(dict.fromkeys(file for file, _ in theirs))


def test_times_may_be_dates_datetimes_and_timestamps(aged):
    moment = datetime.datetime.now() - datetime.timedelta(days=5)
    expected = ["F1", "F256"]
    for since in (moment, pd.Timestamp(moment), np.datetime64(moment, "s"),
                  moment.strftime("%Y-%m-%dT%H:%M")):
        assert list(priceexport.list_folder(aged, changed_since=since)["file"]) == expected
    # A date is its midnight: every file changed today or later than the days before.
    tomorrow = datetime.date.today() + datetime.timedelta(days=1)
    assert list(priceexport.list_folder(aged, changed_before=tomorrow)["file"]) == \
        ["F1", "F2", "F3", "F256"]


def test_what_the_folder_lacks_is_warned_of(aged):
    with pytest.warns(RuntimeWarning, match="has the symbol NONE"):
        frame = priceexport.read_folder(aged, symbols="ACME,NONE")
    assert set(frame["file"]) == {"F1"}
    with pytest.warns(RuntimeWarning, match="has the file F9"):
        listed = priceexport.list_folder(aged, files="1,F9")
    assert list(listed["file"]) == ["F1"]


def test_nothing_named_raises_and_nothing_changed_gives_no_rows(aged):
    with pytest.warns(RuntimeWarning):
        with pytest.raises(ValueError, match="has a symbol or file"):
            priceexport.read_folder(aged, symbols="NONE")
    with pytest.warns(RuntimeWarning):
        with pytest.raises(ValueError, match="has a symbol or file"):
            priceexport.list_folder(aged, files=[9])
    assert len(priceexport.read_folder(aged, changed_since=local_days_ago(-1))) == 0
    assert len(priceexport.list_folder(aged, changed_since=local_days_ago(-1))) == 0


@pytest.mark.parametrize("keywords, error", [
    (dict(files="F1x"), ValueError),
    (dict(files=[1.5]), TypeError),
    (dict(symbols=" , "), ValueError),
    (dict(changed_since="2024-13-01"), ValueError),
    (dict(changed_since="yesterday"), ValueError),
    (dict(changed_since=12), TypeError),
    (dict(changed_since="2024-02-01", changed_before="2024-01-01"), ValueError),
])
def test_wrong_choices_are_refused(aged, keywords, error):
    with pytest.raises(error):
        priceexport.read_folder(aged, **keywords)
