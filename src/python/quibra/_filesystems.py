"""The compression "qb" for fsspec (and so for dask.bag and dask.dataframe)."""
import sys
from typing import IO, Any


def _open_qb(infile: IO[bytes], mode: str = "rb", **kwargs: Any) -> IO[bytes]:
    from ._file import QuibraFile
    return QuibraFile(infile, mode.replace("t", ""), **kwargs)


def register_fsspec() -> None:
    """Make "qb" a compression fsspec knows, inferred for names ending in .qb.

    import quibra does this when fsspec is already imported (importing fsspec
    takes longer than importing quibra, so quibra does not do it for you).
    Call it where fsspec opens files: on dask workers in other processes,
    client.run(quibra.register_fsspec). Calling it again does nothing.
    """
    import fsspec.compression
    if fsspec.compression.compr.get("qb") is not _open_qb:
        fsspec.compression.register_compression("qb", _open_qb, "qb", force=True)


def register_if_loaded() -> None:
    if "fsspec" in sys.modules:
        register_fsspec()
