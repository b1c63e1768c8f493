"""Builds the quibra package (the Python files of src/python/quibra and the
compiled core quibra._quibra) and the quibra command with the project's CMake
build; pip installs the package into site-packages, the command into the
environment's bin/ (beside pip itself), so `quibra` is on PATH in a venv, and
its manual page into the environment's share/man/man1."""
import os
import subprocess
import sys
from pathlib import Path

from setuptools import Extension, setup
from setuptools.command.build_ext import build_ext


class CMakeExtension(Extension):
    def __init__(self, name: str) -> None:
        super().__init__(name, sources=[])


class CMakeBuild(build_ext):
    def build_extension(self, ext: Extension) -> None:
        package_dir = Path(self.get_ext_fullpath(ext.name)).parent.resolve()
        build_dir = Path(self.build_temp).resolve() / "cmake"
        source_dir = Path(__file__).parent.resolve()
        subprocess.run(
            ["cmake", "-S", str(source_dir), "-B", str(build_dir),
             "-DCMAKE_BUILD_TYPE=Release",
             f"-DPython3_EXECUTABLE={sys.executable}",
             "-DQUIBRA_TESTS=OFF", "-DQUIBRA_BENCH=OFF", "-DQUIBRA_CLI=ON",
             "-DQUIBRA_LTO=ON", "-DQUIBRA_PGO=ON",
             f"-DQUIBRA_PYTHON_PACKAGE_DIR={package_dir}"],
            check=True)
        subprocess.run(["cmake", "--build", str(build_dir), "--target", "quibra", "quibra_cli",
                        "-j", str(os.cpu_count() or 1)], check=True)
        # The command is a native program, not a Python script: it travels as a
        # data file for bin/, which pip puts in the environment's bin/ (keeping
        # its executable bit) and removes again on uninstall. Its path is known
        # only now, after the build, and install_data runs after this.
        # The manual page goes where a venv keeps them, share/man/man1 under
        # its prefix (as `cmake --install` puts it under its own), so that
        # `man quibra` finds it with the venv's bin/ on PATH.
        self.distribution.data_files = [("bin", [str(build_dir / "src" / "cli" / "quibra")]),
                                        ("share/man/man1", [str(source_dir / "docs" / "quibra.1")])]


setup(packages=["quibra"],
      package_dir={"quibra": "src/python/quibra"},
      package_data={"quibra": ["py.typed", "*.pyi"]},
      ext_modules=[CMakeExtension("quibra._quibra")],
      cmdclass={"build_ext": CMakeBuild})
