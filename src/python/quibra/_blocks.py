"""Listing a .qb file's members and blocks from their headers, without decoding."""
import builtins
import os
from typing import IO, Any, List, NamedTuple, Optional, Tuple, Union

from . import _quibra

FileArg = Union[str, bytes, "os.PathLike[str]", "os.PathLike[bytes]", IO[bytes]]


class MemberInfo(NamedTuple):
    """One .qb file of the input (several may follow one another)."""
    member: int            # from 0
    offset: int            # of its file header in the input
    stored_size: int       # bytes, from its header to the end of its trailer
    original_offset: int   # of its text in the whole text the input holds
    original_size: int     # bytes of text
    format_version: int    # 1: level 1; 2: levels named per block; 3: 2 with a dictionary; 4, 5: one block (5: with a dictionary); 6: 2 with long-range references
    dictionary_id: Optional[int]  # the dictionary it needs (Dictionary ids as quibra -l shows them), or None
    first_block: int       # index of its first block in list_blocks()
    block_count: int


class BlockInfo(NamedTuple):
    """One block: bytes offset to offset + header_size + stored_size of the
    input hold the text original_offset to original_offset + original_size."""
    member: int
    block: int             # from 0 within its member
    offset: int            # of its header in the input
    original_offset: int
    original_size: int
    stored_size: int       # bytes after the header: its stream (and a one-block file's text check)
    level: int             # 0: stored, 1 or 2
    dictionary_id: Optional[int]
    header_size: int       # 16, or a one-block file's few bytes of sizes


def _index_of(fp: Any) -> Tuple[List[MemberInfo], List[BlockInfo]]:
    def read_at(offset: int, size: int) -> bytes:
        fp.seek(offset)
        return bytes(fp.read(size))

    members, blocks = _quibra.index_blocks(read_at)
    return ([MemberInfo(*m[:6], m[6] or None, *m[7:]) for m in members],
            [BlockInfo(*b[:7], b[7] or None, b[8]) for b in blocks])


def read_index(file: FileArg) -> Tuple[List[MemberInfo], List[BlockInfo]]:
    """The members and blocks of a .qb file: a path, or a seekable binary
    file object (read from its start; its position is left where the
    last header read left it)."""
    if isinstance(file, (str, bytes, os.PathLike)):
        with builtins.open(file, "rb") as fp:
            return _index_of(fp)
    if not hasattr(file, "read") or not hasattr(file, "seek"):
        raise TypeError(f"file must be a str, bytes, path-like or file object, not {type(file).__name__}")
    return _index_of(file)


def list_members(file: FileArg) -> List[MemberInfo]:
    """The .qb files one after another in `file` (a path or a seekable binary
    file object), read from their headers without decoding any text: sizes,
    format versions and the dictionary each needs. ValueError (EOFError when
    cut short) for a damaged header, as reading would raise."""
    return read_index(file)[0]


def list_blocks(file: FileArg) -> List[BlockInfo]:
    """Every block of `file` in order, from the headers alone: where it lies,
    the text it holds, its level and dictionary. Errors as list_members."""
    return read_index(file)[1]
