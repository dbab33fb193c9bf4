"""Builds the vantu package: its extension module is built by CMake from the repository root
(the directory above this one), so install it from a clone of the repository:

    /usr/bin/python3 -m venv --system-site-packages .venv
    .venv/bin/pip install --no-build-isolation ./python

Environment: VANTU_SOURCE_DIR (repository root, when the package directory was copied elsewhere),
VANTU_BUILD_DIR (CMake build folder, default <root>/build/python), VANTU_CMAKE_ARGS (extra CMake
arguments, split on blanks), VANTU_BUILD_JOBS (parallel build jobs, default: all cores).
"""
import os
import shutil
import subprocess
import sys
from pathlib import Path

from setuptools import Extension, setup
from setuptools.command.build_ext import build_ext

HERE = Path(__file__).resolve().parent


def source_root():
    given = os.environ.get("VANTU_SOURCE_DIR")
    root = Path(given).resolve() if given else HERE.parent
    if not (root / "CMakeLists.txt").is_file() or not (root / "python" / "CMakeLists.txt").is_file():
        sys.exit(
            "vantu: the package is built from the vantu source tree, which was not found at "
            f"{root}; install it from a clone (pip install ./python) or set VANTU_SOURCE_DIR")
    return root


class CMakeBuild(build_ext):
    """Configures the repository with -DVANTU_BUILD_PYTHON=ON and builds the _vantu target
    straight into the package folder of the build."""

    def build_extension(self, ext):
        if shutil.which("cmake") is None:
            sys.exit("vantu: cmake is needed to build the package (scripts/setup-deps.sh installs it)")
        root = source_root()
        build_dir = Path(os.environ.get("VANTU_BUILD_DIR", root / "build" / "python")).resolve()
        output_dir = Path(self.get_ext_fullpath(ext.name)).resolve().parent
        build_dir.mkdir(parents=True, exist_ok=True)
        output_dir.mkdir(parents=True, exist_ok=True)
        configure = [
            "cmake", "-S", str(root), "-B", str(build_dir),
            "-DCMAKE_BUILD_TYPE=Release",
            "-DVANTU_BUILD_PYTHON=ON",
            f"-DPython_EXECUTABLE={sys.executable}",
            f"-DVANTU_PYTHON_OUTPUT_DIR={output_dir}",
        ]
        if shutil.which("ccache"):
            configure += ["-DCMAKE_C_COMPILER_LAUNCHER=ccache", "-DCMAKE_CXX_COMPILER_LAUNCHER=ccache"]
        configure += os.environ.get("VANTU_CMAKE_ARGS", "").split()
        jobs = os.environ.get("VANTU_BUILD_JOBS", str(os.cpu_count() or 1))
        subprocess.check_call(configure)
        subprocess.check_call(["cmake", "--build", str(build_dir), "--target", "_vantu", "-j", jobs])


setup(
    ext_modules=[Extension("vantu._vantu", sources=[])],
    cmdclass={"build_ext": CMakeBuild},
    zip_safe=False,
)
