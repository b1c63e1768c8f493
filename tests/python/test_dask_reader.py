"""quibra.dask.read_text: one .qb file read in ranges of blocks, its lines those
of reading the file in one process, whatever the ranges cut."""
import io
import random

import pytest

import quibra
from test_cli import english

dask_bag = pytest.importorskip("dask.bag", reason="dask is not installed (Debian: python3-dask)")
fsspec = pytest.importorskip("fsspec", reason="fsspec is not installed (python3-fsspec)")
quibra_dask = pytest.importorskip("quibra.dask")

BLOCK = 150  # bytes of text per block in these files


def long_lines(seed):
    """Lines of every length against the blocks: short ones, lines across a
    block boundary, one longer than several blocks, CRLF and non-ASCII ones."""
    rng = random.Random(seed)
    lines = []
    for k in range(60):
        size = rng.choice([1, 5, 40, 149, 150, 151, 300, 700])
        lines.append(("é" if k % 7 == 0 else "") + english(3, seed=k).decode().replace("\n", " ")[:size].strip())
    lines[20] = " ".join(lines[:12])  # about ten blocks long
    return "".join(line + ("\r\n" if k % 9 == 4 else "\n") for k, line in enumerate(lines)).encode()


# name -> the .qb files one after another (text, level) in the file.
CASES = {
    "level 1": [(long_lines(1), 1)],
    "level 2": [(long_lines(2), 2)],
    "no final line feed": [(long_lines(3)[:-1] + b"tail", 1)],
    "empty": [(b"", 1)],
    "one line feed": [(b"\n", 2)],
    "no line feed at all": [(b"x" * 1000, 1)],
    "members, a line across two": [(long_lines(4) + b"cut in two, ", 1), (b"", 2), (b"the end\n" + long_lines(5), 2)],
}


def packed(parts, monkeypatch):
    monkeypatch.setenv("QUIBRA_TEST_BLOCK_SIZE", str(BLOCK))
    data = b""
    for text, level in parts:
        compressor = quibra.QuibraCompressor(level, threads=2)
        data += compressor.compress(text) + compressor.flush()
    return data


def one_process(path):
    """The lines as one process reads them: the whole text, universal newlines."""
    with quibra.open(path, "rt") as f:
        return list(f)


@pytest.mark.parametrize("name", CASES)
@pytest.mark.parametrize("per_partition", [1, 2, 5])
def test_lines_are_those_of_one_process(tmp_path, monkeypatch, name, per_partition):
    path = tmp_path / "f.qb"
    path.write_bytes(packed(CASES[name], monkeypatch))
    bag = quibra_dask.read_text(str(path), blocks_per_partition=per_partition)
    blocks = len(quibra.list_blocks(path))
    partitions = max(1, -(-blocks // per_partition))
    # A level-2 file's blocks may repeat text of the blocks before them: its
    # blocks are read in one partition, which others may join.
    long_range = [m for m in quibra.list_members(path) if m.format_version == 4 and m.block_count]
    if long_range:
        assert len(long_range) <= bag.npartitions <= partitions
    else:
        assert bag.npartitions == partitions
    expected = one_process(path)
    assert bag.compute(scheduler="sync") == expected
    assert dask_bag.read_text(str(path), compression="qb").compute(scheduler="sync") == expected


def test_many_files_and_urls(tmp_path, monkeypatch):
    texts = [long_lines(6), b"", long_lines(7)[:-1]]
    for k, text in enumerate(texts):
        (tmp_path / f"{k}.qb").write_bytes(packed([(text, 1 + k % 2)], monkeypatch))
    expected = [line for k in range(3) for line in one_process(tmp_path / f"{k}.qb")]
    assert quibra_dask.read_text(str(tmp_path / "*.qb")).compute(scheduler="sync") == expected
    assert quibra_dask.read_text([f"file://{tmp_path}/{k}.qb" for k in range(3)], 3) \
        .compute(scheduler="threads") == expected
    memory = fsspec.filesystem("memory")
    memory.pipe("/reader-test/a.qb", (tmp_path / "2.qb").read_bytes())
    assert quibra_dask.read_text("memory://reader-test/a.qb").compute(scheduler="sync") == \
        one_process(tmp_path / "2.qb")


def test_a_dictionary_file(tmp_path, monkeypatch):
    dictionary = quibra.train_dictionary([english(2, seed=k) for k in range(30)], size=6000)
    monkeypatch.setenv("QUIBRA_TEST_BLOCK_SIZE", str(BLOCK))
    with quibra.open(tmp_path / "d.qb", "wb", dictionary=dictionary) as f:
        f.write(long_lines(8))
    lines = quibra_dask.read_text(str(tmp_path / "d.qb"), dictionary=dictionary).compute(scheduler="sync")
    assert lines == list(io.StringIO(long_lines(8).decode(), newline=None))
    with pytest.raises(ValueError, match="which was not given"):
        quibra_dask.read_text(str(tmp_path / "d.qb")).compute(scheduler="sync")


@pytest.mark.parametrize("damage, error, message", [
    (lambda d: d[:40] + bytes([d[40] ^ 1]) + d[41:], ValueError, "damaged block"),
    (lambda d: d[:-1], EOFError, "unexpected end of file"),
])
def test_damage_is_an_error(tmp_path, monkeypatch, damage, error, message):
    path = tmp_path / "f.qb"
    path.write_bytes(damage(packed(CASES["level 1"], monkeypatch)))
    with pytest.raises(error, match=message):
        quibra_dask.read_text(str(path)).compute(scheduler="sync")


@pytest.mark.parametrize("value, error", [(0, ValueError), (1.5, TypeError), (True, TypeError)])
def test_blocks_per_partition_is_checked(tmp_path, value, error):
    with pytest.raises(error, match="blocks_per_partition"):
        quibra_dask.read_text(str(tmp_path / "none.qb"), value)
