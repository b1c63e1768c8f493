"""Compressing many files or documents on a dask.distributed cluster.

Each file becomes its .qb file and each document its one-shot stream, made
by the same code as in one process, so the results are byte for byte those of
a single-process run, whatever the number of workers. Files are read and
written by the workers: the paths must name the same files on every worker
(a shared file system).
"""
import pickle
from typing import Any, Iterable, List, NamedTuple, Optional, Sequence, Union

Dictionary = Union[bytes, bytearray, memoryview]


class FileResult(NamedTuple):
    """One compressed file: where it went, and its sizes in bytes."""
    source: str
    target: str
    original_size: int
    compressed_size: int


def compress_file(source: str, target: Optional[str] = None, threads: int = 1, *,
                  level: Optional[int] = None, dictionary: Optional[Dictionary] = None,
                  overwrite: bool = False) -> FileResult:
    """Compress the file `source` to `target` (default: source + ".qb") here,
    at `level` with `dictionary`, as quibra.open does. An existing target
    raises FileExistsError, as the quibra command refuses without -f, unless
    `overwrite`. A failure leaves no partial target."""
    import os
    from ._file import QuibraFile

    target = source + ".qb" if target is None else target
    with open(source, "rb") as text, \
            QuibraFile(target, "wb" if overwrite else "xb", threads=threads, level=level,
                       dictionary=dictionary) as out:
        while True:
            piece = text.read(1 << 22)
            if not piece:
                break
            out.write(piece)
    return FileResult(source, target, os.path.getsize(source), os.path.getsize(target))


def decompress_file(source: str, target: Optional[str] = None, *,
                    dictionary: Optional[Dictionary] = None, overwrite: bool = False) -> FileResult:
    """Decompress the .qb file `source` to `target` (default: source without
    ".qb"; ValueError for another name, as the quibra command says) here.
    `dictionary` is the one the file was written with, if any. An existing
    target raises FileExistsError unless `overwrite`. The text goes to a
    temporary file beside the target, which takes the target's name only once
    the whole file is read and checked: a damaged file leaves nothing behind.
    The target gets the source's permission bits."""
    import os
    import shutil
    import stat
    import tempfile
    from ._file import QuibraFile

    if target is None:
        if len(source) <= 3 or not source.endswith(".qb"):
            raise ValueError(f"{source}: unknown suffix, expected .qb (give a target)")
        target = source[:-3]
    if not overwrite and os.path.lexists(target):
        raise FileExistsError(f"{target} already exists (overwrite=True replaces it)")
    with QuibraFile(source, "rb", dictionary=dictionary) as packed:
        out = tempfile.NamedTemporaryFile(dir=os.path.dirname(target) or ".",
                                          prefix=f".{os.path.basename(target)}.", delete=False)
        try:
            with out:
                shutil.copyfileobj(packed, out, 1 << 22)
            # The permission bits of the source, as the command gives them
            # (a temporary file starts readable by its owner alone).
            os.chmod(out.name, stat.S_IMODE(os.stat(source).st_mode))
            if overwrite:
                os.replace(out.name, target)
            else:
                os.link(out.name, target)  # fails if the target appeared meanwhile
                os.unlink(out.name)
        except BaseException:
            if os.path.lexists(out.name):
                os.unlink(out.name)
            raise
    return FileResult(source, target, os.path.getsize(target), os.path.getsize(source))


# A task should carry enough work that what it costs the scheduler, the
# client and the worker (all Python, sharing the machine's cores; on a busy
# machine tens of milliseconds, bench_cluster.py's "empty task") stays small
# beside it: a megabyte of text takes a tenth of a second or more at level 1.
# Up to four tasks per worker thread keep the workers evenly busy as they
# finish; larger tasks would leave some idle while others work on.
FILE_TASK_BYTES = 1 << 20
DOCUMENT_TASK_BYTES = 1 << 20
TASKS_PER_THREAD = 4
# A worker waits for its first batch of documents to arrive before it can
# start; later batches travel while it works. A first batch an eighth of the
# others' size shortens that wait (bench_cluster: 1 worker 0.86x -> 0.89x the
# one-process speed on 8 MB of paragraphs).
FIRST_DOCUMENT_SHARE = 8


