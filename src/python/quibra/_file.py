"""Reading and writing .qb files: QuibraFile and open()."""
from __future__ import annotations

import builtins
import io
import os
import threading
from typing import Any, IO, Optional, TYPE_CHECKING, Union

from . import _quibra
from ._args import as_bytes, check_int, check_level, dictionary_of, thread_count
from ._stream import QuibraCompressor

if TYPE_CHECKING:
    from ._args import Buffer

# Compressed bytes read from the underlying file at a time.
_READ_SIZE = 128 * 1024

_CLOSED, _READ, _WRITE = 0, 1, 2

_MODES = {"": "rb", "r": "rb", "rb": "rb", "w": "wb", "wb": "wb",
          "x": "xb", "xb": "xb", "a": "ab", "ab": "ab"}

FileArg = Union[str, bytes, "os.PathLike[str]", "os.PathLike[bytes]", IO[bytes]]


class _Reader(io.RawIOBase):
    """The text of the .qb files one after another in `fp`, decoded a block at a
    time on `threads` threads. On a seekable `fp`, seek() finds the block
    holding the offset from the block headers (indexed as far as needed, once)
    and decodes from there; on another, it moves forward by decoding."""

    def __init__(self, fp: Any, dictionary: Optional[_quibra.Dictionary], threads: int) -> None:
        self._fp = fp
        self._dictionary = dictionary
        self._threads = threads
        self._reader = self._new_reader()
        self._pos = 0
        self._eof = False
        self._index: Optional[_quibra.BlockIndex] = None
        self._start = fp.tell() if fp.seekable() else 0  # where the .qb data begins in fp

    def _new_reader(self) -> Any:
        return _quibra.Reader(self._threads, self._dictionary, all_files=True, decode_ahead=True)

    def _read_at(self, offset: int, size: int) -> bytes:
        self._fp.seek(self._start + offset)
        return bytes(self._fp.read(size))

    def readable(self) -> bool:
        return True

    def seekable(self) -> bool:
        return bool(self._fp.seekable())

    def readinto(self, b: Any) -> int:
        with memoryview(b) as view, view.cast("B") as byte_view:
            data = self.read(len(byte_view))
            byte_view[:len(data)] = data
        return len(data)

    def read(self, size: int = -1) -> bytes:
        if size < 0:
            return self.readall()
        if size == 0 or self._eof:
            return b""
        reader = self._reader
        while True:
            # The file is read ahead while blocks decode, as far as the blocks
            # in flight allow.
            while reader.wants_input():
                compressed = self._fp.read(_READ_SIZE)
                if not compressed:
                    reader.end_of_input()
                    break
                reader.feed(compressed)
            data = reader.read(size, True)
            if data:
                self._pos += len(data)
                return data
            if reader.eof:
                self._eof = True
                return b""

    def seek(self, offset: int, whence: int = io.SEEK_SET) -> int:
        if self._index is None:
            self._index = _quibra.BlockIndex(self._read_at)
        if whence == io.SEEK_CUR:
            offset += self._pos
        elif whence == io.SEEK_END:
            offset += self._index.text_size()
        elif whence != io.SEEK_SET:
            raise ValueError(f"Invalid value for whence: {whence}")
        block = self._index.find_start(max(offset, 0))
        self._reader = self._new_reader()
        if block is None:
            # At or past the end: reads return nothing, as at the end of a file.
            self._pos = self._index.text_size()
            self._eof = True
            return self._pos
        self._reader.start_at(block)
        self._fp.seek(self._start + block.header_offset)
        self._pos = block.original_offset
        self._eof = False
        offset -= self._pos
        while offset > 0:
            data = self.read(min(io.DEFAULT_BUFFER_SIZE * 16, offset))
            if not data:
                break
            offset -= len(data)
        return self._pos

    def tell(self) -> int:
        return self._pos


