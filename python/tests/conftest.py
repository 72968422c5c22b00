"""Shared fixtures: the build's sample world and tools, named by ctest's
environment (QUILLMOOR_TEST_WORLD, QUILLMOOR_TEST_BAKE, QUILLMOOR_TEST_DAT)."""

import json
import os
import pathlib
import subprocess
from typing import Any

import numpy as np
import pytest

import quillmoor

FLOAT_FIELDS = ("x", "y", "z", "qw", "qx", "qy", "qz", "scale")
INT_FIELDS = ("obj_id", "source_cell_x", "source_cell_y", "source_obj_idx")


def _from_env(name: str) -> pathlib.Path:
    value = os.environ.get(name)
    if not value:
        pytest.skip(f"{name} is not set (ctest sets it; see python/CMakeLists.txt)")
    return pathlib.Path(value)


@pytest.fixture(scope="session")
def world_dir() -> pathlib.Path:
    return _from_env("QUILLMOOR_TEST_WORLD")


@pytest.fixture(scope="session")
def portal_path(world_dir: pathlib.Path) -> pathlib.Path:
    return world_dir / "client_portal.dat"


@pytest.fixture(scope="session")
def cell_path(world_dir: pathlib.Path) -> pathlib.Path:
    return world_dir / "client_cell_1.dat"


@pytest.fixture(scope="session")
def world(portal_path: pathlib.Path, cell_path: pathlib.Path) -> quillmoor.World:
    return quillmoor.World(portal_path, cell_path)


@pytest.fixture(scope="session")
def dat_tool() -> pathlib.Path:
    return _from_env("QUILLMOOR_TEST_DAT")


@pytest.fixture(scope="session")
def bake_tool() -> pathlib.Path:
    return _from_env("QUILLMOOR_TEST_BAKE")


def run_tool(*argv: Any, check: bool = True) -> subprocess.CompletedProcess[bytes]:
    done = subprocess.run([str(a) for a in argv], capture_output=True)
    if check and done.returncode != 0:
        raise AssertionError(f"{argv} exited {done.returncode}: {done.stderr.decode(errors='replace')}")
    return done


def float32_of(text: Any) -> np.float32:
    """A float of the exact lines: the shortest decimal that reads back to
    the same 32-bit float, or NaN / inf / -inf as strings."""
    return np.float32({"NaN": "nan", "inf": "inf", "-inf": "-inf"}.get(text, text))


def exact_bake(bake_tool: pathlib.Path, portal: pathlib.Path, cell: pathlib.Path, out: pathlib.Path,
               *landblocks: str, slope: bool = False) -> np.ndarray:
    """What `quillmoor-bake --exact --stream` writes, as the rows of
    World.bake_many: floats taken from their text as 32-bit floats."""
    argv = [bake_tool, "--portal", portal, "--cell", cell, "--exact", "--no-progress", "--stream", out, *landblocks]
    if slope:
        argv.append("--slope")
    run_tool(*argv)
    lines = out.read_text().splitlines()
    rows = np.zeros(len(lines), dtype=quillmoor.LANDBLOCK_PLACEMENT_DTYPE)
    for i, line in enumerate(lines):
        fields = json.loads(line, parse_float=str)
        assert list(fields) == ["landblock", *rows.dtype.names[1:]]
        rows[i]["landblock"] = int(fields["landblock"], 16)
        rows[i]["obj_id"] = int(fields["obj_id"], 16)
        for name in FLOAT_FIELDS:
            rows[i][name] = float32_of(fields[name])
        for name in INT_FIELDS[1:]:
            rows[i][name] = fields[name]
    return rows


def assert_same_bits(actual: np.ndarray, expected: np.ndarray) -> None:
    """Every field the same, floats compared as their 32 bits."""
    assert len(actual) == len(expected)
    for name in expected.dtype.names:
        a, e = actual[name], expected[name]
        if a.dtype == np.float32:
            a, e = a.view(np.uint32), e.view(np.uint32)
        mismatch = np.flatnonzero(a != e)
        assert mismatch.size == 0, f"{name} differs in {mismatch.size} rows, first at row {mismatch[0]}"
