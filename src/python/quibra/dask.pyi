from typing import Any, Optional, Sequence, Union

import dask.bag

_Buffer = Union[str, bytes, bytearray, memoryview]

def read_text(urlpath: Union[str, Sequence[str]], blocks_per_partition: int = ..., *, encoding: str = ...,
              errors: str = ..., dictionary: Optional[_Buffer] = ...,
              storage_options: Optional[dict] = ...) -> dask.bag.Bag: ...
def register_workers(client: Any) -> None: ...