class QuibraFile(io.BufferedIOBase):
    """A .qb file opened for reading or writing bytes, like bz2.BZ2File.

    `filename` is a path (str, bytes or path-like) or a file object opened in
    binary mode. `mode` is "r"/"rb" (default), "w"/"wb", "x"/"xb" or "a"/"ab".
    The file is the quibra command's format, byte for byte: either reads what
    the other writes, and several .qb files one after another read as one text.

    Reading decompresses blocks on `threads` worker threads (None: one per
    core) and keeps at most two blocks per thread in memory whatever the file
    size; the text is the same for any number of threads. seek() reads the
    block headers up to the offset (once; later seeks reuse them) and
    decompresses the one block holding it (in a file written with
    long_range, whose blocks may repeat earlier ones, the blocks from the
    file's first), either way,
    on a seekable file; otherwise it moves forward by decompressing. Writing
    compresses blocks at `level` (2 or None: context mixing, the smallest;
    1: several times faster, larger) on `threads` worker threads (None: one per
    core) with the interpreter lock released; with a `dictionary` (see
    QuibraCompressor) at level 2. Reading a file written with a dictionary
    needs the same one. If writing to a path fails, or a `with`
    block around the file ends in an exception, the partial output is removed
    ("a": cut back to its former size). A file may be shared between threads:
    its calls take turns.
    """

    def __init__(self, filename: FileArg, mode: str = "r", *, level: Optional[int] = None,
                 threads: Optional[int] = None, dictionary: Optional[Buffer] = None,
                 long_range: bool = False) -> None:
        self._fp: Any = None
        self._closefp = False
        self._mode = _CLOSED
        self._undo: Optional[tuple] = None  # how to remove a failed write's output
        # One call at a time, as in bz2.BZ2File: a write compresses and writes
        # to the file under it, so blocks reach the file in order, and a seek
        # and a read never interleave.
        self._lock = threading.RLock()
        if not isinstance(mode, str):
            raise TypeError(f"mode must be str, not {type(mode).__name__}")
        if mode not in _MODES:
            raise ValueError(f"Invalid mode: {mode!r}")
        mode = _MODES[mode]
        # The reader's dictionary or the compressor is made first: a refused
        # argument must not leave a file behind.
        if mode == "rb":
            check_level(level)
            thread_count(threads)
            loaded = dictionary_of(dictionary)
        else:
            compressor = QuibraCompressor(level, threads, dictionary=dictionary, long_range=long_range)
        if isinstance(filename, (str, bytes, os.PathLike)):
            self._fp = builtins.open(filename, mode)
            self._closefp = True
            if mode == "ab":
                self._undo = ("truncate", self._fp.tell())
            elif mode in ("wb", "xb"):
                self._undo = ("remove", filename)
        elif hasattr(filename, "read") or hasattr(filename, "write"):
            self._fp = filename
        else:
            raise TypeError("filename must be a str, bytes, path-like or file object, "
                            f"not {type(filename).__name__}")
        if mode == "rb":
            self._mode = _READ
            self._buffer = io.BufferedReader(_Reader(self._fp, loaded, thread_count(threads)))
        else:
            self._mode = _WRITE
            self._compressor = compressor
            self._pos = 0

    def _check_open(self, wanted: int = -1) -> None:
        if self._mode == _CLOSED:
            raise ValueError("I/O operation on closed file")
        if wanted == _READ and self._mode != _READ:
            raise io.UnsupportedOperation("File not open for reading")
        if wanted == _WRITE and self._mode != _WRITE:
            raise io.UnsupportedOperation("File not open for writing")

    @property
    def closed(self) -> bool:
        """True once the file is closed."""
        return self._mode == _CLOSED

    def close(self) -> None:
        """Flush and close the file; a written file is complete only now."""
        with self._lock:
            if self._mode == _CLOSED:
                return
            try:
                if self._mode == _WRITE:
                    try:
                        self._fp.write(self._compressor.flush())
                    except BaseException:
                        self._abandon()
                        raise
                else:
                    self._buffer.close()
            finally:
                self._finish_close()

    def _finish_close(self) -> None:
        try:
            if self._closefp and self._fp is not None:
                self._fp.close()
        finally:
            self._fp = None
            self._closefp = False
            self._mode = _CLOSED

    def _abandon(self) -> None:
        """Closes a file whose writing failed and removes what was written."""
        undo, self._undo = self._undo, None
        self._mode = _CLOSED
        if self._closefp and self._fp is not None:
            try:
                if undo is not None and undo[0] == "truncate":
                    self._fp.truncate(undo[1])
            finally:
                self._fp.close()
                self._fp = None
                if undo is not None and undo[0] == "remove":
                    os.remove(undo[1])

    def __exit__(self, exc_type: Any, exc: Any, tb: Any) -> None:
        if exc_type is not None and self._mode == _WRITE:
            self._abandon()
        else:
            self.close()

    def fileno(self) -> int:
        """The file descriptor of the underlying file."""
        self._check_open()
        return int(self._fp.fileno())

    def seekable(self) -> bool:
        """Whether seek() works: in read mode, when the underlying file seeks."""
        return self.readable() and self._buffer.seekable()

    def readable(self) -> bool:
        """Whether the file was opened for reading."""
        self._check_open()
        return self._mode == _READ

    def writable(self) -> bool:
        """Whether the file was opened for writing."""
        self._check_open()
        return self._mode == _WRITE

    def peek(self, n: int = 0) -> bytes:
        """Bytes ahead without moving the position: at least one unless at the end."""
        with self._lock:
            self._check_open(_READ)
            return self._buffer.peek(n)

    def read(self, size: Optional[int] = -1) -> bytes:
        """Up to `size` decompressed bytes (all the rest if negative or None).

        A block's text is returned only once all its checks have passed, and
        a failure is raised by the first read that reaches it, after the text
        before it; reading all the rest reaches the end and its checks, so it
        raises on any failure.
        """
        with self._lock:
            self._check_open(_READ)
            return self._buffer.read(-1 if size is None else check_int(size, "size"))

    def read1(self, size: int = -1) -> bytes:
        """Up to `size` bytes, decompressing at most one buffer's worth of input."""
        with self._lock:
            self._check_open(_READ)
            if check_int(size, "size") < 0:
                size = io.DEFAULT_BUFFER_SIZE
            return self._buffer.read1(size)

    def readinto(self, b: Any) -> int:
        """Read bytes into a writable buffer; return how many."""
        with self._lock:
            self._check_open(_READ)
            return self._buffer.readinto(b)

    def readline(self, size: Optional[int] = -1) -> bytes:
        """One line, up to `size` bytes."""
        with self._lock:
            self._check_open(_READ)
            return self._buffer.readline(-1 if size is None else check_int(size, "size"))

    def write(self, data: Buffer) -> int:  # type: ignore[override]
        """Compress and write data; return the number of uncompressed bytes taken."""
        with self._lock:
            self._check_open(_WRITE)
            text = as_bytes(data, "data")
            try:
                self._fp.write(self._compressor.compress(text))
            except BaseException:
                self._abandon()
                raise
            self._pos += len(text)
            return len(text)

    def seek(self, offset: int, whence: int = io.SEEK_SET) -> int:
        """Move to an offset in the decompressed data (read mode only)."""
        with self._lock:
            self._check_open(_READ)
            if not self._buffer.seekable():
                raise io.UnsupportedOperation("The underlying file object does not support seeking")
            return self._buffer.seek(check_int(offset, "offset"), whence)

    def tell(self) -> int:
        """The position in the decompressed data."""
        with self._lock:
            self._check_open()
            if self._mode == _READ:
                return self._buffer.tell()
            return self._pos


