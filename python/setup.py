"""The extension of the package: the layers of the program below run/ (common, platform for POSIX,
util, store) and the binding in src/, compiled by setuptools with pybind11's helpers. The sources
are those of the checkout this folder lies in; pip builds them in place (no build isolation: the
build tools come from the system's packages)."""

import glob
import os
import re

from pybind11.setup_helpers import ParallelCompile, Pybind11Extension
from setuptools import setup

HERE = os.path.dirname(os.path.abspath(__file__))
TOP = os.path.dirname(HERE)


def project_version():
    with open(os.path.join(TOP, "CMakeLists.txt"), encoding="utf-8") as cmake:
        return re.search(r"project\(priceexport VERSION ([0-9.]+)", cmake.read()).group(1)


def sources():
    """The sources, as paths relative to this folder (setuptools takes no others)."""
    found = []
    for layer in ("common", "util", "store"):
        found += sorted(glob.glob(os.path.join(TOP, layer, "*.cpp")))
    found += [os.path.join(TOP, "platform", name) for name in
              ("platform_posix.cpp", "folder_names_posix.cpp", "create_obstacle_posix.cpp")]
    found += sorted(glob.glob(os.path.join(HERE, "src", "*.cpp")))
    return [os.path.relpath(path, HERE).replace(os.sep, "/") for path in found]


ParallelCompile("PRICEEXPORT_BUILD_JOBS", default=0).install()

VERSION = project_version()

setup(
    version=VERSION,
    ext_modules=[
        # priceexport.__version__ is the program's version, compiled in as the CMake build does.
        Pybind11Extension("priceexport._priceexport", sources(), include_dirs=[".."], cxx_std=17,
                          define_macros=[("PRICEEXPORT_VERSION", '"%s"' % VERSION)])
    ],
)
