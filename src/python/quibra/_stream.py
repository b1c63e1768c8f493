"""Incremental compression and decompression of .qb files."""
import threading
from typing import Optional

from . import _quibra
from ._args import Buffer, as_bytes, dictionary_of, max_size, thread_count, writer_settings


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
    """

    def __init__(self, level: Optional[int] = None, threads: Optional[int] = None, *,
                 dictionary: Optional[Buffer] = None) -> None:
        level, loaded = writer_settings(level, dictionary)
        self._writer = _quibra.Writer(thread_count(threads), level, loaded)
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

    Damaged data raises ValueError with the quibra command's message. A
    truncated file never reaches eof. Data after the end of the file is kept
    in unused_data (for a concatenated file, feed it to a new decompressor).
    A file written with a dictionary needs the same `dictionary` (ValueError
    naming the one it needs otherwise); other files take no notice of it.
    """

    def __init__(self, *, dictionary: Optional[Buffer] = None) -> None:
        self._decoder = _quibra.Decoder(True, dictionary_of(dictionary))
        self._lock = threading.Lock()

    def decompress(self, data: Buffer, max_length: Optional[int] = None) -> bytes:
        """Feed data; return decompressed bytes, never more than max_length.

        With max_length >= 0 the rest stays inside (at most one block of
        decoded text beyond the bytes returned); call again, with b"" when
        needs_input is False, to get it. max_length=None (or -1, as for
        bz2) returns all that the data fed so far holds.
        """
        compressed = as_bytes(data, "data")
        cap = max_size(max_length, minus_one=True)
        with self._lock:
            if self._decoder.eof:
                raise EOFError("End of stream already reached")
            return self._decoder.read(compressed, cap)

    @property
    def eof(self) -> bool:
        """True once the file's trailer has been read and checked and all its text returned."""
        return self._decoder.eof

    @property
    def needs_input(self) -> bool:
        """False while decompress() can return more without new input."""
        return self._decoder.needs_input

    @property
    def unused_data(self) -> bytes:
        """The data found after the end of the file (empty before eof)."""
        return self._decoder.unused
