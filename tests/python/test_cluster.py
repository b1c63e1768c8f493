"""More than one machine: the compression "qb" for fsspec and dask.bag, and
the dask.distributed helper, on a LocalCluster of two workers."""
import pytest

import quibra
from quibra import cluster
from test_cli import english

dask_bag = pytest.importorskip("dask.bag", reason="dask is not installed (Debian: python3-dask)")
distributed = pytest.importorskip("distributed",
                                  reason="dask.distributed is not installed (python3-distributed)")
fsspec = pytest.importorskip("fsspec", reason="fsspec is not installed (python3-fsspec)")


@pytest.fixture(scope="module")
def client():
    # Worker threads in this process keep the start-up short; the helper's
    # tasks travel to them as they would to other machines.
    with distributed.LocalCluster(n_workers=2, threads_per_worker=1, processes=False,
                                  dashboard_address=None) as local, \
            distributed.Client(local) as c:
        yield c


def texts(count):
    return [english(20 + 7 * k, seed=k) for k in range(count)]


def test_helper_compresses_files_as_one_process_does(tmp_path, client):
    assert len(client.scheduler_info()["workers"]) == 2
    sources = []
    for k, text in enumerate(texts(5)):
        (tmp_path / f"{k}.txt").write_bytes(text)
        sources.append(str(tmp_path / f"{k}.txt"))
    results = cluster.compress_files(client, sources)
    assert [r.source for r in results] == sources
    for result, text in zip(results, texts(5)):
        packed = open(result.target, "rb").read()
        alone = cluster.compress_file(result.source, str(tmp_path / "alone.qb"), overwrite=True)
        assert packed == open(alone.target, "rb").read()
        assert (result.original_size, result.compressed_size) == (len(text), len(packed))
        assert quibra.open(result.target).read() == text
    with pytest.raises(ValueError):
        cluster.compress_files(client, sources, targets=sources[:1])
    with pytest.raises(FileNotFoundError):
        cluster.compress_files(client, [str(tmp_path / "missing.txt")])


def test_helper_passes_level_and_dictionary(tmp_path, client):
    dictionary = quibra.train_dictionary(texts(4), size=20_000)
    (tmp_path / "a.txt").write_bytes(texts(5)[4])
    [result] = cluster.compress_files(client, [str(tmp_path / "a.txt")], dictionary=bytearray(dictionary))
    with quibra.open(result.target, dictionary=dictionary) as f:
        assert f.read() == texts(5)[4]
    with pytest.raises(ValueError, match="made with dictionary"):
        quibra.open(result.target).read()
    with pytest.raises(ValueError, match="a dictionary needs level 2"):
        cluster.compress_files(client, [str(tmp_path / "a.txt")], level=1, dictionary=dictionary)


def test_helper_compresses_documents_one_shot_each(client):
    documents = [t.decode() for t in texts(6)] + [b"caf\xe9", ""]
    assert cluster.compress_documents(client, documents) == [quibra.compress(d) for d in documents]


def test_dask_bag_reads_and_writes_qb(tmp_path, client):
    quibra.register_fsspec()
    lines = [f"Line {k}: {english(1, seed=k).decode().strip()}" for k in range(300)]
    (tmp_path / "in").mkdir()
    for part in range(3):
        with quibra.open(tmp_path / "in" / f"{part}.txt.qb", "wt") as f:
            f.write("".join(line + "\n" for line in lines[part * 100:(part + 1) * 100]))
    bag = dask_bag.read_text(str(tmp_path / "in" / "*.txt.qb"), compression="qb")
    assert bag.map(str.rstrip).compute() == lines
    # Inferred from the name, as for .gz.
    assert dask_bag.read_text(str(tmp_path / "in" / "*.txt.qb"), compression="infer").count() \
        .compute() == 300
    bag.map(str.rstrip).map(str.upper).to_textfiles(str(tmp_path / "out" / "*.txt.qb"), compression="qb")
    written = sorted((tmp_path / "out").iterdir())
    assert len(written) == 3
    got = [line for p in written for line in quibra.open(p, "rt").read().splitlines()]
    assert got == [line.upper() for line in lines]
    with fsspec.open(str(written[0]), "rt", compression="qb") as f:
        assert f.readline().rstrip() == lines[0].upper()
