# Type stubs of the quillmoor package (the extension quillmoor._quillmoor).
import os
import pathlib
from typing import Any, Literal, Sequence, SupportsIndex

import numpy as np
import numpy.typing as npt

_Path = str | os.PathLike[str]
_RecordKind = Literal["region", "scene", "setup", "gfx", "terrain", "info"]

class Error(Exception):
    """Every error of the module."""

    report: str
    """The error report as the tools print it, ending with a newline."""
    chain: list[str]
    """The report's lines: the headline, then each cause in order."""

class NotFoundError(Error):
    """An archive path or a file id that is not there."""

class CorruptError(Error):
    """Bytes that do not read: a damaged archive or file."""

class Record:
    """A record of an archive or a structure within one: one attribute per
    field, in record order and under the names of `quillmoor-dat show`'s
    JSON. Floats are exact (a 32-bit float widened), ids and flags are ints,
    payloads bytes, keyed sections dicts by int key, absent parts None."""

    @property
    def type_name(self) -> str: ...
    @property
    def field_names(self) -> list[str]: ...
    def to_dict(self) -> dict[str, Any]: ...
    def __getattr__(self, name: str) -> Any: ...

class Problem:
    """One problem the integrity check found; str() gives the inspector's line."""

    @property
    def file_id(self) -> int | None: ...
    @property
    def what(self) -> str: ...
    @property
    def detail(self) -> str: ...

class Archive:
    """An archive, opened once (without the GIL); its files read by id."""

    def __init__(self, path: _Path) -> None: ...
    @property
    def path(self) -> pathlib.Path: ...
    def info(self) -> dict[str, int | bytes]:
        """The header's fields, the archive's length, the file count, the
        compressed files and the directory tree's depth, nodes and entries."""
    def ids(self, kind: SupportsIndex | None = None) -> npt.NDArray[np.uint32]:
        """Every file id in increasing order; with `kind`, those whose top byte it is."""
    def read(self, file_id: SupportsIndex) -> bytes:
        """The file's bytes, decompressed."""
    def parse(self, file_id: SupportsIndex, as_: _RecordKind | None = None) -> Record:
        """The file read with the reader its id calls for, or with `as_`."""
    def verify(self) -> list[Problem]:
        """The problems the inspector's `verify` finds in the whole archive
        (the file at `path` as it is now), in the order found. CorruptError
        when the file is no archive at all."""
    def __len__(self) -> int: ...
    def __contains__(self, file_id: object) -> bool: ...

class World:
    """A world's two archives and its region. Immutable once open: any
    number of threads may bake from one World at the same time."""

    def __init__(self, portal: _Path, cell: _Path, threads: int = 1) -> None: ...
    @property
    def region(self) -> Record: ...
    def landblocks_with_terrain(self) -> npt.NDArray[np.uint16]: ...
    def bake(self, landblock: SupportsIndex, slope: bool = False) -> npt.NDArray[np.void]:
        """One landblock's placements, one row each (PLACEMENT_DTYPE)."""
    def bake_many(
        self, landblocks: Sequence[SupportsIndex] | npt.NDArray[Any], threads: int = 1, slope: bool = False
    ) -> npt.NDArray[np.void]:
        """The landblocks' placements in list order (LANDBLOCK_PLACEMENT_DTYPE)."""

def placement_dtype() -> np.dtype[np.void]: ...
def landblock_placement_dtype() -> np.dtype[np.void]: ...

PLACEMENT_DTYPE: np.dtype[np.void]
LANDBLOCK_PLACEMENT_DTYPE: np.dtype[np.void]

__all__ = [
    "Archive",
    "CorruptError",
    "Error",
    "LANDBLOCK_PLACEMENT_DTYPE",
    "NotFoundError",
    "PLACEMENT_DTYPE",
    "Problem",
    "Record",
    "World",
]
