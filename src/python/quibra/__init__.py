"""quibra: lossless compression for English text.

One-shot streams (level 1, a stream fixed for ever):
    compress(text) -> bytes            str, bytes, bytearray or memoryview in
    decompress(data) -> str            the text back, UTF-8
    decompress_bytes(data, max_length) -> bytes
                                       any bytes back, with a cap for untrusted data

Many short texts, each compressed alone (level 2's short-text form):
    Codec(level=2, dictionary=None)    .compress(data) -> bytes,
                                       .decompress(data, *, max_length=None) -> str,
                                       .decompress_bytes(...) -> bytes
    train_dictionary(samples, size=110_000) -> bytes
                                       a dictionary from your own messages, for Codec

.qb files, the quibra command's format (level 2 unless level=1 is given):
    open(file, mode="rb", ...)         like bz2.open and lzma.open, text modes too
    QuibraFile                         the binary file object
    QuibraCompressor, QuibraDecompressor
                                       incremental, like bz2's, with exact max_length
    list_members(file), list_blocks(file)
                                       a .qb file's members and blocks (sizes, levels,
                                       dictionary), from the headers, decoding nothing

quibra.cluster compresses many files or documents on a dask.distributed
cluster, and compress_file/decompress_file work on one file here;
quibra.dask.read_text reads .qb files in ranges of blocks, one big file on
many workers. import quibra makes "qb" a compression for fsspec and dask.bag
whatever the order of imports (register_fsspec() does it by hand).
"""
from ._quibra import __version__
from ._oneshot import compress, decompress, decompress_bytes
from ._filesystems import register_fsspec, register_when_loaded as _register_when_loaded

# The rest of the package is imported on first use (PEP 562), so that a
# program that only calls compress and decompress starts in a millisecond
# instead of importing threading, io's file classes and typing as well.
_LATER = {"QuibraCompressor": "_stream", "QuibraDecompressor": "_stream",
          "Codec": "_codec", "train_dictionary": "_codec",
          "QuibraFile": "_file", "open": "_file",
          "BlockInfo": "_blocks", "MemberInfo": "_blocks", "list_blocks": "_blocks", "list_members": "_blocks"}


def __getattr__(name: str) -> object:
    if name not in _LATER:
        raise AttributeError(f"module {__name__!r} has no attribute {name!r}")
    from importlib import import_module
    value = getattr(import_module(f"{__name__}.{_LATER[name]}"), name)
    globals()[name] = value
    return value


def __dir__() -> list:
    return sorted({*globals(), *_LATER})


__all__ = ["BlockInfo", "Codec", "MemberInfo", "QuibraCompressor", "QuibraDecompressor", "QuibraFile",
           "compress", "decompress", "decompress_bytes", "list_blocks", "list_members", "open",
           "register_fsspec", "train_dictionary", "__version__"]

_register_when_loaded()
