"""Uses the public API as a typed program would; test_typing checks it with
mypy --strict against the package's stubs. Not run."""
import io
from typing import List

import quibra
import quibra.dask
from dask.bag.core import Bag
from quibra import cluster


def one_shot(text: str) -> str:
    stream: bytes = quibra.compress(text)
    raw: bytes = quibra.decompress_bytes(memoryview(stream), max_length=1 << 20)
    mine: bytes = quibra.decompress_bytes(stream, None)
    codec = quibra.Codec(level=None)
    short: bytes = codec.decompress_bytes(codec.compress(raw), max_length=None)
    return quibra.decompress(memoryview(stream)) + (raw + mine + short).decode("utf-8", "replace")


def files(path: str) -> List[str]:
    with quibra.open(path, "wb", threads=2) as binary:
        written: int = binary.write(b"bytes")
        binary.write(bytearray(b" more"))
    with quibra.open(path, "at", encoding="utf-8") as text:
        text.write(f"{written}\n")
    with quibra.QuibraFile(io.BytesIO(), "w", level=1) as f:
        f.write("text")
    with quibra.open(path) as f:
        f.seek(2)
        first: bytes = f.read(3) + f.read1(1) + f.peek()
        del first
    with quibra.open(path, "rt") as lines:
        return [line.rstrip() for line in lines]


def incremental(chunks: List[bytes]) -> bytes:
    c = quibra.QuibraCompressor(level=None, threads=1)
    packed = b"".join(c.compress(chunk) for chunk in chunks) + c.flush()
    d = quibra.QuibraDecompressor()
    out = d.decompress(packed, max_length=100)
    while not d.eof and not d.needs_input:
        out += d.decompress(b"", 100)
    return out + d.unused_data


def listing(path: str) -> int:
    members: List[quibra.MemberInfo] = quibra.list_members(path)
    with open(path, "rb") as f:
        blocks: List[quibra.BlockInfo] = quibra.list_blocks(f)
    return sum(m.original_size for m in members) + sum(b.stored_size + (b.dictionary_id or 0) for b in blocks)


def many(client: object, paths: List[str]) -> int:
    quibra.register_fsspec()
    quibra.dask.register_workers(client)
    bag: Bag = quibra.dask.read_text(paths, blocks_per_partition=2)
    results = cluster.compress_files(client, paths, overwrite=True)
    back: cluster.FileResult = cluster.decompress_file(results[0].target, "copy", overwrite=False)
    results.append(cluster.compress_file(back.target, level=1, overwrite=True))
    streams: List[bytes] = cluster.compress_documents(client, ["a", "b"])
    return sum(r.compressed_size for r in results) + len(streams) + len(quibra.__version__) + bag.npartitions
