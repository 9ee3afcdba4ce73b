"""Failures as Python exceptions in the program's words: missing folders and files, damaged
directories and data files (which never crash the interpreter), choices the folder cannot meet,
and busy flags and data files another program holds."""

import fcntl
import os
import random
import subprocess
import sys
import time

import pytest

import priceexport
from conftest import FLAG
from storebytes import master_file, master_record, price_file, write_price_folder

ROWS = [[1240102, 1, 2, 0.5, 1.5, 10, 3], [1240103, 1.5, 2.5, 1, 2, 11, 4]]


@pytest.fixture
def folder(tmp_path):
    """A price folder of two daily files (F1 "ACME", F2 "BETA"), with a busy flag."""
    made = write_price_folder(tmp_path / "prices", [(1, "ACME CORP", "ACME", "D", 7, ROWS),
                                                    (2, "BETA", "BETA", "D", 7, ROWS)])
    (made / FLAG).write_bytes(b"")
    return made


def test_error_classes():
    assert issubclass(priceexport.BusyError, priceexport.StoreError)
    assert priceexport.StoreError("words", 1005).number == 1005


# ---- Missing ------------------------------------------------------------------------------------


@pytest.mark.parametrize("call, words", [
    (lambda f: priceexport.list_folder(f / "nothing"), "folder not found"),
    (lambda f: priceexport.read_folder(f / "nothing"), "no data folder or data file"),
    (lambda f: priceexport.read(f / "F9.DAT"), "no data folder or data file"),
    (lambda f: priceexport.read(f / "nothing" / "F1.DAT"), "no data folder or data file"),
    (lambda f: priceexport.read_folder(f.parent), "no Master and no Midf3000"),
    (lambda f: priceexport.list_folder(f.parent), "no Master and no Midf3000"),
])
def test_a_missing_folder_or_file_raises_file_not_found(folder, call, words):
    with pytest.raises(FileNotFoundError, match=words):
        call(folder)


def test_a_listed_data_file_that_is_missing(folder):
    (folder / "F1.DAT").unlink()
    with pytest.raises(FileNotFoundError, match=r"Reading data file error \[.*F1.DAT\] - Error "
                                                r"1005 \(the data file is missing"):
        priceexport.read(folder, file="F1")
    with pytest.raises(FileNotFoundError):
        priceexport.read_folder(folder)
    with pytest.warns(RuntimeWarning, match="passed over.*F1.DAT"):
        rest = priceexport.read_folder(folder, errors="warn")
    assert list(rest["file"]) == ["F2", "F2"]
    with pytest.raises(ValueError):
        priceexport.read_folder(folder, errors="ignore")


# ---- Choices the folder cannot meet -----------------------------------------------------------------


@pytest.mark.parametrize("how, words", [
    ({}, "is a folder: say which data file"),
    ({"file": "F7"}, "list no data file F7"),
    ({"symbol": "NONE"}, "no security of symbol \"NONE\""),
    ({"file": "F1", "symbol": "ACME"}, "not both"),
])
def test_a_choice_the_folder_cannot_meet_raises_value_error(folder, how, words):
    with pytest.raises(ValueError, match=words):
        priceexport.read(folder, **how)


def test_a_symbol_of_several_files_raises_value_error_naming_them(tmp_path):
    shared = write_price_folder(tmp_path / "shared", [(1, "A 1983", "CL", "D", 7, ROWS),
                                                      (2, "OTHER", "XX", "D", 7, ROWS),
                                                      (3, "A 1984", "CL", "D", 7, ROWS)])
    (shared / FLAG).write_bytes(b"")
    with pytest.raises(ValueError, match="shared by F1, F3"):
        priceexport.read(shared, symbol="CL")
    assert len(priceexport.read(shared, file="F3")) == 2


def test_a_file_its_directories_do_not_list(folder):
    (folder / "F7.DAT").write_bytes(price_file(7, ROWS))
    with pytest.raises(priceexport.StoreError, match="list no F7.DAT") as raised:
        priceexport.read(folder / "F7.DAT")
    assert raised.value.number == 1005
    with pytest.raises(ValueError, match="not a data file"):
        priceexport.read(folder / "MASTER")


# ---- Damaged ------------------------------------------------------------------------------------


def test_a_directory_that_does_not_read_raises_store_error(folder):
    # A Master record whose dates are no numbers the readers can convert.
    records = bytearray(master_file([master_record(1, "ACME CORP", "ACME")]))
    records[53 + 25:53 + 33] = b"\xff" * 8
    (folder / "MASTER").write_bytes(bytes(records))
    for call in (priceexport.list_folder, priceexport.read_folder,
                 lambda f: priceexport.read(f / "F1.DAT")):
        with pytest.raises(priceexport.StoreError, match="Master cannot be read") as raised:
            call(folder)
        assert raised.value.number == 1005
        assert not isinstance(raised.value, priceexport.BusyError)


def test_a_data_file_of_a_layout_the_readers_do_not_know(tmp_path):
    odd = write_price_folder(tmp_path / "odd", [(1, "NINE", "NINE", "D", 9, [[1240102] * 9])])
    (odd / FLAG).write_bytes(b"")
    with pytest.raises(priceexport.StoreError, match=r"Error 1005 \(the data file cannot be read"):
        priceexport.read(odd / "F1.DAT")


