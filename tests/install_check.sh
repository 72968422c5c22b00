#!/usr/bin/env bash
# Installs a configured and built tree into a fresh prefix, builds the
# consumer project (tests/consumer) against the installed CMake package and
# runs it on the installed sample world, then runs the installed twinrun
# from / with no variables set and the build tree moved away (it is put
# back at the end), so that it can only find the installed world. When the
# build has the Python module, it must be installed too, name no path of the
# build tree, and import and bake from the prefix with the build tree away.
#
#   tests/install_check.sh BUILD_DIR
set -euo pipefail
cd "$(dirname "$0")/.."
build="$1"
prefix=$(mktemp -d /tmp/quillmoor-prefix.XXXXXX)
consumer=$(mktemp -d /tmp/quillmoor-consumer.XXXXXX)
moved=""
cleanup() {
  if [ -n "$moved" ]; then
    rm -rf "$build"  # what the installed twinrun wrote to its default output folder
    mv "$moved" "$build"
  fi
  rm -rf "$prefix" "$consumer"
}
trap cleanup EXIT

cmake --install "$build" --prefix "$prefix" >/dev/null
for f in bin/twinrun bin/quillmoor-dat bin/quillmoor-bake bin/quillmoor-drift bin/quillmoor-worldgen \
         share/quillmoor/client_portal.dat share/quillmoor/client_cell_1.dat \
         include/quillmoor/dat/archive.h include/quillmoor/world_bake/landblock_bake.h \
         lib/cmake/quillmoor/quillmoorConfig.cmake lib/cmake/quillmoor/quillmoorConfigVersion.cmake; do
  [ -e "$prefix/$f" ] || { echo "install_check: $f was not installed" >&2; exit 1; }
done
echo "install_check: installed into $prefix" >&2

python_dir=""
if [ -e "$build/python/quillmoor/__init__.py" ]; then
  cache() { sed -n "s/^$1:[A-Z]*=//p" "$build/CMakeCache.txt"; }
  python=$(cache Python3_EXECUTABLE)
  python_dir="$prefix/$(cache QUILLMOOR_PYTHON_INSTALL_DIR)"
  for f in __init__.py __init__.pyi py.typed; do
    [ -e "$python_dir/quillmoor/$f" ] || { echo "install_check: the Python package lacks $f" >&2; exit 1; }
  done
  module=$(ls "$python_dir"/quillmoor/_quillmoor*.so)
  if strings "$module" | grep -F -e "$(cd "$build" && pwd)" -e "$(pwd)"; then
    echo "install_check: $module names a path of the build" >&2
    exit 1
  fi
fi

cmake -S tests/consumer -B "$consumer" -G Ninja -DCMAKE_PREFIX_PATH="$prefix" >/dev/null
cmake --build "$consumer" >/dev/null
"$consumer/read_region" "$prefix/share/quillmoor/client_portal.dat"

mv "$build" "$build.moved"
moved="$build.moved"
out=$(cd / && env -u QUILLMOOR_PORTAL_DAT -u QUILLMOOR_CELL_DAT -u QUILLMOOR_DETERMINISM_OUT \
        "$prefix/bin/twinrun" 2>&1) || { echo "$out" >&2; echo "install_check: installed twinrun failed" >&2; exit 1; }
echo "$out" >&2
case "$out" in
  *"portal=$prefix/share/quillmoor/client_portal.dat"*"PASS"*) ;;
  *) echo "install_check: installed twinrun did not use the installed world" >&2; exit 1 ;;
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