class _TextFile(io.TextIOWrapper):
    """A text-mode .qb file: on an exception in its `with` block, the
    partial output is removed, as for QuibraFile."""

    def __exit__(self, exc_type: Any, exc: Any, tb: Any) -> None:
        if exc_type is None or self.closed or not self.writable():
            self.close()
            return
        binary = self.detach()
        binary.__exit__(exc_type, exc, tb)


def open(file: FileArg, mode: str = "rb", *, level: Optional[int] = None,
         threads: Optional[int] = None, dictionary: Optional[Buffer] = None, encoding: Optional[str] = None,
         errors: Optional[str] = None, newline: Optional[str] = None, long_range: bool = False) -> IO[Any]:
    """Open a .qb file in binary or text mode, as bz2.open does.

    Modes: "r", "rb", "w", "wb", "x", "xb", "a", "ab" give a QuibraFile;
    "rt", "wt", "xt", "at" wrap it in io.TextIOWrapper with `encoding`
    (default UTF-8, the text quibra is made for), `errors` and `newline`.
    `level`, `threads`, `dictionary` and `long_range` are those of QuibraFile.
    """
    if not isinstance(mode, str):
        raise TypeError(f"mode must be str, not {type(mode).__name__}")
    if "t" in mode:
        if "b" in mode:
            raise ValueError(f"Invalid mode: {mode!r}")
    else:
        for name, value in (("encoding", encoding), ("errors", errors), ("newline", newline)):
            if value is not None:
                raise ValueError(f"Argument '{name}' not supported in binary mode")
    binary = QuibraFile(file, mode.replace("t", ""), level=level, threads=threads, dictionary=dictionary,
                        long_range=long_range)
    if "t" in mode:
        return _TextFile(binary, encoding or "utf-8", errors, newline)
    return binary
