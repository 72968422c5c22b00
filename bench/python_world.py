#!/usr/bin/env python3
"""The Python side of the benchmarks: times, inside one Python process, what
bench/end_to_end.py and bench/bake_world.py compare with the C++ programs.

  python_world.py open ARCHIVE...                  open and close each archive
                                                   (as quillmoor-open-archives --time)
  python_world.py bake PORTAL CELL [--threads N] [--slope]
                                                   World(), landblocks_with_terrain(),
                                                   bake_many() of them all

Importing the module (and NumPy) is done before the clock starts; the
timed part is the calls alone. Prints one JSON line: wall seconds, CPU
seconds of the process in that time and, for bake, the placements made.
Needs the module on PYTHONPATH (the scripts set it to <build>/python).
"""

import argparse
import json
import time

import quillmoor


def main() -> None:
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    sub = ap.add_subparsers(dest="what", required=True)
    opening = sub.add_parser("open")
    opening.add_argument("archives", nargs="+")
    baking = sub.add_parser("bake")
    baking.add_argument("portal")
    baking.add_argument("cell")
    baking.add_argument("--threads", type=int, default=1)
    baking.add_argument("--slope", action="store_true")
    args = ap.parse_args()

    result: dict[str, float | int] = {}
    wall, cpu = time.perf_counter(), time.process_time()
    if args.what == "open":
        for path in args.archives:
            archive = quillmoor.Archive(path)
            del archive
    else:
        world = quillmoor.World(args.portal, args.cell, threads=args.threads)
        rows = world.bake_many(world.landblocks_with_terrain(), threads=args.threads, slope=args.slope)
        result["placements"] = len(rows)
    result["wall"] = time.perf_counter() - wall
    result["cpu"] = time.process_time() - cpu
    print(json.dumps(result))


if __name__ == "__main__":
    main()