@pytest.mark.parametrize("damage", [
    lambda data: data[:20],                      # cut inside its first bar
    lambda data: data[:len(data) - 3],           # cut inside its last bar
    lambda data: data[:28] + b"\xff" * 56,       # fields that are no numbers
    lambda data: b"",                            # nothing at all
])
def test_a_damaged_data_file_gives_the_bars_it_holds(folder, damage):
    (folder / "F1.DAT").write_bytes(damage((folder / "F1.DAT").read_bytes()))
    frame = priceexport.read(folder / "F1.DAT")
    assert len(frame) <= 2
    assert list(priceexport.read_folder(folder)["file"]).count("F2") == 2


def test_damaged_folders_never_crash_the_interpreter(tmp_path):
    """Hundreds of folders with random bytes in their directory and data files, read in a child
    interpreter: each reading gives bars or raises one of the module's exceptions."""
    script = """
import os, random, sys
sys.path.insert(0, sys.argv[2])
import priceexport
from storebytes import write_price_folder
rows = [[1240102 + k, 1 + k, 2 + k, 0.5, 1.5, 10, 3] for k in range(20)]
rng = random.Random(31)
base = sys.argv[1]
for case in range(300):
    folder = write_price_folder(__import__("pathlib").Path(base) / str(case),
                                [(1, "A", "A", "D", 7, rows), (2, "B", "B", "I", 8, rows)])
    open(os.path.join(folder, "~flgdt.tmp"), "wb").close()
    for name in ("MASTER", "F1.DAT", "F2.DAT"):
        data = bytearray((folder / name).read_bytes())
        for _ in range(rng.randrange(1, 12)):
            if data:
                data[rng.randrange(len(data))] = rng.randrange(256)
        if rng.random() < 0.3:
            data = data[:rng.randrange(len(data) + 1)]
        (folder / name).write_bytes(bytes(data))
    for call in (lambda: priceexport.list_folder(folder), lambda: priceexport.read_folder(folder),
                 lambda: priceexport.read(folder, file="F2")):
        try:
            call()
        except (priceexport.StoreError, FileNotFoundError, ValueError):
            pass
print("done")
"""
    done = subprocess.run([sys.executable, "-c", script, str(tmp_path),
                           os.path.dirname(os.path.abspath(__file__))],
                          stdout=subprocess.PIPE, stderr=subprocess.PIPE, check=False)
    assert done.returncode == 0 and done.stdout == b"done\n", done.stderr.decode()


@pytest.mark.parametrize("make, error", [
    (os.mkfifo, priceexport.StoreError),                                 # a pipe nobody writes
    (lambda path: os.symlink("/dev/zero", path), priceexport.StoreError),  # an endless device
    (os.mkdir, FileNotFoundError),  # a folder where the data file should be: no data file
])
def test_a_data_file_that_is_no_regular_file_is_refused_at_once_not_busy(folder, make, error):
    (folder / "F1.DAT").unlink()
    make(folder / "F1.DAT")
    started = time.monotonic()
    calls = [lambda: priceexport.read(folder, file="F1"), lambda: priceexport.read_folder(folder)]
    if error is priceexport.StoreError:  # by its path too (a folder's path names a folder)
        calls.append(lambda: priceexport.read(folder / "F1.DAT"))
    for call in calls:
        with pytest.raises(error) as raised:
            call()
        assert not isinstance(raised.value, priceexport.BusyError)
    assert time.monotonic() - started < 25  # refused, not waited for
    with pytest.warns(RuntimeWarning, match="passed over"):
        assert list(priceexport.read_folder(folder, errors="warn")["file"]) == ["F2", "F2"]


# ---- Held by another program ------------------------------------------------------------------------


class Held:
    """A file held the way a cooperating program holds it: open with an exclusive lock."""

    def __init__(self, path):
        self.file = open(path, "rb")
        fcntl.flock(self.file, fcntl.LOCK_EX)

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.file.close()


@pytest.mark.slow
def test_a_flag_held_past_the_wait_raises_busy_error(folder):
    started = time.monotonic()
    with Held(folder / FLAG):
        with pytest.raises(priceexport.BusyError, match="stayed held by another program for 30"):
            priceexport.read_folder(folder)
    assert time.monotonic() - started >= 30
    assert len(priceexport.read_folder(folder)) == 4  # let go, the folder reads again


@pytest.mark.slow
def test_a_data_file_held_past_the_wait_raises_busy_error(folder):
    with Held(folder / "F2.DAT"):
        with pytest.raises(priceexport.BusyError, match=r"Error 1009") as raised:
            priceexport.read(folder, file="F2")
        assert raised.value.number == 1009
        with pytest.warns(RuntimeWarning, match="passed over.*1009"):
            rest = priceexport.read_folder(folder, errors="warn")
        assert list(rest["file"]) == ["F1", "F1"]


def test_words_with_bytes_that_are_no_utf8_print(tmp_path):
    odd = write_price_folder(tmp_path / "odd", [(1, b"utilit\xe0", "U", "D", 9, [[1240102] * 9]),
                                                (2, b"utilit\xe0", "V", "D", 7, ROWS)])
    (odd / FLAG).write_bytes(b"")
    (odd / "F2.DAT").unlink()
    with pytest.raises(priceexport.StoreError) as raised:
        priceexport.read(odd / "F1.DAT")
    str(raised.value).encode("utf-8")  # no lone surrogate in the words
    with pytest.raises(FileNotFoundError, match="lists it for utilit\u00e0 / V"):
        priceexport.read(odd, file="F2")
