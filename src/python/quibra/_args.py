"""Checks of the arguments the package's functions and classes share."""

# Annotations are strings, as `from __future__ import annotations` makes them,
# written out so that `import quibra` does not import __future__.

import functools
import os

from . import _quibra

# The names below serve type checkers only: typing costs a fresh interpreter
# milliseconds to import, and `import quibra` should not pay them.
TYPE_CHECKING = False
if TYPE_CHECKING:
    from typing import Optional, Tuple, Union

    Buffer = Union[str, bytes, bytearray, memoryview]


def as_bytes(data: "object", name: "str") -> "bytes":
    """`data` as bytes: a str as its UTF-8 bytes, any bytes-like object byte for byte."""
    if isinstance(data, bytes):
        return data
    if isinstance(data, str):
        return data.encode("utf-8")
    try:
        return memoryview(data).tobytes()  # type: ignore[arg-type]
    except TypeError:
        raise TypeError(f"{name} must be str, bytes, bytearray or memoryview, "
                        f"not {type(data).__name__}") from None


def check_int(value: "object", name: "str") -> "int":
    if isinstance(value, bool) or not isinstance(value, int):
        raise TypeError(f"{name} must be an int, not {type(value).__name__}")
    return value


# The level of .qb files when none is given: the smaller files are what
# quibra is for (level 1 is larger than bzip2 -9 on classic English texts).
# quibra.compress stays level 1: its stream is fixed for ever.
DEFAULT_LEVEL = 2


def check_level(level: "Optional[int]") -> "int":
    """The codec level: 1, or 2 (or None, the default)."""
    if level is None:
        return DEFAULT_LEVEL
    if check_int(level, "level") not in (1, 2):
        raise ValueError(f"level must be 1, 2 or None, not {level}")
    return level


@functools.lru_cache(maxsize=2)
def _loaded(data: "bytes") -> "_quibra.Dictionary":
    return _quibra.Dictionary(data)


def dictionary_of(dictionary: "Optional[Buffer]") -> "Optional[_quibra.Dictionary]":
    """A `dictionary=` argument loaded and checked (ValueError if it is no
    intact quibra dictionary), or None. The last two loaded are kept, so that
    many files or codecs with one dictionary load it once."""
    if dictionary is None:
        return None
    return _loaded(as_bytes(dictionary, "dictionary"))


def writer_settings(level: "Optional[int]",
                    dictionary: "Optional[Buffer]") -> "Tuple[int, Optional[_quibra.Dictionary]]":
    """The level and loaded dictionary of a writer. A dictionary serves level 2
    only: with one, level None means 2 and level 1 is refused."""
    level = check_level(2 if level is None and dictionary is not None else level)
    if dictionary is not None and level != 2:
        raise ValueError("a dictionary needs level 2")
    return level, dictionary_of(dictionary)


def thread_count(threads: "Optional[int]") -> "int":
    """Worker threads for compression: None is one per core."""
    if threads is None:
        return os.cpu_count() or 1
    if check_int(threads, "threads") < 1:
        raise ValueError(f"threads must be at least 1, not {threads}")
    return threads


def max_size(max_length: "object", *, minus_one: "bool" = False) -> "int":
    """The core's cap in bytes for a `max_length` argument. None is no cap, the
    package's one spelling of it; with `minus_one` (decompress_bytes and
    QuibraDecompressor, which had it first, as bz2 and lzma do) -1 is too."""
    no_cap = 2**63 - 1
    if max_length is None:
        return no_cap
    cap = check_int(max_length, "max_length")
    if cap == -1 and minus_one:
        return no_cap
    if cap < 0:
        raise ValueError(f"max_length must be None (no cap) or at least 0, not {cap}")
    return cap
