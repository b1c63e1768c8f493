from typing import Any, Iterable, List, NamedTuple, Optional, Sequence, Union

Dictionary = Union[bytes, bytearray, memoryview]

class FileResult(NamedTuple):
    source: str
    target: str
    original_size: int
    compressed_size: int

def compress_file(source: str, target: Optional[str] = ..., threads: int = ..., *,
                  level: Optional[int] = ..., dictionary: Optional[Dictionary] = ...,
                  overwrite: bool = ...) -> FileResult: ...
def decompress_file(source: str, target: Optional[str] = ..., *,
                    dictionary: Optional[Dictionary] = ..., overwrite: bool = ...) -> FileResult: ...
def compress_files(client: Any, sources: Iterable[str], targets: Optional[Sequence[str]] = ..., *,
                   level: Optional[int] = ..., dictionary: Optional[Dictionary] = ...,
                   overwrite: bool = ...) -> List[FileResult]: ...
def compress_documents(client: Any, documents: Iterable[Any]) -> List[bytes]: ...
