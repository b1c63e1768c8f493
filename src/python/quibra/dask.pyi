from typing import Any, Dict, Optional, Sequence, Union

from dask.bag.core import Bag

_Buffer = Union[str, bytes, bytearray, memoryview]

def read_text(urlpath: Union[str, Sequence[str]], blocks_per_partition: int = ..., *, encoding: str = ...,
              errors: str = ..., dictionary: Optional[_Buffer] = ...,
              storage_options: Optional[Dict[str, Any]] = ...) -> Bag: ...
def register_workers(client: Any) -> None: ...
