"""More than one machine: the compression "qb" for fsspec and dask.bag, and
the dask.distributed helper, on a LocalCluster of two workers."""
import os
import subprocess
import sys
import textwrap

import pytest

import quibra
from conftest import BUILD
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


@pytest.mark.parametrize("sizes, threads, minimum, first_share, runs", [
    ([], 2, 10, 1, []),
    ([3] * 10, 2, 10, 1, [range(0, 4), range(4, 8), range(8, 10)]),  # small items share a task
    ([50, 1, 1, 50, 2], 2, 10, 1, [range(0, 1), range(1, 4), range(4, 5)]),  # large ones go alone
    ([100] * 16, 2, 10, 1, [range(k, k + 2) for k in range(0, 16, 2)]),  # four tasks per thread
    ([100] * 16, 8, 10, 1, [range(k, k + 1) for k in range(16)]),
    # each thread's first run smaller: here one item of the others' two
    ([100] * 16, 2, 10, 2, [range(0, 1), range(1, 2)] + [range(k, k + 2) for k in range(2, 16, 2)]),
    ([10] * 40, 1, 10, 4, [range(0, 3)] + [range(k, min(k + 10, 40)) for k in range(3, 40, 10)]),
])
def test_work_is_cut_into_tasks_of_enough_bytes(sizes, threads, minimum, first_share, runs):
    assert cluster._batches(sizes, threads, minimum, first_share) == runs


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


def fresh_python(script, tmp_path):
    """Runs `script` in a new interpreter that imports quibra from this build."""
    env = dict(os.environ, PYTHONPATH=os.pathsep.join([str(BUILD), os.environ.get("PYTHONPATH", "")]))
    done = subprocess.run([sys.executable, "-c", textwrap.dedent(script)], cwd=tmp_path, env=env,
                          capture_output=True, text=True, timeout=300)
    assert done.returncode == 0, done.stderr
    return done.stdout


@pytest.mark.parametrize("first, then", [("quibra", "fsspec"), ("fsspec", "quibra"),
                                         ("quibra", "dask.bag"), ("dask.bag", "quibra")])
def test_qb_is_known_whatever_the_import_order(tmp_path, first, then):
    with quibra.open(tmp_path / "a.txt.qb", "wb") as f:
        f.write(b"first line\nsecond line\n")
    # fsspec here, and dask.bag's default scheduler: worker processes that
    # never import quibra themselves.
    out = fresh_python(f"""
        import {first}, {then}
        import dask.bag, fsspec
        with fsspec.open("a.txt.qb", "rt", compression="qb") as f:
            print(repr(f.read()))
        bag = dask.bag.read_text("a.txt.qb", compression="infer")
        assert bag.__dask_scheduler__.__module__ == "dask.multiprocessing"
        print(bag.map(str.upper).compute())
    """, tmp_path)
    assert out.splitlines() == [repr("first line\nsecond line\n"), str(["FIRST LINE\n", "SECOND LINE\n"])]


def test_dask_configuration_still_travels_as_json():
    # dask.distributed sends it so to SSH workers; the initializer import
    # quibra adds must not break that.
    import dask.config
    sent = dask.config.deserialize(dask.config.serialize(dask.config.global_config))
    assert sent["multiprocessing"]["initializer"] == "quibra.register_fsspec"
    assert callable(dask.config.get("multiprocessing.initializer"))


def test_workers_that_never_import_quibra_learn_qb_from_the_plugin(tmp_path):
    with quibra.open(tmp_path / "a.qb", "wb") as f:
        f.write(b"one\ntwo\n")
    # Without dask.bag's initializer in the configuration, which worker
    # processes inherit, nothing but the plugin brings quibra to them.
    out = fresh_python("""
        import dask, dask.bag, distributed
        import quibra.dask
        dask.config.set({"multiprocessing.initializer": None})
        if __name__ == "__main__":
            with distributed.LocalCluster(n_workers=1, threads_per_worker=1, processes=True,
                                          dashboard_address=None) as local, distributed.Client(local) as client:
                import sys
                print("before:", list(client.run(lambda: "quibra" in sys.modules).values()))
                quibra.dask.register_workers(client)
                print("after:", dask.bag.read_text("a.qb", compression="qb").compute())
    """, tmp_path)
    assert out.splitlines() == ["before: [False]", "after: ['one\\n', 'two\\n']"]
