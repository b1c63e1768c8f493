from typing import Any, Iterable, List, NamedTuple, Optional, Sequence

class FileResult(NamedTuple):
    source: str
    target: str
    original_size: int
    compressed_size: int

def compress_file(source: str, target: Optional[str] = ..., threads: int = ...) -> FileResult: ...
def compress_files(client: Any, sources: Iterable[str],
                   targets: Optional[Sequence[str]] = ...) -> List[FileResult]: ...
def compress_documents(client: Any, documents: Iterable[Any]) -> List[bytes]: ...
