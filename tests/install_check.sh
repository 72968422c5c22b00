#!/usr/bin/env bash
# Installs a configured and built tree into a fresh prefix, builds the
# consumer project (tests/consumer) against the installed CMake package and
# runs it on the installed sample world, then runs the installed twinrun
# from / with no variables set and the build tree moved away (it is put
# back at the end), so that it can only find the installed world.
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
echo "install_check: passed" >&2