def _batches(sizes: Sequence[int], threads: int, min_bytes: int, first_share: int = 1) -> List[range]:
    """Consecutive runs of the items of `sizes` (bytes each), one per task:
    about TASKS_PER_THREAD runs per thread of work, none smaller than
    `min_bytes` unless the items run out. With `first_share` above 1, the
    first run for each thread takes that share of the others' bytes, so that
    work whose data travels with it starts sooner."""
    target = max(min_bytes, sum(sizes) // max(1, TASKS_PER_THREAD * threads))
    runs = []
    start = taken = 0
    for k, size in enumerate(sizes):
        taken += size
        if taken >= (target // first_share if len(runs) < threads else target):
            runs.append(range(start, k + 1))
            start, taken = k + 1, 0
    if start < len(sizes):
        runs.append(range(start, len(sizes)))
    return runs


def _threads(client: Any) -> int:
    return max(1, sum(client.nthreads().values()))


def _size(path: str) -> int:
    import os
    try:
        return os.path.getsize(path)
    except OSError:  # not visible here, only on the workers: a task of its own
        return FILE_TASK_BYTES


def _compress_file_batch(sources: List[str], targets: List[Optional[str]], level: Optional[int],
                         dictionary: Optional[bytes], overwrite: bool) -> List[FileResult]:
    return [compress_file(source, target, 1, level=level, dictionary=dictionary, overwrite=overwrite)
            for source, target in zip(sources, targets)]


def compress_files(client: Any, sources: Iterable[str], targets: Optional[Sequence[str]] = None, *,
                   level: Optional[int] = None, dictionary: Optional[Dictionary] = None,
                   overwrite: bool = False) -> List[FileResult]:
    """Compress each file of `sources` on the workers of `client` (a
    dask.distributed Client), reading and writing it there, one thread per
    file; the results come back in the order of `sources`. A file of a
    megabyte or more is a task of its own, smaller ones go a few to a task.
    `targets` names the outputs (default: each source + ".qb"); `level` and
    `dictionary` are those of quibra.open (a worker loads a dictionary once);
    existing targets are refused unless `overwrite`, as by compress_file. The
    first failure is raised here."""
    sources = [str(s) for s in sources]
    if targets is None:
        outs: List[Optional[str]] = [None] * len(sources)
    else:
        outs = [str(t) for t in targets]
        if len(outs) != len(sources):
            raise ValueError(f"{len(sources)} sources but {len(outs)} targets")
    packed = None if dictionary is None else bytes(dictionary)
    runs = _batches([_size(s) for s in sources], _threads(client), FILE_TASK_BYTES)
    futures = [client.submit(_compress_file_batch, sources[r.start:r.stop], outs[r.start:r.stop], level, packed, overwrite,
                             pure=False) for r in runs]
    return [result for batch in client.gather(futures) for result in batch]


# dask.distributed sends a list of bytes element by element, a header and a
# frame each, which for thousands of short documents costs more than
# compressing them; a batch pickled into one bytes object travels as one frame.
def _pack(items: List[Any]) -> bytes:
    return pickle.dumps(items, protocol=pickle.HIGHEST_PROTOCOL)


def _compress_document_batch(packed: bytes) -> bytes:
    from . import compress
    return _pack([compress(document) for document in pickle.loads(packed)])


def compress_documents(client: Any, documents: Iterable[Any]) -> List[bytes]:
    """The one-shot stream of each document (str or bytes), as quibra.compress
    gives it, computed on the workers of `client`, in the order given. The
    documents travel in batches of about a megabyte or more (a few batches
    per worker thread), not one task each."""
    documents = list(documents)
    runs = _batches([len(d) for d in documents], _threads(client), DOCUMENT_TASK_BYTES, FIRST_DOCUMENT_SHARE)
    # Scattered, a batch goes from here to a worker without passing through
    # the scheduler; each is set to work as soon as it is there, so that the
    # workers code the first batches while the later ones travel (scattering
    # them all first kept every worker idle for the whole transfer).
    futures = []
    for r in runs:
        [batch] = client.scatter([_pack(documents[r.start:r.stop])], hash=False)
        futures.append(client.submit(_compress_document_batch, batch, pure=False))
    return [stream for batch in client.gather(futures) for stream in pickle.loads(batch)]
