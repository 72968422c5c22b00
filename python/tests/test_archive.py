"""Archive against the inspector (quillmoor-dat): the same ids, bytes,
records, problems and error reports."""

import json
import math
import pathlib
import shutil
from typing import Any

import numpy as np
import pytest

import quillmoor
from conftest import run_tool


def listing(dat_tool: pathlib.Path, archive: pathlib.Path, *extra: str) -> list[dict[str, Any]]:
    out = run_tool(dat_tool, "ls", archive, "--json", *extra).stdout.decode()
    return [json.loads(line) for line in out.splitlines()]


def problem_ids(dat_tool: pathlib.Path, archive: pathlib.Path) -> list[int]:
    """The files the inspector's verify names (the ones the generator breaks)."""
    out = run_tool(dat_tool, "verify", archive, "--json", check=False).stdout.decode()
    return [int(p["id"], 16) for p in map(json.loads, out.splitlines()[:-1]) if p["id"]]


@pytest.fixture(scope="session", params=["portal", "cell"])
def archive_path(request: pytest.FixtureRequest, world_dir: pathlib.Path) -> pathlib.Path:
    return world_dir / f"client_{request.param}{'_1' if request.param == 'cell' else ''}.dat"


def test_ids_are_the_inspectors_listing(archive_path: pathlib.Path, dat_tool: pathlib.Path) -> None:
    archive = quillmoor.Archive(archive_path)
    ids = archive.ids()
    assert ids.dtype == np.uint32
    assert ids.tolist() == [int(e["id"], 16) for e in listing(dat_tool, archive_path)]
    assert len(archive) == len(ids) and int(ids[0]) in archive and 0xDEADBEEF not in archive
    for kind in {int(i) >> 24 for i in ids[:: max(1, len(ids) // 8)]}:
        assert archive.ids(kind).tolist() == [int(e["id"], 16)
                                              for e in listing(dat_tool, archive_path, "--kind", f"{kind:#04x}")]
    assert archive.ids(0xEE).size == 0


def test_info_is_the_inspectors_summary(archive_path: pathlib.Path, dat_tool: pathlib.Path) -> None:
    expected = json.loads(run_tool(dat_tool, "info", archive_path, "--json").stdout)
    info = quillmoor.Archive(archive_path).info()
    assert list(info) == list(expected)
    for key, value in expected.items():
        if key == "version_string":
            assert info[key] == bytes.fromhex(value)
        elif isinstance(value, str):
            assert info[key] == int(value, 16), key
        else:
            assert info[key] == value, key


def test_read_gives_the_bytes_of_cat(archive_path: pathlib.Path, dat_tool: pathlib.Path) -> None:
    archive = quillmoor.Archive(archive_path)
    entries = listing(dat_tool, archive_path)
    # Every compressed file and a spread of the stored ones.
    chosen = [e for e in entries if e["compressed"]] + entries[:: max(1, len(entries) // 40)]
    assert any(e["compressed"] for e in chosen)
    for entry in chosen:
        expected = run_tool(dat_tool, "cat", archive_path, entry["id"]).stdout
        assert archive.read(int(entry["id"], 16)) == expected, entry["id"]


def same_as_shown(shown: Any, value: Any, where: str) -> None:
    """A field of Record.to_dict() against the same field of `show`'s JSON
    (read with its floats as text): ids and flags (keys included) are
    numbers here and "0x…" strings there, payloads bytes here and
    hexadecimal there, and a float is the exact value whose shortest form
    the JSON holds."""
    if isinstance(value, dict):
        assert [str(k) for k in value] == [str(int(k, 16)) if k.startswith("0x") else k for k in shown], where
        for (key, item), shown_item in zip(value.items(), shown.values()):
            same_as_shown(shown_item, item, f"{where}.{key}")
    elif isinstance(value, list):
        assert isinstance(shown, list) and len(shown) == len(value), where
        for i, (shown_item, item) in enumerate(zip(shown, value)):
            same_as_shown(shown_item, item, f"{where}[{i}]")
    elif isinstance(value, bytes):
        assert shown == value.hex(), where
    elif isinstance(value, bool) or value is None:
        assert shown is value, where
    elif isinstance(value, int):
        assert (int(shown, 16) if isinstance(shown, str) else shown) == value, where
    elif isinstance(value, float):
        if math.isnan(value) or math.isinf(value):
            assert shown == {"nan": "NaN", "inf": "inf", "-inf": "-inf"}[str(value)], where
        elif float(shown) != value:  # a double's shortest form reads back to it; a float's, as a float
            single = np.float32(value)
            assert float(single) == value and np.float32(shown).view(np.uint32) == single.view(np.uint32), where
    else:
        assert shown == value, where


def shown(dat_tool: pathlib.Path, archive_path: pathlib.Path, file_id: int) -> Any:
    return json.loads(run_tool(dat_tool, "show", archive_path, f"{file_id:08X}").stdout, parse_float=str)


def test_parse_gives_the_record_show_prints(archive_path: pathlib.Path, dat_tool: pathlib.Path) -> None:
    archive = quillmoor.Archive(archive_path)
    broken = set(problem_ids(dat_tool, archive_path))
    if archive_path.name.startswith("client_cell"):
        ids = [i for i in map(int, archive.ids()) if i & 0xFFFF in (0xFFFF, 0xFFFE)][::5]  # terrains and infos
    else:
        ids = [i for i in map(int, archive.ids()) if i == 0x13000000 or i >> 24 in (0x01, 0x02, 0x12)]
    ids = [i for i in ids if i not in broken]
    kinds = set()
    for file_id in ids:
        record = archive.parse(file_id)
        kinds.add(record.type_name)
        assert record.field_names == list(record.to_dict())
        same_as_shown(shown(dat_tool, archive_path, file_id), record.to_dict(), f"{file_id:#010x}")
    assert kinds == ({"Region", "Scene", "SetupModel", "GfxObj"} if "portal" in archive_path.name
                     else {"CellLandblock", "LandblockInfo"})


def test_record_fields_are_attributes(portal_path: pathlib.Path, world: quillmoor.World) -> None:
    region = quillmoor.Archive(portal_path).parse(0x13000000)
    assert region == world.region
    assert region.type_name == "Region" and region.id == 0x13000000
    table = region.land_parameters.land_height_table
    assert len(table) == 256 and all(float(np.float32(h)) == h for h in table)
    scene = quillmoor.Archive(portal_path).parse(region.scene_desc.scene_types[0].scene_ids[0])
    assert scene.objects[0].frame.type_name == "Frame" and len(scene.objects[0].frame.orientation) == 4
    with pytest.raises(AttributeError, match="no field 'nope'"):
        region.nope  # noqa: B018
    assert "land_parameters" in dir(region) and repr(region).startswith("Region(id=318767104, ")


def test_broken_files_raise_the_report_show_prints(archive_path: pathlib.Path, dat_tool: pathlib.Path) -> None:
    archive = quillmoor.Archive(archive_path)
    broken = problem_ids(dat_tool, archive_path)
    assert broken  # the generator breaks some files of each archive
    for file_id in broken:
        with pytest.raises(quillmoor.CorruptError) as caught:
            archive.parse(file_id)
        tool = run_tool(dat_tool, "show", archive_path, f"{file_id:08X}", check=False)
        assert tool.returncode == 1
        assert caught.value.report == tool.stderr.decode()
        assert str(caught.value) == caught.value.report.rstrip("\n")


def test_verify_finds_the_inspectors_problems(archive_path: pathlib.Path, dat_tool: pathlib.Path) -> None:
    problems = quillmoor.Archive(archive_path).verify()
    tool = run_tool(dat_tool, "verify", archive_path, check=False)
    assert tool.returncode == 1
    assert [str(p) for p in problems] == tool.stdout.decode().splitlines()[:-1]
    assert all(p.file_id is not None and p.what and p.detail for p in problems)


# (archive, file id, as_, the exception, the inspector's command or None)
MISSING_ID = 0xA9B40100


@pytest.mark.parametrize("archive_name, file_id, as_, error, tool_args", [
    ("client_cell_1.dat", MISSING_ID, None, quillmoor.NotFoundError, ["show"]),
    ("client_cell_1.dat", 0xA9B4FFFF, "info", quillmoor.CorruptError, ["show", "--as", "info"]),
    ("client_portal.dat", 0x13000000, "scene", quillmoor.CorruptError, ["show", "--as", "scene"]),
    ("client_portal.dat", 0x04000001, None, quillmoor.Error, ["show"]),
], ids=["missing id", "terrain as info", "region as scene", "no reader for the id"])
def test_parse_errors(world_dir: pathlib.Path, dat_tool: pathlib.Path, archive_name: str, file_id: int,
                      as_: str | None, error: type, tool_args: list[str]) -> None:
    path = world_dir / archive_name
    archive = quillmoor.Archive(path)
    assert (file_id in archive) == (error is not quillmoor.NotFoundError)
    with pytest.raises(quillmoor.Error) as caught:
        archive.parse(file_id, as_=as_)
    assert type(caught.value) is error
    tool = run_tool(dat_tool, tool_args[0], path, f"{file_id:08X}", *tool_args[1:], check=False)
    assert tool.returncode == 1 and caught.value.report == tool.stderr.decode()


def test_read_of_a_missing_id_is_not_found_as_cat_says(cell_path: pathlib.Path, dat_tool: pathlib.Path) -> None:
    with pytest.raises(quillmoor.NotFoundError) as caught:
        quillmoor.Archive(cell_path).read(MISSING_ID)
    tool = run_tool(dat_tool, "cat", cell_path, f"{MISSING_ID:08X}", check=False)
    assert caught.value.report == tool.stderr.decode()
    assert caught.value.chain == [f"fetch file 0x{MISSING_ID:08X} from {cell_path}",
                                  f"File ID {MISSING_ID:08X} not found in provider"]


@pytest.mark.parametrize("call", [
    lambda a: a.parse(0xA9B4FFFF, as_="bogus"),
    lambda a: a.read(-1),
    lambda a: a.read(1 << 32),
    lambda a: a.ids(0x100),
], ids=["unknown reader", "negative id", "id beyond 32 bits", "kind beyond a byte"])
def test_bad_arguments_are_value_errors(cell_path: pathlib.Path, call) -> None:  # type: ignore[no-untyped-def]
    with pytest.raises(ValueError):
        call(quillmoor.Archive(cell_path))


def test_a_missing_archive_is_not_found(tmp_path: pathlib.Path, dat_tool: pathlib.Path,
                                        portal_path: pathlib.Path, cell_path: pathlib.Path) -> None:
    missing = tmp_path / "nowhere.dat"
    with pytest.raises(quillmoor.NotFoundError) as caught:
        quillmoor.Archive(missing)
    assert caught.value.report == run_tool(dat_tool, "info", missing, check=False).stderr.decode()
    assert caught.value.chain[0] == f"open {missing}"
    for portal, cell, headline in [(missing, cell_path, f"open portal {missing}"),
                                   (portal_path, missing, f"open cell {missing}")]:
        with pytest.raises(quillmoor.NotFoundError) as caught:
            quillmoor.World(portal, cell)
        assert caught.value.chain[0] == headline and len(caught.value.chain) >= 2
    # A cell archive in the portal's place has no region.
    with pytest.raises(quillmoor.NotFoundError) as caught:
        quillmoor.World(cell_path, cell_path)
    assert caught.value.chain[0] == "fetch Region 0x13000000"


@pytest.mark.parametrize("keep", [0, 0x100, 0x150, 0x1000, 0.5, 0.9, -1],
                         ids=["empty", "before the header", "within the header", "first blocks", "half", "most",
                              "all but a byte"])
def test_a_truncated_archive_raises_and_never_crashes(tmp_path: pathlib.Path, cell_path: pathlib.Path,
                                                      portal_path: pathlib.Path, keep: float) -> None:
    size = cell_path.stat().st_size
    length = int(size * keep) if isinstance(keep, float) else (size + keep if keep < 0 else keep)
    cut = tmp_path / "client_cell_1.dat"
    with open(cell_path, "rb") as src, open(cut, "wb") as dst:
        dst.write(src.read(length))
    try:
        archive = quillmoor.Archive(cut)
    except quillmoor.CorruptError as error:
        assert error.chain[0] == f"open {cut}" and len(error.chain) >= 2
        with pytest.raises(quillmoor.CorruptError):
            quillmoor.World(portal_path, cut)
        return
    # The directory survived the cut: every file reads or raises, and so does the bake.
    failures = 0
    for file_id in archive.ids():
        try:
            archive.read(file_id)
            archive.parse(file_id)
        except quillmoor.Error:
            failures += 1
    assert failures > 0
    world = quillmoor.World(portal_path, cut)
    world.bake_many(world.landblocks_with_terrain(), threads=2)
    shutil.rmtree(tmp_path, ignore_errors=True)
