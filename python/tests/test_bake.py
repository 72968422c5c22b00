"""World.bake and World.bake_many against the tool's exact lines, bit for bit."""

import os
import pathlib
import signal
import threading
import time
from concurrent.futures import ThreadPoolExecutor

import numpy as np
import pytest

import quillmoor
from conftest import FLOAT_FIELDS, INT_FIELDS, assert_same_bits, exact_bake

MISSING_TERRAIN = 0xA5B0  # the generator leaves this landblock's terrain out
BROKEN_TERRAIN = 0xA7B3  # and cuts this one's short


@pytest.fixture(scope="session", params=[False, True], ids=["plane", "slope"])
def tool_rows(request: pytest.FixtureRequest, bake_tool: pathlib.Path, portal_path: pathlib.Path,
              cell_path: pathlib.Path, tmp_path_factory: pytest.TempPathFactory) -> tuple[bool, np.ndarray]:
    """Every placement of the sample world as `quillmoor-bake --all --exact` writes it."""
    out = tmp_path_factory.mktemp("exact") / "all.jsonl"
    return request.param, exact_bake(bake_tool, portal_path, cell_path, out, "--all", slope=request.param)


def one_by_one(world: quillmoor.World, landblocks: np.ndarray, slope: bool) -> np.ndarray:
    parts = []
    for lb in landblocks:
        rows = world.bake(lb, slope=slope)
        part = np.zeros(len(rows), dtype=quillmoor.LANDBLOCK_PLACEMENT_DTYPE)
        part["landblock"] = lb
        for name in rows.dtype.names:
            part[name] = rows[name]
        parts.append(part)
    return np.concatenate(parts)


@pytest.mark.parametrize("how", ["bake", "bake_many/1", "bake_many/2"])
def test_every_placement_has_the_tools_bits(world: quillmoor.World, tool_rows: tuple[bool, np.ndarray],
                                            how: str) -> None:
    slope, expected = tool_rows
    landblocks = world.landblocks_with_terrain()
    if how == "bake":
        rows = one_by_one(world, landblocks, slope)
    else:
        rows = world.bake_many(landblocks, threads=int(how[-1]), slope=slope)
    assert len(expected) > 1000
    assert_same_bits(rows, expected)


def test_rows_are_the_placements_c_types() -> None:
    fields = [(name, quillmoor.PLACEMENT_DTYPE.fields[name][0]) for name in quillmoor.PLACEMENT_DTYPE.names]
    assert [n for n, _ in fields] == ["obj_id", *FLOAT_FIELDS, *INT_FIELDS[1:]]
    assert all(t == (np.float32 if n in FLOAT_FIELDS else np.uint32) for n, t in fields)
    assert quillmoor.PLACEMENT_DTYPE.itemsize == 48
    many = quillmoor.LANDBLOCK_PLACEMENT_DTYPE
    assert many.names == ("landblock", *quillmoor.PLACEMENT_DTYPE.names)
    assert many.fields["landblock"][0] == np.uint16


def test_bake_many_keeps_list_order_and_skips_landblocks_without_terrain(world: quillmoor.World) -> None:
    order = [0xA9B4, MISSING_TERRAIN, 0xA3AE, BROKEN_TERRAIN, 0xA9B4]
    rows = world.bake_many(order, threads=2)
    starts = np.flatnonzero(np.diff(rows["landblock"].astype(np.int32), prepend=-1))
    assert rows["landblock"][starts].tolist() == [0xA9B4, 0xA3AE, 0xA9B4]
    for lb in (MISSING_TERRAIN, BROKEN_TERRAIN):
        alone = world.bake(lb)
        assert len(alone) == 0 and alone.dtype == quillmoor.PLACEMENT_DTYPE
    assert len(world.bake_many([])) == 0


def test_landblocks_with_terrain_are_the_cell_archives_terrain_files(world: quillmoor.World,
                                                                     cell_path: pathlib.Path) -> None:
    ids = quillmoor.Archive(cell_path).ids()
    terrain = ids[(ids & 0xFFFF) == 0xFFFF] >> 16
    listed = world.landblocks_with_terrain()
    assert listed.dtype == np.uint16
    assert listed.tolist() == terrain.tolist()


def test_python_threads_baking_from_one_world_get_what_one_thread_gets(world: quillmoor.World) -> None:
    landblocks = world.landblocks_with_terrain()
    alone = world.bake_many(landblocks)
    singles = {int(lb): world.bake(lb) for lb in landblocks[:40]}
    with ThreadPoolExecutor(max_workers=4) as pool:
        many = [pool.submit(world.bake_many, landblocks, threads) for threads in (1, 2, 1, 2)]
        each = {lb: pool.submit(world.bake, lb) for lb in singles}
        for future in many:
            assert_same_bits(future.result(), alone)
        for lb, future in each.items():
            assert_same_bits(future.result(), singles[lb])


def test_the_gil_is_released_while_a_bake_runs(world: quillmoor.World) -> None:
    # Long enough that a GIL held for the whole call would show as one gap.
    landblocks = np.tile(world.landblocks_with_terrain(), 30)
    finished = threading.Event()
    took: list[float] = []

    def bake() -> None:
        start = time.perf_counter()
        world.bake_many(landblocks)
        took.append(time.perf_counter() - start)
        finished.set()

    baker = threading.Thread(target=bake)
    last, gap = time.perf_counter(), 0.0
    baker.start()
    while not finished.is_set():
        now = time.perf_counter()
        gap, last = max(gap, now - last), now
    baker.join()
    assert gap < took[0] / 2, f"the main thread stood still for {gap:.3f} s of a {took[0]:.3f} s bake"


def test_ctrl_c_stops_a_long_bake_many(world: quillmoor.World) -> None:
    landblocks = np.tile(world.landblocks_with_terrain(), 1000)
    timer = threading.Timer(0.2, os.kill, (os.getpid(), signal.SIGINT))
    start = time.perf_counter()
    timer.start()
    with pytest.raises(KeyboardInterrupt):
        world.bake_many(landblocks, threads=2)
    stopped = time.perf_counter() - start
    timer.join()
    # The whole list takes far longer than the time it takes to stop.
    whole = len(landblocks) / len(world.landblocks_with_terrain()) * min(
        timed(lambda: world.bake_many(world.landblocks_with_terrain(), threads=2)) for _ in range(3))
    assert stopped < whole / 4, f"stopped after {stopped:.2f} s of a {whole:.2f} s bake"


def timed(call) -> float:  # type: ignore[no-untyped-def]
    start = time.perf_counter()
    call()
    return time.perf_counter() - start


@pytest.mark.parametrize("call", [
    lambda w: w.bake(0x10000),
    lambda w: w.bake(-1),
    lambda w: w.bake_many([0xA9B4, 0x10000]),
    lambda w: w.bake_many([0xA9B4], threads=0),
], ids=["bake beyond 16 bits", "bake negative", "bake_many beyond 16 bits", "no threads"])
def test_bad_arguments_are_value_errors(world: quillmoor.World, call) -> None:  # type: ignore[no-untyped-def]
    with pytest.raises(ValueError):
        call(world)
