"""The one-shot streams: compress, decompress and the capped decompress_bytes."""

# Annotations are strings, as `from __future__ import annotations` makes them,
# written out so that `import quibra` does not import __future__.

from . import _quibra
from ._args import max_size

TYPE_CHECKING = False  # see _args
if TYPE_CHECKING:
    from typing import Optional

    from ._args import Buffer

# What the compiled functions take as they are; anything else is converted or
# refused here, before the engine is touched.
_TAKEN_AS_IS = (str, bytes, bytearray)


def _stream_argument(value: "object", name: "str") -> "object":
    if isinstance(value, _TAKEN_AS_IS):
        return value
    if isinstance(value, memoryview):
        return value.tobytes()
    raise TypeError(f"{name} must be str, bytes, bytearray or memoryview, not {type(value).__name__}")


def compress(text: "Buffer", /) -> "bytes":
    # The common types are tested here, not in _stream_argument: a second
    # Python call costs about 50 ns of a 100-byte text's 3 us.
    if isinstance(text, _TAKEN_AS_IS):
        return _quibra.compress(text)
    return _quibra.compress(_stream_argument(text, "text"))


def decompress(data: "Buffer", /) -> "str":
    return _quibra.decompress(_stream_argument(data, "data"))


# The docstrings of the compiled functions, word for word, as they have always read.
compress.__doc__ = _quibra.compress.__doc__
decompress.__doc__ = _quibra.decompress.__doc__


def decompress_bytes(data: "Buffer", max_length: "Optional[int]") -> "bytes":
    """Return the original bytes of a one-shot stream made by quibra.compress.

    Unlike quibra.decompress, which returns str, this returns bytes, so it
    recovers any input, including text that is not UTF-8.

    A stream of a few bytes can stand for gigabytes of text. Decoding stops with
    ValueError as soon as the output would pass max_length bytes, before more
    memory than that is set aside for it; give the largest size you expect.
    max_length=None sets no cap (for streams you made yourself; -1, bz2's
    spelling, is taken as None). A damaged stream raises
    ValueError("corrupt stream: ...").
    """
    stream = _stream_argument(data, "data")
    return _quibra.decompress_capped(stream, max_size(max_length, minus_one=True))
