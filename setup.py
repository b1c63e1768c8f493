"""Builds the extension module with the project's CMake build."""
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
        out_dir = Path(self.get_ext_fullpath(ext.name)).parent.resolve()
        build_dir = Path(self.build_temp).resolve() / "cmake"
        source_dir = Path(__file__).parent.resolve()
        subprocess.run(
            ["cmake", "-S", str(source_dir), "-B", str(build_dir),
             "-DCMAKE_BUILD_TYPE=Release",
             f"-DPython3_EXECUTABLE={sys.executable}",
             "-DQUIBRA_TESTS=OFF", "-DQUIBRA_CLI=OFF",
             f"-DCMAKE_LIBRARY_OUTPUT_DIRECTORY={out_dir}"],
            check=True)
        subprocess.run(["cmake", "--build", str(build_dir), "--target", "quibra",
                        "-j", str(os.cpu_count() or 1)], check=True)


setup(ext_modules=[CMakeExtension("quibra")], cmdclass={"build_ext": CMakeBuild})
