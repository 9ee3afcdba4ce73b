"""Times each folder into one pandas DataFrame, two ways, in interleaved runs:
- module: priceexport.read_folder(folder), a frame indexed by datetime with file, symbol, name and
  the value columns; of FOLDER, which has no busy flag (each reading checked), and of FOLDER-flag,
  a copy with one;
- stream: `priceexport export --stdout` read by pandas.read_csv as it is written (the recipe a user
  of the program writes), alone and with the datetime index made from its date and time cells.
- per file: priceexport.read(folder, file=F) for each file of the folder's listing in turn, one
  call each (the loop a user writes for one frame per security), of FOLDER and of FOLDER-flag:
  the folder's directories are read once while their stamps show no change, not once per call.
The export reads FOLDER-export, a copy of the folder (its files hard links), so that the busy flag
an export may leave in it does not change how the module reads FOLDER. Prints the median, minimum
and maximum of each, and the ratio of the medians; exits 1 when the module is not at least 2 times
as fast as the stream read alone on every folder, or when the calls per file of a folder of 2,849
files take 1 second or more."""

import argparse
import statistics
import subprocess
import sys
import time

import pandas as pd

import priceexport

COLUMNS = "ticker,date,time,open,high,low,close,volume,oi"


def module_read(folder):
    return priceexport.read_folder(folder)


def per_file_read(folder):
    files = list(priceexport.list_folder(folder)["file"])
    rows = 0
    for name in files:
        rows += len(priceexport.read(folder, file=name))
    return range(rows)


def stream_read(program, folder, with_index):
    child = subprocess.Popen([program, "export", "--stdout", "--columns", COLUMNS, folder],
                             stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
    frame = pd.read_csv(child.stdout, dtype={"ticker": str})
    child.stdout.close()
    child.wait()
    if with_index:
        stamps = pd.to_datetime(frame["date"] * 1000000 + frame["time"],
                                format="%Y%m%d%H%M%S")
        frame = frame.drop(columns=["date", "time"]).set_index(pd.DatetimeIndex(
            stamps, name="datetime"))
    return frame


def timed(call):
    started = time.perf_counter()
    result = call()
    return time.perf_counter() - started, len(result)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--program", required=True)
    parser.add_argument("--runs", type=int, default=7)
    parser.add_argument("folders", nargs="+")
    options = parser.parse_args()
    failed = False
    print("%-12s %-28s %8s %8s %8s %10s %7s" % ("folder", "way", "median", "min", "max", "rows",
                                               "ratio"))
    for folder in options.folders:
        copy = folder.rstrip("/") + "-export"
        ways = {
            "module read_folder": lambda: module_read(folder),
            "  the same with a busy flag": lambda: module_read(folder.rstrip("/") + "-flag"),
            "export --stdout + read_csv": lambda: stream_read(options.program, copy, False),
            "  + datetime index": lambda: stream_read(options.program, copy, True),
            "module read per file": lambda: per_file_read(folder),
            "  per file with a busy flag": lambda: per_file_read(folder.rstrip("/") + "-flag"),
        }
        for call in ways.values():  # warm the file cache and the code
            call()
        times = {name: [] for name in ways}
        rows = {}
        for _ in range(options.runs):
            for name, call in ways.items():
                seconds, rows[name] = timed(call)
                times[name].append(seconds)
        base = statistics.median(times["module read_folder"])
        short = folder.rstrip("/").rsplit("/", 1)[-1]
        for name, values in times.items():
            median = statistics.median(values)
            print("%-12s %-28s %7.3fs %7.3fs %7.3fs %10d %6.2fx" % (
                short, name, median, min(values), max(values), rows[name], median / base))
        if statistics.median(times["export --stdout + read_csv"]) < 2 * base:
            failed = True
            print("%s: the module is less than 2 times as fast as the stream" % short)
        files = len(priceexport.list_folder(folder))
        if files == 2849 and max(statistics.median(times[name]) for name in (
                "module read per file", "  per file with a busy flag")) >= 1.0:
            failed = True
            print("%s: %d calls of read(folder, file=...) take 1 second or more" % (short, files))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
