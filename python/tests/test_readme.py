"""The README's recipes for pandas, run as the README writes them: its one line that reads the
export's stream with pandas.read_csv, and the same through a file, on the bundled samples and on
every real folder; each gives every bar the module reads, file by file."""

import io
import re
import shlex
import subprocess

import pandas as pd
import pytest

import priceexport
from conftest import TOP


def readme_recipes():
    """The pandas line of "Export without a host" (a Python statement) and the shell command of its
    "through a file" form, as the README holds them."""
    text = (TOP / "README.md").read_text(encoding="utf-8")
    line = re.search(r"```python\n(import io, subprocess, pandas as pd\n.*?)```", text, re.S)
    through = re.search(r"or through a file: `(build/priceexport export [^`]*?)\s*\n?>\s*bars\.csv`",
                        text, re.S)
    assert line and through, "the README's pandas recipes moved"
    return line.group(1), " ".join(through.group(1).split())


def rows_by_file(frame):
    return frame.groupby("file", sort=False, observed=True).size().to_dict()


def test_the_readme_pandas_recipes_read_every_bar(program, samples, real_copies, tmp_path):
    statement, command = readme_recipes()
    folders = [samples["prices"], samples["intraday"]] + [folder for _, folder in real_copies]
    for folder in folders:
        expected = rows_by_file(priceexport.read_folder(folder))
        # The README's paths: its program, and its folder, sample/prices.
        code = statement.replace('"build/priceexport"', repr(program)).replace(
            '"sample/prices"', repr(str(folder)))
        assert code != statement
        scope = {}
        exec(code, scope)  # pylint: disable=exec-used
        frame = scope["df"]
        assert rows_by_file(frame) == expected, folder
        words = shlex.split(command)
        assert words[0] == "build/priceexport" and words[-1] == "sample/prices"
        with open(tmp_path / "bars.csv", "wb") as out:
            subprocess.run([program] + words[1:-1] + [str(folder)], stdout=out,
                           stderr=subprocess.DEVNULL, check=False)
        assert rows_by_file(pd.read_csv(tmp_path / "bars.csv")) == expected, folder
