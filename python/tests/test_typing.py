"""The stubs: mypy --strict accepts the example and catches misuse."""

import pathlib
import subprocess
import sys

import pytest

EXAMPLE = pathlib.Path(__file__).resolve().parent.parent / "examples" / "ring_summary.py"


def mypy(path: pathlib.Path, cache: pathlib.Path) -> subprocess.CompletedProcess[str]:
    pytest.importorskip("mypy", reason="mypy is not installed (apt-get install mypy)")
    return subprocess.run([sys.executable, "-m", "mypy", "--strict", "--cache-dir", str(cache), str(path)],
                          capture_output=True, text=True)


@pytest.fixture(scope="module")
def cache(tmp_path_factory: pytest.TempPathFactory) -> pathlib.Path:
    """One mypy cache for the module's runs: NumPy's stubs are read once."""
    return tmp_path_factory.mktemp("mypy-cache")


def test_the_example_passes_mypy_strict(cache: pathlib.Path) -> None:
    done = mypy(EXAMPLE, cache)
    assert done.returncode == 0, done.stdout + done.stderr


@pytest.mark.parametrize("line, complaint", [
    ('quillmoor.World("p", "c").bake("A9B4")', 'incompatible type "str"'),
    ('quillmoor.Archive("a").parse(1, as_="model")', 'incompatible type "Literal'),
    ('n: str = quillmoor.Archive("a").read(1)', 'Incompatible types in assignment (expression has type "bytes"'),
    ('quillmoor.Error("x").chain.upper()', '"List[str]" has no attribute "upper"'),
], ids=["landblock as text", "unknown reader", "bytes as str", "chain is a list"])
def test_mypy_catches_misuse(tmp_path: pathlib.Path, cache: pathlib.Path, line: str, complaint: str) -> None:
    script = tmp_path / "misuse.py"
    script.write_text(f"import quillmoor\n{line}\n")
    done = mypy(script, cache)
    assert done.returncode == 1 and complaint in done.stdout, done.stdout + done.stderr
