#!/usr/bin/env bash
# Checks an installed quillmoor as its users meet it:
# - installs a configured and built tree into a fresh prefix and checks
#   what ships: the tools, the sample world, the libraries' headers and no
#   test or fuzz helper among them, the CMake package;
# - no installed file names a path of the machine that built it;
# - a project that sets no C++ standard builds against the package
#   (tests/consumer) and bakes a landblock of the installed world;
# - a project that brings quillmoor in with add_subdirectory
#   (tests/consumer_subdirectory) builds quillmoor's libraries only;
# - the installed twinrun, run from / with no variables set and the build
#   tree moved away (it is put back at the end), finds the installed world,
#   passes, and creates nothing outside its output folder.
# - when the build has the Python module, it is installed too, names no
#   path of the build tree, and imports and bakes from the prefix with the
#   build tree moved away.
#
#   tests/install_check.sh BUILD_DIR
set -euo pipefail
cd "$(dirname "$0")/.."
source_dir=$(pwd)
build=$(cd "$1" && pwd)
prefix=$(mktemp -d /tmp/quillmoor-prefix.XXXXXX)
consumer=$(mktemp -d /tmp/quillmoor-consumer.XXXXXX)
subdirectory=$(mktemp -d /tmp/quillmoor-subdirectory.XXXXXX)
# Run from / unless it cannot take the output folder (not writable, or a
# determinism-out of someone else's already there).
run_dir=/
if [ ! -w / ] || [ -e /determinism-out ]; then run_dir=$(mktemp -d /tmp/quillmoor-run.XXXXXX); fi
moved=""
fail() { echo "install_check: $*" >&2; exit 1; }
cleanup() {
  if [ -n "$moved" ]; then
    mv "$moved" "$build"
  fi
  rm -rf "$prefix" "$consumer" "$subdirectory" "$run_dir/determinism-out"
  [ "$run_dir" = / ] || rm -rf "$run_dir"
}
trap cleanup EXIT

cmake --install "$build" --prefix "$prefix" >/dev/null
for f in bin/twinrun bin/quillmoor-dat bin/quillmoor-bake bin/quillmoor-drift bin/quillmoor-worldgen \
         share/quillmoor/client_portal.dat share/quillmoor/client_cell_1.dat \
         include/quillmoor/dat/archive.h include/quillmoor/world_bake/world.h include/quillmoor/compare/drift.h \
         lib/cmake/quillmoor/quillmoorConfig.cmake lib/cmake/quillmoor/quillmoorConfigVersion.cmake; do
  [ -e "$prefix/$f" ] || fail "$f was not installed"
done
folders=$(cd "$prefix/include/quillmoor" && ls | tr '\n' ' ')
[ "$folders" = "authoring common compare dat scenery_bake world_bake " ] || fail "include/quillmoor holds: $folders"
helpers=$(cd "$prefix/include" && find . -name '*_test*' -o -name '*fuzz*' -o -name 'archive_description.h' \
            -o -name 'archive_layout.h' -o -name 'raw_archive.h' -o -name 'fixture_world.h')
[ -z "$helpers" ] || fail "test or fuzz helpers were installed: $helpers"
echo "install_check: installed into $prefix" >&2

# No path of the build machine in what was installed (the sample world's
# archives are data, not text, and hold none either).
for dir in "$build" "$source_dir"; do
  hits=$(grep -rlF "$dir" "$prefix" || true)
  [ -z "$hits" ] || fail "installed files name $dir: $hits"
done

python_dir=""
if [ -e "$build/python/quillmoor/__init__.py" ]; then
  cache() { sed -n "s/^$1:[A-Z]*=//p" "$build/CMakeCache.txt"; }
  python=$(cache Python3_EXECUTABLE)
  python_dir="$prefix/$(cache QUILLMOOR_PYTHON_INSTALL_DIR)"
  for f in __init__.py __init__.pyi py.typed; do
    [ -e "$python_dir/quillmoor/$f" ] || { echo "install_check: the Python package lacks $f" >&2; exit 1; }
  done
  module=$(ls "$python_dir"/quillmoor/_quillmoor*.so)
  if strings "$module" | grep -F -e "$build" -e "$source_dir"; then
    echo "install_check: $module names a path of the build" >&2
    exit 1
  fi
fi

cmake -S tests/consumer -B "$consumer" -G Ninja -DCMAKE_PREFIX_PATH="$prefix" >/dev/null
cmake --build "$consumer" >/dev/null
lines=$("$consumer/bake_landblock" "$prefix/share/quillmoor/client_portal.dat" "$prefix/share/quillmoor/client_cell_1.dat" A9B4)
[ "$(printf '%s\n' "$lines" | head -c 12)" = '{"obj_id":"0' ] || fail "the consumer baked nothing: $lines"

cmake -S tests/consumer_subdirectory -B "$subdirectory" -G Ninja -DQUILLMOOR_SOURCE_DIR="$source_dir" >/dev/null
ours=$(ninja -C "$subdirectory" -t targets all | grep -E '_test|_fuzzer|_replay|_benchmark|sample-world|twinrun|quillmoor-' || true)
[ -z "$ours" ] || fail "add_subdirectory builds more than the libraries: $ours"
cmake --build "$subdirectory" >/dev/null
[ "$("$subdirectory/bake_landblock" "$prefix/share/quillmoor/client_portal.dat" "$prefix/share/quillmoor/client_cell_1.dat" A9B4)" = "$lines" ] ||
  fail "the add_subdirectory consumer bakes otherwise"

mv "$build" "$build.moved"
moved="$build.moved"
before=$(ls -A "$run_dir")
out=$(cd "$run_dir" && env -u QUILLMOOR_PORTAL_DAT -u QUILLMOOR_CELL_DAT -u QUILLMOOR_DETERMINISM_OUT \
        "$prefix/bin/twinrun" 2>&1) || { echo "$out" >&2; fail "installed twinrun failed"; }
echo "$out" >&2
case "$out" in
  *"portal=$prefix/share/quillmoor/client_portal.dat"*"PASS"*) ;;
  *) fail "installed twinrun did not use the installed world" ;;
esac
[ ! -e "$build" ] || fail "installed twinrun re-created the build tree $build"
created=$(comm -13 <(printf '%s\n' "$before") <(ls -A "$run_dir"))
[ "$created" = "determinism-out" ] || fail "installed twinrun created in $run_dir: $created"
help=$("$prefix/bin/twinrun" --help)
case "$help" in
  *"$build"*|*"$source_dir"*) fail "installed twinrun --help names the build machine: $help" ;;
esac
if [ -n "$python_dir" ]; then
  (cd / && PYTHONPATH="$python_dir" "$python" -c "
import sys, quillmoor
assert quillmoor.__file__.startswith('$python_dir/'), quillmoor.__file__
world = quillmoor.World('$prefix/share/quillmoor/client_portal.dat', '$prefix/share/quillmoor/client_cell_1.dat')
rows = world.bake(0xA9B4)
assert len(rows) > 0
print(f'install_check: the installed Python module baked {len(rows)} placements of 0xA9B4', file=sys.stderr)
") || { echo "install_check: the installed Python module failed" >&2; exit 1; }
fi
echo "install_check: passed" >&2
