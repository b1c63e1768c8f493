"""The compression "qb" for fsspec (and so for dask.bag and dask.dataframe),
known whatever the order of imports, and in dask's worker processes."""

# Annotations are strings, as `from __future__ import annotations` makes them,
# written out so that `import quibra` does not import __future__.

import sys
import types

TYPE_CHECKING = False  # see _args
if TYPE_CHECKING:
    import importlib.machinery
    from typing import IO, Any, Callable, Dict, Optional, Sequence


def _open_qb(infile: "IO[bytes]", mode: "str" = "rb", **kwargs: "Any") -> "IO[bytes]":
    from ._file import QuibraFile
    return QuibraFile(infile, mode.replace("t", ""), **kwargs)


def _register_in(compression: "types.ModuleType") -> None:
    if compression.compr.get("qb") is not _open_qb:
        compression.register_compression("qb", _open_qb, "qb", force=True)


def register_fsspec() -> None:
    """Make "qb" a compression fsspec knows, inferred for names ending in .qb.

    Rarely needed: import quibra registers it in this process, now if fsspec
    is loaded, else as soon as fsspec is imported; and dask.bag's process
    scheduler runs this in its worker processes. Elsewhere (dask.distributed
    workers: quibra.dask.register_workers(client)) call it in each process
    that opens the files. Calling it again does nothing.
    """
    import fsspec.compression
    _register_in(fsspec.compression)


class _Initializer(str):
    """register_fsspec as a value of dask's configuration: a str, because
    dask.distributed sends the configuration to remote workers as JSON
    (SSHCluster), which a function would break; pickled, as it is to spawned
    processes, it stays callable."""

    def __call__(self) -> None:
        register_fsspec()


def _use_in_dask_processes(config: "types.ModuleType") -> None:
    # dask.bag's default scheduler runs tasks in fresh worker processes (spawned)
    # that never import quibra; its initializer registers "qb" there. As a
    # default, it gives way to a user's own initializer (which must then call
    # register_fsspec) and outlives dask.config.refresh().
    config.update_defaults({"multiprocessing": {"initializer": _Initializer("quibra.register_fsspec")}})


class _Loader:
    """Loads a module with its own loader, then hands the module to `then`. (No
    importlib.abc base: the import system needs only these methods, and
    importlib.abc takes longer to import than the rest of quibra.)"""

    def __init__(self, loader: "Any", then: "Callable[[types.ModuleType], None]") -> None:
        self._loader = loader
        self._then = then

    def create_module(self, spec: "importlib.machinery.ModuleSpec") -> "Optional[types.ModuleType]":
        return self._loader.create_module(spec)  # type: ignore[no-any-return]

    def exec_module(self, module: "types.ModuleType") -> None:
        self._loader.exec_module(module)
        self._then(module)

    def __getattr__(self, name: "str") -> "Any":  # get_source and the like, for tracebacks and inspect
        return getattr(self._loader, name)


class _AfterImport:
    """Runs a function on a module right after it is first imported: the
    finders after this one find it, and its loader is wrapped. (A meta path
    finder needs only find_spec.)"""

    def __init__(self, hooks: "Dict[str, Callable[[types.ModuleType], None]]") -> None:
        self.hooks = hooks

    def find_spec(self, name: "str", path: "Optional[Sequence[str]]",
                  target: "Optional[types.ModuleType]" = None) -> "Optional[importlib.machinery.ModuleSpec]":
        if name not in self.hooks:
            return None
        then = self.hooks.pop(name)
        if not self.hooks:
            sys.meta_path.remove(self)
        for finder in [f for f in sys.meta_path if f is not self]:
            spec = getattr(finder, "find_spec", lambda *a: None)(name, path, target)
            if spec is not None:
                if spec.loader is not None and hasattr(spec.loader, "exec_module"):
                    spec.loader = _Loader(spec.loader, then)
                return spec  # type: ignore[no-any-return]
        return None


def register_when_loaded() -> None:
    """import quibra's part: "qb" for fsspec and dask's process workers, now
    for what is loaded, on import for what is not."""
    hooks = {"fsspec.compression": _register_in, "dask.config": _use_in_dask_processes}
    for name in list(hooks):
        if name in sys.modules:
            hooks.pop(name)(sys.modules[name])
    if hooks and not any(isinstance(f, _AfterImport) for f in sys.meta_path):
        sys.meta_path.insert(0, _AfterImport(hooks))
