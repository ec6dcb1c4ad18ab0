# The extension module behind the companion package's file writes (see its module docstring).
import os
from typing import Union

_Path = Union[str, "os.PathLike[str]"]

def write_text(path: _Path, text: str, /) -> None: ...
def lock_path(path: _Path, /) -> str: ...
