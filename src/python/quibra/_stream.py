"""Incremental compression and decompression of .qb files."""
from __future__ import annotations

import threading
from typing import Optional, TYPE_CHECKING

from . import _quibra
from ._args import as_bytes, dictionary_of, max_size, thread_count, writer_settings

if TYPE_CHECKING:
    from ._args import Buffer


class QuibraCompressor:
    """Compresses data incrementally into the bytes of a .qb file.

    Feed data to compress() as it comes and join what it and flush() return:
    the result is the file the quibra command would write for the same data,
    whatever the pieces. Blocks are compressed on `threads` worker threads
    (None: one per core) without holding the interpreter lock; the output is
    the same for any number of threads. `level` is the codec level: 2 (or
    None), context mixing: the smallest, about 1-2 MB/s; or 1: several times
    faster, larger.

    `dictionary` (the bytes quibra.train_dictionary or `quibra --train` made;
    level 2, which it makes the default): every block's model learns the
    dictionary's texts first, which helps most on small files like them. The
    file names the dictionary, and only the same one reads it.

    `long_range` (level 2, no dictionary): repeats of earlier text anywhere in
    the file (a 1 GiB window) become references, much smaller on collections
    that repeat themselves; such a file is read from its first block on (no
    seeking by block, no splitting across Dask partitions).

    An object may be shared between threads: its calls take turns. The bytes
    each call returns belong after those of the call before, so a caller
    writing them from several threads must write them in the same turn (as
    QuibraFile does).
    """

    def __init__(self, level: Optional[int] = None, threads: Optional[int] = None, *,
                 dictionary: Optional[Buffer] = None, long_range: bool = False) -> None:
        level, loaded = writer_settings(2 if level is None and long_range else level, dictionary)
        if long_range and (level != 2 or loaded is not None):
            raise ValueError("long_range needs level 2 and no dictionary")
        self._writer = _quibra.Writer(thread_count(threads), level, loaded, bool(long_range))
        self._lock = threading.Lock()
        self._flushed = False

    def compress(self, data: Buffer) -> bytes:
        """Take more data; return the compressed bytes that are ready (often none)."""
        text = as_bytes(data, "data")
        with self._lock:
            if self._flushed:
                raise ValueError("Compressor has been flushed")
            return self._writer.write(text)

    def flush(self) -> bytes:
        """Finish the file: return the rest of it. The compressor cannot be used after."""
        with self._lock:
            if self._flushed:
                raise ValueError("Repeated call to flush()")
            self._flushed = True
            return self._writer.finish()


class QuibraDecompressor:
    """Decompresses one .qb file fed in pieces, as bz2.BZ2Decompressor does.

    Blocks are decompressed on `threads` worker threads (None: one per core)
    without holding the interpreter lock; the output is the same for any
    number of threads. Damaged data raises ValueError with the quibra
    command's message. A truncated file never reaches eof. Data after the end
    of the file is kept in unused_data (for a concatenated file, feed it to a
    new decompressor). A file written with a dictionary needs the same
    `dictionary` (ValueError naming the one it needs otherwise); other files
    take no notice of it. An object may be shared between threads: its calls
    take turns.
    """

    def __init__(self, *, threads: Optional[int] = None, dictionary: Optional[Buffer] = None) -> None:
        self._reader = _quibra.Reader(thread_count(threads), dictionary_of(dictionary),
                                      all_files=False, decode_ahead=False)
        self._lock = threading.Lock()

    def decompress(self, data: Buffer, max_length: Optional[int] = None) -> bytes:
        """Feed data; return decompressed bytes, never more than max_length.

        With max_length >= 0 the rest stays inside (at most one block of
        decoded text beyond the bytes returned); call again, with b"" when
        needs_input is False, to get it. max_length=None (or -1, as for
        bz2) returns all that the data fed so far holds.

        A block's text is returned only once all its checks have passed; a
        failure is raised by the first call that reaches it, after the text
        before it has been returned, so the text and the error are the same
        however the data is split and whatever max_length is.
        """
        compressed = as_bytes(data, "data")
        cap = max_size(max_length, minus_one=True)
        with self._lock:
            if self._reader.eof:
                raise EOFError("End of stream already reached")
            self._reader.feed(compressed)
            return self._reader.read(cap, False)

    @property
    def eof(self) -> bool:
        """True once the file's trailer has been read and checked and all its text returned."""
        with self._lock:
            return self._reader.eof

    @property
    def needs_input(self) -> bool:
        """False while decompress() can return more without new input."""
        with self._lock:
            return self._reader.needs_input

    @property
    def unused_data(self) -> bytes:
        """The data found after the end of the file (empty before eof)."""
        with self._lock:
            return self._reader.unused
