"""One object for many one-shot texts, at either level."""
from __future__ import annotations

from typing import Iterable, Optional, TYPE_CHECKING

from . import _quibra
from ._args import as_bytes, check_int, check_level, dictionary_of, max_size
from ._oneshot import decompress_bytes

if TYPE_CHECKING:
    from ._args import Buffer


class Codec:
    """Compresses and decompresses texts one at a time, reusing what it loaded.

    level=1 gives exactly quibra.compress's stream. level=2 (or None, the
    default, as for .qb files) gives level 2's short-text form: a small
    context-mixing model that starts every text from a state trained on
    English (built in, read on the first level-2 Codec), or on your own
    messages when `dictionary` is given (the bytes train_dictionary returned). It is smaller on short texts such as chat
    messages, comments, e-mails and records, at some 30,000 calls a second on one core.
    A stream made with a dictionary decodes only with the same dictionary.

    A Codec never changes once made: any number of threads may share one.
    Damaged, truncated, foreign or wrong-dictionary input raises ValueError.
    Level 2 checks each text with 8 bits by default (check=8), so about 1 in
    256 damaged streams decodes into another text; check=32 spends three
    bytes more a stream to make that about 1 in 4 billion. decompress reads
    either.
    """

    def __init__(self, level: Optional[int] = None, dictionary: Optional[Buffer] = None, *,
                 check: int = 8) -> None:
        level = check_level(level)
        if level == 1 and dictionary is not None:
            raise ValueError("level 1 takes no dictionary")
        if check not in (8, 32) or isinstance(check, bool):
            raise ValueError(f"check must be 8 or 32 (bits), not {check!r}")
        if level == 1 and check != 8:
            raise ValueError("level 1 streams have no check to choose")
        self._level = level
        self._check = check
        self._core = None
        if level == 2:
            self._core = _quibra.ShortCodec(dictionary_of(dictionary))

    @property
    def level(self) -> int:
        """The codec level, 1 or 2."""
        return self._level

    def compress(self, data: Buffer) -> bytes:
        """The stream of one text: str (as UTF-8), bytes, bytearray or memoryview."""
        text = as_bytes(data, "data")
        if self._core is None:
            return _quibra.compress(text)
        return self._core.compress(text, self._check == 32)

    def decompress(self, data: Buffer, *, max_length: Optional[int] = None) -> str:
        """The text of a stream this Codec's level (and dictionary) made, as str.

        max_length caps the text's size in bytes (ValueError past it, before
        more memory than that is set aside): use it for streams you did not
        make. None sets no cap. A text that is not UTF-8 raises
        UnicodeDecodeError; decompress_bytes gives any bytes back.
        """
        return self.decompress_bytes(data, max_length=max_length).decode("utf-8")

    def decompress_bytes(self, data: Buffer, *, max_length: Optional[int] = None) -> bytes:
        """The bytes of a stream this Codec's level (and dictionary) made, as
        compress took them: any bytes come back, UTF-8 or not. max_length as
        for decompress. A damaged stream raises ValueError("corrupt stream: ...")."""
        stream = as_bytes(data, "data")
        cap = max_size(max_length)
        if self._core is None:
            return decompress_bytes(stream, cap)
        return self._core.decompress(stream, cap)

    def __repr__(self) -> str:
        check = ", check=32" if self._check == 32 else ""
        return f"quibra.Codec(level={self._level}{', dictionary=...' if self.has_dictionary else ''}{check})"

    @property
    def has_dictionary(self) -> bool:
        """Whether this Codec was made with a dictionary."""
        return self._core is not None and self._core.dictionary_id != 0


def train_dictionary(samples: Iterable[Buffer], size: int = 110_000) -> bytes:
    """A dictionary of at most `size` bytes for Codec(level=2, dictionary=...).

    Give it texts like those you will compress (your own messages; a few
    hundred kilobytes to a few megabytes of them). It keeps as many as fit,
    compressed by the model as it learns them; a Codec that loads the
    dictionary starts from what the model learnt. Duplicates count once.
    ValueError without samples, or when size leaves no room for one.
    """
    texts = [as_bytes(s, "sample") for s in samples]
    if check_int(size, "size") < 1:
        raise ValueError(f"size must be positive, not {size}")
    return _quibra.train_dictionary(texts, size)
