"""Fixtures of the module's tests: the program that the values are held to, copies of the bundled
sample stores and of the real folders, and data folders written byte by byte."""

import os
import pathlib
import shutil
import subprocess

import pytest

TOP = pathlib.Path(__file__).resolve().parents[2]
FLAG = "~flgdt.tmp"


def pytest_configure(config):
    config.addinivalue_line("markers", "slow: waits out the store's 30-second limits")


@pytest.fixture(scope="session")
def program():
    """The priceexport executable of this build."""
    exe = os.environ.get("PRICEEXPORT_EXE") or str(TOP / "build" / "priceexport")
    if not os.access(exe, os.X_OK):
        pytest.fail("no priceexport program at %s (set PRICEEXPORT_EXE)" % exe)
    return exe


def copy_folder(source, target, flag=True):
    """A copy of a data folder to read (the originals may be read-only, and the program waits for a
    busy flag it cannot create there). With `flag`, the copy gets an empty busy flag, so that its
    readings take the flag instead of waiting for freshly copied files to be quiet."""
    shutil.copytree(source, target)
    if flag:
        for folder, _, _ in os.walk(target):
            flag_path = pathlib.Path(folder) / FLAG
            if not flag_path.exists():
                flag_path.write_bytes(b"")
    return pathlib.Path(target)


@pytest.fixture(scope="session")
def samples(tmp_path_factory):
    """Copies of the bundled sample stores: {"prices": folder, "intraday": folder}."""
    top = tmp_path_factory.mktemp("sample")
    return {name: copy_folder(TOP / "sample" / name, top / name) for name in ("prices", "intraday")}


def real_folders():
    """The data folders under ../shared/samples (folders that hold a directory file), if any."""
    root = TOP.parent / "shared" / "samples"
    if not root.is_dir():
        return []
    found = []
    for folder, _, files in os.walk(root):
        names = {name.lower() for name in files}
        if "master" in names or "midf3000" in names:
            found.append(pathlib.Path(folder))
    return sorted(found)


@pytest.fixture(scope="session")
def real_copies(tmp_path_factory):
    """Copies of the real folders, as (name, folder) pairs; empty when there are none."""
    root = TOP.parent / "shared" / "samples"
    top = tmp_path_factory.mktemp("real")
    copies = []
    for folder in real_folders():
        name = str(folder.relative_to(root)).replace(os.sep, "-")
        target = top / name
        shutil.copytree(folder, target, ignore=shutil.ignore_patterns(FLAG))
        # Only the folder itself: a folder below it is a store of its own.
        for entry in list(target.iterdir()):
            if entry.is_dir():
                shutil.rmtree(entry)
        (target / FLAG).write_bytes(b"")
        copies.append((name, target))
    return copies


def run_export(program, *words):
    """Standard output of `priceexport export WORDS...`, as text; its status must be 0 or 1."""
    done = subprocess.run([program, "export", *words], stdout=subprocess.PIPE,
                          stderr=subprocess.PIPE, check=False)
    assert done.returncode in (0, 1), done.stderr.decode(errors="replace")
    return done.stdout.decode("latin-1")  # the numbers' cells are ASCII in any encoding
