"""Archives, their records and the scenery bake, from Python.

    import quillmoor
    world = quillmoor.World("client_portal.dat", "client_cell_1.dat")
    rows = world.bake(0xA9B4)                  # a NumPy structured array
    rows = world.bake_many([0xA9B4, 0xA9B5], threads=2)
    archive = quillmoor.Archive("client_cell_1.dat")
    archive.parse(0xA9B4FFFF).height           # a record's fields as attributes

Every error is a quillmoor.Error (NotFoundError, CorruptError) carrying the
error chain as the tools print it. A World and an Archive never change once
open: any number of threads may use one at the same time, and the GIL is
released while archives open and while bakes run.
"""

from ._quillmoor import (
    Archive,
    CorruptError,
    Error,
    NotFoundError,
    Problem,
    Record,
    World,
    landblock_placement_dtype,
    placement_dtype,
)

# The row types of World.bake and World.bake_many.
PLACEMENT_DTYPE = placement_dtype()
LANDBLOCK_PLACEMENT_DTYPE = landblock_placement_dtype()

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
