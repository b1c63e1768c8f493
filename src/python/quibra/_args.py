"""Checks of the arguments the package's functions and classes share."""
import os
from typing import Optional, Union

Buffer = Union[str, bytes, bytearray, memoryview]


def as_bytes(data: object, name: str) -> bytes:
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


def check_int(value: object, name: str) -> int:
    if isinstance(value, bool) or not isinstance(value, int):
        raise TypeError(f"{name} must be an int, not {type(value).__name__}")
    return value


def check_level(level: Optional[int]) -> int:
    """The codec level: 1 (or None, the default), or 2."""
    if level is None:
        return 1
    if check_int(level, "level") not in (1, 2):
        raise ValueError(f"level must be 1, 2 or None, not {level}")
    return level


def thread_count(threads: Optional[int]) -> int:
    """Worker threads for compression: None is one per core."""
    if threads is None:
        return os.cpu_count() or 1
    if check_int(threads, "threads") < 1:
        raise ValueError(f"threads must be at least 1, not {threads}")
    return threads


def max_size(max_length: object) -> int:
    """A cap in bytes for the core: -1 (or any negative number) is no cap."""
    max_length = check_int(max_length, "max_length")
    return max_length if max_length >= 0 else 2**63 - 1
