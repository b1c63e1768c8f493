"""Reading .qb files with Dask a range of blocks at a time, so that one big
file is read by as many workers as it has ranges; and "qb" for fsspec on the
workers of a dask.distributed cluster.

    import quibra.dask
    lines = quibra.dask.read_text("s3://bucket/logs/*.qb", blocks_per_partition=2)
"""
from __future__ import annotations

import io
import itertools
from typing import Any, List, Optional, Sequence, TYPE_CHECKING, Tuple, Union

import dask
import dask.bag
from fsspec.core import get_fs_token_paths

from . import _quibra
from ._args import check_int, dictionary_of
from ._blocks import BlockInfo, MemberInfo, read_index
from ._filesystems import register_fsspec

if TYPE_CHECKING:
    from ._args import Buffer

# A partition's blocks as one ranged read of bytes [start, end) of its file,
# and for each file (member) it touches: where its blocks lie in those bytes,
# its format version, dictionary id, first block and block count.
_Segment = Tuple[int, int, int, int, int, int]
_LONG_RANGE_VERSION = 6  # docs/file-format.md: a file whose blocks refer to the text before them
_Range = Tuple[int, int, List[_Segment]]


def _end(block: BlockInfo) -> int:
    return block.offset + block.header_size + block.stored_size


def _units(members: Sequence[MemberInfo], blocks: Sequence[BlockInfo]) -> List[List[BlockInfo]]:
    """Runs of blocks a partition takes whole: one block, or all the blocks of a
    file with long-range references, which need the text before them."""
    units: List[List[BlockInfo]] = []
    for member, run in itertools.groupby(blocks, key=lambda b: b.member):
        run_blocks = list(run)
        if members[member].format_version == _LONG_RANGE_VERSION:
            units.append(run_blocks)
        else:
            units.extend([b] for b in run_blocks)
    return units


def _range_of(members: Sequence[MemberInfo], mine: List[BlockInfo]) -> _Range:
    start = mine[0].offset
    segments = []
    for member, run in itertools.groupby(mine, key=lambda b: b.member):
        run_blocks = list(run)
        m = members[member]
        segments.append((run_blocks[0].offset - start, _end(run_blocks[-1]) - start, m.format_version,
                         m.dictionary_id or 0, run_blocks[0].block, len(run_blocks)))
    return (start, _end(mine[-1]), segments)


def _ranges(members: Sequence[MemberInfo], blocks: Sequence[BlockInfo], per_partition: int) -> List[_Range]:
    ranges = []
    mine: List[BlockInfo] = []
    for unit in _units(members, blocks):
        if mine and len(mine) + len(unit) > per_partition:
            ranges.append(_range_of(members, mine))
            mine = []
        mine += unit
    if mine:
        ranges.append(_range_of(members, mine))
    return ranges


def _decode(fs: Any, path: str, block_range: _Range, dictionary: Optional[bytes]) -> bytes:
    start, end, segments = block_range
    data = fs.cat_file(path, start, end)
    loaded = dictionary_of(dictionary)  # loaded once per worker process (kept), not once per task
    return b"".join(_quibra.decode_block_range(data[a:z], version, dictionary_id, first, count, loaded)
                    for a, z, version, dictionary_id, first, count in segments)


def _head(text: bytes) -> Tuple[bytes, bool]:
    """The partition's bytes up to and with its first line feed, and whether it has one."""
    cut = text.find(b"\n")
    return (text, False) if cut < 0 else (text[:cut + 1], True)


def _lines(text: bytes, k: int, following: Optional[Tuple[bytes, bool]], fs: Any, path: str,
           ranges: Sequence[_Range], dictionary: Optional[bytes], encoding: str, errors: str) -> List[str]:
    """The lines of partition `k` of a file of `ranges`, its text decoded,
    `following` the head of the next partition (None for the last one)."""
    # Dask's rule for byte ranges: a partition's lines start after the first
    # line feed in its range (the first partition's: at its start) and end
    # with the first line feed after its range, so each line belongs to the
    # partition holding the line feed before it.
    if k > 0:
        cut = text.find(b"\n")
        if cut < 0:
            return []
        text = text[cut + 1:]
    if following is not None:
        head, found = following
        parts = [text, head]
        # A line longer than the next partition: the ones after it, decoded
        # here, until one ends it (only texts with such lines pay for this).
        for block_range in ranges[k + 2:] if not found else ():
            head, found = _head(_decode(fs, path, block_range, dictionary))
            parts.append(head)
            if found:
                break
        text = b"".join(parts)
    return list(io.StringIO(text.decode(encoding, errors), newline=None))


def read_text(urlpath: Union[str, Sequence[str]], blocks_per_partition: int = 1, *, encoding: str = "utf-8",
              errors: str = "strict", dictionary: Optional[Buffer] = None,
              storage_options: Optional[dict] = None) -> dask.bag.Bag:
    """The lines of the .qb files `urlpath` (a path, glob or fsspec URL, or a
    list of them) as a dask.bag, as dask.bag.read_text gives them (line feeds
    kept, universal newlines), one partition per `blocks_per_partition`
    blocks of each file: its workers read and decode their blocks alone.

    The files are indexed here from their block headers (a few small reads
    per block); each partition then reads its blocks in one ranged read. A
    line cut by a block boundary belongs to one partition, so the lines are
    those of reading each file in one process. Files written with a
    `dictionary` need it; the stream checks are made, the whole-file
    checksum (which needs every block) is not.
    """
    if check_int(blocks_per_partition, "blocks_per_partition") < 1:
        raise ValueError("blocks_per_partition must be at least 1")
    dictionary_bytes = None if dictionary is None else bytes(dictionary)
    dictionary_of(dictionary_bytes)  # a damaged dictionary fails here, not on the workers
    fs, _, paths = get_fs_token_paths(urlpath, mode="rb", storage_options=storage_options)
    if not paths:
        raise ValueError("No files found", urlpath)
    partitions = []
    for path in paths:
        # Header reads are small and a block apart: no read-ahead cache, which
        # on object storage would fetch megabytes around each one.
        with fs.open(path, "rb", cache_type="none") as f:
            members, blocks = read_index(f)
        ranges = _ranges(members, blocks, blocks_per_partition)
        if not ranges:  # an empty text: a partition without lines
            partitions.append(dask.delayed(_lines)(b"", 0, None, fs, path, [], None, encoding, errors))
            continue
        texts = [dask.delayed(_decode)(fs, path, r, dictionary_bytes) for r in ranges]
        heads = [dask.delayed(_head)(t) for t in texts[1:]] + [None]
        shared = dask.delayed(ranges)  # one task, not a copy per partition
        partitions.extend(dask.delayed(_lines)(text, k, heads[k], fs, path, shared, dictionary_bytes,
                                               encoding, errors) for k, text in enumerate(texts))
    return dask.bag.from_delayed(partitions)


class _RegisterFsspec:
    """A dask.distributed worker plugin: "qb" for fsspec on every worker,
    those that join later included."""
    name = "quibra-fsspec"

    def setup(self, worker: Any) -> None:
        register_fsspec()


def register_workers(client: Any) -> None:
    """Make "qb" known to fsspec on every worker of `client` (a
    dask.distributed Client), now and on workers that join later, so that
    dask.bag.read_text(..., compression="qb") and fsspec.open work there.
    quibra.dask.read_text needs no such registration."""
    client.register_worker_plugin(_RegisterFsspec(), name=_RegisterFsspec.name)
